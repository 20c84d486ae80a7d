/*
 * Shows and edits the file-name filter of one folder entry and passes the same entry to the
 * condition and time slot panels. ShowEntry binds the entry and its predecessor, and ShowFilter
 * copies the filter into the controls. In the other direction ApplyMasks, EditSettings and
 * CopyFromPrevious change the entry, set DoUpdate, call ShowFilter again and emit Changed, the
 * signal that also relays the changes of both panels. Previews and rescans are merely requested by
 * signals, so the owner has to carry them out.
 */
#include "editor/ui/FilesPage.h"

#include "base/SafeFormat.h"
#include "controls/MessageBox.h"
#include "editor/ui/FileConditionsPanel.h"
#include "editor/ui/SelectFilesDialog.h"
#include "editor/ui/TimeSlotPanel.h"
#include "controls/WindowPlacement.h"
#include "model/ui/FilterDialog.h"
#include "platform/Translate.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace arcavel {

// In mode fmOff the stored masks are left out of the text. With the masks *.txt, fmInclude gives
// "only *.txt", and any other mode "all except *.txt".
QString FileFilterText(const TTextFilter &f) {
  if (f.Mode() == fmOff) return _("All files");
  return SafeFormat(f.Mode() == fmInclude ? _("only %s") : _("all except %s"), {f.Filter()});
}

TFilesPage::TFilesPage(IUserPrompts &prompts, QWidget *parent) : QWidget(parent) {
  auto *v = new QVBoxLayout(this);
  conditions_ = new TFileConditionsPanel(prompts, this);
  v->addWidget(conditions_);
  auto *box = new QGroupBox(_("Filter"), this);
  auto *grid = new QGridLayout(box);
  filter_ = new QLabel(box);
  filter_->setWordWrap(true);
  grid->addWidget(filter_, 0, 0, 1, 3);
  mode_ = new QComboBox(box);
  // The order must follow TFilterMode: ShowFilter and ApplyMasks convert between index and mode by
  // a cast.
  mode_->addItems({_("All files"), _("Only these"), _("All except")});
  masks_ = new QLineEdit(box);
  grid->addWidget(mode_, 1, 0);
  grid->addWidget(masks_, 1, 1, 1, 2);
  settings_ = new QPushButton(_("Settings"), box);
  settings_->setToolTip(_("Edit filename filter"));
  copy_ = new QPushButton(_("Copy settings from previous directory entry"), box);
  grid->addWidget(settings_, 2, 0);
  grid->addWidget(copy_, 2, 1, 1, 2);
  v->addWidget(box);
  timeSlot_ = new TTimeSlotPanel(this);
  v->addWidget(timeSlot_);
  auto *previews = new QHBoxLayout;
  preview_ = new QPushButton(_("Preview"), this);
  preview_->setToolTip(_("Show selected files"));
  excluded_ = new QPushButton(_("Show all excluded files ..."), this);
  previews->addWidget(preview_);
  previews->addWidget(excluded_);
  previews->addStretch(1);
  update_ = new QPushButton(_("Update view"), this);
  update_->setToolTip(_("Rescan selected directory ..."));
  previews->addWidget(update_);
  v->addLayout(previews);
  v->addStretch(1);
  // EditSettings calls this without testing it, so a replacement must be callable too.
  EditNameFilter = [this](TTextFilter &f) {
    return EditFileFilter(TopRightPos(settings_), _("Filter for filenames"), _("Backup files"), true, true, f);
  };
  connect(settings_, &QPushButton::clicked, this, &TFilesPage::EditSettings);
  connect(copy_, &QPushButton::clicked, this, &TFilesPage::CopyFromPrevious);
  connect(masks_, &QLineEdit::editingFinished, this, &TFilesPage::ApplyMasks);
  // activated comes from the user's choice and not from setCurrentIndex, so ShowFilter does not
  // set it off.
  connect(mode_, &QComboBox::activated, this, &TFilesPage::ApplyMasks);
  connect(preview_, &QPushButton::clicked, this, [this] { emit PreviewRequested(false); });
  connect(excluded_, &QPushButton::clicked, this, [this] { emit PreviewRequested(true); });
  connect(update_, &QPushButton::clicked, this, &TFilesPage::UpdateRequested);
  connect(timeSlot_, &TTimeSlotPanel::Changed, this, &TFilesPage::Changed);
  connect(conditions_, &TFileConditionsPanel::Changed, this, &TFilesPage::Changed);
  ShowEntry(nullptr, nullptr);
}

// Both pointers are kept but not owned; call this again, with null if need be, before either entry
// goes away.
void TFilesPage::ShowEntry(TExtensionList *entry, const TExtensionList *previous) {
  entry_ = entry;
  previous_ = previous;
  for (QWidget *w : std::initializer_list<QWidget *>{settings_, preview_, excluded_, masks_, mode_, update_})
    w->setEnabled(entry != nullptr);
  copy_->setEnabled(entry && previous);
  // The filter of an individual-files folder holds the chosen files, which are edited in a dialog,
  // so the mask controls are hidden.
  const bool files = entry && entry->SubDirMode == sdmFiles;
  masks_->setVisible(!files);
  mode_->setVisible(!files);
  timeSlot_->ShowEntry(entry, previous);
  conditions_->ShowEntry(entry);
  ShowFilter();
}

void TFilesPage::ShowFilter() {
  busy_ = true;
  filter_->setText(entry_ ? FileFilterText(entry_->FFilter) : QString());
  if (entry_) {
    // One mask per line: *.txt|*.doc becomes two lines in the tip.
    filter_->setToolTip(entry_->FFilter.Filter().replace(u'|', u'\n'));
    mode_->setCurrentIndex(int(entry_->FFilter.Mode()));
    // With the filter off the field is blank although the entry still has its masks.
    masks_->setText(entry_->FFilter.Mode() == fmOff ? QString() : entry_->FFilter.Filter());
  }
  busy_ = false;
}

void TFilesPage::ApplyMasks() {
  if (busy_ || !entry_ || entry_->SubDirMode == sdmFiles) return;
  const TFilterMode mode = TFilterMode(mode_->currentIndex());
  const QString text = masks_->text().trimmed();
  // editingFinished also comes when the field just loses the focus; without this test that alone
  // would mark the entry as changed. With the filter off the text does not count.
  if (mode == entry_->FFilter.Mode() && (mode == fmOff || text == entry_->FFilter.Filter())) return;
  try {
    entry_->FFilter.SetRegular(false);
    entry_->FFilter.SetFilter(text.isEmpty() ? QStringLiteral("*") : text);
  } catch (const EFilterError &e) {
    ErrorDialog(e.Message());
  }
  entry_->FFilter.SetMode(mode);
  entry_->DoUpdate = true;
  // Reads the filter back, so that an empty text, stored as "*", also appears as "*" in the field
  // when a mode is on.
  ShowFilter();
  emit Changed();
}

void TFilesPage::EditSettings() {
  if (!entry_) return;
  if (entry_->SubDirMode != sdmFiles) {
    // The text filter dialog on a copy: the entry changes only on OK.
    TTextFilter filter = entry_->FFilter;
    if (!EditNameFilter(filter)) return;
    entry_->FFilter.Assign(filter);
    entry_->DoUpdate = true;
    ShowFilter();
    emit Changed();
    return;
  }
  // The chosen files have their own dialog, and Result writes into the entry's filter. DoUpdate
  // and Changed follow after it has succeeded.
  TSelectFilesDialog dlg(entry_->SPath, entry_->FFilter, this);
  if (dlg.exec() != QDialog::Accepted) return;
  QString error;
  if (!dlg.Result(entry_->FFilter, &error)) {
    ErrorDialog(error);
    return;
  }
  entry_->DoUpdate = true;
  ShowFilter();
  emit Changed();
}

// Takes over the name filter alone, not the conditions or the time slot. The method is public, so
// it checks both entries itself and does not rely on the disabled button.
void TFilesPage::CopyFromPrevious() {
  if (!entry_ || !previous_) return;
  entry_->FFilter.Assign(previous_->FFilter);
  entry_->DoUpdate = true;
  ShowFilter();
  emit Changed();
}

}  // namespace arcavel
