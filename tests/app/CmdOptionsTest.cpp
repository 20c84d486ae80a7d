/*
 * Feeds argument lists and single texts to the command-line functions in the test's own process
 * and compares the fields and flags that come back. Most option cases go through Parse, which
 * hands the list to the full parser; the keyword matcher, the period, delay and response-file
 * readers, the pre-scan and the instance lookup are also called directly. The full parser and the
 * pre-scan must agree on keywords and on how a response file unfolds, so one case runs both over
 * the same file. Cases that depend on the date or on files set up a fixed clock or a temporary
 * settings folder of their own.
 */
#include "app/CmdOptions.h"

#include "tests/support/TestSupport.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

TCmdLineOptions Parse(const QStringList &args, const QString &settingsDir = QString()) {
  return ReadCmdOptions(args, settingsDir);
}

// Counts whole days from 30 December 1899, so 1 January 1900 is 2.0. The results are exact
// integers, which lets the period checks compare doubles with EXPECT_EQ.
double Day(int y, int m, int d) { return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))); }

}  // namespace

TEST(CmdOptions, AbbreviationsFollowTheTableOrder) {
  // A short text goes to the first keyword that fits: "r" is Retard, and Restore needs "res". The
  // colon selects among the value keywords, so "e" is Edit but "e:" is End. Text longer than the
  // keyword, as in "forcex", does not match.
  const struct {
    const char *text;
    TCmdOption expected;
  } cases[] = {
      {"f", TCmdOption::Force},       {"r", TCmdOption::Retard},      {"res", TCmdOption::Restore},    {"s", TCmdOption::Sched},
      {"sh", TCmdOption::ShowLog},    {"d", TCmdOption::Dark},        {"p", TCmdOption::Portable},     {"e", TCmdOption::Edit},
      {"el", TCmdOption::Elevate},    {"FORCE", TCmdOption::Force},   {"forcex", TCmdOption::None},    {"", TCmdOption::None},
      {"ini", TCmdOption::None},      // a value keyword needs its colon
      {"i:x.ini", TCmdOption::Ini},   {"e:", TCmdOption::End},        {"p:", TCmdOption::Prompt},      {"unknown", TCmdOption::None},
  };
  for (const auto &c : cases) {
    QString value;
    EXPECT_EQ(MatchCmdOption(QString::fromUtf8(c.text), value), c.expected) << c.text;
  }
}

TEST(CmdOptions, ValuesAndDefaults) {
  EXPECT_EQ(Parse({"-prompt:"}).InterActiveMode, iaPrompt);
  EXPECT_EQ(Parse({"-prompt:s"}).InterActiveMode, iaQuietError);
  EXPECT_EQ(Parse({"-prompt:whatever"}).InterActiveMode, iaDelay);
  EXPECT_EQ(Parse({"-end:"}).LogOffMode, dmShutdown);
  EXPECT_TRUE(Parse({"-end:l"}).LockDown);
  EXPECT_EQ(Parse({"-end:lo"}).LogOffMode, dmShutdown);  // "lockdown" is tested before "logoff"
  // "logo" can no longer be the start of "lockdown", so it reaches "logoff" and changes
  // LogOffMode.
  EXPECT_EQ(Parse({"-end:logo"}).LogOffMode, dmLogOff);
  EXPECT_EQ(Parse({"-end:hib"}).SuspendMode, smHibernate);
  EXPECT_TRUE(Parse({"-end:restart"}).DownTask);
  EXPECT_EQ(Parse({"-speed:"}).RunPriority, rpHigher);
  EXPECT_EQ(Parse({"-status:"}).StatusStyle, ssNormal);
  // A wait time that is no number falls back to 5; in the next check the spaces before the digits
  // and the text after them are ignored.
  EXPECT_EQ(Parse({"-wait:abc"}).CmdWaitTime, 5);
  EXPECT_EQ(Parse({"-wait:  12 s"}).CmdWaitTime, 12);
  EXPECT_EQ(Parse({"-logmode:x"}).CmdLogMode, 0);
  EXPECT_EQ(Parse({"-mode:incr"}).CmdBackupMode, 3);
  EXPECT_EQ(Parse({"-startapp:arcavelp"}).StartOrigin, 4);
  EXPECT_FALSE(Parse({"-noaction"}).AllowAction);
  EXPECT_EQ(Parse({"-erractions:16"}).NoActionOnError, 16u);
}

TEST(CmdOptions, RunKindsExcludeEachOther) {
  // In both lists the run kind given last stands and ForceTask ends up false; the folder from
  // "-directory:" is kept even though "-auto" decides the kind of run.
  const TCmdLineOptions a = Parse({"-force", "-verify"});
  EXPECT_TRUE(a.VerifyTask);
  EXPECT_FALSE(a.ForceTask);
  const TCmdLineOptions b = Parse({"-directory:/data", "-auto"});
  EXPECT_TRUE(b.StartTask);
  EXPECT_FALSE(b.ForceTask);
  EXPECT_EQ(b.SourceDir, QStringLiteral("/data"));
}

TEST(CmdOptions, UserPasswordAndTaskArguments) {
  // Only the first colon after the user name separates it from the password, so a password may
  // hold colons itself.
  const TCmdLineOptions o = Parse({"-user:anna:pa:ss", "/tasks/my task.buj", "b", "-", "#2"});
  EXPECT_EQ(o.User, QStringLiteral("anna"));
  EXPECT_EQ(o.Pwd, QStringLiteral("pa:ss"));
  EXPECT_EQ(o.CmdTasks, (QStringList{"/tasks/my task.buj", "b", "#2"}));  // "-" selects nothing
  EXPECT_FALSE(o.IsPortable);
  EXPECT_TRUE(o.NoSplash);
  EXPECT_EQ(Parse({"-user:bob"}).Pwd, QString());
}

TEST(CmdOptions, EnvironmentVariablesInFolderValues) {
  // The variable has to be set before Parse, which replaces the %...% part while it reads the
  // value.
  qputenv("ARCAVEL_TEST_DIR", "/srv/backups");
  EXPECT_EQ(Parse({"-backupdir:%ARCAVEL_TEST_DIR%/x"}).SubDir, QStringLiteral("/srv/backups/x"));
}

TEST(CmdOptions, TimePeriods) {
  // Pins today to 10 March 2026 for the whole test. A bound that the text doesn't give is filled
  // from it: yesterday for Dat1, today for Dat2. Thus "C+20251224" runs from 24 December to 10
  // March, while "b-20251224" keeps 9 March in Dat1 and puts its date in Dat2.
  test::FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
  const struct {
    const char *text;
    TTimeMode mode;
    TTimeRef ref;
    double dat1, dat2;
    int days;
  } cases[] = {
      {"20260101-20260131", tmSpan, trModify, Day(2026, 1, 1), Day(2026, 1, 31), 1},
      {"20260105", tmSpan, trModify, Day(2026, 1, 5), Day(2026, 1, 5), 1},
      {"C+20251224", tmNewer, trCreate, Day(2025, 12, 24), Day(2026, 3, 10), 1},
      {"b-20251224", tmOlder, trBoth, Day(2026, 3, 9), Day(2025, 12, 24), 1},
      {"D7", tmLastDays, trModify, Day(2026, 3, 9), Day(2026, 3, 10), 7},
      {"o30", tmPrevDays, trModify, Day(2026, 3, 9), Day(2026, 3, 10), 30},
      {"U", tmUpdate, trModify, Day(2026, 3, 9), Day(2026, 3, 10), 1},
      {"?", tmPrompt, trModify, Day(2026, 3, 9), Day(2026, 3, 10), 1},
  };
  for (const auto &c : cases) {
    const TTimePeriod tp = ParseTimePeriod(QString::fromUtf8(c.text));
    EXPECT_EQ(tp.Mode, c.mode) << c.text;
    EXPECT_EQ(tp.TmRef, c.ref) << c.text;
    EXPECT_EQ(tp.Dat1, c.dat1) << c.text;
    EXPECT_EQ(tp.Dat2, c.dat2) << c.text;
    EXPECT_EQ(tp.Days, c.days) << c.text;
  }
  // Month 13 and 30 February have the right number of digits but are no dates; the others lack a
  // date, a full date or a day count.
  for (const char *bad : {"20260101-20261332", "C", "+2026", "20260230", "Dx"})
    EXPECT_EQ(ParseTimePeriod(QString::fromUtf8(bad)).Mode, tmError) << bad;
  EXPECT_EQ(ParseTimePeriod(QString()).Mode, tmOff);
}

TEST(CmdOptions, StartDelays) {
  EXPECT_EQ(ParseStartDelay(QStringLiteral("30")), 30);
  EXPECT_EQ(ParseStartDelay(QStringLiteral("5M")), 300);
  EXPECT_EQ(ParseStartDelay(QStringLiteral("x")), 0);
  // With "r" the delay is random, from 1 up to the given time: 10 for "10R", 2 * 60 = 120 for
  // "2mr". Repeated draws make a value outside the range likelier to show.
  for (int i = 0; i < 50; ++i) {
    const int r = ParseStartDelay(QStringLiteral("10R"));
    EXPECT_GE(r, 1);
    EXPECT_LE(r, 10);
    const int rm = ParseStartDelay(QStringLiteral("2mr"));
    EXPECT_GE(rm, 1);
    EXPECT_LE(rm, 120);
  }
}

TEST(CmdOptions, ResponseFiles) {
  test::TempDir settings;
  // Only two of these lines yield items: the comment line and the blank one drop out, and the
  // spaces before a trailing ";" go with the comment. The space inside the path stays, since each
  // line is one argument.
  test::WriteFile(settings.file(QStringLiteral("daily.txt")),
                  "-force\r\n; only a comment\r\n/home/me/tasks/a b.buj   ; the task\r\n\r\n");
  QStringList items;
  // Relative name found in the settings folder.
  ASSERT_TRUE(ReadCmdFile(QStringLiteral("daily.txt"), settings.path(), items));
  EXPECT_EQ(items, (QStringList{"-force", "/home/me/tasks/a b.buj"}));

  // A response file that can't be found is noted by name, without its "@", and the arguments after
  // it still count.
  const TCmdLineOptions o = Parse({"@daily.txt", "@missing.txt", "-quiet"}, settings.path());
  EXPECT_TRUE(o.ForceTask);
  EXPECT_EQ(o.CmdTasks, QStringList{"/home/me/tasks/a b.buj"});
  EXPECT_EQ(o.MissingResponseFiles, QStringList{"missing.txt"});
  EXPECT_EQ(o.InterActiveMode, iaQuiet);

  // The pre-scan reads the same file and the same keywords.
  const TPreScan scan = ScanCmdLine({"@daily.txt", "-elevate", "-r"}, settings.path());
  EXPECT_EQ(scan.StartFlags, sfBatch | sfElevate);  // "-r" is retard for both passes
  // The file's items take the place of "@daily.txt", and "-elevate" is taken out, while "-force"
  // and "-r" stay in the list.
  EXPECT_EQ(scan.Args, (QStringList{"-force", "/home/me/tasks/a b.buj", "-r"}));
}

TEST(CmdOptions, PreScanFlags) {
  const struct {
    QStringList args;
    uint8_t flags;
  } cases[] = {
      {{"-force", "t.buj"}, sfBatch}, {{"-auto"}, sfLogon},       {{"-ini:x.ini"}, sfOwnIni},
      {{"-portable"}, sfOwnIni},      {{"-end:restart"}, sfEndAction}, {{"-edit", "t"}, sfEdit},
      {{"-dir:/x"}, sfBatch},         {{"-"}, 0},                 {{"/tasks/t.buj"}, 0},
  };
  // Compares the whole flag value, so an extra bit fails as well as a missing one.
  for (const auto &c : cases) EXPECT_EQ(ScanCmdLine(c.args, {}).StartFlags, c.flags) << c.args.join(u' ').toStdString();
}

TEST(CmdOptions, ParallelInstanceOfAChildRun) {
  const struct {
    QStringList args;
    int instance;
  } cases[] = {
      {{QStringLiteral("-xinst:3"), QStringLiteral("Task.buj")}, 3},
      {{QStringLiteral("Task.buj"), QStringLiteral("-force")}, 0},
      {{QStringLiteral("-xinst:x")}, 0},
      {{QStringLiteral("-xinst:-2")}, 0},
  };
  // A missing, non-numeric or negative number gives 0, the same as a run without "-xinst".
  for (const auto &c : cases) EXPECT_EQ(ParallelInstance(c.args), c.instance) << c.args.join(u' ').toStdString();
}
