// The schedules of the running program against a fake window: the logon check of a logon
// start and whether the program stays, the timer's passes, and the logoff backups before the
// program ends the session (from the menu or when the desktop asks first).
#include "app/ui/ProgramWindow.h"
#include "app/ui/ResidentSchedules.h"
#include "model/PreferencesFile.h"
#include "schedule/ScheduleEngine.h"
#include "schedule/ScheduleList.h"
#include "schedule/ScheduleSteps.h"
#include "tests/support/TestSupport.h"

#include <QTimeZone>
#include <QWidget>

#include <gtest/gtest.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Puts a fake window between the controller and its runs, so that a test decides when a check ends
// and with which result. RunSchedules records the check and leaves the window running; End clears
// that and reports to the sink. Each test builds its own Fixture, triggers the code under test and
// then reads the recorded checks and quits. A sink must be set and a check recorded before End is
// called.
class TCheckWindow : public IMainWindowControl {
 public:
  QWidget *Widget() override { return &widget; }
  void ShowWindow() override {}
  void HideWindow() override {}
  void SelectTask(const QString &) override {}
  void EditTask(const QString &) override {}
  bool RunTasks(const QStringList &) override { return false; }
  bool IsRunning() const override { return running; }
  bool RunSchedules(int check) override {
    if (running) return false;
    checks.push_back(check);
    running = true;
    return true;
  }
  void ShowLog(const QString &) override {}
  void QuitProgram() override { ++quits; }
  void SetRunStatusSink(IRunStatusSink *s) override { sink = s; }
  void SetTrayAvailable(bool) override {}
  // The run of the check ends as the window tells its sink.
  void End(int result, int runs = 1) {
    // Cleared before the sink is told, or a check started from within that callback would be
    // refused.
    running = false;
    // A failed ASSERT leaves only End, not the calling test, but it keeps the null sink from being
    // used.
    ASSERT_TRUE(sink);
    sink->SchedulesChecked(checks.back(), result, runs);
  }

  // A real widget whose visibility the tests switch directly, because ShowWindow and HideWindow do
  // nothing here.
  QWidget widget;
  std::vector<int> checks;
  bool running = false;
  int quits = 0;
  IRunStatusSink *sink = nullptr;
};

// The order of members matters: prefs is built from settings, and start keeps a pointer to prefs,
// so a copied Fixture would still point into the original.
struct Fixture {
  TempDir dir;
  TArcavelSettings settings;
  TPreferences prefs{settings};
  TCheckWindow window;
  TProgramStart start;
  FixedClock clock{QDateTime(QDate(2024, 3, 4), QTime(8, 0), QTimeZone::utc())};
  Fixture() {
    start.Prefs = &prefs;
    start.StartFlags = sfLogon;
    start.Cmd.StartTask = true;
  }
  // Schedule 1 daily at a time.
  void DailyAt(const QDateTime &next) {
    TAutoTask &t = prefs.AutoTasks[0];
    t.TaskPath = dir.file("t.buj");
    t.TaskName = "t";
    t.BuProcess = asDailyAt;
    t.WeekDay = 0x7F;
    SetNextRunTime(t, next);
    // Comes after the fields are set; the tests also repeat this call after changing BuProcess by
    // hand.
    UpdateScheduleFlags(prefs);
  }
};

}  // namespace

TEST(ResidentSchedules, ALogonStartStaysOnlyWhileSchedulesWaitOrWhenToldTo) {
  struct Case {
    int result;
    bool sysTray, stay;
    int quits;
  } cases[] = {{brWait, false, false, 0}, {brOK, false, false, 1}, {brError, false, false, 1},
               {brOK, true, false, 0},    {brOK, false, true, 0}};
  for (const Case &c : cases) {
    Fixture f;
    f.prefs.SysTray = c.sysTray;
    f.start.Cmd.StayRun = c.stay;
    TProgramController controller(f.window, f.prefs, f.start, nullptr);
    f.window.SetRunStatusSink(&controller);
    controller.Dispatch();
    // Must be an ASSERT: End reads the last recorded check, which an empty list does not have.
    ASSERT_EQ(f.window.checks, std::vector<int>{scLogon});
    EXPECT_TRUE(controller.BackupIsRunning());
    f.window.End(c.result, 0);
    EXPECT_EQ(f.window.quits, c.quits) << c.result << c.sysTray << c.stay;
    EXPECT_FALSE(controller.BackupIsRunning());
  }
}

TEST(ResidentSchedules, TheTimerStartsAPassOnlyWhenAStartHasComeAndTheWindowIsHidden) {
  Fixture f;
  // The same instant in local time, so the 60 seconds below hold in whatever time zone the test
  // runs.
  const QDateTime now = f.clock.NowUtc().toLocalTime();
  f.DailyAt(now.addSecs(60));
  TResidentSchedules resident(f.window, f.prefs);
  resident.UpdateTimer();
  EXPECT_TRUE(resident.TimerActive());

  resident.Tick();  // not yet
  EXPECT_TRUE(f.window.checks.empty());
  // The clock goes from 08:00:00 to 08:01:01 UTC, one second past the start at 08:01:00, so from
  // here on only the shown window or the sleep holds the pass back.
  f.clock.Set(f.clock.NowUtc().addSecs(61));
  f.window.widget.show();
  resident.Tick();  // the window is shown
  EXPECT_TRUE(f.window.checks.empty());
  f.window.widget.hide();
  resident.Suspend();
  resident.Tick();  // the machine goes to sleep
  EXPECT_FALSE(resident.TimerActive());
  EXPECT_TRUE(f.window.checks.empty());
  resident.Resume();
  EXPECT_TRUE(resident.TimerActive());
  resident.Tick();
  EXPECT_EQ(f.window.checks, std::vector<int>{scTimer});
  resident.Tick();  // the pass still runs
  EXPECT_EQ(f.window.checks.size(), 1u);

  // Without a waiting schedule a tick starts nothing.
  f.prefs.AutoTasks[0].BuProcess = asNone;
  UpdateScheduleFlags(f.prefs);
  // No sink is set in this test, so End cannot be used: the flag is cleared and Checked called by
  // hand. With the flag still set the window would refuse any check, and the last expectation
  // would prove nothing about the schedules.
  f.window.running = false;
  resident.Checked(scTimer, brOK, 1);
  resident.Tick();
  EXPECT_EQ(f.window.checks.size(), 1u);
}

TEST(ResidentSchedules, TheSessionEndsAfterTheLogoffBackupsUnlessOneFailed) {
  for (const int result : {int(brOK), int(brError)}) {
    Fixture f;
    TProgramController controller(f.window, f.prefs, f.start, nullptr);
    f.window.SetRunStatusSink(&controller);
    std::vector<int> ends;
    // Records the mode in place of ending the real session.
    controller.EndWith = [&ends](TDownMode m) { ends.push_back(m); };
    ASSERT_TRUE(controller.RunBackupsBeforeEnd(dmRestart));
    // The refused request must not replace the pending one: after brOK the recorded end is still
    // dmRestart.
    EXPECT_FALSE(controller.RunBackupsBeforeEnd(dmLogOff));  // one at a time
    EXPECT_EQ(f.window.checks, std::vector<int>{scLogoff});
    f.window.End(result);
    EXPECT_EQ(ends, result == brOK ? std::vector<int>{dmRestart} : std::vector<int>{});
  }
  // Standby follows whatever the result.
  Fixture f;
  TProgramController controller(f.window, f.prefs, f.start, nullptr);
  f.window.SetRunStatusSink(&controller);
  // Stays -1 if the callback is never called.
  int suspended = -1;
  controller.Suspend = [&suspended](int m) { suspended = m; };
  ASSERT_TRUE(controller.RunBackupsBeforeSuspend(smStandby));
  f.window.End(brError);
  EXPECT_EQ(suspended, int(smStandby));
}

TEST(ResidentSchedules, ADesktopAskingFirstWaitsForTheLogoffSchedules) {
  Fixture f;
  TProgramController controller(f.window, f.prefs, f.start, nullptr);
  f.window.SetRunStatusSink(&controller);
  std::vector<int> ends;
  controller.EndWith = [&ends](TDownMode m) { ends.push_back(m); };
  // No logoff schedule: the program quits as the session ends.
  EXPECT_FALSE(controller.SessionEndRequested(true));
  EXPECT_EQ(f.window.quits, 1);
  EXPECT_TRUE(f.window.checks.empty());

  f.prefs.AutoTasks[0].TaskPath = f.dir.file("t.buj");
  f.prefs.AutoTasks[0].TaskName = "t";
  f.prefs.AutoTasks[0].BuProcess = asLogoff;
  UpdateScheduleFlags(f.prefs);
  // A desktop that cannot wait: nothing runs.
  EXPECT_FALSE(controller.SessionEndRequested(false));
  EXPECT_EQ(f.window.quits, 2);
  // True tells the desktop to wait, as a check has started; the two calls before returned false
  // and quit the program instead.
  EXPECT_TRUE(controller.SessionEndRequested(true));
  // Exactly one entry also shows that the call with false started no check.
  EXPECT_EQ(f.window.checks, std::vector<int>{scLogoff});
  f.window.End(brOK);
  EXPECT_EQ(ends, std::vector<int>{dmLogOff});
}
