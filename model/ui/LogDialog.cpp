/*
 * Lets the user edit a log mode word and, if wanted, the name of the log file. The mode word is
 * turned into a TLogOptionView, which ShowView writes to the controls and View reads back; the
 * functions of the log settings work out the next view when a level or the warning box changes.
 * The file group is handled separately by ShowName. Both writers set busy_, so that changes made
 * by the code do not run the handlers meant for the user. Execute changes the caller's values only
 * after OK.
 */
#include "model/ui/LogDialog.h"

#include "base/PathUtils.h"
#include "controls/CheckBoxes.h"
#include "controls/WindowPlacement.h"
#include "model/TaskTexts.h"
#include "model/ui/PlaceholderDialog.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace arcavel {

TLogDialog::TLogDialog(QWidget *parent) : TDialogBase(parent) {
  setObjectName(QStringLiteral("LogDialog"));
  // A public default that may be replaced before Load; ShowName displays it and Name uses it to
  // form the stored name.
  LogDir = GetLogDir();
  auto *v = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  modeGroup_ = new QGroupBox(this);
  auto *m = new QVBoxLayout(modeGroup_);
  // The index of a button is its log level, from 0 for "Off" to 3 for "Verbose"; ShowView, View
  // and Retranslate rely on this order.
  for (size_t i = 0; i < levels_.size(); ++i) {
    levels_[i] = new QRadioButton(modeGroup_);
    m->addWidget(levels_[i]);
    // The choice, by a click or a screen reader's toggle; a click on the ticked one acts again.
    OnRadioChosen(levels_[i], this, [this, i] {
      if (!busy_) ShowView(LogLevelChanged(View(), int(i), kind_, true));
    });
  }
  top->addWidget(modeGroup_);
  options_ = new QGroupBox(this);
  auto *o = new QVBoxLayout(options_);
  warning_ = new QCheckBox(options_);
  print_ = new QCheckBox(options_);
  summary_ = new QCheckBox(options_);
  for (QCheckBox *b : {warning_, print_, summary_}) o->addWidget(b);
  o->addStretch(1);
  connect(warning_, &QCheckBox::toggled, this, [this](bool on) {
    // ShowView ticks this box itself, and without the test that would start another round of
    // ShowView.
    if (!busy_) ShowView(LogWarningChecked(View(), on, kind_));
  });
  top->addWidget(options_, 1);
  v->addLayout(top);

  file_ = new QGroupBox(this);
  auto *f = new QVBoxLayout(file_);
  defLog_ = new QRadioButton(file_);
  taskLog_ = new QRadioButton(file_);
  defLog_->setChecked(true);
  f->addWidget(defLog_);
  f->addWidget(taskLog_);
  auto *nameRow = new QHBoxLayout;
  name_ = new QLineEdit(file_);
  name_->setMinimumWidth(280);
  placeholder_ = new QToolButton(file_);
  placeholder_->setText(QStringLiteral("%"));
  reset_ = new QToolButton(file_);
  reset_->setText(QStringLiteral("T"));
  nameRow->addWidget(name_, 1);
  nameRow->addWidget(placeholder_);
  nameRow->addWidget(reset_);
  f->addLayout(nameRow);
  delLog_ = new QCheckBox(file_);
  f->addWidget(delLog_);
  auto *dirRow = new QHBoxLayout;
  dirLabel_ = new QLabel(file_);
  logDir_ = new QLabel(file_);
  dirRow->addWidget(dirLabel_);
  dirRow->addWidget(logDir_, 1);
  f->addLayout(dirRow);
  v->addWidget(file_);
  // The two file buttons share file_ as parent and so exclude each other.
  OnRadioChosen(defLog_, this, [this] {
    if (!busy_) DefaultLogClicked();
  });
  OnRadioChosen(taskLog_, this, [this] {
    if (!busy_) TaskLogClicked();
  });
  connect(reset_, &QToolButton::clicked, this, [this] {
    // The name goes in first, because TaskLogClicked keeps a name that is not empty.
    name_->setText(DefaultTaskLogName(kind_));
    taskLog_->setChecked(true);
    TaskLogClicked();
    // Comes last: the field may have been disabled until ShowName enabled it, and a disabled field
    // takes no focus.
    name_->setFocus();
  });
  connect(placeholder_, &QToolButton::clicked, this, [this] {
    const QPoint at = BottomRightPos(placeholder_);
    const int page = kind_ == lkBackup ? phLog : phOtherLogs;
    // The picker set from outside takes precedence over the normal dialog.
    const QString ph = PickPlaceholder ? PickPlaceholder(at, page) : SelectPlaceholder(at, page);
    if (ph.isEmpty()) return;
    // Inserts at the cursor and replaces a selection, so a placeholder can be put in the middle of
    // a name.
    name_->insert(ph);
    name_->setFocus();
  });

  prefs_ = new QPushButton(this);
  // Only the controls take on the preferences here; the caller's values still wait for OK. A task
  // file set in the preferences gives the name "%taskname%.log", otherwise the default log is
  // chosen, and in both cases the delete box is cleared.
  connect(prefs_, &QPushButton::clicked, this, [this] {
    busy_ = true;
    ShowView(LogOptionView(PrefsLogMode, kind_, true));
    busy_ = false;
    ShowName((PrefsLogMode & kLogTaskFile) ? QStringLiteral("%taskname%.log") : QString(), false);
  });
  ok_ = AddResultButton("ok", mrOk);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *buttons = ButtonRow({ok_, cancel_});
  buttons->insertWidget(0, prefs_);
  v->addLayout(buttons);
  Retranslate();
}

// The title depends on kind_, so Load calls this again once the kind is known. The warning box
// gets no text here because ShowView chooses between its two meanings.
void TLogDialog::Retranslate() {
  switch (kind_) {
    case lkVerify: setWindowTitle(_("Settings for Verify log")); break;
    case lkRestore: setWindowTitle(_("Settings for Restore log")); break;
    case lkCleanup: setWindowTitle(_("Settings for Cleanup log")); break;
    default: setWindowTitle(_("Settings for Backup log")); break;
  }
  modeGroup_->setTitle(_("Mode:"));
  levels_[0]->setText(_("Off"));
  levels_[1]->setText(_("Short"));
  levels_[2]->setText(_("Long"));
  levels_[3]->setText(_("Verbose"));
  options_->setTitle(_("Options:"));
  print_->setText(_("Print automatically after action"));
  summary_->setText(_("Error summary"));
  file_->setTitle(_("Log file"));
  defLog_->setText(_("Use default log file"));
  taskLog_->setText(_("Use following log file for current task"));
  name_->setToolTip(_("Name of log file"));
  delLog_->setText(_("Delete previous log entries"));
  placeholder_->setToolTip(_("Insert placeholder"));
  reset_->setToolTip(_("Set to name of task"));
  dirLabel_->setText(_("Directory:"));
  prefs_->setText(_("Preferences"));
  prefs_->setToolTip(_("Set values to global preferences"));
}

void TLogDialog::ShowView(const TLogOptionView &view) {
  // The former value is put back at the end, so a caller that set busy_ itself, as Load does,
  // remains protected after this returns.
  const bool was = busy_;
  busy_ = true;
  // The level is used as an index into the four buttons and must lie between 0 and 3.
  levels_[size_t(view.Level)]->setChecked(true);
  options_->setVisible(view.OptionsVisible);
  warning_->setText(view.WarningIsSkipped ? _("Show skipped files in log")
                                          : _("Show warnings and detailed error messages"));
  warning_->setVisible(view.WarningVisible);
  warning_->setChecked(view.Warning);
  print_->setChecked(view.Print);
  summary_->setVisible(view.SummaryVisible);
  summary_->setChecked(view.Summary);
  busy_ = was;
}

// Rebuilds the view from the controls. It starts from mode 0 and applies the ticked level, which
// settles what is visible at that level; then the ticks of the boxes replace the values that came
// with it.
TLogOptionView TLogDialog::View() const {
  TLogOptionView v = LogOptionView(0, kind_, true);
  for (size_t i = 0; i < levels_.size(); ++i)
    if (levels_[i]->isChecked()) v = LogLevelChanged(v, int(i), kind_, true);
  // A box not offered at this level counts as off even if it is still ticked, so a hidden tick
  // does not get into the mode word.
  v.Warning = warning_->isChecked() && v.WarningVisible;
  v.Print = print_->isChecked();
  v.Summary = summary_->isChecked() && v.SummaryVisible;
  return v;
}

// An empty name stands for the default log: it ticks that button, disables the name, placeholder
// and delete controls and clears the delete box. Any other name selects the task's own file.
void TLogDialog::ShowName(const QString &name, bool deletePrevious) {
  const bool task = !name.isEmpty();
  const bool was = busy_;
  busy_ = true;
  taskLog_->setChecked(task);
  defLog_->setChecked(!task);
  name_->setText(name);
  name_->setEnabled(task);
  placeholder_->setEnabled(task);
  delLog_->setEnabled(task);
  delLog_->setChecked(task && deletePrevious);
  // The directory line is shown only for names that lie in the log folder; for others it would be
  // misleading.
  const bool folder = LogNameInLogFolder(name);
  logDir_->setText(folder ? LogDir : QString());
  logDir_->setToolTip(logDir_->text());
  logDir_->setVisible(folder);
  dirLabel_->setVisible(folder);
  busy_ = was;
}

// This clears the name field, so a later change to the task file starts with the default name
// again.
void TLogDialog::DefaultLogClicked() { ShowName(QString(), false); }

void TLogDialog::TaskLogClicked() {
  const QString name = name_->text().isEmpty() ? DefaultTaskLogName(kind_) : name_->text();
  // Read before ShowName, which sets the box anew.
  const bool del = delLog_->isChecked();
  ShowName(name, del);
}

void TLogDialog::Load(TLogKind kind, bool fileSelect, int mode, const QString &name) {
  // Stored first, since Retranslate uses it for the title and View for the rules of the levels.
  kind_ = kind;
  Retranslate();
  file_->setVisible(fileSelect);
  busy_ = true;
  ShowView(LogOptionView(mode, kind, true));
  busy_ = false;
  ShowName(name, (mode & kLogDeletePrevious) != 0);
  // Runs last because the calls above show and hide parts of the dialog.
  adjustSize();
}

int TLogDialog::Mode() const {
  int mode = LogModeOfView(View());
  // The delete flag belongs to the file group and is not part of the view, so it is added here,
  // and only for a task's own file.
  if (taskLog_->isChecked() && delLog_->isChecked()) mode |= kLogDeletePrevious;
  return mode;
}

QString TLogDialog::Name() const { return taskLog_->isChecked() ? StoredLogName(name_->text(), LogDir) : QString(); }

bool TLogDialog::Execute(QPoint pos, TLogKind kind, bool fileSelect, int &mode, QString &name) {
  Load(kind, fileSelect, mode, name);
  PositionForm(this, pos);
  if (TDialogBase::Execute() != mrOk) return false;
  mode = Mode();
  // Without the file group the user has not seen a name, so the caller's is left alone.
  if (fileSelect) name = Name();
  return true;
}

bool EditLogSettings(QPoint pos, TLogKind kind, int &mode, QString &name) {
  TLogDialog dlg(QApplication::activeWindow());
  return dlg.Execute(pos, kind, true, mode, name);
}

bool EditLogMode(QPoint pos, TLogKind kind, int &mode) {
  TLogDialog dlg(QApplication::activeWindow());
  // Execute needs a name to refer to; with the file group hidden it is not written.
  QString name;
  return dlg.Execute(pos, kind, false, mode, name);
}

}  // namespace arcavel
