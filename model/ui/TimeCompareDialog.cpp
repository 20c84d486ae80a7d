/*
 * Builds a form with four exclusive compare modes, a tolerance in seconds and a one-hour switch,
 * and hands the choices back through reference parameters. Execute fills the widgets through Load,
 * positions the window, runs the base dialog and reads the widgets back only after OK. The two
 * EditTimeCompareSettings overloads each create a dialog for a single call; the shorter one hides
 * the modes and drops the mode value.
 */
#include "model/ui/TimeCompareDialog.h"

#include "controls/WindowPlacement.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace arcavel {

TTimeCompareDialog::TTimeCompareDialog(QWidget *parent) : TDialogBase(parent) {
  setObjectName(QStringLiteral("TimeCompareDialog"));
  auto *v = new QVBoxLayout(this);
  modeGroup_ = new QGroupBox(this);
  auto *m = new QVBoxLayout(modeGroup_);
  // The loop variable is a reference to the pointer, so each button lands in modes_; its index
  // there is the mode number that Load and Mode use.
  for (QRadioButton *&b : modes_) {
    b = new QRadioButton(modeGroup_);
    m->addWidget(b);
  }
  modes_[0]->setChecked(true);
  v->addWidget(modeGroup_);
  timeGroup_ = new QGroupBox(this);
  auto *t = new QFormLayout(timeGroup_);
  diff_ = new QSpinBox(timeGroup_);
  diff_->setRange(1, 7200);
  diff_->setValue(2);
  // A label of its own: a row added with an empty text gets none, and Retranslate names it.
  auto *diffLabel = new QLabel(timeGroup_);
  diffLabel->setBuddy(diff_);
  t->addRow(diffLabel, diff_);
  hour_ = new QCheckBox(timeGroup_);
  t->addRow(hour_);
  v->addWidget(timeGroup_);
  ok_ = AddResultButton("ok", mrOk);
  cancel_ = AddResultButton("cancel", mrCancel);
  v->addLayout(ButtonRow({ok_, cancel_}));
  // Must come last: it dereferences the widgets made above without null checks.
  Retranslate();
}

void TTimeCompareDialog::Retranslate() {
  setWindowTitle(_("Settings for file comparison"));
  modeGroup_->setTitle(_("Compare mode"));
  modes_[0]->setText(_("Backup only files with newer timestamps"));
  modes_[1]->setText(_("Backup all files with differing timestamps"));
  modes_[2]->setText(_("Backup all files with differing timestamps or differing sizes"));
  modes_[3]->setText(_("Backup all files with differing sizes, ignore timestamps"));
  timeGroup_->setTitle(_("Timestamp comparison"));
  if (auto *form = qobject_cast<QFormLayout *>(timeGroup_->layout()))
    if (auto *label = qobject_cast<QLabel *>(form->labelForField(diff_))) label->setText(_("Time comparison tolerance in s:"));
  diff_->setToolTip(_("Number of seconds"));
  hour_->setText(_("Ignore 1 hour winter/summer time difference"));
}

void TTimeCompareDialog::Load(bool isBackup, bool noSizes, int mode, int diff, bool ignoreHour) {
  backup_ = isBackup;
  modeGroup_->setVisible(isBackup);
  modes_[2]->setVisible(!noSizes);
  modes_[3]->setVisible(!noSizes);
  // A mode outside 0 to 3, or a size mode while those are hidden, falls back to 0: with noSizes
  // set, 3 becomes 0 and 1 stays 1. Otherwise a hidden button could end up checked.
  const int m = mode >= 0 && mode <= 3 && !(noSizes && mode >= 2) ? mode : 0;
  modes_[size_t(m)]->setChecked(true);
  // The spin box clamps to its range, so a diff of 0 is shown, and returned after OK, as 1.
  diff_->setValue(diff);
  hour_->setChecked(ignoreHour);
  adjustSize();
}

int TTimeCompareDialog::Mode() const {
  if (!backup_) return 0;
  for (size_t i = 0; i < modes_.size(); ++i)
    if (modes_[i]->isChecked()) return int(i);
  return 0;
}

int TTimeCompareDialog::Diff() const { return diff_->value(); }
bool TTimeCompareDialog::IgnoreHour() const { return hour_->isChecked(); }

bool TTimeCompareDialog::Execute(QPoint pos, bool above, bool isBackup, bool noSizes, int &mode, int &diff,
                                 bool &ignoreHour) {
  Load(isBackup, noSizes, mode, diff, ignoreHour);
  PositionForm(this, pos, above);
  if (TDialogBase::Execute() != mrOk) {
    // Cancel leaves diff and ignoreHour as passed in, and a backup's mode too; a restore's mode
    // becomes 0.
    if (!isBackup) mode = 0;
    return false;
  }
  mode = Mode();
  diff = Diff();
  ignoreHour = IgnoreHour();
  return true;
}

bool EditTimeCompareSettings(QPoint pos, bool above, bool noSizes, int &mode, int &diff, bool &ignoreHour) {
  TTimeCompareDialog dlg(QApplication::activeWindow());
  return dlg.Execute(pos, above, true, noSizes, mode, diff, ignoreHour);
}

bool EditTimeCompareSettings(QPoint pos, int &diff, bool &ignoreHour) {
  TTimeCompareDialog dlg(QApplication::activeWindow());
  int mode = 0;
  return dlg.Execute(pos, false, false, false, mode, diff, ignoreHour);
}

}  // namespace arcavel
