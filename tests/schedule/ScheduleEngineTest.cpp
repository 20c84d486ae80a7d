// The schedules at work on a fixed clock: weeks of timer passes, logon and logoff checks, "#"
// references, scripted outcomes, and the state the preferences file keeps.

#include "backup/Rotation.h"
#include "base/UnicodeIniFile.h"
#include "model/DateTimeText.h"
#include "model/ScheduleCycle.h"
#include "schedule/ScheduleEngine.h"
#include "schedule/ScheduleSteps.h"
#include "tests/schedule/ScheduleFixture.h"


#include <deque>

using namespace arcavel;
using arcavel::test::ScheduleZone;

namespace {

struct TRecorded {
  int Nr;
  QString Folder;  // the rotation folder of the step, "-" without steps
  bool CatchUp;
  TInteraction InterAct;
};

class ScheduleEngine : public ScheduleZone {
 protected:
  void SetUp() override {
    ScheduleZone::SetUp();
    host_.Run = [this](const TScheduledRun &r) {
      const QString folder = RotationFolderName(r.Schedule);
      runs_.push_back({r.Nr, folder.isEmpty() ? QStringLiteral("-") : folder, r.CatchUp, r.InterAct});
      TBackupOutcome out;
      out.Result = brOK;
      out.StartTime = Clock().NowLocal();
      if (!script_.empty()) {
        const TBuResult result = script_.front().first;
        cancelAll_ = script_.front().second;
        script_.pop_front();
        out.Result = result;
        out.ExitCode = result == brError ? 2 : 0;
      }
      return out;
    };
    host_.CancelledAll = [this] { return cancelAll_; };
    host_.SaveState = [this](int index, int32_t code, bool ok) { saved_.push_back({index, code, ok}); };
  }
  TAutoTask &Slot(int nr, TAutoStart start, const QString &name = {}) {
    TAutoTask &t = prefs_.AutoTasks[size_t(nr - 1)];
    t = TAutoTask(name.isEmpty() ? QStringLiteral("/tasks/t%1.buj").arg(nr) : name);
    t.BuProcess = start;
    t.AutoEnd = iaQuiet;
    t.WeekDay = 0x7F;
    t.RunIfMissed = false;
    return t;
  }
  QStringList Folders() const {
    QStringList l;
    for (const TRecorded &r : runs_) l << (r.CatchUp ? QStringLiteral("+") : QString()) + r.Folder;
    return l;
  }
  std::vector<int> Numbers() const {
    std::vector<int> l;
    for (const TRecorded &r : runs_) l.push_back(r.Nr);
    return l;
  }

  TPreferences prefs_;
  TScheduleHost host_;
  std::vector<TRecorded> runs_;
  struct TSaved {
    int Index;
    int32_t Code;
    bool Ok;
  };
  std::vector<TSaved> saved_;
  std::deque<std::pair<TBuResult, bool>> script_;  // outcome and "cancel all" of the next runs
  bool cancelAll_ = false;
};

}  // namespace

// Three weeks of a two-week weekday cycle with two full backups, started daily at 20:00 by the
// timer: steps follow the weekdays, Monday is full in both weeks, a Monday the program was not
// running is made up before Tuesday's run.
TEST_F(ScheduleEngine, WeekdayCycleOverWeeks) {
  TAutoTask &t = Slot(1, asDailyAt);
  t.SchedProps.StepMode = 1;
  t.SchedProps.StepsPerCycle = 14;
  t.SchedProps.CurrentStep = 1;
  t.SchedProps.LastCycle = kCycleNotStarted;
  t.SchedProps.SchedMode = smDiff2;
  SetNextRunTime(t, At(2024, 3, 4, 20, 0));
  prefs_.WaitActive = true;
  TScheduleEngine engine(prefs_, host_);
  QStringList want;
  for (int day = 0; day < 28; ++day) {
    const QDate date = QDate(2024, 3, 4).addDays(day);
    if (date == QDate(2024, 3, 18)) continue;  // the Monday of week 3 passes without the program
    SetNow(QDateTime(date, QTime(7, 0)));
    engine.TimerPass();  // too early: nothing runs
    SetNow(QDateTime(date, QTime(20, 0, 5)));
    engine.TimerPass();
  }
  EXPECT_EQ(Folders(), QStringList({"BD01F", "BD02D", "BD03D", "BD04D", "BD05D", "BD06D", "BD07D",
                                    "BD08F", "BD09D", "BD10D", "BD11D", "BD12D", "BD13D", "BD14D",
                                    "+BD01F", "BD02D", "BD03D", "BD04D", "BD05D", "BD06D", "BD07D",
                                    "BD08F", "BD09D", "BD10D", "BD11D", "BD12D", "BD13D", "BD14D"}));
  // The summer-time change (2024-03-31) kept the wall-clock time.
  EXPECT_EQ(NextRunTime(t), At(2024, 4, 1, 20, 0));
  EXPECT_EQ(saved_.size(), 27u);  // the catch-up saves nothing itself
}

// The timer: an outdated start moves to today's time; at that time it runs and the next start
// moves to the next allowed day; a failed run is not repeated by the next pass.
TEST_F(ScheduleEngine, TimerPassesAndFailures) {
  TAutoTask &t = Slot(2, asDailyAt);
  t.WeekDay = 0x15;  // Monday, Wednesday, Friday
  SetNextRunTime(t, At(2024, 3, 4, 20, 0));
  prefs_.WaitActive = true;
  TScheduleEngine engine(prefs_, host_);
  SetNow(At(2024, 3, 6, 7, 0));  // Wednesday morning, two days late
  engine.TimerPass();
  EXPECT_TRUE(runs_.empty());
  EXPECT_EQ(NextRunTime(t), At(2024, 3, 6, 20, 0));
  SetNow(At(2024, 3, 6, 20, 0));
  script_ = {{brError, false}};
  engine.TimerPass();
  EXPECT_EQ(Numbers(), std::vector<int>({2}));
  EXPECT_EQ(NextRunTime(t), At(2024, 3, 8, 20, 0));
  ASSERT_EQ(saved_.size(), 1u);
  EXPECT_FALSE(saved_[0].Ok);
  EXPECT_EQ(t.ErrStatus, 2);
  SetNow(At(2024, 3, 6, 20, 0, 10));
  engine.TimerPass();
  EXPECT_EQ(runs_.size(), 1u);

  // Not waiting in the background: the timer does nothing.
  prefs_.WaitActive = false;
  SetNow(At(2024, 3, 8, 21, 0));
  engine.TimerPass();
  EXPECT_EQ(runs_.size(), 1u);
}

TEST_F(ScheduleEngine, LogonCheck) {
  SetNow(At(2024, 3, 6, 8, 0));  // Wednesday
  struct Case {
    const char *name;
    TAutoStart start;
    QDateTime last, next;
    bool runIfMissed;
    int runs;
    TBuResult result;
  } cases[] = {
      {"always on logon", asLogon, At(2024, 3, 6, 7, 0), {}, false, 1, brOK},
      {"daily: not yet today", asDaily, At(2024, 3, 5, 9, 0), {}, false, 1, brOK},
      {"daily: already today", asDaily, At(2024, 3, 6, 7, 0), {}, false, 0, brOK},
      {"at a time, not due: waits", asDailyAt, {}, At(2024, 3, 6, 20, 0), false, 0, brWait},
      {"at a time, missed, made up", asDailyAt, {}, At(2024, 3, 5, 20, 0), true, 1, brWait},
      {"at a time, missed, not made up", asDailyAt, {}, At(2024, 3, 5, 20, 0), false, 0, brWait},
      {"on logoff: waits", asLogoff, {}, At(2024, 3, 6, 18, 0), false, 0, brWait},
      {"first logon of the week: due", asWeekly, {}, At(2024, 3, 6, 0, 0), false, 1, brOK},
      {"first logon of the week: not due", asWeekly, {}, At(2024, 3, 7, 0, 0), false, 0, brOK},
      {"first logoff missed, made up", asWeekDay, {}, At(2024, 3, 4, 0, 0), true, 1, brWait},
      {"by request: nothing", asByRequest, {}, At(2024, 3, 4, 0, 0), false, 0, brOK},
  };
  for (const Case &c : cases) {
    runs_.clear();
    prefs_.AutoTasks = {};
    TAutoTask &t = Slot(3, c.start);
    t.RunIfMissed = c.runIfMissed;
    if (c.last.isValid()) SetLastRunTime(t, c.last);
    if (c.next.isValid()) SetNextRunTime(t, c.next);
    TScheduleEngine engine(prefs_, host_);
    EXPECT_EQ(engine.RunAutoTasks({}, scLogon), c.result) << c.name;
    EXPECT_EQ(int(runs_.size()), c.runs) << c.name;
  }
}

// "#" runs every active schedule and the by-request ones on any weekday; "#0" only by-request
// schedules allowed today; "#n" its schedule whatever its kind; "#17" nothing. A failure makes
// the result brError, "cancel all" ends the list.
TEST_F(ScheduleEngine, References) {
  SetNow(At(2024, 3, 6, 8, 0));  // Wednesday
  Slot(1, asLogon);
  Slot(2, asNone);
  Slot(3, asByRequest).WeekDay = 0x04;  // Wednesday
  Slot(4, asByRequest).WeekDay = 0x01;  // Monday
  Slot(5, asDailyAt);
  TScheduleEngine engine(prefs_, host_);
  struct Case {
    const char *ref;
    std::vector<int> want;
  } cases[] = {{"#", {1, 3, 4, 5}}, {"#0", {3}}, {"#2", {2}}, {"#17", {}}, {"#6", {}}, {"task.buj", {}}};
  for (const Case &c : cases) {
    runs_.clear();
    EXPECT_EQ(engine.RunAutoTasks(QString::fromLatin1(c.ref), scRequest), brOK) << c.ref;
    EXPECT_EQ(Numbers(), c.want) << c.ref;
  }
  runs_.clear();
  script_ = {{brError, false}, {brOK, true}};
  EXPECT_EQ(engine.RunAutoTasks(QStringLiteral("#"), scRequest, iaPrompt), brError);
  EXPECT_EQ(Numbers(), std::vector<int>({1, 3}));
  EXPECT_EQ(runs_[0].InterAct, iaPrompt);
  // A repeated run runs again at once.
  runs_.clear();
  cancelAll_ = false;
  script_ = {{brRepeat, false}, {brOK, false}};
  EXPECT_EQ(engine.RunAutoTasks(QStringLiteral("#1"), scRequest), brOK);
  EXPECT_EQ(Numbers(), std::vector<int>({1, 1}));
}

// A requested run on a daily-change cycle: step 5 of 5 runs and the cycle goes back to 1; a
// failed run leaves the step where it was.
TEST_F(ScheduleEngine, RequestedCycleAndFailure) {
  SetNow(At(2024, 3, 6, 8, 0));
  TAutoTask &t = Slot(2, asByRequest);
  t.SchedProps.StepMode = 1;
  t.SchedProps.StepsPerCycle = 5;
  t.SchedProps.CurrentStep = 5;
  t.SchedProps.LastCycle = 4;
  t.SchedProps.SchedMode = smIncr;
  TScheduleEngine engine(prefs_, host_);
  script_ = {{brError, false}};
  engine.RunAutoTasks(QStringLiteral("#2"), scRequest);
  EXPECT_EQ(t.SchedProps.CurrentStep, 5);
  EXPECT_EQ(t.SchedProps.LastCycle, 4);
  engine.RunAutoTasks(QStringLiteral("#2"), scRequest);
  EXPECT_EQ(Folders(), QStringList({"BD05I", "BD05I"}));
  EXPECT_EQ(t.SchedProps.CurrentStep, 1);
  EXPECT_EQ(t.SchedProps.LastCycle, 5);
  EXPECT_EQ(LastRunTime(t), At(2024, 3, 6, 8, 0));
}

// The logoff check: a logoff just after midnight after a logon the day before runs the logoff
// schedule for yesterday and moves its start to today; one before its time waits.
TEST_F(ScheduleEngine, LogoffCheck) {
  TAutoTask &late = Slot(1, asLogoff);
  SetNextRunTime(late, At(2024, 3, 5, 22, 0));
  TAutoTask &early = Slot(2, asLogoff);
  SetNextRunTime(early, At(2024, 3, 6, 18, 0));
  TAutoTask &weekday = Slot(3, asWeekDay);
  weekday.WeekDay = 0x04;  // Wednesday
  SetNextRunTime(weekday, At(2024, 3, 6, 0, 0));
  TScheduleEngine engine(prefs_, host_);

  engine.SetLogonTime(At(2024, 3, 5, 9, 0));
  SetNow(At(2024, 3, 6, 0, 10));
  script_ = {{brOK, false}, {brOK, false}, {brError, false}};
  EXPECT_EQ(engine.RunAutoTasks({}, scLogoff), brError);
  EXPECT_EQ(Numbers(), std::vector<int>({1, 2, 3}));
  EXPECT_EQ(NextRunTime(late), At(2024, 3, 5, 22, 0).addDays(1));
  EXPECT_EQ(NextRunTime(early), At(2024, 3, 6, 18, 0));
  EXPECT_EQ(NextRunTime(weekday), At(2024, 3, 6, 0, 0));  // failed: stays due
  EXPECT_EQ(engine.LastError(), 302);

  // Logged on today, before the time of day: only the due weekday schedule runs.
  runs_.clear();
  engine.SetLogonTime(At(2024, 3, 6, 9, 0));
  SetNow(At(2024, 3, 6, 12, 0));
  EXPECT_EQ(engine.RunAutoTasks({}, scLogoff), brOK);
  EXPECT_EQ(Numbers(), std::vector<int>({3}));
  EXPECT_EQ(NextRunTime(weekday), At(2024, 3, 13, 0, 0).addMSecs(100));
}

// The state after runs in the preferences file: the error status always, the step and the
// times only after a run that did not fail.
TEST_F(ScheduleEngine, SavedSections) {
  arcavel::test::TempDir dir;
  prefs_.IniName = dir.file(QStringLiteral("Arcavel.ini"));
  SetNow(At(2024, 3, 6, 8, 0));
  TAutoTask &t = Slot(1, asByRequest);
  t.SchedProps.StepMode = 2;
  t.SchedProps.StepsPerCycle = 4;
  t.SchedProps.CurrentStep = 1;
  t.SchedProps.LastCycle = kCycleNotStarted;
  host_.SaveState = {};  // the preferences file
  TScheduleEngine engine(prefs_, host_);
  engine.RunAutoTasks(QStringLiteral("#1"), scRequest);
  TMemIniFile ini(prefs_.IniName);
  const QString s = QStringLiteral("AutoTask0");
  EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("ErrorStatus"), -1), 0);
  EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("ActCycle"), -1), 1);
  EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("LastCycle"), -1), 1);
  EXPECT_TRUE(ini.ReadString(s, QStringLiteral("LastDate"), {}).contains(QStringLiteral("2024-03-06")));

  SetNow(At(2024, 3, 12, 8, 0));  // the next week: step 2, but the run fails
  script_ = {{brError, false}};
  engine.RunAutoTasks(QStringLiteral("#1"), scRequest);
  TMemIniFile after(prefs_.IniName);
  EXPECT_EQ(after.ReadInteger(s, QStringLiteral("ErrorStatus"), -1), 2);
  EXPECT_EQ(after.ReadInteger(s, QStringLiteral("LastCycle"), -1), 1);
  EXPECT_TRUE(after.ReadString(s, QStringLiteral("LastDate"), {}).contains(QStringLiteral("2024-03-06")));
  // The failed run took no step: the next attempt runs step 2.
  SetNow(At(2024, 3, 13, 8, 0));
  engine.RunAutoTasks(QStringLiteral("#1"), scRequest);
  EXPECT_EQ(Folders(), QStringList({"BW01", "BW02", "BW02"}));
  EXPECT_EQ(TMemIniFile(prefs_.IniName).ReadInteger(s, QStringLiteral("ActCycle"), -1), 2);
}
