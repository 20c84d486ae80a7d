/*
 * Shows one text filter in a dialog and writes the user's changes back to a private copy. Load
 * fills the controls with their signals blocked, then ModeClicked sets which of them are usable.
 * While the dialog is open, the text in the combo box is the master: the AND and OR buttons, the
 * regular expression box and the list editor all rewrite it. On OK, done turns the controls into a
 * TFilterEdit and validates it, and Execute hands the result to the caller. The history must be
 * loaded before Load and is saved when the dialog is destroyed.
 */
#include "model/ui/FilterDialog.h"

#include "controls/CheckBoxes.h"
#include "controls/HistoryList.h"
#include "controls/ListDialogs.h"
#include "controls/MessageBox.h"
#include "controls/QtPrompts.h"
#include "controls/WindowPlacement.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace arcavel {

namespace {

// Limits the loaded and the saved history and also sets the rows of the drop-down, so a full
// history shows without scrolling.
constexpr int kFilterHistoryCount = 15;

// One hook shared by all filter dialogs, created at first use. While it is empty, EditExpressions
// falls back to SelectFromList.
TFilterDialog::TEditList &EditListHook() {
  static TFilterDialog::TEditList edit;
  return edit;
}

struct TFilterIni {
  QString File, Section;
};
// Both strings are empty until SetFilterDialogIni is called; a dialog opened before that neither
// loads nor saves a history.
TFilterIni &FilterIni() {
  static TFilterIni ini;
  return ini;
}

}  // namespace

void TFilterDialog::SetEditList(TEditList edit) { EditListHook() = std::move(edit); }

TFilterDialog::TFilterDialog(QWidget *parent) : TDialogBase(parent) {
  setObjectName(QStringLiteral("FilterDialog"));
  Prompts = std::make_shared<TQtPrompts>(iaPrompt);
  auto *v = new QVBoxLayout(this);
  group_ = new QGroupBox(this);
  auto *g = new QVBoxLayout(group_);
  auto *modes = new QHBoxLayout;
  inc_ = new QRadioButton(group_);
  exc_ = new QRadioButton(group_);
  all_ = new QRadioButton(group_);
  // Ticked before the handlers are connected below: ModeClicked uses controls that do not exist
  // yet at this point.
  all_->setChecked(true);
  for (QRadioButton *b : {inc_, exc_, all_}) {
    modes->addWidget(b);
    // The choice, by a click or a screen reader's toggle; a click on the ticked one acts again.
    OnRadioChosen(b, this, [this] { ModeClicked(); });
  }
  modes->addStretch(1);
  g->addLayout(modes);
  maskLabel_ = new QLabel(group_);
  g->addWidget(maskLabel_);
  combo_ = new QComboBox(group_);
  combo_->setEditable(true);
  combo_->setMaxVisibleItems(kFilterHistoryCount);
  // Pressing Enter must not add the typed text to the list; entries come in through
  // InsertComboHistory, when a filter is loaded or accepted.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setMinimumContentsLength(40);
  maskLabel_->setBuddy(combo_);
  g->addWidget(combo_);
  auto *row = new QHBoxLayout;
  // Radio buttons exclude each other within one parent, so OR and AND need their own box to stay
  // independent of the three mode buttons.
  eval_ = new QGroupBox(group_);
  auto *e = new QHBoxLayout(eval_);
  or_ = new QRadioButton(eval_);
  and_ = new QRadioButton(eval_);
  or_->setChecked(true);
  e->addWidget(or_);
  e->addWidget(and_);
  for (QRadioButton *b : {or_, and_})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      // A change of operator toggles both buttons; acting only on the one switched on rewrites the
      // text once.
      if (on) EvalClicked();
    });
  row->addWidget(eval_, 1);
  editMask_ = new QPushButton(group_);
  connect(editMask_, &QPushButton::clicked, this, &TFilterDialog::EditExpressions);
  row->addWidget(editMask_, 0, Qt::AlignBottom);
  g->addLayout(row);
  v->addWidget(group_);
  regExp_ = new QCheckBox(this);
  connect(regExp_, &QCheckBox::toggled, this, &TFilterDialog::RegularClicked);
  v->addWidget(regExp_);
  // The activated signal comes only from a choice by the user, so text set by the code does not
  // move the operator buttons.
  connect(combo_, &QComboBox::activated, this, [this](int i) {
    const bool andOp = FilterTextIsAnd(combo_->itemText(i));
    // The text chosen holds its operator already.
    const QSignalBlocker quietAnd(and_), quietOr(or_);
    // Exactly one of the two calls passes true, and that one moves the tick; Qt ignores unticking
    // the checked button of an exclusive group.
    and_->setChecked(andOp);
    or_->setChecked(!andOp);
  });
  ok_ = AddResultButton("ok", mrOk);
  cancel_ = AddResultButton("cancel", mrCancel);
  v->addLayout(ButtonRow({ok_, cancel_}));
  Retranslate();
}

// The child widgets still exist here, so the combo box can be read. This runs after Cancel as well
// as after OK.
TFilterDialog::~TFilterDialog() {
  if (iniName_.isEmpty() || section_.isEmpty()) return;
  // An exception that left a destructor would end the program.
  try {
    SaveComboHistory(iniName_, section_, true, combo_, kFilterHistoryCount, false);
  } catch (const Exception &) {
    // A history that cannot be written is only lost, never a reason to fail the dialog.
  }
}

// Needs every control to exist, so the constructor calls it last. The window title set here is a
// default that Load replaces with the caller's.
void TFilterDialog::Retranslate() {
  setWindowTitle(_("Text filter dialog"));
  inc_->setText(_("All matching"));
  exc_->setText(_("All not matching"));
  all_->setText(_("All"));
  maskLabel_->setText(_("Filter expressions:"));
  combo_->setToolTip(_("Filter expressions:"));
  eval_->setTitle(_("Evaluate multiple expressions by"));
  or_->setText(_("OR operation"));
  and_->setText(_("AND operation"));
  editMask_->setText(_("Edit expressions"));
  regExp_->setText(_("Use regular expressions"));
}

void TFilterDialog::LoadFromIni(const QString &iniName, const QString &section) {
  // Kept even when one of them is empty: the destructor makes the same test, so a history that was
  // not loaded is not written either.
  iniName_ = iniName;
  section_ = section;
  if (!iniName.isEmpty() && !section.isEmpty()) LoadComboHistory(iniName, section, combo_, kFilterHistoryCount, false);
}

void TFilterDialog::Load(const QString &title, const QString &desc, bool showRegular, bool showListBtn,
                         const TTextFilter &filter) {
  filter_ = filter;
  setWindowTitle(title);
  group_->setTitle(desc);
  // This visibility is also data: Edit reports it as RegularShown.
  regExp_->setVisible(showRegular);
  editMask_->setVisible(showListBtn);
  const QString text = filter.Filter();
  {
    // The filter shown as it is: its own states rewrite nothing.
    const QSignalBlocker quietAnd(and_), quietOr(or_), quietRegular(regExp_), quietInc(inc_), quietExc(exc_), quietAll(all_);
    and_->setChecked(FilterTextIsAnd(text));
    or_->setChecked(!FilterTextIsAnd(text));
    InsertComboHistory(combo_, text);
    // Set after the history was changed, so the field shows the filter's own text whatever that
    // did to it.
    combo_->setEditText(text);
    regExp_->setChecked(filter.Regular());
    inc_->setChecked(filter.Mode() == fmInclude);
    exc_->setChecked(filter.Mode() == fmExclude);
    // Takes every mode other than include and exclude, so one of the three buttons is ticked in
    // any case.
    all_->setChecked(filter.Mode() != fmInclude && filter.Mode() != fmExclude);
  }
  // With the signals blocked above no handler ran, so the enabled states are brought up to date by
  // hand. For a filter that is off this also puts "*" into the field.
  ModeClicked();
}

void TFilterDialog::ModeClicked() {
  const bool on = !all_->isChecked();
  regExp_->setEnabled(on);
  maskLabel_->setEnabled(on);
  // Unticking a ticked box runs RegularClicked(false), which enables the expression button and the
  // operator box. The two lines below must come later to disable them again.
  if (!on) regExp_->setChecked(false);
  editMask_->setEnabled(on && !regExp_->isChecked());
  eval_->setEnabled(on && !regExp_->isChecked());
  combo_->setEnabled(on);
  if (!on) combo_->setEditText(QStringLiteral("*"));
  // Load gets here before the dialog is shown, when there is no focus to move.
  if (on && isVisible()) combo_->setFocus();
}

// The operator and the expression list apply only to plain masks, so both are locked while a
// regular expression is edited, and the text is converted to the form that fits.
void TFilterDialog::RegularClicked(bool on) {
  editMask_->setEnabled(!on);
  eval_->setEnabled(!on);
  combo_->setEditText(FilterTextForRegular(combo_->currentText(), on));
}

void TFilterDialog::EvalClicked() {
  // The operator is kept in the text itself, so a change of button has to rewrite the text.
  combo_->setEditText(FilterTextWithEval(combo_->currentText(), and_->isChecked()));
}

void TFilterDialog::EditExpressions() {
  QStringList items = SplitFilterExpressions(combo_->currentText());
  const QString title = _("Filter expressions:");
  const QString desc = windowTitle() + u':';
  bool ok = false;
  if (EditListHook()) {
    ok = EditListHook()(TopRightPos(this), title, desc, items);
  } else {
    // Only a start value for SelectFromList; the result is taken from items.
    QString text = combo_->currentText();
    ok = SelectFromList(TopRightPos(this), title, desc, QString(), soEdit | soOrder | soDelAll | soNoConfirm, 1,
                        tcLower, QString(), items, text);
  }
  // The edited expressions are joined with the operator ticked now. After a cancel the field keeps
  // its text.
  if (ok) combo_->setEditText(JoinFilterExpressions(items, and_->isChecked()));
}

TFilterEdit TFilterDialog::Edit() const {
  TFilterEdit e;
  e.Mode = inc_->isChecked() ? fmInclude : exc_->isChecked() ? fmExclude : fmOff;
  e.Regular = regExp_->isChecked();
  // isVisible would also be false while the dialog itself is not on screen; isHidden tells only
  // whether the box was hidden by Load.
  e.RegularShown = !regExp_->isHidden();
  e.Text = combo_->currentText();
  return e;
}

// A refused OK returns before the base class is reached, which keeps the dialog open with the
// user's input intact.
void TFilterDialog::done(int result) {
  if (result == mrOk) {
    QString error;
    // The edit is tried on a second copy, so a refusal leaves filter_ as it was.
    TTextFilter f = filter_;
    if (!ApplyFilterEdit(f, Edit(), &error)) {
      if (Prompts) Prompts->Error(error);
      combo_->setFocus();
      return;
    }
    filter_ = f;
    // The "*" of a filter that is off is no expression worth remembering.
    if (f.Mode() != fmOff) InsertComboHistory(combo_, f.Filter());
  }
  TDialogBase::done(result);
}

bool TFilterDialog::Execute(QPoint pos, const QString &title, const QString &desc, bool showRegular,
                            bool showListBtn, TTextFilter &filter) {
  Load(title, desc, showRegular, showListBtn, filter);
  PositionForm(this, pos);
  if (TDialogBase::Execute() != mrOk) return false;
  // done has already stored the accepted edit in filter_ by the time the base Execute returns
  // mrOk.
  filter = filter_;
  return true;
}

void SetFilterDialogIni(const QString &iniName, const QString &section) { FilterIni() = {iniName, section}; }

bool EditFileFilter(QPoint pos, const QString &title, const QString &desc, bool showRegular, bool showListBtn,
                    TTextFilter &filter) {
  TFilterDialog dlg(QApplication::activeWindow());
  // Must precede Execute, whose Load adds the current text to the history. The dialog is destroyed
  // on return and saves the list, so the next call finds it.
  dlg.LoadFromIni(FilterIni().File, FilterIni().Section);
  return dlg.Execute(pos, title, desc, showRegular, showListBtn, filter);
}

}  // namespace arcavel
