/*
 * Edits the attribute and size conditions of one folder entry directly in that entry. ShowEntry
 * binds the entry and fills the controls; from then on AttributeClicked, SizeClicked and ReadSize
 * write the user's input back, mark the entry with DoUpdate, and Changed is emitted. While code
 * sets the controls, busy_ is raised so that their signals are not taken for input. The entry is
 * not owned here, and without one the handlers return before they touch it.
 */
#include "editor/ui/FileConditionsPanel.h"

#include "base/NumUtils.h"
#include "base/UserPrompts.h"
#include "model/TaskSummaries.h"
#include "platform/Translate.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace arcavel {

TFileConditionsPanel::TFileConditionsPanel(IUserPrompts &prompts, QWidget *parent)
    : QWidget(parent), prompts_(prompts) {
  auto *h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  attrGroup_ = new QGroupBox(_("Attributes"), this);
  attrGroup_->setObjectName(QStringLiteral("AttributeGroup"));
  auto *ag = new QGridLayout(attrGroup_);
  // Tight margins: the page shares the editor's height with the filter and the time slot.
  ag->setContentsMargins(6, 2, 6, 2);
  ag->setVerticalSpacing(2);
  // One row of boxes for "Only" and one for "Not", the attributes in columns.
  ag->addWidget(new QLabel(_("Only"), attrGroup_), 0, 0);
  ag->addWidget(new QLabel(_("Not"), attrGroup_), 1, 0);
  // The order must match the attribute numbers that Mode() resolves, because the loop index is
  // passed on as the attribute.
  const char *names[] = {N_("Archive"), N_("Read only"), N_("Hidden"), N_("System")};
  for (int i = 0; i < 4; ++i) {
    only_[size_t(i)] = new QCheckBox(_(names[i]), attrGroup_);
    not_[size_t(i)] = new QCheckBox(_(names[i]), attrGroup_);
    ag->addWidget(only_[size_t(i)], 0, i + 1);
    ag->addWidget(not_[size_t(i)], 1, i + 1);
    // The state change, not the click: a screen reader ticks a box without clicking it.
    connect(only_[size_t(i)], &QCheckBox::toggled, this, [this, i] { AttributeClicked(i, true); });
    connect(not_[size_t(i)], &QCheckBox::toggled, this, [this, i] { AttributeClicked(i, false); });
  }
  h->addWidget(attrGroup_);

  sizeGroup_ = new QGroupBox(_("File size"), this);
  sizeGroup_->setObjectName(QStringLiteral("SizeGroup"));
  auto *sg = new QGridLayout(sizeGroup_);
  sg->setContentsMargins(6, 2, 6, 2);
  sg->setVerticalSpacing(2);
  // Same order as TSizeMode, since the index is cast to it below and SizeButton looks buttons up
  // by it.
  const char *modes[] = {N_("All"), N_("Smaller than"), N_("Larger than"), N_("Between")};
  for (int i = 0; i < 4; ++i) {
    sizes_[size_t(i)] = new QRadioButton(_(modes[i]), sizeGroup_);
    sg->addWidget(sizes_[size_t(i)], i / 2, i % 2);
    connect(sizes_[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
      // A change of choice toggles two buttons, one off and one on; the one going off is ignored.
      if (on) SizeClicked(TSizeMode(i));
    });
  }
  // The edits the chosen range needs, in one row: minimum, "and", maximum.
  min_ = new QLineEdit(sizeGroup_);
  max_ = new QLineEdit(sizeGroup_);
  and_ = new QLabel(_("and"), sizeGroup_);
  auto *edits = new QHBoxLayout;
  edits->addWidget(min_);
  edits->addWidget(and_);
  edits->addWidget(max_);
  edits->addStretch(1);
  sg->addLayout(edits, 2, 0, 1, 2);
  h->addWidget(sizeGroup_, 1);
  // 2 asks ReadSize for the minimum. On a bad text it has already shown the message, so Changed is
  // left out.
  connect(min_, &QLineEdit::editingFinished, this, [this] {
    if (!busy_ && entry_ && ReadSize(2)) emit Changed();
  });
  connect(max_, &QLineEdit::editingFinished, this, [this] {
    if (!busy_ && entry_ && ReadSize(1)) emit Changed();
  });
  ShowEntry(nullptr);
}

// Returns a reference into the entry, so that callers read and assign through it; entry_ must not
// be null. Any number other than 0, 1 or 2 means the system attribute.
TAttrMode &TFileConditionsPanel::Mode(int attribute) const {
  TAttributes &a = entry_->Attributes;
  return attribute == 0 ? a.Archive : attribute == 1 ? a.ReadOnly : attribute == 2 ? a.Hidden : a.System;
}

void TFileConditionsPanel::ShowEntry(TExtensionList *entry) {
  // Bound before the boxes are filled, because Mode() reads through entry_.
  entry_ = entry;
  busy_ = true;
  attrGroup_->setEnabled(entry != nullptr);
  sizeGroup_->setEnabled(entry != nullptr);
  for (int i = 0; i < 4; ++i) {
    const TAttrMode m = entry ? Mode(i) : amIgnore;
    only_[size_t(i)]->setChecked(m == amInclude);
    not_[size_t(i)]->setChecked(m == amExclude);
  }
  const TSizeLimits limits = entry ? entry->SizeLimits : TSizeLimits();
  // A stored mode beyond szBetween is shown as "All", while the entry itself keeps its value.
  sizes_[size_t(limits.Mode <= szBetween ? limits.Mode : szAll)]->setChecked(true);
  min_->setText(FormatSize(limits.MinSize, true));
  max_->setText(FormatSize(limits.MaxSize, true));
  busy_ = false;
  LayoutSizes();
}

void TFileConditionsPanel::AttributeClicked(int attribute, bool only) {
  if (busy_ || !entry_) return;
  // "Only" and "Not" of one attribute exclude each other.
  QCheckBox *clicked = only ? only_[size_t(attribute)] : not_[size_t(attribute)];
  QCheckBox *partner = only ? not_[size_t(attribute)] : only_[size_t(attribute)];
  // Unticking the partner calls this method again before setChecked returns. Going from "Not" to
  // "Only", that inner call already stores amInclude and emits Changed; the outer one then finds
  // the mode equal and returns, so one click gives one Changed.
  if (clicked->isChecked()) partner->setChecked(false);
  const TAttrMode mode = only_[size_t(attribute)]->isChecked()  ? amInclude
                         : not_[size_t(attribute)]->isChecked() ? amExclude
                                                                : amIgnore;
  if (Mode(attribute) == mode) return;
  Mode(attribute) = mode;
  entry_->DoUpdate = true;
  emit Changed();
}

bool TFileConditionsPanel::ReadSize(int which) {
  const TSizeMode mode = entry_->SizeLimits.Mode;
  QLineEdit *edit = nullptr;
  int64_t *target = nullptr;
  // Which is a bit mask, checked against the current mode. If the mode does not use the requested
  // edit, no edit is chosen and the result is true.
  if ((which & 1) && (mode == szSmaller || mode == szBetween)) {
    edit = max_;
    target = &entry_->SizeLimits.MaxSize;
  } else if ((which & 2) && (mode == szLarger || mode == szBetween)) {
    edit = min_;
    target = &entry_->SizeLimits.MinSize;
  }
  if (!edit) return true;
  // Parsed into a local value first, so a refused text leaves the entry's limit as it was.
  int64_t value = 0;
  if (!TryStrToSize(edit->text(), value)) {
    prompts_.Error(_("Invalid size value!"));
    // When SizeClicked calls, LayoutSizes has not run yet and the edit may still be hidden.
    if (edit->isVisible()) edit->setFocus();
    return false;
  }
  *target = value;
  entry_->DoUpdate = true;
  busy_ = true;
  edit->setText(FormatSize(value, true));
  busy_ = false;
  return true;
}

void TFileConditionsPanel::SizeClicked(TSizeMode mode) {
  if (busy_ || !entry_ || entry_->SizeLimits.Mode == mode) return;
  const TSizeLimits before = entry_->SizeLimits;
  // The new mode has to be stored before ReadSize, which picks the edit by it; if the text is
  // refused, the saved limits come back and ShowEntry selects the old button again.
  entry_->SizeLimits.Mode = mode;
  // "Between" reads the maximum here; the minimum stays as the entry has it until its own edit is
  // finished.
  const int which = mode == szSmaller ? 1 : mode == szLarger ? 2 : mode == szBetween ? 1 : 0;
  if (which && !ReadSize(which)) {
    entry_->SizeLimits = before;
    ShowEntry(entry_);
    return;
  }
  entry_->DoUpdate = true;
  LayoutSizes();
  emit Changed();
}

void TFileConditionsPanel::LayoutSizes() {
  const TSizeMode mode = entry_ ? entry_->SizeLimits.Mode : szAll;
  min_->setVisible(mode == szLarger || mode == szBetween);
  max_->setVisible(mode == szSmaller || mode == szBetween);
  and_->setVisible(mode == szBetween);
}

}  // namespace arcavel
