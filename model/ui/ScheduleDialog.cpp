/*
 * Edits a backup schedule in a modal dialog: a recurrence, a cycle of steps, a backup mode and,
 * for some cycles, the weekday and start of the full backup. Load fills the controls, the click
 * and text handlers keep them consistent while the user works, and Result reads them back into a
 * copy of the schedule after OK. Handlers set controls that would trigger other handlers, so they
 * share the flag loading_, which is raised around such changes. The step count is shown halved for
 * the "2x" modes and doubled again in Result.
 */
#include "model/ui/ScheduleDialog.h"

#include "controls/CheckBoxes.h"
#include "controls/NumberEdits.h"
#include "platform/Clock.h"
#include "platform/Translate.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace arcavel {
namespace {

// Untranslated keys in the order of the combo box, index 0 being Monday; _() is applied where they
// are shown, so Retranslate can put them in another language.
const char *const kDayNames[7] = {N_("Monday"), N_("Tuesday"),  N_("Wednesday"), N_("Thursday"),
                                  N_("Friday"), N_("Saturday"), N_("Sunday")};

// For these modes the schedule stores twice the number of steps that the dialog shows.
bool IsTwice(int mode) { return mode == smDiff2 || mode == smIncr2; }

// A number edit with its spin control in one row.
QWidget *EditRow(QWidget *parent, TRangeEdit *&edit, TNumUpDown *&spin, const char *name) {
  auto *row = new QWidget(parent);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  edit = new TRangeEdit(row);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setFixedWidth(60);
  spin = new TNumUpDown(row);
  layout->addWidget(edit);
  layout->addSpacing(18);
  layout->addStretch();
  spin->SetAssociate(edit);
  return row;
}

}  // namespace

// Qt counts weekdays from 1 for Monday to 7 for Sunday, so the result fits a step range of 1 to 7,
// while FullStep and kDayNames count from 0.
int TScheduleDialog::Today() { return Clock().NowLocal().date().dayOfWeek(); }

TScheduleDialog::TScheduleDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  gbSched_ = new QGroupBox(this);
  auto *schedGrid = new QGridLayout(gbSched_);
  rgSched_ = new QButtonGroup(this);
  for (int i = 0; i < 4; ++i) {
    sched_[i] = new QRadioButton(gbSched_);
    // The button ids 0 to 3 are the StepMode values themselves: Result stores checkedId() and Load
    // uses StepMode as the index. The ids of the mode buttons serve SchedMode in the same way.
    rgSched_->addButton(sched_[i], i);
    schedGrid->addWidget(sched_[i], i / 2, i % 2);
  }
  sched_[0]->setChecked(true);

  stepsGroup_ = new QGroupBox(this);
  auto *stepsGrid = new QGridLayout(stepsGroup_);
  currentStepLabel_ = new QLabel(stepsGroup_);
  stepsPerCycleLabel_ = new QLabel(stepsGroup_);
  stepsGrid->addWidget(currentStepLabel_, 0, 0);
  stepsGrid->addWidget(EditRow(stepsGroup_, currentStep_, currentStepUpDown_, "currentStep"), 0, 1);
  stepsGrid->addWidget(stepsPerCycleLabel_, 1, 0);
  stepsGrid->addWidget(EditRow(stepsGroup_, stepsPerCycle_, stepsPerCycleUpDown_, "stepsPerCycle"), 1, 1);
  currentStepLabel_->setBuddy(currentStep_);
  stepsPerCycleLabel_->setBuddy(stepsPerCycle_);
  stepsPerCycle_->SetRange(1, 31);
  stepsPerCycle_->SetValue(1);
  currentStep_->SetRange(1, 1);
  currentStep_->SetValue(1);

  gbMode_ = new QGroupBox(this);
  auto *modeCol = new QVBoxLayout(gbMode_);
  rgMode_ = new QButtonGroup(this);
  for (int i = 0; i < 5; ++i) {
    modes_[i] = new QRadioButton(gbMode_);
    rgMode_->addButton(modes_[i], i);
    modeCol->addWidget(modes_[i]);
  }
  modes_[0]->setChecked(true);

  gbFull_ = new QGroupBox(this);
  auto *fullCol = new QVBoxLayout(gbFull_);
  cbFull_ = new QComboBox(gbFull_);
  // The items must exist before Retranslate, which only sets the texts of the seven entries.
  for (int i = 0; i < 7; ++i) cbFull_->addItem(QString());
  fullCol->addWidget(cbFull_);
  gbStart_ = new QGroupBox(this);
  auto *startCol = new QVBoxLayout(gbStart_);
  rbImmediate_ = new QRadioButton(gbStart_);
  rbSched_ = new QRadioButton(gbStart_);
  rbImmediate_->setChecked(true);
  startCol->addWidget(rbImmediate_);
  startCol->addWidget(rbSched_);

  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);

  auto *top = new QHBoxLayout;
  auto *left = new QVBoxLayout;
  left->addWidget(gbSched_);
  left->addWidget(stepsGroup_);
  left->addStretch();
  top->addLayout(left);
  top->addWidget(gbMode_);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(gbFull_);
  bottom->addWidget(gbStart_);
  auto *main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(bottom);
  main->addLayout(ButtonRow({ok_, cancel_}));
  // The dialog keeps to its size hint, so it grows and shrinks as the weekday and start boxes
  // appear and vanish.
  main->setSizeConstraint(QLayout::SetFixedSize);
  gbFull_->hide();
  gbStart_->hide();

  // The choice, by a click or a screen reader's toggle; a click on the ticked mode acts again.
  // The dialog's own settings (loading_) choose nothing.
  connect(rgSched_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    // An exclusive group reports both the button that goes off and the one that goes on; only the
    // latter is the choice.
    if (on && !loading_) RecurrenceClicked(id);
  });
  for (QAbstractButton *b : rgMode_->buttons())
    OnRadioChosen(b, this, [this, b] {
      if (!loading_) ModeClicked(rgMode_->id(b));
    });
  connect(stepsPerCycle_, &QLineEdit::textChanged, this, [this] { StepsChanged(); });
  connect(cbFull_, &QComboBox::currentIndexChanged, this, [this] { SetStartText(); });
  Retranslate();
}

void TScheduleDialog::Retranslate() {
  setWindowTitle(_("Alternating schedule"));
  gbSched_->setTitle(_("Recurrence"));
  const char *sched[4] = {N_("None"), N_("Daily"), N_("Weekly"), N_("1 per week")};
  for (int i = 0; i < 4; ++i) sched_[i]->setText(_(sched[i]));
  stepsGroup_->setTitle(_("Steps"));
  currentStepLabel_->setText(_("Current step:"));
  stepsPerCycleLabel_->setText(_("Steps per cycle:"));
  gbMode_->setTitle(_("Backup mode"));
  const char *modes[5] = {N_("As defined in task"), N_("1x As defined in task + Differential"),
                          N_("1x As defined in task + Incremental"),
                          N_("2x As defined in task + Differential"),
                          N_("2x As defined in task + Incremental")};
  for (int i = 0; i < 5; ++i) modes_[i]->setText(_(modes[i]));
  gbFull_->setTitle(_("Full backup on"));
  // Each day after a blank, as the list always showed them.
  for (int i = 0; i < 7; ++i) cbFull_->setItemText(i, QStringLiteral(" ") + _(kDayNames[i]));
  gbStart_->setTitle(_("Start backup cycle"));
  rbImmediate_->setText(_("Immediately"));
  SetStartText();
}

void TScheduleDialog::SetStartText() {
  // The index is -1 when nothing is selected, which falls back to Monday. Index 4 gives "On next
  // Friday".
  const int day = qBound(0, cbFull_->currentIndex(), 6);
  rbSched_->setText(_("On next ") + _(kDayNames[day]));
}

void TScheduleDialog::SetCurrentStepEnabled(bool on) {
  currentStep_->setEnabled(on);
  currentStepUpDown_->setEnabled(on);
}

void TScheduleDialog::ShowFullBox(bool on) {
  gbFull_->setVisible(on);
  gbStart_->setVisible(on);
}

void TScheduleDialog::Load(const TSchedule &sched) {
  // Setting the buttons and the step count below emits the same signals as user input; without the
  // flag the handlers would overwrite the loaded values with defaults.
  loading_ = true;
  modes_[qBound(0, int(sched.SchedMode), 4)]->setChecked(true);
  stepsPerCycle_->SetMaxValue(sched.StepMode == 1 ? 366 : 52);
  // A stored count of 14 in a "2x" mode shows as 7.
  stepsPerCycle_->SetValue(IsTwice(sched.SchedMode) ? sched.StepsPerCycle / 2 : sched.StepsPerCycle);
  currentStep_->SetRange(1, stepsPerCycle_->Value());
  currentStep_->SetValue(1);
  lastMode_ = sched.StepMode;
  sched_[qBound(0, sched.StepMode, 3)]->setChecked(true);
  cbFull_->setCurrentIndex(qBound(0, sched.FullStep, 6));
  const bool weekCycle = sched.StepsPerCycle % 7 == 0;
  if (sched.StepMode <= 0) {
    SetCurrentStepEnabled(false);
    stepsPerCycle_->setEnabled(false);
    stepsPerCycleUpDown_->setEnabled(false);
    gbMode_->setEnabled(false);
  } else {
    // The user sets the step himself unless a daily cycle spans whole weeks. Daily with 10 steps
    // shows the stored step; daily with 7 or 14 is locked to today's weekday.
    const bool own = sched.StepMode > 1 || !weekCycle;
    SetCurrentStepEnabled(own);
    currentStep_->SetValue(own ? sched.CurrentStep : Today());
    stepsPerCycle_->setEnabled(true);
    stepsPerCycleUpDown_->setEnabled(true);
    gbMode_->setEnabled(true);
  }
  ShowFullBox(sched.SchedMode != smNormal && weekCycle);
  SetStartText();
  // No control shows this value; it is kept for Result to hand back.
  lastCycle_ = sched.LastCycle;
  loading_ = false;
}

void TScheduleDialog::RecurrenceClicked(int index) {
  // Choosing the recurrence already in effect must not reset the steps.
  if (index == lastMode_) return;
  loading_ = true;
  gbFull_->hide();
  lastCycle_ = 1000;
  const bool normal = rgMode_->checkedId() == smNormal;
  if (index == 0) {
    SetCurrentStepEnabled(false);
    stepsPerCycle_->setEnabled(false);
    stepsPerCycleUpDown_->setEnabled(false);
    gbMode_->setEnabled(false);
    modes_[0]->setChecked(true);
  } else if (index == 1) {
    stepsPerCycle_->setEnabled(true);
    stepsPerCycleUpDown_->setEnabled(true);
    stepsPerCycle_->SetMaxValue(366);
    // A daily cycle starts out as one week, so step and weekday coincide: on a Wednesday the
    // locked step is 3.
    stepsPerCycle_->SetValue(7);
    currentStep_->SetRange(1, 7);
    currentStep_->SetValue(Today());
    SetCurrentStepEnabled(false);
    gbFull_->setVisible(!normal);
    gbMode_->setEnabled(true);
  } else {
    stepsPerCycle_->setEnabled(true);
    stepsPerCycleUpDown_->setEnabled(true);
    stepsPerCycle_->SetMaxValue(52);
    stepsPerCycle_->SetValue(4);
    currentStep_->SetRange(1, 4);
    currentStep_->SetValue(1);
    SetCurrentStepEnabled(true);
    gbMode_->setEnabled(true);
  }
  // isHidden() tells what was set on the box itself, whereas isVisible() would also be false while
  // the dialog is not on screen.
  gbStart_->setVisible(!gbFull_->isHidden());
  lastMode_ = index;
  loading_ = false;
}

void TScheduleDialog::StepsChanged() {
  if (loading_) return;
  loading_ = true;
  const int64_t steps = std::max<int64_t>(1, stepsPerCycle_->Value());
  currentStep_->SetRange(1, steps);
  // On a Wednesday, 14 daily steps lock the current step to 3, while 10 steps set it to 1 and
  // leave it editable.
  if (rgSched_->checkedId() == 1 && steps % 7 == 0) {
    currentStep_->SetValue(Today());
    SetCurrentStepEnabled(false);
  } else {
    currentStep_->SetValue(1);
    SetCurrentStepEnabled(true);
  }
  // Here a disabled step field marks a daily cycle of whole weeks, the case in which a weekday for
  // the full backup can be chosen.
  ShowFullBox(rgMode_->checkedId() != smNormal && !currentStep_->isEnabled());
  loading_ = false;
}

void TScheduleDialog::ModeClicked(int index) {
  // The flag keeps the new step count from running StepsChanged, which would set the step and the
  // boxes by its own rules.
  loading_ = true;
  stepsPerCycle_->SetMaxValue(366);
  stepsPerCycle_->SetValue(7);
  currentStep_->SetRange(1, 7);
  currentStep_->SetValue(Today());
  SetCurrentStepEnabled(false);
  ShowFullBox(index != smNormal);
  loading_ = false;
}

TSchedule TScheduleDialog::Result(const TSchedule &base) const {
  // Starting from the given schedule preserves the fields that the dialog does not edit.
  TSchedule s = base;
  s.StepMode = rgSched_->checkedId();
  s.SchedMode = TSchedMode(rgMode_->checkedId());
  // Reverses the halving in Load: 7 shown steps in a "2x" mode are stored as 14.
  s.StepsPerCycle = int32_t(stepsPerCycle_->Value()) * (IsTwice(s.SchedMode) ? 2 : 1);
  // Doubling does not affect divisibility by 7, so the test holds for the shown count too. The
  // weekday is read again here, so it is right even if midnight passed while the dialog was open.
  s.CurrentStep = s.StepsPerCycle % 7 != 0 ? int32_t(currentStep_->Value()) : Today();
  s.FullStep = s.StepMode == 1 ? cbFull_->currentIndex() : 0;
  // The dialog is already closed when Execute calls this, so isVisible() would be false for every
  // box. An immediate start resets the cycle counters; otherwise LastCycle is the loaded value, or
  // the one set by a change of recurrence.
  if (!gbFull_->isHidden() && rbImmediate_->isChecked()) {
    s.CurrentWeek = 0;
    s.LastCycle = 0;
  } else {
    s.LastCycle = lastCycle_;
  }
  return s;
}

bool TScheduleDialog::Execute(double nextTime, TSchedule &sched) {
  (void)nextTime;
  Load(sched);
  // On any result but OK the caller's schedule stays as it was.
  if (TDialogBase::Execute() != mrOk) return false;
  sched = Result(sched);
  return true;
}

bool ShowScheduleDialog(double nextTime, TSchedule &sched) {
  TScheduleDialog dialog(QApplication::activeWindow());
  return dialog.Execute(nextTime, sched);
}

}  // namespace arcavel
