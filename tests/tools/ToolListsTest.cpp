// The tools page's lists and descriptions, the utility list, the deletion of old logs and the
// weekly update rule, without a window.

#include "app/AppList.h"
#include "app/CmdOptions.h"
#include "app/OldLogs.h"
#include "app/ToolTaskInfo.h"
#include "app/ToolTaskList.h"
#include "app/UpdateSchedule.h"
#include "app/JobBatch.h"
#include "base/SystemFunctions.h"
#include "jobs/VerifyTask.h"
#include "model/TaskTexts.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// Feeds fixed dates, hand-made lists and small files to the functions behind the tools page and
// compares what comes back with literal values. The tests share the ToolLists fixture, which
// points the global TaskFolder at a fresh temporary folder, so that relative task names resolve
// there. Ready-made task files come through Fixture from the source folder; the other files are
// written by the tests themselves. Where a rule depends on the current day, the test passes it in,
// so the outcome does not change with the date of the run. The last test runs a whole verify batch
// and listens for its system log entry on a socket of its own.
QString Fixture(const char *name) { return SourceDir() + QStringLiteral("/tests/fixtures/tools/") + QLatin1String(name); }

// TaskFolder is a global that outlives the test, so its former value is kept in oldFolder_ and put
// back in TearDown. Without that, later cases in the same process would look for tasks in a folder
// that dir_ has already removed.
class ToolLists : public ::testing::Test {
 protected:
  void SetUp() override {
    // Several expected texts contain short dates and numbers, so they are compared under one known
    // locale and not that of whoever runs the tests.
    QLocale::setDefault(QLocale::c());
    oldFolder_ = TaskFolder;
    // The separator at the end belongs to the value: a task's path is formed by appending its
    // name.
    TaskFolder = dir_.path() + u'/';
  }
  void TearDown() override { TaskFolder = oldFolder_; }
  TempDir dir_;
  QString oldFolder_;
};

}  // namespace

TEST_F(ToolLists, DescriptionsOfTaskFiles) {
  const QDate today(2026, 12, 9);
  const struct {
    TToolKind kind;
    const char *file;
    const char *label, *from, *to, *info;
  } cases[] = {
      {tkRestore, "single-zip.rsj", "Restore from single zip archive:", "/media/backup/all.zip", "/home/me/restored",
       "All files \r\noverwrite no files"},
      {tkRestore, "folder.rsj", "Restore separated files from:", "/media/backup/all", "Original source",
       "All files not older than 1 day\r\nmatching to \"*.doc\"\r\noverwrite all files"},
      {tkVerify, "not-older.vfj", "Verify separated files from:", "/media/backup/docs", "/home/me/docs",
       "All files not older than 1 day\r\nnot matching to \"^tmp\" (RE)"},
      {tkCleanup, "security.cuj", "", "/media/backup/docs", "",
       "Only security backups matching to \"*.doc;*.txt\"\r\nolder than 3 weeks\r\nonly these file types: "
       "\"doc,txt\"\r\nSynchronize with source directory"},
  };
  for (const auto &c : cases) {
    // Age texts are worked out against the given day, not the clock.
    const TToolTaskInfo info = DescribeToolTask(c.kind, Fixture(c.file), today);
    // Stops at the first file that cannot be read, with its error text, since comparing the
    // remaining fields would only bury the cause.
    ASSERT_TRUE(info.Ok) << c.file << " " << info.Error.toStdString();
    EXPECT_EQ(info.TaskName, QFileInfo(QLatin1String(c.file)).completeBaseName());
    EXPECT_EQ(info.SourceLabel, QLatin1String(c.label)) << c.file;
    EXPECT_EQ(info.From, QLatin1String(c.from)) << c.file;
    EXPECT_EQ(info.To, QLatin1String(c.to)) << c.file;
    EXPECT_EQ(info.Info, QString::fromUtf8(c.info)) << c.file;
  }
  // A task file that does not exist still yields its name, taken from the path alone; Ok is false
  // and the description stays empty.
  const TToolTaskInfo missing = DescribeToolTask(tkVerify, dir_.file("gone.vfj"), today);
  EXPECT_FALSE(missing.Ok);
  EXPECT_TRUE(missing.Info.isEmpty());
  EXPECT_EQ(missing.TaskName, QStringLiteral("gone"));
}

TEST_F(ToolLists, AgeAndFilterLines) {
  const QDate today(2026, 12, 9);
  // The first number selects both direction and unit, the second is the count: 4 with 1 gives "not
  // older than 1 day", 9 with 3 gives "older than 3 years". The unit takes its plural from the
  // count, and large counts are grouped, as in 12,000.
  EXPECT_EQ(ToolAgeLine(4, 1, {}, today, false), QStringLiteral("All files not older than 1 day"));
  EXPECT_EQ(ToolAgeLine(9, 3, {}, today, true), QStringLiteral("All files older than 3 years"));
  EXPECT_EQ(ToolAgeLine(6, 12000, {}, today, true), QStringLiteral("All files not older than 12,000 weeks"));
  // An invalid date stands for a year ago; mode 11 is shown by restore only.
  EXPECT_EQ(ToolAgeLine(2, 1, QDate(), today, true), QStringLiteral("All files since ") +
                                                         QLocale().toString(QDate(2025, 12, 9), QLocale::ShortFormat));
  // Without a usable age the line is just its prefix, trailing blank included, the same text that
  // opens the single-zip description above.
  EXPECT_EQ(ToolAgeLine(11, 1, today, today, false), QStringLiteral("All files "));
  // With the filter off the pattern is ignored, even though one is passed.
  EXPECT_EQ(ToolFilterText(fmOff, QStringLiteral("*"), true), QString());
}

TEST_F(ToolLists, ThirtyEntriesAreCutToTwentyFiveAndADuplicateKeepsItsFirstPlace) {
  QList<TTaskListEntry> entries;
  for (int i = 0; i < 30; ++i) entries.push_back({QStringLiteral("t%1.vfj").arg(i), false});
  // The list now starts t0, t1, t2, t10, t3, t4, with the other t10 further down. The note then
  // goes in at index 5, behind the two positions checked below.
  entries.insert(3, TTaskListEntry{QStringLiteral("t10.vfj"), false});  // t10 twice
  entries.insert(5, TTaskListEntry{QStringLiteral("-- note"), true});
  // The list works on entries itself and not on a copy, as the count of t10 after Rebuild shows,
  // so entries has to outlive it.
  TToolTaskList list(tkVerify, entries);
  // The tray menu reads the mirror before the sub-page was shown: it keeps to the same rules
  // and leaves the list as it is.
  const QStringList before = list.Mirror();
  EXPECT_EQ(before.size(), kToolListMax);
  EXPECT_EQ(before.at(3), QStringLiteral("t10.vfj"));
  EXPECT_EQ(before.at(4), QStringLiteral("t3.vfj"));
  // 30 names, the second t10 and the note: Mirror has removed nothing from the underlying list.
  EXPECT_EQ(entries.size(), 32);
  list.Rebuild();
  EXPECT_EQ(list.Mirror(), before);
  ASSERT_EQ(list.Count(), kToolListMax);
  EXPECT_EQ(list.Text(3), QStringLiteral("t10.vfj"));
  EXPECT_EQ(list.Text(4), QStringLiteral("t3.vfj"));
  // Counted in entries, not through the list: Rebuild writes its clean-up back, unlike Mirror.
  EXPECT_EQ(entries.count(TTaskListEntry{QStringLiteral("t10.vfj"), false}), 1);
  EXPECT_EQ(list.Mirror().first(), QStringLiteral("t0.vfj"));
  EXPECT_EQ(list.Mirror().size(), kToolListMax);
  // A name without extension and the same name with it are one file.
  entries = {{QStringLiteral("a"), false}, {QStringLiteral("a.cuj"), false}};
  TToolTaskList clean(tkCleanup, entries);
  clean.Rebuild();
  EXPECT_EQ(clean.Count(), 1);
}

TEST_F(ToolLists, ListOperations) {
  QList<TTaskListEntry> entries;
  TToolTaskList list(tkRestore, entries);
  // The capital B is deliberate: ordered by character code it would come before "a", so the sort
  // below shows that case is ignored.
  const QString a = dir_.file("a.rsj"), b = dir_.file("B.rsj"), c = dir_.file("c.rsj");
  // Insert, Sort, MoveUp, MoveDown and Remove return the index of the entry that is current
  // afterwards, which a caller can select directly.
  EXPECT_EQ(list.Insert(a, 0), 0);
  EXPECT_EQ(list.Text(0), QStringLiteral("a.rsj"));  // stored relative to the task folder
  EXPECT_EQ(list.Insert(b, 1), 1);
  EXPECT_EQ(list.Insert(a, 1), 0);  // listed: stays where it is
  // B.rsj is already listed at index 1, so here it is moved and not added again: a, B becomes c,
  // B, a.
  list.InsertAtTop({c, b});         // several files end at the top in the dialog's order
  EXPECT_EQ(list.Mirror(), (QStringList{"c.rsj", "B.rsj", "a.rsj"}));
  // The current entry is c.rsj at index 0; sorting takes it to index 2, and that is the result.
  EXPECT_EQ(list.Sort(0), 2);  // case-insensitive; the current entry is followed
  EXPECT_EQ(list.Mirror(), (QStringList{"a.rsj", "B.rsj", "c.rsj"}));
  // Moving the first entry up or the last one down changes nothing and returns the same index.
  EXPECT_EQ(list.MoveUp(0), 0);
  EXPECT_EQ(list.MoveDown(0), 1);
  EXPECT_EQ(list.MoveDown(2), 2);
  EXPECT_EQ(list.Mirror(), (QStringList{"B.rsj", "a.rsj", "c.rsj"}));
  EXPECT_EQ(list.Remove(2), 1);  // the last removed: the new last becomes current
  // Of B and a, B goes and a moves up into index 0, which stays current. Removing that one as well
  // leaves nothing to select, hence -1.
  EXPECT_EQ(list.Remove(0), 0);
  EXPECT_EQ(list.Remove(0), -1);
  EXPECT_EQ(list.Count(), 0);
  // A file outside the task folder keeps its full path, and RemoveFile finds it by that path.
  list.Insert(QStringLiteral("/elsewhere/x.rsj"), -1);
  EXPECT_EQ(list.Text(0), QStringLiteral("/elsewhere/x.rsj"));
  EXPECT_TRUE(list.RemoveFile(QStringLiteral("/elsewhere/x.rsj")));
}

TEST_F(ToolLists, ShortcutOptionsReadBackAsTheirRunKindAndHide) {
  const struct {
    TToolKind kind;
    bool TCmdLineOptions::*flag;
  } cases[] = {{tkRestore, &TCmdLineOptions::RestTask},
               {tkVerify, &TCmdLineOptions::VerifyTask},
               {tkCleanup, &TCmdLineOptions::CleanTask}};
  for (const auto &c : cases) {
    // The blank in the name shows that the path travels as one argument. The extension is the same
    // for all three kinds, so the flag must come from the kind passed in and not from the file
    // name.
    const QString task = dir_.file("my task.rsj");
    const QStringList args = ToolShortcutArguments(c.kind, task);
    const TCmdLineOptions o = ReadCmdOptions(args, dir_.path());
    EXPECT_TRUE(o.*c.flag) << args.join(u' ').toStdString();
    EXPECT_TRUE(o.NoSplash);
    EXPECT_EQ(o.StartDelay, 0);  // never read as "retard"
    EXPECT_EQ(o.CmdTasks, QStringList{task});
  }
  // The link's name is built from a short word for the kind and the task's base name: week.vfj
  // becomes Arcavel-Ver-week.desktop.
  EXPECT_EQ(ToolShortcutFile(tkVerify, QStringLiteral("/home/u/Desktop"), QStringLiteral("/t/week.vfj")),
            QStringLiteral("/home/u/Desktop/Arcavel-Ver-week.desktop"));
}

TEST_F(ToolLists, UtilityListSkipsMissingEntriesAndRoundTrips) {
  const QString prog1 = dir_.file("one"), prog2 = dir_.file("two words");
  WriteFile(prog1, "x");
  WriteFile(prog2, "x");
  const QString ini = dir_.file("prefs.ini");
  // Count gives the range of keys to try, App00 to App03, not the number of valid entries. Viewer
  // lies in the same section without belonging to the list.
  WriteFile(ini, QStringLiteral("[Utilities]\r\nViewer=/usr/bin/less\r\nCount=4\r\nApp00=First|%1\r\n"
                                "App02=Second|%2\r\nApp03=Bar|red|%1\r\n")
                     .arg(prog1, prog2)
                     .toUtf8());
  TMemIniFile file(ini);
  TAppList list;
  list.LoadFromIni(file, kUtilitiesSection);
  ASSERT_EQ(list.Count(), 2);  // App01 missing, "Bar|red|..." names no file
  EXPECT_EQ(list.At(1), (TAppDesc{QStringLiteral("Second"), prog2}));
  // Swapping the two entries makes the saved order differ from the loaded one, so App00 must now
  // hold "Second".
  EXPECT_EQ(list.MoveUp(1), 0);
  list.SaveToIni(file, kUtilitiesSection);
  EXPECT_EQ(file.ReadString(kUtilitiesSection, QStringLiteral("App00"), {}), QStringLiteral("Second|") + prog2);
  // Only two entries are left, so the old App03 has to be removed on saving, while the unrelated
  // Viewer key in the same section must survive.
  EXPECT_FALSE(file.ValueExists(kUtilitiesSection, QStringLiteral("App03")));
  EXPECT_EQ(file.ReadString(kUtilitiesSection, QStringLiteral("Viewer"), {}), QStringLiteral("/usr/bin/less"));
  TAppList again;
  again.LoadFromIni(file, kUtilitiesSection);
  EXPECT_EQ(again, list);
  // The bar separates caption and path in the stored line, so a caption containing one could not
  // be read back.
  EXPECT_FALSE(IsValidAppCaption(QStringLiteral("Bar|red")));
  EXPECT_FALSE(IsValidAppCaption(QStringLiteral("  ")));
  EXPECT_TRUE(IsValidAppCaption(QStringLiteral("Editor")));
}

TEST_F(ToolLists, ProgramStartsAndTheirArguments) {
  WriteFile(dir_.file("portavel"), "#!/bin/sh\n");
  // The execute bit is what separates this file from notes.txt below, which exists but is not
  // Executable.
  QFile::setPermissions(dir_.file("portavel"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  WriteFile(dir_.file("notes.txt"), "x");
  TUtilityStart s = ResolveProgram(kDeviceProgram, {}, dir_.path());
  EXPECT_EQ(s.Program, dir_.file("portavel"));
  EXPECT_TRUE(s.Exists && s.Executable);
  // A full path is taken as it stands; the folder passed along plays no part.
  s = ResolveProgram(dir_.file("notes.txt"), {}, QStringLiteral("/nowhere"));
  EXPECT_TRUE(s.Exists);
  EXPECT_FALSE(s.Executable);  // opened by the desktop
  EXPECT_FALSE(ResolveProgram(kPlanerProgram, {}, dir_.path()).Exists);

  // A folder is cut in front of its first placeholder, so "/mnt/my backups/%date%/x" leaves
  // "/mnt/my backups/". An archive name with a placeholder is replaced by an empty argument, which
  // keeps -path from being taken as the value of -zip.
  const struct {
    QStringList got, expected;
  } cases[] = {
      {RestoreFilesArguments(QStringLiteral("/mnt/my backups/%date%/x"), false),
       {"-path", "/mnt/my backups/"}},
      {RestoreFilesArguments(QStringLiteral("/mnt/b"), true), {}},
      {RestoreZipArguments(QStringLiteral("/mnt/my backups"), 5, QStringLiteral("all.zip")),
       {"-zip", "all.zip", "-path", "/mnt/my backups"}},
      // Separate directories for drives: no archive name, still its own argument.
      {RestoreZipArguments(QStringLiteral("/mnt/b"), 2, QStringLiteral("all.zip")), {"-zip", "", "-path", "/mnt/b"}},
      {RestoreZipArguments(QStringLiteral("/mnt/b"), 6, QStringLiteral("%date%.zip")), {"-zip", "", "-path", "/mnt/b"}},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, c.expected) << c.got.join(u'|').toStdString();
}

TEST_F(ToolLists, OldLogsAreDeletedByAgeAndOnlyTheProgramsOwn) {
  const QDateTime now(QDate(2026, 12, 9), QTime(12, 0));
  const TDateSelection twoWeeks{2, 2, 0, 0};
  // Mode 2 counts weeks, so two of them before 9 December at noon give 25 November at noon.
  const QDateTime cut = LogCutOff(twoWeeks, now);
  EXPECT_EQ(cut, now.addDays(-14));
  // The time is set after writing, because writing would set it to the present again.
  const auto put = [&](const QString &name, const QByteArray &data, const QDateTime &time) {
    WriteFile(dir_.file(name), data);
    const utimbuf t{time_t(time.toSecsSinceEpoch()), time_t(time.toSecsSinceEpoch())};
    utime(dir_.file(name).toLocal8Bit().constData(), &t);
  };
  // A log header in UTF-16 behind its byte order mark FF FE; utf8.log below carries a similar one
  // in plain bytes, and both must be recognised.
  const QByteArray header =
      QByteArray("\xFF\xFE") +
      QByteArray(reinterpret_cast<const char *>(
                     QStringLiteral("Arcavel - 64-bit (Version 6.0.0.1) [0A] - Backup\r\n").utf16()),
                 2 * 49);
  // Six days before the cut-off, so from here on only name and content decide.
  const QDateTime old = now.addDays(-20);
  // Recognised by name, as the content "x" says nothing; the next file shows that the extension
  // may be in capitals.
  put(QStringLiteral("ArcavelErrors.log"), "x", old);
  put(QStringLiteral("ArcavelFtp.LOG"), "x", old);
  put(QStringLiteral("task.log"), header, old);
  put(QStringLiteral("utf8.log"), "Arcavel (Version 6.0) [02] - Verify\n", old);
  // Neither name nor content marks this one as the program's own. It goes because its path is
  // passed to DeleteOldLogs as the default log.
  put(QStringLiteral("default.log"), "anything", old);
  put(QStringLiteral("foreign.log"), "Xorg server log\n", old);       // not ours
  put(QStringLiteral("at-cut.log"), "ArcavelSmtp", cut);                // exactly at the cut-off
  put(QStringLiteral("ArcavelSmtp.log"), "x", cut);                     // ours, but at the cut-off
  put(QStringLiteral("recent.log"), header, now.addDays(-1));
  // Header and age both fit, but the file is not a .log and therefore stays.
  put(QStringLiteral("notes.txt"), header, old);
  // Of the ten files five go. Age is compared strictly: a file dated exactly at the cut-off is
  // kept.
  EXPECT_EQ(DeleteOldLogs(dir_.path(), cut, dir_.file("default.log")), 5);
  for (const char *kept : {"foreign.log", "at-cut.log", "ArcavelSmtp.log", "recent.log", "notes.txt"})
    EXPECT_TRUE(QFile::exists(dir_.file(QLatin1String(kept)))) << kept;
  for (const char *gone : {"ArcavelErrors.log", "ArcavelFtp.LOG", "task.log", "utf8.log", "default.log"})
    EXPECT_FALSE(QFile::exists(dir_.file(QLatin1String(gone)))) << gone;
  EXPECT_EQ(DeletedLogsText(0), QStringLiteral("No files deleted"));
  EXPECT_EQ(DeletedLogsText(1), QStringLiteral("1 file deleted"));
  EXPECT_EQ(DeletedLogsText(5), QStringLiteral("5 files deleted"));
}

TEST_F(ToolLists, LogCutOffsAndPresets) {
  // The 31st is chosen for the month case: one month back would be 31 February, which becomes 28
  // February.
  const QDateTime now(QDate(2026, 3, 31), QTime(8, 30));
  const struct {
    TDateSelection sel;
    QDateTime cut;
  } cases[] = {
      {{1, 3, 0, 0}, now.addSecs(-3 * 86400)},
      {{3, 1, 0, 0}, QDateTime(QDate(2026, 2, 28), QTime(8, 30))},
      {{4, 2, 0, 0}, QDateTime(QDate(2024, 3, 31), QTime(8, 30))},
      // A fixed date: its time of day is ignored.
      {{0, 0, 0, double(QDate(1899, 12, 30).daysTo(QDate(2026, 1, 5))) + 0.75}, QDate(2026, 1, 5).startOfDay()},
  };
  for (const auto &c : cases) EXPECT_EQ(LogCutOff(c.sel, now), c.cut) << c.sel.Mode;
  // The preset puts the day 28 days before now into Date, 3 March, and leaves the count alone. It
  // is not derived from that count: five weeks back would be 24 February.
  const TDateSelection preset = PresetLogDeletion({2, 5, 0, 0}, now);
  EXPECT_EQ(QDate(1899, 12, 30).addDays(qint64(preset.Date)), QDate(2026, 3, 3));
  EXPECT_EQ(preset.Count, 5);
}

TEST_F(ToolLists, WeeklyUpdateRule) {
  const QDate wednesday(2026, 12, 9);
  // Every row below is reckoned from this day being a Wednesday (Qt counts Monday as 1), so the
  // test stops if it is not.
  ASSERT_EQ(wednesday.dayOfWeek(), 3);
  const struct {
    int day;
    QDate last, today;
    bool due;
    QDate saved;
  } cases[] = {
      {3, QDate(), wednesday, true, wednesday},                          // never checked
      {5, QDate(), wednesday, true, wednesday.addDays(-5)},               // never checked, day Friday
      {3, wednesday.addDays(-7), wednesday, true, wednesday},             // Wednesday a week later
      {3, wednesday.addDays(-7), wednesday.addDays(-1), false, {}},       // Tuesday, 6 days after
      {3, wednesday.addDays(-7), wednesday.addDays(1), true, wednesday},  // Thursday, 8 days after
      {3, wednesday, wednesday, false, {}},
  };
  for (const auto &c : cases) {
    // The saved date is the latest chosen weekday, not the day of the check. With Wednesday chosen
    // and last saved on 2 December, a check on Thursday the 10th saves the 9th, so the next one
    // falls due on a Wednesday again.
    const TUpdateDue r = UpdateCheckDue(c.day, c.last, c.today);
    EXPECT_EQ(r.Due, c.due) << c.today.toString().toStdString();
    // SavedLastCheck is compared only when a check is due; the other rows give no date for it.
    if (c.due) {
      EXPECT_EQ(r.SavedLastCheck, c.saved) << c.today.toString().toStdString();
    }
  }
  for (int v = 0; v < 20; ++v) {
    // The random source is replaced by v % bound, so 20 rounds reach every remainder of any bound
    // up to 20. The result must be a weekday as Qt numbers them, 1 to 7.
    const int d = DrawUpdateDay([v](int bound) { return v % bound; });
    EXPECT_TRUE(d >= 1 && d <= 7);
  }
  // The higher of the two versions wins, whichever side it is on; an empty second one leaves the
  // first.
  EXPECT_EQ(VersionToCompare(QStringLiteral("6.0.0.1"), QStringLiteral("6.1.0.0")), QStringLiteral("6.1.0.0"));
  EXPECT_EQ(VersionToCompare(QStringLiteral("6.2.0.0"), QStringLiteral("6.1.0.0")), QStringLiteral("6.2.0.0"));
  EXPECT_EQ(VersionToCompare(QStringLiteral("6.2.0.0"), QString()), QStringLiteral("6.2.0.0"));
}

TEST_F(ToolLists, FtpLogCodePage) {
  // C3 A4 is a valid UTF-8 sequence, hence 65001. A lone 84 is a continuation byte with nothing
  // before it, so the text cannot be UTF-8 and 850 is the answer.
  EXPECT_EQ(FtpLogCodePage("220 Welcome \xC3\xA4\r\n"), 65001);
  EXPECT_EQ(FtpLogCodePage("220 Welcome \x84\r\n"), 850);  // "ä" in code page 850
}

// A quiet verify run over "a,b" with a missing: one event in the system log, then b runs.
TEST_F(ToolLists, MissingTaskOfAQuietRunLeavesOneSystemLogEntry) {
  const QString sock = dir_.file("log.sock");
  // This socket plays the system log's part. It must be bound before the batch runs, or the entry
  // would have nowhere to go.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The structure is zeroed and its last byte left alone, so the path is always terminated.
  strncpy(addr.sun_path, sock.toUtf8().constData(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  SetSyslogSocket(sock);
  WriteFile(dir_.file("backup/x.txt"), "x");
  WriteFile(dir_.file("orig/x.txt"), "x");
  TVerifyTask task;
  task.Source = dir_.file("backup");
  task.Origin = false;
  task.DestDir = dir_.file("orig");
  // Only b is saved; a.vfj is never written, and that is the case under test.
  ASSERT_TRUE(SaveVerifyTask(dir_.file("b.vfj"), task, QStringLiteral("1.0"), nullptr));
  TScriptedPrompts prompts;
  TVerifyBatchContext ctx;
  // One string with both names, without folder or extension: the batch splits it at the comma and
  // completes each to a .vfj in TaskFolder.
  ctx.Tasks = {QStringLiteral("a,b")};
  ctx.TaskFolder = TaskFolder;
  ctx.InterAct = iaQuiet;
  ctx.Prompts = &prompts;
  QStringList printed;
  ctx.Print = [&](const QString &t) { printed << t; };
  RunVerifyBatch(ctx);
  // The socket path is a process-wide setting, so it is taken back before this socket goes away.
  SetSyslogSocket(QString());
  char buf[2048];
  // A local datagram is already queued when its sender returns, so there is no need to wait, and a
  // missing entry fails the test instead of hanging it.
  const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  const QString entry = QString::fromUtf8(buf, int(n));
  // Only the end is compared, as the log line carries its own prefix in front of the event.
  EXPECT_TRUE(entry.endsWith(QStringLiteral("event 20: ") + dir_.file("a.vfj"))) << entry.toStdString();
  // Each recv takes exactly one datagram, so a second one that finds nothing proves there was a
  // single entry.
  EXPECT_LT(::recv(fd, buf, sizeof buf, MSG_DONTWAIT), 0);  // one entry only
  ::close(fd);
  // The path of b in the output shows that the batch went on after the missing a.
  EXPECT_TRUE(printed.join(u'\n').contains(dir_.file("b.vfj"))) << printed.join(u'\n').toStdString();
}
