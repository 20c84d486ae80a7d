// The copies of a pass: names, compression, numbered versions moved by rename, failures that
// keep a file pending, and the log lines.

#include "tests/support/TestSupport.h"
#include "tests/watchdog/WatchTestSupport.h"
#include "watchdog/WatchCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace arcavel {
namespace {

class WatchCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    src_ = dir_.path() + "/src";
    dest_ = dir_.path() + "/dest";
    QDir().mkpath(src_);
    QDir().mkpath(dest_);
    job_.Id = 3;
    job_.TaskName = "t.buj";
    job_.DestDir = dest_ + "/";
    job_.BaseDir = src_;
    job_.DestMode = 1;
  }
  TWatchCopyOutcome Copy(const QStringList &files) {
    job_.Files = files;
    log_.clear();
    return CopyWatchedFiles(job_, [this](const QString &s) { log_ << s; });
  }
  QString CopyOf(const QString &rel) { return WatchCopyName(job_, src_ + "/" + rel, 0); }
  test::TempDir dir_;
  QString src_, dest_;
  TWatchCopyJob job_;
  QStringList log_;
};

TEST_F(WatchCopy, NamesFollowTheTaskLayoutAndCompression) {
  job_.Compress = 1;
  job_.NoComp = {"jpg"};
  QString sfx;
  const QString full = test::FullPathFolder(dest_, src_);
  EXPECT_EQ(WatchCopyName(job_, src_ + "/a/b.txt", 9, &sfx), full + "/a/b.txt.gz");
  EXPECT_EQ(sfx, ".gz");
  EXPECT_EQ(WatchCopyName(job_, src_ + "/c.JPG", 9), full + "/c.JPG");
  job_.Compress = 2;
  EXPECT_EQ(WatchCopyName(job_, src_ + "/c.jpg", 9), full + "/c.jpg.zip");
  job_.DestDir = dest_ + "/%hour%/";
  job_.Compress = 0;
  EXPECT_EQ(WatchCopyName(job_, src_ + "/x", 9), test::FullPathFolder(dest_ + "/09", src_) + "/x");
  EXPECT_EQ(WatchVersionName(dest_ + "/r.docx.gz", ".gz", 2), dest_ + "/r.bak-2.docx.gz");
  EXPECT_EQ(WatchVersionName(dest_ + "/noext", "", 1), dest_ + "/noext.bak-1");
}

TEST_F(WatchCopy, GzipCopiesPassGzipAndPlainOnesStayPlain) {
  job_.Compress = 1;
  job_.NoComp = {"jpg"};
  test::WriteFile(src_ + "/a.txt", QByteArray(5000, 'a'));
  test::WriteFile(src_ + "/b.jpg", "jpeg bytes");
  const TWatchCopyOutcome out = Copy({"a.txt", "b.jpg"});
  EXPECT_TRUE(out.Failed.isEmpty());
  EXPECT_EQ(out.Copied, 2);
  EXPECT_EQ(test::RunShell("gzip -t '" + CopyOf("a.txt").toStdString() + "'"), 0);
  EXPECT_EQ(test::ReadFile(CopyOf("b.jpg")), "jpeg bytes");
  ASSERT_EQ(log_.size(), 2);
  EXPECT_EQ(log_[0], "   => 03: " + src_ + "/a.txt => " + dest_ + "/ (t.buj)");
  // No temporary file is left beside the copies.
  const QStringList left = QDir(QFileInfo(CopyOf("a.txt")).path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(left, (QStringList{"a.txt.gz", "b.jpg"}));
}

TEST_F(WatchCopy, VersionsMoveUpByRenameAndTheOldestGoes) {
  job_.Retain = 3;
  const QString copy = CopyOf("r.txt");
  for (int round = 1; round <= 5; ++round) {
    test::WriteFile(src_ + "/r.txt", QByteArray::number(round));
    ASSERT_TRUE(Copy({"r.txt"}).Failed.isEmpty());
  }
  EXPECT_EQ(test::ReadFile(copy), "5");
  EXPECT_EQ(test::ReadFile(WatchVersionName(copy, "", 1)), "4");
  EXPECT_EQ(test::ReadFile(WatchVersionName(copy, "", 2)), "3");
  EXPECT_EQ(test::ReadFile(WatchVersionName(copy, "", 3)), "2");
  EXPECT_FALSE(QFileInfo::exists(WatchVersionName(copy, "", 4)));
  EXPECT_TRUE(log_[0].endsWith(" (+3) (t.buj)")) << log_[0].toStdString();

  job_.Retain = 0;
  test::WriteFile(src_ + "/s.txt", "1");
  Copy({"s.txt"});
  test::WriteFile(src_ + "/s.txt", "2");
  Copy({"s.txt"});
  EXPECT_EQ(test::ReadFile(CopyOf("s.txt")), "2");
  EXPECT_FALSE(QFileInfo::exists(WatchVersionName(CopyOf("s.txt"), "", 1)));
  EXPECT_FALSE(log_[0].contains("(+"));
}

TEST_F(WatchCopy, FailuresStayPendingAndKeepTheOldCopy) {
  job_.Retain = 2;
  test::WriteFile(src_ + "/keep.txt", "old");
  ASSERT_TRUE(Copy({"keep.txt"}).Failed.isEmpty());
  // The source cannot be read any more: the copy and its versions stay as they were.
  test::WriteFile(src_ + "/keep.txt", "new");
  const QString src = src_, dest = dest_;
  TWatchCopyJob job = job_;
  job.Files = {"keep.txt", "missing.txt"};
  ::chmod(QFile::encodeName(src + "/keep.txt").constData(), 0);
  const int rc = test::RunAsNobody([&] {
    // As another user nothing of the destination can be written either: both fail.
    const TWatchCopyOutcome out = CopyWatchedFiles(job, {});
    return out.Failed == QStringList{"keep.txt", "missing.txt"} ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(test::ReadFile(CopyOf("keep.txt")), "old");
  EXPECT_FALSE(QFileInfo::exists(WatchVersionName(CopyOf("keep.txt"), "", 1)));
  const TWatchCopyOutcome out = Copy({"missing.txt"});
  EXPECT_EQ(out.Failed, QStringList{"missing.txt"});
  ASSERT_EQ(log_.size(), 1);
  EXPECT_TRUE(log_[0].contains("\n  *** ")) << log_[0].toStdString();
}

}  // namespace
}  // namespace arcavel
