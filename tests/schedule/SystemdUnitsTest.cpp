// Scheduled tasks as systemd user units: golden texts of a weekly task, the checks of
// systemd-analyze (verify, calendar against our own next starts, across the summer-time week),
// escaping, the guard, the definition read back whole, and a task's repetition and run limit as
// its registered unit files carry them.

#include "schedule/SystemdUnits.h"
#include "schedule/TaskScheduler.h"
#include "tests/schedule/ScheduleFixture.h"
#include "tests/support/Requires.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

using namespace arcavel;
using arcavel::test::ScheduleZone;

namespace {

class SystemdUnits : public ScheduleZone {
 protected:
  // A weekly task on Monday and Wednesday at 07:30 running program with a task file.
  TTaskDefinition Weekly(const QString &program) const {
    // The values are picked for their effect on the units: the percent sign and quotes in the
    // description and the "$" in the arguments need escaping, RunIfMissed becomes
    // "Persistent=true" and the lower priority "Nice=10".
    TTaskDefinition t;
    t.Author = QStringLiteral("Anna");
    t.Description = QStringLiteral("Daily backup: 100% of \"Documents\"");
    t.Date = At(2024, 3, 1, 12, 0);
    TTaskAction &a = t.NewAction(taExec);
    a.ExecPath = program;
    a.ExecArguments = QStringLiteral("-force \"/home/anna/Arcavel/My $tasks.buj\"");
    a.ExecWorkingDirectory = QStringLiteral("/home/anna");
    TTaskTrigger &tr = t.NewTrigger(ttWeekly);
    tr.StartTime = At(2024, 3, 4, 7, 30);
    tr.DaysOfWeek = 0x0A;  // Monday, Wednesday
    tr.WeeksInterval = 1;
    t.Settings.RunIfMissed = true;
    t.Settings.Priority = tpLower;
    return t;
  }
  // Runs a tool to its end and returns its exit code, or -1 when it does not start or takes longer
  // than a minute. In that case out and err are left as they were, so callers check the code
  // before they use the texts.
  static int RunTool(const QString &program, const QStringList &args, QByteArray *out, QByteArray *err) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // systemd-analyze reckons calendar times in the zone of its environment, so it must be given
    // the zone in which the tests state their own times.
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    env.insert(QStringLiteral("SYSTEMD_LOG_COLOR"), QStringLiteral("0"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
      p.kill();
      // Waits once more after the kill, so that the process object is not destroyed while its
      // child still runs.
      p.waitForFinished();
      return -1;
    }
    *out = p.readAllStandardOutput();
    *err = p.readAllStandardError();
    return p.exitCode();
  }
};

}  // namespace

TEST_F(SystemdUnits, GoldenWeeklyTask) {
  // The clock stands after the start of the schedule on 4 March, and the expected service
  // therefore has no ExecCondition line. With an earlier clock the guard would be written and the
  // text would differ.
  SetNow(At(2024, 3, 5, 9, 0));
  const TTaskDefinition t = Weekly(QStringLiteral("/usr/bin/arcavel"));
  const QString name = QStringLiteral("Daily backup");
  // A unit name cannot hold a space, so it is written as its hexadecimal code.
  EXPECT_EQ(ServiceUnitName(name), QStringLiteral("arcavel-Daily\\x20backup.service"));
  const QString service = ServiceUnitText(name, t, QStringLiteral("/usr/bin/arcavel"), Clock().NowLocal());
  // Compares the part systemd acts on. Sections whose name starts with "X-" are ignored by
  // systemd, and this one is checked by the read-back further down. The time-out of 259200 seconds
  // is 72 hours, the limit of a task that sets none.
  EXPECT_EQ(service.left(service.indexOf(QStringLiteral("[X-Arcavel]"))),
            QStringLiteral("[Unit]\n"
                           "Description=Arcavel: Daily backup\n"
                           "\n"
                           "[Service]\n"
                           "Type=oneshot\n"
                           "ExecStart=\"/usr/bin/arcavel\" \"-force\" \"/home/anna/Arcavel/My $$tasks.buj\"\n"
                           "WorkingDirectory=-/home/anna\n"
                           "TimeoutStartSec=259200\n"
                           "Nice=10\n"
                           "\n"));
  // The day mask 0x0A has bits 1 and 3 set; Sunday is bit 0, so these are Monday and Wednesday.
  EXPECT_EQ(TimerUnitText(name, t, 0), QStringLiteral("[Unit]\n"
                                                      "Description=Arcavel: Daily backup (Weekly)\n"
                                                      "\n"
                                                      "[Timer]\n"
                                                      "Unit=arcavel-Daily\\x20backup.service\n"
                                                      "OnCalendar=Mon,Wed *-*-* 07:30:00\n"
                                                      "AccuracySec=1s\n"
                                                      "Persistent=true\n"
                                                      "\n"
                                                      "[Install]\n"
                                                      "WantedBy=timers.target\n"));
  // The definition reads back whole from the service.
  QString readName;
  // The service text alone is enough to restore the task with its schedules; no timer text is
  // passed in.
  const std::optional<TTaskDefinition> back = ParseServiceUnit(service, &readName);
  ASSERT_TRUE(back);
  EXPECT_EQ(readName, name);
  EXPECT_EQ(*back, t);
}

// Every key of the definition with a value other than its default, texts with the characters
// the stored lines escape: the service text byte for byte as the golden file, and read back
// whole, written again unchanged.
TEST_F(SystemdUnits, ServiceIsWrittenAsTheGoldenFile) {
  SetNow(At(2024, 3, 5, 9, 0));
  TTaskDefinition t = Weekly(QStringLiteral("/usr/bin/arcavel"));
  // Holds "=", "&" and "%", which could be taken for separators or escapes in the stored lines if
  // they were written plainly.
  t.Documentation = QStringLiteral("a=b&c=d%e");
  t.UserData = QStringLiteral("Arcavel");
  t.DisplayName = QStringLiteral("Tägliche Sicherung");
  t.GroupId = QStringLiteral("users");
  t.Id = QStringLiteral("{7}");
  t.UserId = QStringLiteral("anna");
  t.LogonType = ltPassword;
  t.HighestRunLevel = true;
  t.Enabled = false;
  TTaskSettings &s = t.Settings;
  s.AllowDemandStart = false;
  s.AllowHardTerminate = false;
  s.Compatibility = 2;
  s.DeleteExpiredTaskAfter = 48;
  s.DisallowOnBatteries = true;
  s.ExecutionTimeLimit = 5;
  s.Hidden = true;
  s.MultipleInstances = miQueue;
  s.RestartCount = 3;
  s.RestartInterval = 10;
  s.RunOnlyIfIdle = true;
  s.RunOnlyIfNetwork = true;
  s.StopOnBatteries = true;
  s.WakeToRun = true;
  s.IdleDuration = 300;
  s.IdleWaitTimeout = 1800;
  s.StopOnIdleEnd = false;
  s.RestartOnIdle = true;
  TTaskAction &mail = t.NewAction(taMail);
  mail.Id = QStringLiteral("second & last");
  TTaskTrigger &w = t.Triggers[0];
  w.Id = QStringLiteral("weekly=1");
  w.EndTime = At(2025, 3, 4, 7, 30);
  w.UseTimeZone = true;
  w.ExecutionTimeLimit = 7200;
  w.Interval = 900;
  w.Duration = 3600;
  w.StopAtDurationEnd = true;
  w.RandomDelay = 60;
  TTaskTrigger &m = t.NewTrigger(ttMonthly);
  m.Enabled = false;
  m.StartTime = At(2024, 1, 1, 23, 0);
  // These interval and week values are set although the schedule goes by days of the month: the
  // comparison below wants each field back, whether or not the type of schedule uses it.
  m.DaysInterval = 2;
  m.DaysOfMonth = 0x80000001u;  // the 1st and the last day
  m.MonthsOfYear = 0x041;
  m.WeeksOfMonth = 0x11;
  m.WeeksInterval = 3;
  TTaskTrigger &logon = t.NewTrigger(ttLogon);
  logon.Delay = 30;
  logon.LogonUserId = QStringLiteral("anna");
  logon.Subscription = QStringLiteral("<QueryList>%</QueryList>");
  const QString name = QStringLiteral("Daily/100% backup");
  const QString program = QStringLiteral("/usr/bin/arcavel");
  const QString golden = test::SourceDir() + QStringLiteral("/tests/fixtures/schedule/full-task.service");
  const QByteArray built = ServiceUnitText(name, t, program, Clock().NowLocal()).toUtf8();
  // The file is written ahead of the comparison, so with the variable set the byte check compares
  // the text with itself. Look through the changed file before keeping it.
  if (qEnvironmentVariableIsSet("ARCAVEL_WRITE_GOLDEN"))  // the golden file made anew by this code
    test::WriteFile(golden, built);
  EXPECT_EQ(built, test::ReadFile(golden));

  QString readName;
  // Reads the stored file rather than the text just built, so the format already on disk must stay
  // readable.
  const std::optional<TTaskDefinition> back = ParseServiceUnit(QString::fromUtf8(test::ReadFile(golden)), &readName);
  ASSERT_TRUE(back);
  EXPECT_EQ(readName, name);
  EXPECT_EQ(*back, t);
  // Writing the parsed definition once more must give the same bytes; a field that reading changed
  // or a line order that varies would show here.
  EXPECT_EQ(ServiceUnitText(readName, *back, program, Clock().NowLocal()).toUtf8(), test::ReadFile(golden));
}

// systemd's own checks: the units verify cleanly with the built program as ExecStart.
TEST_F(SystemdUnits, VerifiedBySystemd) {
  REQUIRE_TOOL("systemd-analyze");
  SetNow(At(2024, 3, 1, 9, 0));  // before the start boundary: the guard is written too
  test::TempDir dir;
  // The verify command also looks whether the program of ExecStart exists and can be run, so a
  // made-up path would fail the test.
  const QString program = QStringLiteral(ARCAVEL_TEST_PROGRAM);
  TTaskDefinition t = Weekly(program);
  t.Settings.DisallowOnBatteries = true;
  TTaskTrigger &logon = t.NewTrigger(ttLogon);
  logon.Delay = 30;
  TTaskTrigger &monthly = t.NewTrigger(ttMonthly);
  monthly.DaysOfMonth = 0x80000001u;  // the 1st and the last day
  monthly.MonthsOfYear = 0x041;       // January and July
  TTaskTrigger &dow = t.NewTrigger(ttMonthlyDow);
  dow.DaysOfWeek = 0x02;
  dow.WeeksOfMonth = 0x11;  // first and last Monday
  // Slash, percent sign, quotes and spaces have to survive both as a file name and as text inside
  // the units.
  const QString name = QStringLiteral("Weekly/100% \"odd\" name");
  // The service and its timers lie in one folder and are verified in one call, so that the Unit=
  // line of each timer finds its service.
  QStringList files{dir.file(ServiceUnitName(name))};
  test::WriteFile(files[0], ServiceUnitText(name, t, program, Clock().NowLocal()).toUtf8());
  EXPECT_TRUE(ServiceUnitText(name, t, program, Clock().NowLocal()).contains(QStringLiteral("ExecCondition=")));
  // Each schedule has a timer of its own, named by its position in the list.
  for (int i = 0; i < int(t.Triggers.size()); ++i) {
    files << dir.file(TimerUnitName(name, i));
    test::WriteFile(files.last(), TimerUnitText(name, t, i).toUtf8());
  }
  QByteArray out, err;
  EXPECT_EQ(RunTool(QStringLiteral("systemd-analyze"), QStringList{QStringLiteral("verify"), QStringLiteral("--man=no")} + files, &out, &err), 0)
      << err.constData();
  // A directive that systemd does not know brings a warning without a failing exit code, so the
  // error output has to be empty too.
  EXPECT_TRUE(err.isEmpty()) << err.constData();
}

// Our next starts equal systemd's for each calendar form, across the change to summer time.
TEST_F(SystemdUnits, CalendarMatchesSystemd) {
  REQUIRE_TOOL("systemd-analyze");
  const QDateTime base = At(2024, 3, 25, 12, 0);  // the week of 2024-03-31
  std::vector<TTaskTrigger> triggers;
  TTaskTrigger w;
  w.TriggerType = ttWeekly;
  w.StartTime = At(2024, 3, 4, 7, 30);
  // Monday and Wednesday. The base is a Monday at noon, after that day's 07:30, so the starts are
  // 27 March, 1 April and 3 April, with the change of clocks between the first two.
  w.DaysOfWeek = 0x0A;
  triggers.push_back(w);
  TTaskTrigger d;
  d.TriggerType = ttDaily;
  d.StartTime = At(2024, 1, 1, 2, 30);  // 02:30 does not exist on 2024-03-31
  triggers.push_back(d);
  TTaskTrigger m;
  m.TriggerType = ttMonthly;
  m.StartTime = At(2024, 1, 1, 23, 0);
  // Bit 31 stands for the last day whatever the length of the month: 31 March, 30 April, 31 May.
  m.DaysOfMonth = 0x80000000u;  // last day
  triggers.push_back(m);
  TTaskTrigger dow;
  dow.TriggerType = ttMonthlyDow;
  dow.StartTime = At(2024, 1, 1, 6, 0);
  dow.DaysOfWeek = 0x01;     // Sunday
  dow.WeeksOfMonth = 0x10;   // the last one
  triggers.push_back(dow);
  // The tool labels the first start "Next elapse" and the later ones "Iter. #2" and so on. The
  // capture takes date and time and leaves out the weekday before them and the zone after them.
  static const QRegularExpression elapse(QStringLiteral(R"((?:Next elapse|Iter\. #\d+): \w+ (\S+ \S+))"));
  for (const TTaskTrigger &t : triggers) {
    const QStringList exprs = CalendarExpressions(t);
    // A schedule without repetition must fit in a single expression, since just the first one is
    // handed to the tool.
    ASSERT_EQ(exprs.size(), 1);
    QByteArray out, err;
    ASSERT_EQ(RunTool(QStringLiteral("systemd-analyze"),
                      {QStringLiteral("calendar"), QStringLiteral("--iterations=3"),
                       QStringLiteral("--base-time=") + base.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), exprs[0]},
                      &out, &err),
              0)
        << err.constData();
    QStringList theirs;
    for (const QRegularExpressionMatch &match : elapse.globalMatch(QString::fromUtf8(out)))
      theirs << match.captured(1);
    QStringList ours;
    QDateTime at = base;
    for (int i = 0; i < 3; ++i) {
      // Each start is the base of the next search, so NextStartAfter has to return a time strictly
      // later than the one given; otherwise the list would hold the same start three times.
      at = NextStartAfter(t, at);
      ours << at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    EXPECT_EQ(ours, theirs) << exprs[0].toStdString() << "\n" << out.constData();
  }
}

TEST_F(SystemdUnits, EscapingAndGuard) {
  REQUIRE_TOOL("systemd-escape");
  // The names cover a leading dot, a slash, a dash, letters outside ASCII and a backslash. A slash
  // is escaped to a dash and a real dash to its code, which is what lets the way back tell them
  // apart.
  for (const QString &name : {QStringLiteral("Daily backup"), QStringLiteral(".hidden/ä-ß"), QStringLiteral("a\\b:c_d.e")}) {
    QByteArray out, err;
    RunTool(QStringLiteral("systemd-escape"), {name}, &out, &err);
    EXPECT_EQ(SystemdEscape(name), QString::fromUtf8(out).trimmed()) << name.toStdString();
    EXPECT_EQ(SystemdUnescape(SystemdEscape(name)), name);
  }
  // Backslash and quote get a backslash in front, while "%" and "$" are doubled, because systemd
  // would otherwise expand them as specifier and variable.
  EXPECT_EQ(QuoteExecArgument(QStringLiteral("a\\b\"c%d$e")), QStringLiteral("\"a\\\\b\\\"c%%d$$e\""));

  // Every second day from Monday 2024-03-04, until the end of March, only with a network.
  TTaskDefinition t;
  TTaskTrigger &d = t.NewTrigger(ttDaily);
  d.StartTime = At(2024, 3, 4, 7, 30);
  d.EndTime = At(2024, 3, 31, 23, 59);
  d.DaysInterval = 2;
  t.Settings.RunOnlyIfNetwork = true;
  EXPECT_TRUE(NeedsGuard(t, At(2024, 3, 1)));
  // Counted from the first start, 5 March is one day on and refused, 6 March is two days on and
  // allowed, even a minute late. The same minute without a network is refused, as are 2 March,
  // before the start, and 1 April, after the end.
  struct Case {
    QDateTime now;
    bool network, want;
  } cases[] = {
      {At(2024, 3, 4, 7, 30), true, true},   {At(2024, 3, 5, 7, 30), true, false},
      {At(2024, 3, 6, 7, 31), true, true},   {At(2024, 3, 6, 7, 31), false, false},
      {At(2024, 3, 2, 7, 30), true, false},  {At(2024, 4, 1, 7, 30), true, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ScheduledStartAllowed(t, c.now, c.network), c.want) << c.now.toString().toStdString();
  // The variable refers to the schedule inside the task, so this switches off its one schedule,
  // and a start allowed in the first case is now refused.
  d.Enabled = false;
  EXPECT_FALSE(ScheduledStartAllowed(t, At(2024, 3, 4, 7, 30), true));
}

namespace {

// A service manager that agrees to everything: the unit files are what is looked at.
class AgreeingSystemctl : public ISystemctl {
 public:
  // Reports success and hands back an empty text, so the client goes on to write its files and no
  // real service manager is touched.
  int Run(const QStringList &, QString *out) override {
    if (out) out->clear();
    return 0;
  }
};

// Returns the value of the first line with this key, or a null string if there is none. The "="
// belongs to the comparison, so a longer key with the same beginning does not match.
QString UnitLine(const QByteArray &unit, const QString &key) {
  for (const QString &line : QString::fromUtf8(unit).split(u'\n'))
    if (line.startsWith(key + u'=')) return line.mid(key.size() + 1);
  return QString();
}

}  // namespace

// "Repeat task every ... for ..." and "Stop task if it runs longer than ..." of a schedule reach
// the units the client writes: systemd-analyze names the starts of the timer's OnCalendar= lines,
// and the service's start time-out is the run limit.
TEST_F(SystemdUnits, RepetitionAndRunLimitReachTheWrittenUnits) {
  REQUIRE_TOOL("systemd-analyze");
  SetNow(At(2024, 3, 3, 12, 0));
  struct Case {
    const char *what;
    TTaskTriggerType type;
    QDateTime start;
    int32_t daysOfWeek;
    uint32_t interval, duration, triggerLimit;
    // Counts hours, while the limit of the schedule counts seconds. Zero means no limit in both,
    // and if both are zero the unit says "infinity".
    int64_t taskLimitHours;
    QDateTime from, to;            // the window in which the starts are compared
    // A repetition at the very end of the duration no longer counts: 07:30 hourly for 3 hours
    // gives 07:30, 08:30 and 09:30, not 10:30.
    QStringList starts;            // "MM-dd HH:mm"
    // The shorter of the two limits wins: 7200 seconds against 72 hours gives 7200, and 90000
    // seconds against 24 hours gives 86400.
    QString timeout;
  } cases[] = {
      {"daily at 07:30, every hour for 3 hours, stopped after 2 hours", ttDaily, At(2024, 3, 4, 7, 30), 0, 3600,
       3 * 3600, 7200, 72, At(2024, 3, 4), At(2024, 3, 6),
       {"03-04 07:30", "03-04 08:30", "03-04 09:30", "03-05 07:30", "03-05 08:30", "03-05 09:30"}, "7200"},
      {"Monday at 22:00, every 90 minutes for 4 hours: past midnight on Tuesday", ttWeekly, At(2024, 3, 4, 22, 0),
       0x02, 5400, 4 * 3600, 0, 72, At(2024, 3, 4), At(2024, 3, 11), {"03-04 22:00", "03-04 23:30", "03-05 01:00"},
       "259200"},
      {"once at 23:00, every 30 minutes for 90 minutes, no limits at all", ttTime, At(2024, 3, 5, 23, 0), 0, 1800,
       5400, 0, 0, At(2024, 3, 4), At(2024, 3, 8), {"03-05 23:00", "03-05 23:30", "03-06 00:00"}, "infinity"},
      {"daily at 06:00 without repetition, a limit longer than the task's", ttDaily, At(2024, 3, 4, 6, 0), 0, 0, 0,
       90000, 24, At(2024, 3, 4), At(2024, 3, 6), {"03-04 06:00", "03-05 06:00"}, "86400"},
  };
  static const QRegularExpression elapse(QStringLiteral(R"((?:Next elapse|Iter\. #\d+): \w+ (\S+ \S+))"));
  test::TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const QString units = dir.file(QStringLiteral("units"));
    // Clears the folder between cases, since a new client would otherwise list the task registered
    // in the round before.
    QDir(units).removeRecursively();
    TTaskScheduler client(std::make_shared<AgreeingSystemctl>(), units, QStringLiteral("/usr/bin/arcavel"));
    ASSERT_EQ(client.Init(), kSchedOk);
    TTaskDefinition t = Weekly(QStringLiteral("/usr/bin/arcavel"));
    // Drops the schedule that Weekly made, so that the one under test gets position 0, whose timer
    // file is read further down.
    t.Triggers.clear();
    t.Settings.ExecutionTimeLimit = c.taskLimitHours;
    TTaskTrigger &tr = t.NewTrigger(c.type);
    tr.StartTime = c.start;
    tr.DaysOfWeek = c.daysOfWeek;
    tr.WeeksInterval = 1;
    tr.DaysInterval = 1;
    tr.Interval = c.interval;
    tr.Duration = c.duration;
    tr.ExecutionTimeLimit = c.triggerLimit;
    // A disabled schedule's shorter limit does not stop the runs of the others.
    TTaskTrigger &off = t.NewTrigger(ttDaily);
    off.Enabled = false;
    // Sixty seconds is below each limit in the table, so the time-out would read 60 if this
    // disabled schedule were counted.
    off.ExecutionTimeLimit = 60;
    ASSERT_GE(client.RegisterTask(QStringLiteral("Repeated"), t), 0) << client.ErrorMessage().toStdString();

    EXPECT_EQ(UnitLine(test::ReadFile(units + u'/' + ServiceUnitName(QStringLiteral("Repeated"))),
                       QStringLiteral("TimeoutStartSec")),
              c.timeout);
    // Timer 0 belongs to the schedule under test, the first one added after the list was cleared.
    const QByteArray timer = test::ReadFile(units + u'/' + TimerUnitName(QStringLiteral("Repeated"), 0));
    QStringList starts;
    // One timer may carry several OnCalendar lines, for instance when a repetition runs past
    // midnight into another weekday, so the starts of all of them are gathered.
    for (const QString &line : QString::fromUtf8(timer).split(u'\n')) {
      if (!line.startsWith(QStringLiteral("OnCalendar="))) continue;
      QByteArray out, err;
      // The tool names starts after its base time, not at it, so the base lies one second before
      // the window to keep a start at its very beginning. The cut at 11 removes "OnCalendar=".
      ASSERT_EQ(RunTool(QStringLiteral("systemd-analyze"),
                        {QStringLiteral("calendar"), QStringLiteral("--iterations=20"),
                         QStringLiteral("--base-time=") + c.from.addSecs(-1).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                         line.mid(11)},
                        &out, &err),
                0)
          << line.toStdString() << err.constData();
      for (const QRegularExpressionMatch &m : elapse.globalMatch(QString::fromUtf8(out))) {
        const QDateTime at = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // The window includes its beginning and excludes its end. Twenty iterations reach beyond
        // it for a recurring line, and the surplus falls away here.
        if (at >= c.from && at < c.to) starts << at.toString(QStringLiteral("MM-dd HH:mm"));
      }
    }
    // The starts were gathered line by line, not in order of time. Month, day, hour and minute
    // with leading zeros sort correctly as text.
    starts.sort();
    // Two calendar lines may name the same moment, which systemd starts once.
    starts.removeDuplicates();
    EXPECT_EQ(starts, c.starts) << timer.constData();
  }
}
