// The alternating schedule dialog: what it shows of a stored cycle and what OK stores.
#include "controls/NumberEdits.h"
#include "model/ui/ScheduleDialog.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace arcavel {
namespace {

using test::FixedClock;

// Checks the schedule dialog against a fixed date by loading a TSchedule, working the controls and
// reading the edited copy from Result. Result takes the stored schedule too, so the tests can tell
// apart the fields that are kept from those that start afresh. Most of the rules tested concern
// recurrence 1, where a number of steps made of whole weeks ties the current step to today's
// weekday. The last test runs the dialog through Execute to cover OK and Cancel.
class ScheduleDialogTest : public ::testing::Test {
 protected:
  // A Wednesday: today's weekday is 3.
  FixedClock clock_{QDateTime(QDate(2026, 12, 9), QTime(10, 0)).toUTC()};
  // Declared after clock_, so the dialog is built when the date is already fixed and destroyed
  // before the clock is released.
  TScheduleDialog dlg_;

  // The full step and the week default to 0, which suits the schedules without a full day.
  static TSchedule Sched(int step, int num, int akt, TSchedMode mode, int last, int full = 0, int week = 0) {
    TSchedule s;
    s.StepMode = step;
    s.StepsPerCycle = num;
    s.CurrentStep = akt;
    s.SchedMode = mode;
    s.LastCycle = last;
    s.FullStep = full;
    s.CurrentWeek = week;
    return s;
  }
  // The button number is the StepMode that gets stored. A real click is used so that the dialog
  // reacts as it does to the user.
  void ClickRecurrence(int i) { dlg_.Recurrence()->button(i)->click(); }
  void ClickMode(int i) { dlg_.BackupMode()->button(i)->click(); }
};

TEST_F(ScheduleDialogTest, DailyCycleOfSixtyStepsIsKept) {
  const TSchedule s = Sched(1, 60, 12, smNormal, 5);
  dlg_.Load(s);
  EXPECT_EQ(dlg_.StepsPerCycle()->MaxValue(), 366);
  EXPECT_EQ(dlg_.StepsPerCycle()->Value(), 60);
  EXPECT_TRUE(dlg_.CurrentStep()->isEnabled());
  EXPECT_EQ(dlg_.CurrentStep()->Value(), 12);
  // 60 steps are no whole weeks and the mode is smNormal, so there is no full day to choose.
  EXPECT_TRUE(dlg_.FullBox()->isHidden());
  EXPECT_EQ(dlg_.Result(s), s);
}

TEST_F(ScheduleDialogTest, TwiceACycleShowsHalfTheStepsAndStoresThemDoubled) {
  TSchedule s = Sched(1, 14, 6, smDiff2, 1000, 4, 1);
  dlg_.Load(s);
  // smDiff2 stores two steps for each one shown: 14 / 2 = 7, and Result doubles the 7 again.
  EXPECT_EQ(dlg_.StepsPerCycle()->Value(), 7);
  EXPECT_FALSE(dlg_.CurrentStep()->isEnabled());
  EXPECT_EQ(dlg_.CurrentStep()->Value(), 3);  // today's weekday
  EXPECT_FALSE(dlg_.FullBox()->isHidden());
  EXPECT_FALSE(dlg_.StartBox()->isHidden());
  // The list starts with Monday at 0, so the stored full step 4 is Friday.
  EXPECT_EQ(dlg_.FullDay()->currentIndex(), 4);
  EXPECT_EQ(dlg_.OnNextDay()->text(), QStringLiteral("On next Friday"));

  // Starting on the next full day keeps the stored state of the cycle.
  dlg_.OnNextDay()->setChecked(true);
  TSchedule r = dlg_.Result(s);
  EXPECT_EQ(r.StepsPerCycle, 14);
  // The weekday replaces the stored step 6, even though the cycle itself goes on.
  EXPECT_EQ(r.CurrentStep, 3);
  EXPECT_EQ(r.FullStep, 4);
  EXPECT_EQ(r.LastCycle, 1000);
  EXPECT_EQ(r.CurrentWeek, 1);
  // Starting at once begins a new cycle.
  dlg_.Immediately()->setChecked(true);
  r = dlg_.Result(s);
  EXPECT_EQ(r.LastCycle, 0);
  EXPECT_EQ(r.CurrentWeek, 0);
}

TEST_F(ScheduleDialogTest, ChangingRecurrenceAndBackMarksTheCycleChanged) {
  // Five steps are loaded on purpose, because the default for recurrence 3 is 4 and the two can be
  // told apart below.
  const TSchedule s = Sched(3, 5, 2, smNormal, 0);
  dlg_.Load(s);
  EXPECT_EQ(dlg_.StepsPerCycle()->MaxValue(), 52);
  ClickRecurrence(1);
  EXPECT_EQ(dlg_.StepsPerCycle()->Value(), 7);
  EXPECT_EQ(dlg_.StepsPerCycle()->MaxValue(), 366);
  EXPECT_EQ(dlg_.CurrentStep()->Value(), 3);
  EXPECT_FALSE(dlg_.CurrentStep()->isEnabled());
  ClickRecurrence(3);
  // Returning to the loaded recurrence brings its default 4, not the 5 that was loaded.
  EXPECT_EQ(dlg_.StepsPerCycle()->Value(), 4);
  EXPECT_EQ(dlg_.StepsPerCycle()->MaxValue(), 52);
  EXPECT_TRUE(dlg_.CurrentStep()->isEnabled());
  const TSchedule r = dlg_.Result(s);
  EXPECT_EQ(r.StepMode, 3);
  EXPECT_EQ(r.StepsPerCycle, 4);
  EXPECT_EQ(r.CurrentStep, 1);
  // LastCycle was 0 and is now 1000, although the recurrence ended where it began.
  EXPECT_EQ(r.LastCycle, 1000);
  EXPECT_EQ(r.FullStep, 0);
}

TEST_F(ScheduleDialogTest, DailyWithADifferentialModeOffersTheFullDay) {
  const TSchedule s = Sched(0, 1, 1, smNormal, 1000);
  dlg_.Load(s);
  EXPECT_FALSE(dlg_.StepsPerCycle()->isEnabled());
  ClickRecurrence(1);
  EXPECT_TRUE(dlg_.FullBox()->isHidden());
  ClickMode(smDiff);
  EXPECT_FALSE(dlg_.FullBox()->isHidden());
  dlg_.FullDay()->setCurrentIndex(6);
  EXPECT_EQ(dlg_.OnNextDay()->text(), QStringLiteral("On next Sunday"));
  TSchedule r = dlg_.Result(s);
  EXPECT_EQ(r.StepMode, 1);
  EXPECT_EQ(r.SchedMode, smDiff);
  EXPECT_EQ(r.StepsPerCycle, 7);
  EXPECT_EQ(r.CurrentStep, 3);
  EXPECT_EQ(r.FullStep, 6);
  EXPECT_EQ(r.LastCycle, 0);
  // Steps that are no whole weeks hide the full day again and take the step typed.
  dlg_.StepsPerCycle()->setText(QStringLiteral("10"));
  EXPECT_TRUE(dlg_.FullBox()->isHidden());
  EXPECT_TRUE(dlg_.CurrentStep()->isEnabled());
  dlg_.CurrentStep()->SetValue(9);
  r = dlg_.Result(s);
  EXPECT_EQ(r.StepsPerCycle, 10);
  EXPECT_EQ(r.CurrentStep, 9);
  EXPECT_EQ(r.LastCycle, 1000);
  // None turns the mode back to the task's own.
  ClickRecurrence(0);
  EXPECT_EQ(dlg_.BackupMode()->checkedId(), 0);
  EXPECT_EQ(dlg_.Result(s).StepMode, 0);
}

TEST_F(ScheduleDialogTest, CancelLeavesTheScheduleAndOkStoresIt) {
  const TSchedule stored = Sched(1, 60, 12, smNormal, 5);
  TSchedule s = stored;
  // Changes the recurrence before Cancel, so that there is an edit to throw away.
  QTimer::singleShot(0, &dlg_, [this] {
    ClickRecurrence(2);
    dlg_.CancelButton()->click();
  });
  EXPECT_FALSE(dlg_.Execute(0, s));
  EXPECT_EQ(s, stored);
  QTimer::singleShot(0, &dlg_, [this] {
    ClickRecurrence(2);
    dlg_.OkButton()->click();
  });
  EXPECT_TRUE(dlg_.Execute(0, s));
  EXPECT_EQ(s.StepMode, 2);
  // The 60 loaded steps gave way to the default of the new recurrence.
  EXPECT_EQ(s.StepsPerCycle, 4);
  EXPECT_EQ(s.LastCycle, 1000);
}

}  // namespace
}  // namespace arcavel
