// The restore walk over a backup held in memory: which copies come back under which names
// (stored forms, the program's own names, links, overwrite rules, times), the synchronising
// restore and its guard, without a disk tree for the backup or a server; and a fault injected
// at every call of a small run, which must leave nothing half-written under a final name in the
// target and end with the code of what failed.

#include "backup/ExitCodes.h"
#include "jobs/RestoreEngine.h"
#include "platform/FileName.h"
#include "tests/support/FileLog.h"
#include "tests/support/MemoryStorage.h"
#include "tests/support/StorageTrees.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;

namespace {

struct TStoredRun {
  TRestoreOutcome Out;
  QString Log;
};

// Restores the backup in st into dest; the task's own folder is an empty one that the storage
// stands in for.
TStoredRun RestoreFromStorage(IStorage &st, const test::TempDir &dir, const QString &dest, TRestoreTask task = {}) {
  QDir().mkpath(dir.file("stand-in"));
  TRestoreRequest req;
  req.Task = std::move(task);
  req.Task.Source = dir.file("stand-in");
  req.Task.DestDir = dest;
  req.Task.Origin = false;
  req.InterAct = iaQuiet;
  TRestoreHost host;
  host.Storage = [&st](IStorage &) { return &st; };
  QDir(dir.file("log")).removeRecursively();
  test::FileLog log(dir.file("log"));
  TStoredRun run;
  run.Out = RunRestore(req, host, log.log);
  run.Log = log.Text();
  return run;
}

void SetTimeOf(const QString &path, int64_t t) {
  const struct timespec times[2] = {{time_t(t), 0}, {time_t(t), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, FileNameToBytes(path).constData(), times, 0), 0);
}

int64_t TimeOfFile(const QString &path) {
  struct stat st {};
  return ::lstat(FileNameToBytes(path).constData(), &st) == 0 ? int64_t(st.st_mtime) : -1;
}

}  // namespace

TEST(RestoreStorage, WhichCopiesComeBackUnderWhichNames) {
  test::TempDir dir;
  const QByteArray gz = test::GzipOf(dir, "beta");
  const QString long255 = QString(251, u'n') + QStringLiteral(".txt");
  const QString raw = FileNameFromBytes(QByteArray("raw-\xff.txt"));
  struct Case {
    const char *name;
    void (*backup)(test::TMemoryStorage &st, const QByteArray &gz);
    void (*before)(const QString &dest);  // what the target held
    int overwrite;
    int exitCode;
    std::map<QString, QByteArray> expected;  // the target afterwards
    const char *inLog;
  } cases[] = {
      {"names of every shape",
       [](test::TMemoryStorage &st, const QByteArray &) {
         st.AddFile(".hidden", "dot");
         st.AddFile("noext", "none");
         st.AddFile("trail.", "trailing");
         st.AddFile("Case.txt", "upper");
         st.AddFile("case.txt", "lower");
         st.AddFile("line\nbreak", "lf");
         st.AddFile(QString(251, u'n') + QStringLiteral(".txt"), "long");
         st.AddFile(QString(240, u's') + QStringLiteral("-one"), "first");
         st.AddFile(QString(240, u's') + QStringLiteral("-two"), "second");
         st.AddFile("deep/er/f.txt", "deep");
       },
       nullptr, owAll, ecSuccess,
       {{".hidden", "dot"}, {"noext", "none"}, {"trail.", "trailing"}, {"Case.txt", "upper"}, {"case.txt", "lower"},
        {"line\nbreak", "lf"}, {QString(251, u'n') + ".txt", "long"}, {QString(240, u's') + "-one", "first"},
        {QString(240, u's') + "-two", "second"}, {"deep/er/f.txt", "deep"}},
       "Status: OK (10 files restored)"},
      {"stored forms",
       [](test::TMemoryStorage &st, const QByteArray &g) {
         st.AddFile("b.txt.gz", g);                     // a gzip copy: unpacked
         st.AddFile("own.gz", "no gzip data");          // no packed copy: as stored
         st.AddFile("own.gze", "none either");          // the same name once unpacked: as stored too
         st.AddFile("data.tar", "tar");                 // a neighbour stored as it is
         st.AddFile("data.tar.gz", g);
       },
       nullptr, owAll, ecSuccess,
       {{"b.txt", "beta"}, {"own.gz", "no gzip data"}, {"own.gze", "none either"}, {"data.tar", "tar"},
        {"data.tar.gz", gz}},
       "No packed copy, restored as stored"},
      // The backup keeps links as link-information files: a link in it is named, never followed.
      {"the program's own names and links are no copies",
       [](test::TMemoryStorage &st, const QByteArray &) {
         st.AddFile("a.txt", "alpha");
         st.AddFile("$TimeStamp.arcavelu", "stamp");
         st.AddFile("sub/$timestamp.ARCAVELU", "stamp");
         st.AddLink("link.txt", TStorageKind::File);
         st.AddLink("elsewhere", TStorageKind::Folder);
       },
       nullptr, owAll, ecRunErrors, {{"a.txt", "alpha"}},
       "A symbolic link in the backup is no copy and is not restored: \"mem:/link.txt\""},
      {"overwrite when older keeps a newer file",
       [](test::TMemoryStorage &st, const QByteArray &) {
         st.AddFile("a.txt", "old copy", 1'000'000'000);
         st.AddFile("b.txt", "new copy", 2'000'000'000);
       },
       [](const QString &dest) {
         test::WriteFile(dest + "/a.txt", "the user's newer");
         test::WriteFile(dest + "/b.txt", "the user's older");
         SetTimeOf(dest + "/a.txt", 1'500'000'000);
         SetTimeOf(dest + "/b.txt", 1'500'000'000);
       },
       owOlder, ecSuccess, {{"a.txt", "the user's newer"}, {"b.txt", "new copy"}}, "Status: OK (1 file restored)"},
      {"overwrite none keeps every file",
       [](test::TMemoryStorage &st, const QByteArray &) { st.AddFile("a.txt", "copy"); },
       [](const QString &dest) { test::WriteFile(dest + "/a.txt", "mine"); }, owNone, ecSuccess,
       {{"a.txt", "mine"}}, "No matching files for Restore found!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::TMemoryStorage st;
    c.backup(st, gz);
    const QString dest = dir.file(QStringLiteral("out-") + QString::fromUtf8(c.name).left(12));
    QDir().mkpath(dest);
    if (c.before) c.before(dest);
    TRestoreTask task;
    task.Overwrite = c.overwrite;
    const TStoredRun run = RestoreFromStorage(st, dir, dest, task);
    EXPECT_EQ(run.Out.ExitCode, c.exitCode) << run.Log.toStdString();
    EXPECT_EQ(test::FilesBelow(dest), c.expected) << run.Log.toStdString();
    EXPECT_TRUE(run.Log.contains(QString::fromUtf8(c.inLog))) << run.Log.toStdString();
  }
  // A name that is no UTF-8 comes back as its bytes; the listed times, ahead and before 1980,
  // go onto the restored files.
  test::TMemoryStorage st;
  st.AddFile(raw, "raw", 4'102'444'800);           // 2100
  st.AddFile(long255 + "x", "too long", 200'000'000);  // 1976; 256 bytes: refused by the target
  const TStoredRun run = RestoreFromStorage(st, dir, dir.file("times"));
  EXPECT_EQ(run.Out.ExitCode, ecRunErrors) << run.Log.toStdString();
  EXPECT_EQ(TimeOfFile(dir.file("times/") + raw), 4'102'444'800) << run.Log.toStdString();
  EXPECT_TRUE(run.Log.contains(long255 + "x")) << run.Log.toStdString();
  st.Remove(long255 + "x");
  st.AddFile("old.txt", "old", 200'000'000);
  const TStoredRun again = RestoreFromStorage(st, dir, dir.file("times2"));
  EXPECT_EQ(again.Out.ExitCode, 0) << again.Log.toStdString();
  EXPECT_EQ(TimeOfFile(dir.file("times2/old.txt")), 200'000'000);
}

// The synchronising restore deletes in the target what the backup lacks, and only that; a
// backup that holds nothing (a drive not mounted) deletes nothing.
TEST(RestoreStorage, SynchronisingRestoreAndItsGuard) {
  test::TempDir dir;
  const QByteArray gz = test::GzipOf(dir, "beta");
  test::TMemoryStorage st;
  st.AddFile("a.txt", "alpha");
  st.AddFile("sub/b.txt.gz", gz);
  st.AddFile("sub/c.txt.enc", "not read: overwrite none");
  const QString dest = dir.file("out");
  test::WriteFile(dest + "/gone.txt", "the backup lacks it");
  test::WriteFile(dest + "/sub/gone2.txt", "the backup lacks it");
  test::WriteFile(dest + "/sub/c.txt", "kept: its copy is in the backup");
  test::WriteFile(dest + "/.hidden/x", "a hidden folder is compared too");
  TRestoreTask task;
  task.SyncMode = true;
  task.Overwrite = owOlder;
  SetTimeOf(dest + "/sub/c.txt", 2'000'000'000);
  const TStoredRun run = RestoreFromStorage(st, dir, dest, task);
  EXPECT_EQ(run.Out.ExitCode, 0) << run.Log.toStdString();
  EXPECT_EQ(test::FilesBelow(dest), (std::map<QString, QByteArray>{
                            {"a.txt", "alpha"}, {"sub/b.txt", "beta"}, {"sub/c.txt", "kept: its copy is in the backup"}}))
      << run.Log.toStdString();
  EXPECT_EQ(run.Out.Deleted, 3u);

  // Nothing but the program's own file in the backup: refused before anything is read or made.
  test::TMemoryStorage empty;
  empty.AddFile("$TimeStamp.arcavelu", "stamp");
  test::WriteFile(dir.file("out2/mine.txt"), "mine");
  const TStoredRun refused = RestoreFromStorage(empty, dir, dir.file("out2"), task);
  EXPECT_EQ(refused.Out.ExitCode, ecSourceFailed) << refused.Log.toStdString();
  EXPECT_TRUE(refused.Log.contains("is empty or its volume is not mounted")) << refused.Log.toStdString();
  EXPECT_EQ(test::FilesBelow(dir.file("out2")), (std::map<QString, QByteArray>{{"mine.txt", "mine"}}));
}

// Each fault at each call of a small synchronising run: the target holds every file either as it
// was or as the backup holds it (never a part, never a temporary), nothing the backup holds a
// copy of is deleted, and the run ends with errors (a connection lost while listing as a failed
// run).
TEST(RestoreStorage, AFaultAtEveryCallLeavesNothingHalfWritten) {
  test::TempDir dir;
  const QByteArray gz = test::GzipOf(dir, QByteArray(5000, 'g'));
  test::TMemoryStorage clean;
  clean.AddFile("a.txt", QByteArray(3000, 'a'));
  clean.AddFile("sub/b.txt.gz", gz);
  clean.AddFile("sub/deeper/c.txt", QByteArray(4000, 'c'));
  const std::map<QString, QByteArray> mine = {{"a.txt", "the user's own"}, {"sub/deeper/c.txt", "also the user's"}};
  const std::map<QString, QByteArray> full = {
      {"a.txt", QByteArray(3000, 'a')}, {"sub/b.txt", QByteArray(5000, 'g')}, {"sub/deeper/c.txt", QByteArray(4000, 'c')}};
  TRestoreTask task;
  task.Overwrite = owAll;
  task.SyncMode = true;
  const auto prepare = [&](const QString &dest) {
    QDir(dest).removeRecursively();
    for (const auto &[name, data] : mine) test::WriteFile(dest + "/" + name, data);
  };
  int calls = 0;
  {
    test::TMemoryStorage st = clean;
    test::TFaultyStorage counting(st, test::TFault::None, 0);
    prepare(dir.file("out"));
    const TStoredRun run = RestoreFromStorage(counting, dir, dir.file("out"), task);
    ASSERT_EQ(run.Out.ExitCode, 0) << run.Log.toStdString();
    ASSERT_EQ(test::FilesBelow(dir.file("out")), full);
    calls = counting.Calls();
  }
  ASSERT_GT(calls, 5);
  for (test::TFault fault : {test::TFault::Refused, test::TFault::ShortRead, test::TFault::LostConnection,
                             test::TFault::FullVolume}) {
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE(testing::Message() << "fault " << int(fault) << " at call " << at);
      test::TMemoryStorage st = clean;
      test::TFaultyStorage faulty(st, fault, at);
      const QString dest = dir.file("out");
      prepare(dest);
      const TStoredRun run = RestoreFromStorage(faulty, dir, dest, task);
      ASSERT_TRUE(faulty.Hit());
      // A fault where the run only looked whether the backup holds anything tells nothing.
      if (run.Out.ExitCode == 0)
        EXPECT_EQ(test::FilesBelow(dest), full) << run.Log.toStdString();
      else
        // A connection lost while listing fails the run; one lost in the transfer ends it with
        // that file's error.
        EXPECT_TRUE(run.Out.ExitCode == ecRunErrors ||
                    (fault == test::TFault::LostConnection && run.Out.ExitCode == ecSourceFailed))
            << run.Out.ExitCode << "\n" << run.Log.toStdString();
      for (const auto &[name, data] : test::FilesBelow(dest)) {
        ASSERT_TRUE(full.count(name)) << name.toStdString() << "\n" << run.Log.toStdString();
        EXPECT_TRUE(data == full.at(name) || (mine.count(name) && data == mine.at(name))) << name.toStdString();
      }
      for (const auto &[name, data] : mine) EXPECT_TRUE(QFileInfo::exists(dest + "/" + name)) << name.toStdString();
      EXPECT_EQ(st.Nodes().size(), clean.Nodes().size());
    }
  }
}
