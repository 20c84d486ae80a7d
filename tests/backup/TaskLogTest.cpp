/*
 * Drives TTaskLog through whole runs in a temporary folder and compares the bytes left on disk
 * with the expected text. A run opens the log with a mode word, may write a header, writes lines
 * and errors at named levels, and closes the log; the file is read after that. Settings go in
 * through the constructor, while hooks report back into counters and lists owned by the test. The
 * cases cover level filtering, file format, error numbering, the temporary log for mail, renaming
 * by size, fallback names, the command line override, the error journal and time stamps.
 */
#include "backup/TaskLog.h"

#include "platform/FileName.h"
#include "platform/FileNameDisplay.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace arcavel;
using arcavel::test::ReadFile;
using arcavel::test::TempDir;
using arcavel::test::WriteFile;

namespace {

// Gives a test its own folder, so the fixed log names used here cannot collide between tests.
// Declare it before the log: the hooks write into its members, and locals are destroyed in reverse
// order.
struct LogFixture {
  TempDir dir;
  TTaskLogSettings settings;
  int raised = 0;
  QStringList printed;
  LogFixture() {
    settings.LogDir = dir.path() + u'/';
    settings.DefaultLogFile = dir.file(QStringLiteral("Default.log"));
    settings.TempDir = dir.file(QStringLiteral("tmp"));
    settings.VersionText = QStringLiteral("Version 1.2.3.4");
    settings.SystemText = QStringLiteral("Linux");
  }
  // The lambdas capture this, so the hooks are valid only while this fixture object exists at the
  // same address; a copy of the fixture would not receive their counts.
  TTaskLogHooks Hooks() {
    TTaskLogHooks h;
    h.RaiseErrorCount = [this] { ++raised; };
    h.Print = [this](const QString &f) { printed << f; };
    return h;
  }
};

// Qt's fromUtf8 drops a leading byte-order mark, so whole-file comparisons made through this
// helper don't mention it.
QString Text(const QString &path) { return QString::fromUtf8(ReadFile(path)); }

// A log call takes a named level: a bare number no longer compiles.
template <class L>
concept TakesBareLevel = requires(L &l) { l.WriteToLog(1, QString()); } ||
                         requires(L &l) { l.WriteErrorToLog(1, QString(), QString()); } ||
                         requires(L &l) { l.WriteErrorToLog(1, QString(), QString(), 0u); } ||
                         requires(const L &l) { l.Writes(3); } || requires(L &l) { l.FlushLogFile(1); };
// The positive counterpart keeps the check below honest: if WriteToLog were renamed, the
// bare-level concept would turn false for the wrong reason, and this one would then fail the
// assertion.
template <class L>
concept TakesNamedLevel = requires(L &l) { l.WriteToLog(llShort, QString()); };
static_assert(!TakesBareLevel<TTaskLog> && TakesNamedLevel<TTaskLog>);

}  // namespace

// The low two bits pick the level and 4 adds detail lines to a short log: 0x05 is 1 + 4, so it
// writes short and detail. From level 2 upwards detail is included anyway, which is why 0x02 and
// 0x06 give the same lines, as do 0x03 and 0x87.
TEST(TaskLog, EachLevelReachesTheLogModesThatAskForIt) {
  // Mode word -> which of short, long, verbose and detail lines it writes.
  const struct {
    int Mode;
    const char *Lines;
  } rows[] = {
      {0x01, "short"},
      {0x05, "short detail"},
      {0x02, "short long detail"},
      {0x06, "short long detail"},
      {0x03, "short long verbose detail"},
      {0x87, "short long verbose detail"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Mode);
    LogFixture fx;
    TTaskLog log(fx.settings);
    ASSERT_EQ(log.OpenLogFile(r.Mode, QStringLiteral("Task.log"), false), 0);
    QStringList written;
    // Writes() and the file are held against the same expected list, so a caller that asks first
    // gets the same answer as one that simply writes.
    for (const auto &[level, name] : {std::pair{llShort, "short"}, std::pair{llLong, "long"},
                                      std::pair{llVerbose, "verbose"}, std::pair{llDetail, "detail"}}) {
      log.WriteToLog(level, QString::fromLatin1(name));
      if (log.Writes(level)) written << QString::fromLatin1(name);
    }
    log.CloseLogFile(false, 0);
    EXPECT_EQ(written.join(u' '), QString::fromLatin1(r.Lines));
    // mid(3) skips the byte-order mark, and SkipEmptyParts discards the blank line that closing
    // appends.
    const QStringList lines = QString::fromUtf8(ReadFile(fx.dir.file(QStringLiteral("Task.log"))).mid(3))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.join(u' '), QString::fromLatin1(r.Lines));
  }
}

TEST(TaskLog, FileFormatHeaderAndLevels) {
  LogFixture fx;
  TTaskLog log(fx.settings, fx.Hooks());
  // 0x85 is 0x80 + 4 + 1. The header expected below shows it as [05], so the high bit does not
  // appear there.
  ASSERT_EQ(log.OpenLogFile(0x85, QStringLiteral("Task.log"), false), 0);
  log.InitLog(QStringLiteral("Data backup"));
  log.WriteToLog(llShort, QStringLiteral("one"));
  log.WriteToLog(llLong, QStringLiteral("two"));
  log.WriteToLog(llVerbose, QStringLiteral("three"));
  log.WriteToLog(llDetail, QStringLiteral("detail"));
  log.CloseLogFile(false, 0);
  const QByteArray raw = ReadFile(fx.dir.file(QStringLiteral("Task.log")));
  ASSERT_TRUE(raw.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(raw.count("\xEF\xBB\xBF"), 1);
  const QString s = QString::fromUtf8(raw.mid(3));
  // A short log with the details bit: detail lines pass, long and verbose ones do not.
  EXPECT_EQ(s, QStringLiteral("Arcavel - 64-bit (Version 1.2.3.4) [05] - Data backup\r\none\r\n"
                              "detail\r\n\r\n"));
  // A second run appends without another byte-order mark.
  TTaskLog again(fx.settings);
  // A fresh object on the existing file must find the mark already there; the count over the whole
  // file stays at one after both runs.
  ASSERT_EQ(again.OpenLogFile(1, QStringLiteral("Task.log"), false), 0);
  again.WriteToLog(QStringLiteral("next"));
  again.CloseLogFile(false, 0);
  EXPECT_EQ(ReadFile(fx.dir.file(QStringLiteral("Task.log"))).count("\xEF\xBB\xBF"), 1);
  EXPECT_TRUE(Text(fx.dir.file(QStringLiteral("Task.log"))).endsWith(QStringLiteral("next\r\n\r\n")));
}

TEST(TaskLog, NamesThatAreNotUtf8ShowTheirBytes) {
  LogFixture fx;
  QStringList listed;
  TTaskLogHooks hooks = fx.Hooks();
  hooks.ErrorListItem = [&](const QString &, const QString &item) { listed << item; };
  TTaskLog log(fx.settings, hooks);
  ASSERT_EQ(log.OpenLogFile(2, QStringLiteral("Task.log"), false), 0);
  log.SetShowErrors(true);
  // The bytes E9 and FF are not valid UTF-8 here. They must reach the log as the visible text \xe9
  // and \xff; a lossy conversion would show up as a question mark, which nothing else in this log
  // contains.
  const QString name = FileNameFromBytes(QByteArray("/src/caf\xe9 \xff.txt"));
  log.WriteToLog(llShort, QStringLiteral("Copied: ") + name);
  log.WriteErrorToLog(llShort, QStringLiteral("E"), QStringLiteral("Not copied: ") + name, QString(), QString());
  log.CloseLogFile(false, 0);
  const QByteArray raw = ReadFile(fx.dir.file(QStringLiteral("Task.log")));
  EXPECT_TRUE(raw.contains("Copied: /src/caf\\xe9 \\xff.txt\r\n")) << raw.constData();
  EXPECT_TRUE(raw.contains("Not copied: /src/caf\\xe9 \\xff.txt\r\n")) << raw.constData();
  EXPECT_FALSE(raw.contains('?')) << raw.constData();
  for (const QString &item : listed) EXPECT_TRUE(item.contains(QStringLiteral("caf\\xe9 \\xff"))) << item.toStdString();
}

TEST(TaskLog, NumberedErrorsAndSummary) {
  LogFixture fx;
  TTaskLog log(fx.settings);
  ASSERT_EQ(log.OpenLogFile(0x82, QStringLiteral("E.log"), false), 0);
  // Numbers start at 1 while i starts at 0, so "err 99" carries (100). The summary lists 100
  // errors and folds the rest into a count: 101 - 100 gives "1 more errors". The detail-level
  // warning that follows is not counted, otherwise that line would say 2.
  for (int i = 0; i < 101; ++i)
    log.WriteErrorToLog(llShort, QStringLiteral("B"), QStringLiteral("err %1").arg(i), QStringLiteral("why"));
  log.WriteErrorToLog(llDetail, QStringLiteral("B"), QStringLiteral("warning"));
  log.WriteErrorSummary();
  log.CloseLogFile(false, 0);
  const QString s = Text(fx.dir.file(QStringLiteral("E.log")));
  EXPECT_TRUE(s.contains(QStringLiteral("  *** (1) B: err 0\r\n      -> why\r\n")));
  EXPECT_TRUE(s.contains(QStringLiteral("  *** warning\r\n")));  // mode 6 is never numbered
  EXPECT_TRUE(s.contains(QStringLiteral("  *** Summary of errors:\r\n      => (1) B: err 0\r\n")));
  EXPECT_TRUE(s.contains(QStringLiteral("      => (100) B: err 99\r\n      => 1 more errors\r\n")));
  EXPECT_FALSE(s.contains(QStringLiteral("      => (101)")));
}

// At level 1 the same kind of call that gives "(1) B: err 0" plus a reason line at level 2 leaves
// just the message: number, "B" prefix and reason are all dropped.
TEST(TaskLog, ShortLevelWritesErrorsWithoutNumberOrDetail) {
  LogFixture fx;
  TTaskLog log(fx.settings);
  ASSERT_EQ(log.OpenLogFile(0x81, QStringLiteral("S.log"), false), 0);
  log.WriteErrorToLog(llShort, QStringLiteral("B"), QStringLiteral("bad"), QStringLiteral("detail"));
  log.CloseLogFile(false, 0);
  EXPECT_EQ(Text(fx.dir.file(QStringLiteral("S.log"))), QStringLiteral("  *** bad\r\n\r\n"));
}

// Mode 0 with the last argument true creates no log of its own, yet the temporary one still
// filters: the short line passes and the long one does not.
TEST(TaskLog, OffWithMailLogKeepsOnlyTemporaryLog) {
  LogFixture fx;
  TTaskLog log(fx.settings);
  ASSERT_EQ(log.OpenLogFile(0, QStringLiteral("Off.log"), true), 0);
  EXPECT_FALSE(QFile::exists(fx.dir.file(QStringLiteral("Off.log"))));
  ASSERT_TRUE(log.TempLogOpen());
  const QString temp = log.TempLogName();
  EXPECT_TRUE(temp.startsWith(fx.settings.TempDir + QStringLiteral("/ARCAVEL ")));
  log.WriteToLog(llShort, QStringLiteral("for the mail"));
  log.WriteToLog(llLong, QStringLiteral("too detailed"));
  // Closing the temporary log leaves the file on disk so that it can be read; CloseLogFile is what
  // deletes it.
  log.CloseTempLog();
  EXPECT_EQ(Text(temp), QStringLiteral("for the mail\r\n"));
  log.CloseLogFile(false, 0);
  EXPECT_FALSE(QFile::exists(temp));  // removed with the log
}

TEST(TaskLog, RunsInTheSameSecondKeepTheirOwnMailLogs) {
  LogFixture fx;
  // Holding the clock still makes the runs compete for the same time-based name, and lets the
  // probe learn which name comes first.
  arcavel::test::FixedClock clock(QDateTime(QDate(2024, 5, 17), QTime(12, 30, 5), Qt::UTC));
  // The first free name of that second is taken by a link another user planted in the shared
  // folder: nothing is written through it.
  const QString outside = fx.dir.file(QStringLiteral("outside.txt"));
  WriteFile(outside, "keep");
  TTaskLog probe(fx.settings);
  ASSERT_EQ(probe.OpenLogFile(0, QStringLiteral("P.log"), true), 0);
  const QString planted = probe.TempLogName();
  // Closing the probe deletes its file, which frees the name for the link created next.
  probe.CloseLogFile(false, 0);
  ASSERT_TRUE(QFile::link(outside, planted));

  TTaskLog a(fx.settings), b(fx.settings);
  ASSERT_EQ(a.OpenLogFile(0, QStringLiteral("A.log"), true), 0);
  ASSERT_EQ(b.OpenLogFile(0, QStringLiteral("B.log"), true), 0);
  ASSERT_TRUE(a.TempLogOpen() && b.TempLogOpen());
  EXPECT_NE(a.TempLogName(), planted);
  EXPECT_NE(a.TempLogName(), b.TempLogName());
  a.WriteToLog(llShort, QStringLiteral("run a"));
  b.WriteToLog(llShort, QStringLiteral("run b"));
  a.CloseTempLog();
  // Read b's file only after a has fully closed: that proves a's clean-up left it alone.
  const QString bName = b.TempLogName();
  a.CloseLogFile(false, 0);
  // The end of one run removes its own mail log only.
  b.CloseTempLog();
  EXPECT_EQ(Text(bName), QStringLiteral("run b\r\n"));
  b.CloseLogFile(false, 0);
  EXPECT_EQ(ReadFile(outside), QByteArray("keep"));
}

// The size is judged on opening, before the run adds lines: 1024 bytes stay, 1025 are moved. The
// old content moves whole, still 1025 bytes, and the new file under the original name starts by
// pointing to it.
TEST(TaskLog, SizeLimitMovesToDatedNameWithContinuationLine) {
  LogFixture fx;
  fx.settings.LogSize = 1;  // 1024 bytes
  const QString name = fx.dir.file(QStringLiteral("Daily.log"));
  WriteFile(name, QByteArray(1024, 'x'));
  {
    TTaskLog log(fx.settings);
    ASSERT_EQ(log.OpenLogFile(1, name, false), 0);
    log.CloseLogFile(false, 0);
  }
  EXPECT_EQ(QDir(fx.dir.path()).entryList(QDir::Files).size(), 1);  // exactly the limit stays
  WriteFile(name, QByteArray(1025, 'x'));
  TTaskLog log(fx.settings);
  ASSERT_EQ(log.OpenLogFile(1, name, false), 0);
  log.CloseLogFile(false, 0);
  QStringList files = QDir(fx.dir.path()).entryList({QStringLiteral("Daily *.log")}, QDir::Files);
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(ReadFile(fx.dir.file(files[0])).size(), 1025);
  EXPECT_TRUE(Text(name).contains(QStringLiteral("Continuation of \"") + fx.dir.file(files[0]) +
                                  QStringLiteral("\"\r\n\r\n")));
}

TEST(TaskLog, UnwritableLogsContinueUnderNumberedNames) {
  LogFixture fx;
  // Folders stand for logs that cannot be opened for writing (held by another program).
  QDir(fx.dir.path()).mkdir(QStringLiteral("Daily.log"));
  QDir(fx.dir.path()).mkdir(QStringLiteral("Daily-1.log"));
  // With the plain name and -1 both taken, the log settles on -2, and LastLogFile reports the path
  // really opened. The same object is then reused after closing: numbering starts again at 1 and
  // the .txt extension is kept.
  TTaskLog log(fx.settings);
  ASSERT_EQ(log.OpenLogFile(1, QStringLiteral("Daily.log"), false), 0);
  EXPECT_EQ(log.LastLogFile(), fx.dir.file(QStringLiteral("Daily-2.log")));
  log.CloseLogFile(false, 0);
  QDir(fx.dir.path()).mkdir(QStringLiteral("Weekly.txt"));
  ASSERT_EQ(log.OpenLogFile(1, QStringLiteral("Weekly.txt"), false), 0);
  EXPECT_EQ(log.LastLogFile(), fx.dir.file(QStringLiteral("Weekly-1.log")));
  log.CloseLogFile(false, 0);
}

// CmdLogMode overrides the mode passed on opening. 13 logs at level 3 and discards the old text, 3
// logs at level 3 and appends, and 10 gives level 0 and leaves the existing file as it was.
TEST(TaskLog, CommandLineModes) {
  struct Case {
    int cmd;
    int level;
    bool oldKept;
  } cases[] = {{13, 3, false}, {10, 0, true}, {3, 3, true}};
  for (const Case &c : cases) {
    LogFixture fx;
    fx.settings.CmdLogMode = c.cmd;
    const QString name = fx.dir.file(QStringLiteral("C.log"));
    WriteFile(name, QByteArray("\xEF\xBB\xBFold\r\n"));
    TTaskLog log(fx.settings);
    // The extra bits are set on purpose: CurrentLogMode must return the bare level from the
    // command line, with none of them left in it.
    ASSERT_EQ(log.OpenLogFile(0x80 | 0x40 | 1, name, false), 0);
    EXPECT_EQ(log.CurrentLogMode(), c.level) << c.cmd;
    log.WriteErrorToLog(llShort, QStringLiteral("B"), QStringLiteral("x"));
    EXPECT_TRUE(log.ErrorList().isEmpty()) << c.cmd;  // never the summary
    EXPECT_FALSE(log.TempLogOpen()) << c.cmd;         // nor the printed copy
    log.CloseLogFile(false, 0);
    EXPECT_EQ(Text(name).contains(QStringLiteral("old")), c.oldKept) << c.cmd;
  }
}

// The first argument is true in all three closings, so the code after it decides: 0 leaves no
// journal, 5 does not raise the counter, and 4 raises it once.
TEST(TaskLog, ErrorJournalOfFailedRuns) {
  LogFixture fx;
  TTaskLog log(fx.settings, fx.Hooks());
  ASSERT_EQ(log.OpenLogFile(1, QStringLiteral("J.log"), false), 0);
  log.InitLog(QStringLiteral("Data backup"));
  log.BeginLog(QDateTime::currentDateTime(), QStringLiteral("Backup task: t"));
  log.CloseLogFile(true, 0);
  EXPECT_FALSE(QFile::exists(log.ErrorJournalName()));
  ASSERT_EQ(log.OpenLogFile(1, QStringLiteral("J.log"), false), 0);
  log.InitLog(QStringLiteral("Data backup"));
  log.CloseLogFile(true, 5);
  EXPECT_EQ(fx.raised, 0);  // a cancel is no failure for the counter
  ASSERT_EQ(log.OpenLogFile(1, QStringLiteral("J.log"), false), 0);
  log.InitLog(QStringLiteral("Data backup"));
  log.CloseLogFile(true, 4);
  EXPECT_EQ(fx.raised, 1);
  const QString j = Text(log.ErrorJournalName());
  EXPECT_TRUE(j.contains(QStringLiteral("  *** The backup was aborted by the user or due to an error!\r\n\r\n")));
  EXPECT_TRUE(j.contains(QStringLiteral("  *** Errors during backup!\r\n\r\n")));
}

TEST(TaskLog, VerboseLinesCarryTimeOfDay) {
  LogFixture fx;
  // Seven milliseconds check the zero padding: the fraction must read .007.
  arcavel::test::FixedClock clock(QDateTime(QDate(2024, 5, 17), QTime(12, 30, 5, 7), Qt::UTC));
  TTaskLog log(fx.settings);
  ASSERT_EQ(log.OpenLogFile(3, QStringLiteral("V.log"), false), 0);
  log.SetLogTime(true);
  log.WriteToLog(llShort, QStringLiteral("      Current directory"));
  log.SetLogTime(false);
  log.WriteToLog(llShort, QStringLiteral("plain"));
  log.CloseLogFile(false, 0);
  // The expected stamp is built from the clock's local time, so the test holds in any time zone.
  // The stamp takes the place of four of the line's six leading spaces, leaving two before the
  // text.
  const QString stamp = clock.NowLocal().toString(QStringLiteral("  hh:mm:ss.zzz: "));
  EXPECT_TRUE(Text(fx.dir.file(QStringLiteral("V.log"))).contains(stamp + QStringLiteral("  Current directory\r\nplain\r\n")));
}
