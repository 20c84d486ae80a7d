// One run at a time writes into a destination: a run that finds the destination's lock taken
// ends at once with exit code 2 and says why, and two runs of one task started together leave
// every file backed up.

#include "tests/app/ArcavelChild.h"

#include "platform/FileName.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

using namespace arcavel;

namespace {

class DestinationLock : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    src_ = root_ + "/src";
    dest_ = root_ + "/dest";
  }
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
  // An open-file-description write lock on the destination's lock file, as a run takes it.
  int HoldLock() {
    QDir().mkpath(dest_);
    const int fd = ::open(FileNameToBytes(dest_ + "/.arcavel-run.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    return fd;
  }
  static constexpr int kFiles = 300;
  QString src_, dest_;
};

}  // namespace

TEST_F(DestinationLock, RunEndsAtOnceWhileAnotherHoldsTheDestination) {
  MakeTree(0);
  const QString task = Task("locked", src_, dest_, 1, {"SyncMode=1"});
  const int fd = HoldLock();
  QByteArray out;
  EXPECT_EQ(Run({task, "-force"}, &out), 2) << out.constData();
  EXPECT_TRUE(out.contains("Result: Another backup run uses the destination")) << out.constData();
  EXPECT_FALSE(QFileInfo::exists(CopyPath(dest_, FileOf(0))));
  ::close(fd);

  // Free again: the run goes through and keeps the lock file, which is neither backed up nor
  // synchronised away.
  EXPECT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
  EXPECT_EQ(test::ReadFile(CopyPath(dest_, FileOf(kFiles - 1))), Content(kFiles - 1, 0));
  EXPECT_TRUE(QFileInfo::exists(dest_ + "/.arcavel-run.lock"));
}

TEST_F(DestinationLock, LockFileInAOneFolderDestinationSurvivesEmptyingAndSync) {
  test::WriteFile(src_ + "/a.txt", "alpha");
  // DestMode 2: the source's files go straight into the destination root, beside the lock.
  for (const QStringList &global : {QStringList{"SyncMode=1"}, QStringList{"ClearDest=1"}}) {
    SCOPED_TRACE(global.join(' ').toStdString());
    const QString task = Task("flat", src_, dest_, 1, global);
    QByteArray text = test::ReadFile(task);
    text.replace("DestMode=1", "DestMode=2");
    test::WriteFile(task, text);
    QByteArray out;
    for (int run = 0; run < 2; ++run) EXPECT_EQ(Run({task, "-force"}, &out), 0) << out.constData();
    EXPECT_EQ(test::ReadFile(dest_ + "/a.txt"), QByteArray("alpha"));
    EXPECT_TRUE(QFileInfo::exists(dest_ + "/.arcavel-run.lock")) << out.constData();
    // The lock still works: it is the same file, not one made anew.
    const int fd = HoldLock();
    EXPECT_EQ(Run({task, "-force"}, &out), 2) << out.constData();
    ::close(fd);
  }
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
