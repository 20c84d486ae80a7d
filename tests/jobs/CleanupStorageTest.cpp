// The cleanup walk over a backup held in memory: which names, versions and ages each mode
// deletes, what it keeps (the program's own files, links, a source that still has the file),
// and how it removes the folders left empty; and a fault injected at every call of a small
// cleanup, which must end with the right exit code and delete nothing the task keeps.

#include "jobs/CleanupEngine.h"
#include "jobs/CleanupTask.h"
#include "tests/support/FileLog.h"
#include "tests/support/MemoryStorage.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace arcavel;

namespace {

const int64_t kOld = QDateTime(QDate(2020, 1, 1), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch();

struct TRun {
  TCleanupOutcome Out;
  QString Log;
};

// Runs a cleanup task given by the lines of its file on the backup in st; the task's own
// folder is an empty one that the storage stands in for.
TRun Clean(IStorage &st, const test::TempDir &dir, const QStringList &lines, TRunControl *control = nullptr) {
  QDir().mkpath(dir.file("stand-in"));
  QByteArray text = "[Cleanup]\r\nDirectory=" + dir.file("stand-in").toUtf8() + "\r\n";
  for (const QString &l : lines) text += l.toUtf8() + "\r\n";
  const QString cuj = dir.file("task.cuj");
  test::WriteFile(cuj, text);
  TCleanupRequest req;
  QString error;
  EXPECT_TRUE(LoadCleanupTask(cuj, req.Task, TCleanupDefaults(), &error)) << error.toStdString();
  req.TaskPath = cuj;
  req.InterAct = iaQuiet;
  TCleanupHost host;
  host.Control = control;
  host.Storage = [&st](IStorage &) { return &st; };
  QDir(dir.file("log")).removeRecursively();
  test::FileLog log(dir.file("log"));
  TRun run;
  run.Out = RunCleanup(req, host, log.log);
  run.Log = log.Text();
  return run;
}

// The backup the tables start from: old and new copies, names of every shape, old versions,
// a copy folder, links, the program's own time stamp and an empty folder.
test::TMemoryStorage Backup() {
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  test::TMemoryStorage st;
  st.AddFile("$TimeStamp.arcavelu", "stamp", kOld);
  st.AddFile("new.txt", "n", now);
  for (const char *f : {"old.txt", "old.doc", ".hidden", "noext", "trail.", "line\nbreak.txt", "a.bak.txt",
                        "b.2023-01-05.txt", "sub/x.log", "~bak-2023-01-05/z.txt"})
    st.AddFile(QString::fromUtf8(f), "o", kOld);
  st.AddFile(QString(255, u'L'), "long", kOld);
  st.AddFile("sub/y.txt", "y", now);
  st.AddLink("sub/link", TStorageKind::Folder);
  st.AddFolder("empty");
  return st;
}

std::set<QString> Paths(const test::TMemoryStorage &st) {
  std::set<QString> out;
  for (const auto &[path, node] : st.Nodes()) out.insert(path);
  return out;
}

std::set<QString> Minus(std::set<QString> all, std::initializer_list<QString> gone) {
  for (const QString &g : gone) all.erase(g);
  return all;
}

std::string Shown(const std::set<QString> &s) {
  QStringList l(s.begin(), s.end());
  return l.join(u'|').toStdString();
}

}  // namespace

TEST(CleanupStorage, EachModeDeletesAndKeepsWhatItShould) {
  test::TempDir dir;
  const std::set<QString> all = Paths(Backup());
  const QString longName(255, u'L');
  const std::set<QString> oldFiles{"old.txt", "old.doc", ".hidden", "noext", "trail.", "line\nbreak.txt",
                                   "a.bak.txt", "b.2023-01-05.txt", "sub/x.log", "~bak-2023-01-05/z.txt", longName};
  // The source of a comparison: holds old.txt, and x.log in another case.
  test::WriteFile(dir.file("src/old.txt"), "s");
  test::WriteFile(dir.file("src/sub/X.LOG"), "s");
  QDir().mkpath(dir.file("emptysrc"));
  struct Case {
    const char *name;
    QStringList lines;
    std::set<QString> remaining;
    int exitCode;
    const char *inLog;
  } cases[] = {
      // Older than 30 days goes, with the folders it leaves empty; the time stamp, a link to a
      // folder and what holds it stay.
      {"age", {"Mode=1", "TimeCount=30"}, {"$TimeStamp.arcavelu", "new.txt", "sub", "sub/y.txt", "sub/link"}, 0,
       "Empty directory was deleted"},
      // A line break in a name stays within its log line.
      {"all", {"Mode=0"}, {"$TimeStamp.arcavelu", "sub", "sub/link"}, 0, "File was deleted: \"line\\nbreak.txt\""},
      {"empty folders stay", {"Mode=0", "EmptyDirs=0"},
       {"$TimeStamp.arcavelu", "sub", "sub/link", "empty", "~bak-2023-01-05"}, 0, "File was deleted: \"sub/y.txt\""},
      // Old versions and copy folders the task preserves stay.
      {"versions preserved",
       {"Mode=0", "BakFiles=1", "BakDirs=1", "BakSuffix=bak;bak#", "BakPrefix=~bak"},
       {"$TimeStamp.arcavelu", "sub", "sub/link", "a.bak.txt", "~bak-2023-01-05", "~bak-2023-01-05/z.txt"}, 0,
       "Status: OK"},
      // Old versions only, by the date in their names: a name shaped like one beside its file
      // carries no mark of the backup in memory, so it stays and the log says so.
      {"expired versions",
       {"Mode=0", "Subject=2", "BakFiles=1", "BakDirs=1", "BakSuffix=%bdate%", "BakPrefix=~bak", "SecOptions=69638"},
       Minus(all, {"~bak-2023-01-05", "~bak-2023-01-05/z.txt", "empty"}), 0, "Kept beside their files"},
      // Compared with the source: what it still holds stays, also where the case differs.
      {"sync", {"Mode=0", "Sync=2", "SyncDir=" + dir.file("src")},
       {"$TimeStamp.arcavelu", "old.txt", "sub", "sub/x.log", "sub/link"}, 0, "File was deleted: \"new.txt\""},
      // An empty source beside a backup that holds files deletes nothing.
      {"empty source", {"Mode=0", "Sync=2", "SyncDir=" + dir.file("emptysrc")}, all, 3, "is empty or"},
      {"missing source", {"Mode=0", "Sync=2", "SyncDir=" + dir.file("nosuch")}, all, 3, "nosuch"},
      // Root folders: their files go; one that keeps a link stays and is an error.
      {"root folders kept empty", {"Mode=0", "Subject=1", "EmptyRoot=0"},
       Minus(all, {"sub/x.log", "sub/y.txt", "~bak-2023-01-05/z.txt"}), 0, "Directory was deleted: \"sub\""},
      {"root folders", {"Mode=0", "Subject=1", "EmptyRoot=1"},
       Minus(all, {"sub/x.log", "sub/y.txt", "~bak-2023-01-05/z.txt", "~bak-2023-01-05", "empty"}), 4,
       "Error deleting directory: \"sub\""},
      {"trash", {"Mode=0", "UseRecycler=1"}, {"$TimeStamp.arcavelu", "sub", "sub/link"}, 0,
       "File was moved to Trash: \"old.txt\""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    test::TMemoryStorage st = Backup();
    const TRun run = Clean(st, dir, c.lines);
    EXPECT_EQ(run.Out.ExitCode, c.exitCode) << run.Log.toStdString();
    EXPECT_EQ(Shown(Paths(st)), Shown(c.remaining)) << run.Log.toStdString();
    EXPECT_TRUE(run.Log.contains(QString::fromUtf8(c.inLog))) << run.Log.toStdString();
    // Nothing of the backup is lost by a move to the trash.
    if (QByteArray(c.name) == "trash") {
      EXPECT_EQ(st.Trashed().size(), oldFiles.size() + 2) << run.Log.toStdString();
      for (const QString &f : oldFiles) EXPECT_EQ(st.Trashed().count(f), 1u) << f.toStdString();
    }
  }
}

// Each fault at each call of a small cleanup: a run that met one never ends as clean, never
// deletes what the task keeps, and a lost connection deletes nothing after the loss.
TEST(CleanupStorage, AFaultAtEveryCallEndsWithTheRightCodeAndKeepsWhatStays) {
  test::TempDir dir;
  test::TMemoryStorage clean;
  clean.AddFile("$TimeStamp.arcavelu", "stamp", kOld);
  clean.AddFile("keep.txt", "k", QDateTime::currentSecsSinceEpoch());
  clean.AddFile("old.txt", "o", kOld);
  clean.AddFile("sub/old.txt", "o", kOld);
  clean.AddFile("sub/deeper/old.txt", "o", kOld);
  clean.AddLink("sub/link", TStorageKind::Folder);
  clean.AddFolder("empty");
  const QStringList task{"Mode=1", "TimeCount=30"};
  const std::set<QString> kept{"$TimeStamp.arcavelu", "keep.txt", "sub", "sub/link"};
  int calls = 0;
  {
    test::TMemoryStorage st = clean;
    test::TFaultyStorage counting(st, test::TFault::None, 0);
    const TRun run = Clean(counting, dir, task);
    ASSERT_EQ(run.Out.ExitCode, 0) << run.Log.toStdString();
    ASSERT_EQ(Shown(Paths(st)), Shown(kept)) << run.Log.toStdString();
    calls = counting.Calls();
  }
  ASSERT_GT(calls, 8);
  for (test::TFault fault : {test::TFault::Refused, test::TFault::LostConnection, test::TFault::FullVolume}) {
    for (int at = 1; at <= calls; ++at) {
      SCOPED_TRACE(testing::Message() << "fault " << int(fault) << " at call " << at);
      test::TMemoryStorage st = clean;
      test::TFaultyStorage faulty(st, fault, at);
      const TRun run = Clean(faulty, dir, task);
      ASSERT_TRUE(faulty.Hit());
      EXPECT_EQ(run.Out.ExitCode, 4) << run.Log.toStdString();
      EXPECT_GE(run.Out.Errors, 1u) << run.Log.toStdString();
      const std::set<QString> left = Paths(st);
      for (const QString &k : kept) EXPECT_EQ(left.count(k), 1u) << k.toStdString() << "\n" << run.Log.toStdString();
      // A lost connection: the walk stops at the loss, and the deleting asks once more.
      if (fault == test::TFault::LostConnection) EXPECT_LE(faulty.Calls(), at + 1) << run.Log.toStdString();
    }
  }
}

// A call that hangs is ended by the cancel, wherever it hangs: the run stops as cancelled and
// deletes nothing the task keeps.
TEST(CleanupStorage, AStalledCallEndsWithTheCancel) {
  test::TempDir dir;
  test::TMemoryStorage clean;
  clean.AddFile("keep.txt", "k", QDateTime::currentSecsSinceEpoch());
  clean.AddFile("old.txt", "o", kOld);
  clean.AddFile("sub/old.txt", "o", kOld);
  const QStringList task{"Mode=1", "TimeCount=30"};
  int calls = 0;
  {
    test::TMemoryStorage st = clean;
    test::TFaultyStorage counting(st, test::TFault::None, 0);
    ASSERT_EQ(Clean(counting, dir, task).Out.ExitCode, 0);
    calls = counting.Calls();
  }
  for (int at = 1; at <= calls; ++at) {
    SCOPED_TRACE(testing::Message() << "stall at call " << at);
    test::TMemoryStorage st = clean;
    TRunControl control;
    test::TFaultyStorage faulty(st, test::TFault::Stall, at, [&control] { return control.Stopped(); });
    std::thread canceller([&] {
      if (faulty.WaitStalled(120000)) control.Cancel(false);
    });
    const TRun run = Clean(faulty, dir, task, &control);
    canceller.join();
    EXPECT_TRUE(faulty.Hit());
    EXPECT_EQ(run.Out.ExitCode, 5) << run.Log.toStdString();
    EXPECT_TRUE(st.Has("keep.txt"));
  }
}
