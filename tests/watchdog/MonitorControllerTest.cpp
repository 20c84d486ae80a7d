// The monitoring run on a real folder: changes become pending, passes copy them through the
// launcher, failures and unavailable destinations keep them pending, stopping runs a last pass.
// The tick is driven by the test; waits are on the controller's own state.

#include "backup/RunLauncher.h"
#include "tests/support/TestSupport.h"
#include "tests/watchdog/WatchTestSupport.h"
#include "watchdog/MonitorController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace arcavel {
namespace {

class Monitoring : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_.path() + "/src";
    dest_ = dir_.path() + "/dest";
    QDir().mkpath(src_);
    QDir().mkpath(dest_);
    task_ = dir_.file("t.buj");
    ASSERT_TRUE(test::WriteWatchTask(task_, {{src_}, dest_, 1, true, false, {"jpg"}, {}}));
    ctl_.AutoTick = false;
    ctl_.LogDir = dir_.path();
    QObject::connect(&ctl_, &TMonitorController::LogLine, [this](const QString &s) { log_ << s; });
    QObject::connect(&ctl_, &TMonitorController::Warning, [this](const QString &s) { warnings_ << s; });
    TMonTask t(task_, src_);
    t.RetainBak = 3;
    ASSERT_TRUE(ctl_.AddEntry(std::move(t)));
  }
  void TearDown() override {
    ctl_.Stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ctl_.RunsGoing() == 0; }, 30000));
  }
  // Start, and wait for the start's rescan, which runs beside the window thread.
  bool Started() {
    return ctl_.Start() && QTest::qWaitFor([&] { return ctl_.Rescanning() == 0; }, 20000);
  }
  bool WaitPending(int n) { return QTest::qWaitFor([&] { return ctl_.FileCount() == n; }, 10000); }
  // An immediate pass, waited for until its copies have ended.
  bool Pass() {
    ctl_.RequestPass(true);
    ctl_.Tick();
    return QTest::qWaitFor([&] { return ctl_.RunsGoing() == 0; }, 30000);
  }
  QString CopyOf(const QString &rel, const QString &sfx = ".gz") { return test::FullPathFolder(dest_, src_) + "/" + rel + sfx; }
  TMatchList &Pending() { return ctl_.Entry(0).Task.FileList; }

  test::TempDir dir_;
  QString src_, dest_, task_;
  TRunLauncher launcher_;
  TMonitorController ctl_{launcher_};
  QStringList log_, warnings_;
};

TEST_F(Monitoring, ChangedFilesAreCopiedWithVersions) {
  ASSERT_TRUE(Started());
  EXPECT_EQ(ctl_.RunStatus(0), rsWatch);
  test::WriteFile(src_ + "/a.txt", "v0");
  ASSERT_TRUE(WaitPending(1));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(ctl_.FileCount(), 0) << log_.join(u'\n').toStdString();
  for (int i = 1; i <= 4; ++i) {
    test::WriteFile(src_ + "/a.txt", "v" + QByteArray::number(i));
    ASSERT_TRUE(WaitPending(1));
    ASSERT_TRUE(Pass());
  }
  EXPECT_EQ(test::RunShell("gzip -t '" + CopyOf("a.txt").toStdString() + "'"), 0);
  EXPECT_EQ(test::RunShell("gzip -dc '" + CopyOf("a.txt").toStdString() + "' | grep -qx v4"), 0);
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(QFileInfo::exists(test::FullPathFolder(dest_, src_) + QString("/a.bak-%1.txt.gz").arg(k)));
  EXPECT_FALSE(QFileInfo::exists(test::FullPathFolder(dest_, src_) + "/a.bak-4.txt.gz"));
  EXPECT_TRUE(log_.filter("1 file needs to be backed up").size() == 5);

  // A rename makes the new name pending only; deleting a pending file drops it.
  QFile::rename(src_ + "/a.txt", src_ + "/b.txt");
  test::WriteFile(src_ + "/gone.txt", "x");
  ASSERT_TRUE(WaitPending(2));
  QFile::remove(src_ + "/gone.txt");
  ASSERT_TRUE(WaitPending(1));
  EXPECT_EQ(Pending().Items(), QStringList{"b.txt"});
}

// A destination folder that does not exist (yet) on a disk that is there is made by the pass,
// as a backup makes its destination: the files are copied, nothing stays pending, no warning.
TEST_F(Monitoring, AMissingDestinationFolderIsMadeByThePass) {
  ASSERT_TRUE(Started());
  QDir(dest_).removeRecursively();
  test::WriteFile(src_ + "/a.txt", "1");
  ASSERT_TRUE(WaitPending(1));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(ctl_.FileCount(), 0);
  EXPECT_EQ(ctl_.Entry(0).Task.ErrCount, 0);
  EXPECT_TRUE(log_.filter("not ready!").isEmpty()) << log_.join('\n').toStdString();
  EXPECT_TRUE(QFileInfo::exists(CopyOf("a.txt"))) << log_.join('\n').toStdString();
  EXPECT_TRUE(warnings_.isEmpty());
}

// A destination on a medium (named by its label) that is not there: the pass's check (beside
// this thread) puts the files back, counts the failure, logs it and warns; nothing is copied.
TEST_F(Monitoring, AnAbsentDestinationKeepsTheFilesPending) {
  const QString task = dir_.file("absent.buj");
  ASSERT_TRUE(test::WriteWatchTask(task, {{src_}, ":ArcavelAbsentMedium59:/backup", 1, false, false, {}, {}}));
  ctl_.RemoveEntry(0);
  ASSERT_TRUE(ctl_.AddEntry(TMonTask(task, src_)));
  ASSERT_TRUE(ctl_.Start());
  test::WriteFile(src_ + "/a.txt", "1");
  ASSERT_TRUE(WaitPending(1));
  ASSERT_TRUE(Pass());
  EXPECT_EQ(ctl_.Checking(), 0);
  EXPECT_EQ(Pending().Items(), QStringList{"a.txt"});
  EXPECT_EQ(ctl_.Entry(0).Task.ErrCount, 1);
  EXPECT_EQ(log_.filter("not available!").size(), 1) << log_.join('\n').toStdString();
  ASSERT_EQ(warnings_.size(), 1);
  EXPECT_TRUE(warnings_[0].contains(":ArcavelAbsentMedium59:/backup")) << warnings_[0].toStdString();
}

TEST_F(Monitoring, ATwentySixthEntryIsRefused) {
  for (int i = 1; i < 25; ++i) ASSERT_TRUE(ctl_.AddEntry(TMonTask(task_, src_)));
  QString error;
  EXPECT_FALSE(ctl_.AddEntry(TMonTask(task_, src_), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ctl_.Count(), 25);
}

// Files changed while nothing watched are found at the start; a change whose record was lost
// is found by a rescan.
TEST_F(Monitoring, LostRecordsAreMadeGoodByARescan) {
  test::WriteFile(src_ + "/copied.txt", "1");
  ASSERT_TRUE(Started());
  EXPECT_EQ(Pending().Items(), QStringList{"copied.txt"});
  ASSERT_TRUE(Pass());
  test::WriteFile(src_ + "/new.txt", "1");
  ASSERT_TRUE(WaitPending(1));
  Pending().Remove("new.txt");  // as if its record was lost
  ctl_.RescanEntry(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ctl_.Rescanning() == 0; }, 20000));
  EXPECT_EQ(Pending().Items(), QStringList{"new.txt"});
}

TEST(MonitorTexts, CountdownAndCounts) {
  TRunLauncher launcher;
  TMonitorController ctl(launcher);
  ctl.SetInterval(-1);
  EXPECT_EQ(ctl.NextBackupText(), "on demand");
  const std::pair<int, const char *> cases[] = {{3720, "1 h2 m"}, {700, "11 m"}, {125, "2 m 5 s"}, {59, "59 s"}};
  for (const auto &[t, text] : cases) EXPECT_EQ(TMonitorController::CountdownText(t, true), text);
  EXPECT_EQ(TMonitorController::CountText(0), "No files");
  EXPECT_EQ(TMonitorController::CountText(1), "1 file");
  EXPECT_EQ(TMonitorController::CountText(7), "7 files");
}

}  // namespace
}  // namespace arcavel

namespace arcavel {
namespace {

// Waits for Done while Progress keeps changing: the wait fails only after StallMs without any
// change. On a loaded machine the burst takes many minutes in all, at whatever pace the machine
// gives; a controller that is stuck shows no change.
bool WaitWhileMoving(const std::function<bool()> &done, const std::function<qint64()> &progress, int stallMs) {
  qint64 last = progress();
  QElapsedTimer still;
  still.start();
  while (!done()) {
    if (still.elapsed() > stallMs) return false;
    QTest::qWait(50);
    if (const qint64 now = progress(); now != last) {
      last = now;
      still.restart();
    }
  }
  return true;
}

// A burst far beyond the kernel's queue: records are lost, the rescan finds every file, and the
// copies of a plain task equal the source tree.
TEST(MonitorBurst, AHundredThousandFilesEndAsACopyOfTheTree) {
  test::TempDir dir;
  const QString src = dir.file("src"), dest = dir.file("dest");
  QDir().mkpath(src);
  QDir().mkpath(dest);
  const QString task = dir.file("plain.buj");
  ASSERT_TRUE(test::WriteWatchTask(task, {{src}, dest, 1, false, false, {}, {}}));
  TRunLauncher launcher;
  TMonitorController ctl(launcher);
  ctl.AutoTick = false;
  QStringList log;
  qint64 lines = 0;
  QObject::connect(&ctl, &TMonitorController::LogLine, [&](const QString &s) {
    ++lines;
    if (!s.startsWith("   => ")) log << s;
  });
  ASSERT_TRUE(ctl.AddEntry(TMonTask(task, src)));
  ASSERT_TRUE(ctl.Start());
  constexpr int kFiles = 100000;
  for (int d = 0; d < 100; ++d) {
    const QString folder = src + QString("/d%1").arg(d);
    QDir().mkpath(folder);
    for (int f = 0; f < kFiles / 100; ++f) test::WriteFile(folder + QString("/f%1.txt").arg(f), QByteArray::number(f));
  }
  // Pending files are counted as records and rescans arrive; each copied file is a log line.
  constexpr int kStallMs = 300000;
  ASSERT_TRUE(WaitWhileMoving([&] { return ctl.FileCount() == kFiles; },
                              [&] { return qint64(ctl.FileCount()) + ctl.Rescanning(); }, kStallMs))
      << ctl.FileCount();
  ctl.RequestPass(true);
  ctl.Tick();
  ASSERT_TRUE(WaitWhileMoving([&] { return ctl.RunsGoing() == 0; }, [&] { return lines; }, kStallMs)) << lines;
  EXPECT_EQ(ctl.FileCount(), 0);
  std::string out;
  EXPECT_EQ(test::RunShell("diff -r '" + src.toStdString() + "' '" + test::FullPathFolder(dest, src).toStdString() + "'", &out), 0)
      << out.substr(0, 2000);
  ctl.Stop();
}

}  // namespace
}  // namespace arcavel

#include "tests/support/Requires.h"
#include "watchdog/MonTask.h"

#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {
namespace {

// As root a watched task file that another user owns or can change is refused before it is
// read, with the main program's reason: it would choose what root's copies read and where
// they go. Root's own file in root's folders is watched.
TEST(MonitorRoot, TaskFilesOthersCanChangeAreNotWatched) {
  test::TRootCases rootCases("task files of uid 65534");
  const struct {
    const char *name;
    uid_t owner;
    mode_t mode;
    uid_t folderOwner;
    const char *line;  // nullptr: watched
  } rows[] = {
      {"root's own", 0, 0600, 0, nullptr},
      {"another user's", 65534, 0644, 0, "belongs to another user"},
      {"writable by others", 0, 0666, 0, "can be written by other users"},
      {"in a folder of another user", 0, 0600, 65534, "is in a folder that other users can change"},
  };
  for (const auto &r : rows) {
    if ((r.line || r.owner != 0) && rootCases.Leave(r.name)) continue;
    SCOPED_TRACE(r.name);
    test::TempDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString src = dir.file("src"), dest = dir.file("dest"), tasks = dir.file("tasks");
    QDir().mkpath(src);
    QDir().mkpath(dest);
    QDir().mkpath(tasks);
    const QString task = tasks + "/plain.buj";
    ASSERT_TRUE(test::WriteWatchTask(task, {{src}, dest, 1, false, false, {}, {}}));
    ASSERT_EQ(::chmod(QFile::encodeName(task).constData(), r.mode), 0);
    if (r.owner != 0) ASSERT_EQ(::chown(QFile::encodeName(task).constData(), r.owner, r.owner), 0);
    if (r.folderOwner != 0) ASSERT_EQ(::chown(QFile::encodeName(tasks).constData(), r.folderOwner, r.folderOwner), 0);

    EXPECT_EQ(CheckTaskFile(task, nullptr), r.line ? 4 : 0);
    TMonTask t(task, src);
    QStringList read;
    EXPECT_EQ(ReadMonTask(t, [&](const QString &s) { read << s; }), r.line ? 2 : 0);
    TRunLauncher launcher;
    TMonitorController ctl(launcher);
    ctl.AutoTick = false;
    QStringList log;
    QObject::connect(&ctl, &TMonitorController::LogLine, [&](const QString &s) { log << s; });
    ASSERT_TRUE(ctl.AddEntry(TMonTask(task, src)));
    const bool started = ctl.Start();
    if (!r.line) {
      EXPECT_TRUE(started) << log.join('\n').toStdString();
      EXPECT_EQ(t.MonStatus, mtEnabled);
      ctl.Stop();
      continue;
    }
    EXPECT_FALSE(started);
    EXPECT_EQ(t.MonStatus, mtInvalid);
    for (const QStringList &lines : {read, log}) {
      const QString all = lines.join('\n');
      EXPECT_TRUE(all.contains("The task is not run as root: the task file \"" + task + "\"") && all.contains(r.line))
          << all.toStdString();
      EXPECT_FALSE(all.contains("invalid settings")) << all.toStdString();
    }
  }
  SKIP_LEFT_OUT_CASES(rootCases);
}

}  // namespace
}  // namespace arcavel
