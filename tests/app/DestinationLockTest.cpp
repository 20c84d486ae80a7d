// One run at a time writes into a destination: a run that finds the destination's lock taken
// (by a run into it, above it or below it) ends at once with exit code 2 and says why, and two
// runs of one task started together leave every file backed up. The lock is the user's own: no
// other user can hold it, and the destination holds no file of it.

#include "tests/app/ArcavelChild.h"

#include "backup/DestinationLock.h"
#include "platform/FileName.h"
#include "tests/support/Requires.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;

namespace {

class DestinationLock : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    src_ = root_ + "/src";
    dest_ = root_ + "/dest";
    // The runtime folder the children are given, so that this process meets their locks.
    QDir().mkpath(root_ + "/run");
    ::chmod(FileNameToBytes(root_ + "/run").constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", FileNameToBytes(root_ + "/run"));
  }
  void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }
  // A tree of a few hundred small files in a few folders; gen changes every third file.
  // Each generation is a minute newer, well past the tolerance of the time comparison.
  void MakeTree(int gen) {
    const QDateTime when = QDateTime::currentDateTime().addSecs(-3600 + 60 * gen);
    for (int i = 0; i < kFiles; ++i) {
      if (gen != 0 && i % 3 != 0) continue;
      test::WriteFile(FileOf(i), Content(i, gen));
      QFile f(FileOf(i));
      ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime));
    }
  }
  QString FileOf(int i) const { return src_ + QStringLiteral("/d%1/f%2.txt").arg(i % 12).arg(i); }
  static QByteArray Content(int i, int gen) {
    return "file " + QByteArray::number(i) + " generation " + QByteArray::number(gen) + "\n";
  }
  // The lock of a folder, as a run into it takes it.
  std::unique_ptr<TDestinationLock> HoldLock(const QString &folder) {
    QDir().mkpath(folder);
    auto lock = std::make_unique<TDestinationLock>();
    EXPECT_EQ(lock->Acquire(folder), TDestinationLock::dlHeld);
    return lock;
  }
  // No file but the copies: the lock lives elsewhere.
  void ExpectNoLockFileIn(const QString &folder) {
    QDirIterator it(folder, {"*.lock"}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext()) << it.next().toStdString();
  }
  static constexpr int kFiles = 300;
  QString src_, dest_;
};

}  // namespace

TEST_F(DestinationLock, RunEndsAtOnceWhileAnotherHoldsTheDestination) {
  MakeTree(0);
  const QString task = Task("locked", src_, dest_, 1, {"SyncMode=1"});
  {
    const auto held = HoldLock(dest_);
    QByteArray out;
    EXPECT_EQ(Run({task, "-force"}, &out), 2) << out.constData();
    EXPECT_TRUE(out.contains("Result: Another backup run uses the destination")) << out.constData();
    EXPECT_FALSE(QFileInfo::exists(CopyPath(dest_, FileOf(0))));
  }
  // Free again: the run goes through and leaves nothing of its lock in the destination.
  QByteArray out;
  EXPECT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  EXPECT_EQ(test::ReadFile(CopyPath(dest_, FileOf(kFiles - 1))), Content(kFiles - 1, 0));
  ExpectNoLockFileIn(dest_);
  // A lock file that an earlier version left in the destination goes too.
  test::WriteFile(dest_ + "/.arcavel-run.lock", "");
  EXPECT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  ExpectNoLockFileIn(dest_);
}

TEST_F(DestinationLock, NestedDestinationsExcludeEachOther) {
  // One run into a folder, another into a folder below it (or above it): they would sweep and
  // replace each other's files.
  MakeTree(0);
  const QString outer = Task("outer", src_, dest_, 1, {"SyncMode=1"});
  const QString inner = Task("inner", src_, dest_ + "/src", 1, {"SyncMode=1"});
  QByteArray out;
  {
    const auto held = HoldLock(dest_);
    EXPECT_EQ(Run({inner, "-force"}, &out), 2) << out.constData();
  }
  {
    const auto held = HoldLock(dest_ + "/src");
    EXPECT_EQ(Run({outer, "-force"}, &out), 2) << out.constData();
    // Beside it, not above or below: free.
    EXPECT_EQ(Run({Task("beside", src_, dest_ + "/other", 1, {}), "-force"}, &out), 0) << out.constData();
  }
  EXPECT_EQ(Run({inner, "-force"}, &out), 0) << out.constData();
}

TEST_F(DestinationLock, AnotherUserCannotHoldTheLock) {
  SKIP_UNLESS_ROOT("another user locks files");
  REQUIRE_TOOL("setpriv");
  MakeTree(0);
  const QString task = Task("root", src_, dest_, 1, {"SyncMode=1"});
  QByteArray out;
  ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  // An unprivileged user read-locks every file it can open in the destination and in the
  // test's folders (as it could lock a world-readable lock file), and holds them.
  const QString script = root_ + "/locker.py";
  test::WriteFile(script, R"PY(import fcntl, os, sys
held = []
for top in sys.argv[1:]:
    for d, _, fs in os.walk(top):
        for f in fs:
            try:
                fd = os.open(os.path.join(d, f), os.O_RDONLY)
                fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)
                held.append(fd)
            except OSError:
                pass
print("held", len(held), flush=True)
sys.stdin.read()
)PY");
  QProcess locker;
  locker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  locker.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", script, dest_, root_});
  ASSERT_TRUE(locker.waitForStarted(10000));
  QByteArray said;
  while (!said.contains('\n') && locker.waitForReadyRead(60000)) said += locker.readAllStandardOutput();
  ASSERT_TRUE(said.startsWith("held ")) << said.constData();
  MakeTree(1);
  EXPECT_EQ(Run({task, "-force"}, &out), 0) << said.constData() << out.constData();
  EXPECT_EQ(test::ReadFile(CopyPath(dest_, FileOf(0))), Content(0, 1));
  locker.closeWriteChannel();
  EXPECT_TRUE(locker.waitForFinished(30000));
  ExpectNoLockFileIn(dest_);
}

TEST_F(DestinationLock, TwoRunsOfOneTaskStartedTogetherLoseNothing) {
  MakeTree(0);
  const QString task = Task("twice", src_, dest_, 1, {"SyncMode=1"});
  QByteArray out;
  ASSERT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    MakeTree(round);
    auto first = Start({task, "-force"});
    auto second = Start({task, "-force"});
    QByteArray out1, out2;
    const int c1 = Finish(*first, &out1), c2 = Finish(*second, &out2);
    EXPECT_TRUE(c1 == 0 || c1 == 2) << c1 << out1.constData();
    EXPECT_TRUE(c2 == 0 || c2 == 2) << c2 << out2.constData();
    EXPECT_TRUE(c1 == 0 || c2 == 0) << "one of the runs completes";
    for (int i = 0; i < kFiles; ++i) {
      const QString copy = CopyPath(dest_, FileOf(i));
      ASSERT_TRUE(QFileInfo::exists(copy)) << copy.toStdString() << "\n" << out1.constData() << out2.constData();
      EXPECT_EQ(test::ReadFile(copy), Content(i, i % 3 == 0 ? round : 0)) << copy.toStdString();
    }
  }
}
