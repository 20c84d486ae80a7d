// The translation of change records into actions, on made-up buffers (moves paired by cookie,
// folders, lost records), and the watcher on a real folder.

#include "tests/support/TestSupport.h"
#include "watchdog/FolderWatch.h"
#include "watchdog/WatchEvents.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <map>
#include <set>

namespace arcavel {
namespace {

std::vector<TRawEvent> RoundTrip(const std::vector<TRawEvent> &events) {
  QByteArray buf;
  for (const TRawEvent &e : events) buf += PackInotifyEvent(e);
  return SplitInotifyBuffer(buf.constData(), size_t(buf.size()));
}

QStringList Texts(const std::vector<TWatchStep> &steps) {
  QStringList out;
  for (const TWatchStep &s : steps) {
    switch (s.Kind) {
      case TWatchStep::File: out << QString("%1 %2").arg(int(s.Action)).arg(s.Name); break;
      case TWatchStep::NewFolder: out << "new " + s.Name; break;
      case TWatchStep::FolderGone: out << "gone " + s.Name; break;
      case TWatchStep::FolderMoved: out << "moved " + s.From + " " + s.Name; break;
      case TWatchStep::WatchEnded: out << "ended " + s.Name; break;
      case TWatchStep::Overflow: out << "overflow"; break;
    }
  }
  return out;
}

TEST(WatchEvents, SplitsBuffersAndDropsTruncatedRecords) {
  const std::vector<TRawEvent> in{{1, IN_CREATE, 0, "a.txt"}, {2, IN_MODIFY, 0, "long-name-of-a-file.dat"}, {1, IN_Q_OVERFLOW, 0, {}}};
  const std::vector<TRawEvent> out = RoundTrip(in);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].Name, "long-name-of-a-file.dat");
  EXPECT_EQ(out[2].Mask, uint32_t(IN_Q_OVERFLOW));
  QByteArray buf = PackInotifyEvent(in[0]) + PackInotifyEvent(in[1]);
  buf.chop(3);
  EXPECT_EQ(SplitInotifyBuffer(buf.constData(), size_t(buf.size())).size(), 1u);
}

TEST(WatchEvents, TranslatesFilesMovesAndFolders) {
  TEventTranslator t;
  t.AddWatch(1, "");
  t.AddWatch(2, "sub/");
  t.AddWatch(3, "sub/deep/");
  const std::vector<TRawEvent> events{
      {1, IN_CREATE, 0, "new.txt"},
      {1, IN_CLOSE_WRITE, 0, "new.txt"},
      {2, IN_DELETE, 0, "old.txt"},
      // a rename within the tree: the two halves share a cookie, other records between them
      {1, IN_MOVED_FROM, 7, "a.txt"},
      {1, IN_ATTRIB, 0, "x.txt"},
      {2, IN_MOVED_TO, 7, "b.txt"},
      // halves without partner in this read
      {1, IN_MOVED_FROM, 8, "out.txt"},
      {2, IN_MOVED_TO, 9, "in.txt"},
      // folders
      {1, IN_CREATE | IN_ISDIR, 0, "made"},
      {1, IN_MOVED_TO | IN_ISDIR, 10, "came"},
      {2, IN_MOVED_FROM | IN_ISDIR, 11, "deep"},
      {1, IN_MOVED_TO | IN_ISDIR, 11, "deeper"},
      {1, IN_MOVED_FROM | IN_ISDIR, 12, "left"},
      {99, IN_CREATE, 0, "unknown-watch.txt"},
      {1, IN_Q_OVERFLOW, 0, {}},
  };
  EXPECT_EQ(Texts(t.Translate(RoundTrip(events))),
            (QStringList{"0 new.txt", "2 new.txt", "1 sub/old.txt", "3 a.txt", "4 sub/b.txt", "2 x.txt", "1 out.txt",
                         "0 sub/in.txt", "new made/", "new came/", "moved sub/deep/ deeper/", "gone left/", "overflow"}));
  // The watch of the renamed folder now stands for its new name.
  EXPECT_EQ(t.DirOf(3), "deeper/");
}

TEST(WatchEvents, AVanishedFolderEndsItsWatchOnce) {
  TEventTranslator t;
  t.AddWatch(1, "");
  t.AddWatch(2, "sub/");
  const std::vector<TRawEvent> events{{2, IN_DELETE_SELF, 0, {}}, {2, IN_IGNORED, 0, {}}, {1, IN_DELETE | IN_ISDIR, 0, "sub"}};
  EXPECT_EQ(Texts(t.Translate(RoundTrip(events))), QStringList{"ended sub/"});
  EXPECT_FALSE(t.Knows(2));
}

// The watcher on a real tree: what arrives for a burst of work, seen as the final pending set.
class WatchedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "/src";
    QDir().mkpath(root_ + "/sub");
    watch_ = std::make_unique<TFolderWatch>(1);
    QObject::connect(watch_.get(), &TFolderWatch::Notify, [this](int, TWatchAction a, const QString &n) {
      if (a == waRemoved || a == waRenamedOld)
        seen_.erase(n);
      else
        seen_.insert(n);
      ++events_;
    });
    QObject::connect(watch_.get(), &TFolderWatch::FolderRenamed, [this](int, const QString &from, const QString &) {
      for (auto it = seen_.begin(); it != seen_.end();) it = it->startsWith(from) ? seen_.erase(it) : std::next(it);
    });
    QObject::connect(watch_.get(), &TFolderWatch::Error, [this](int, int code, const QString &) { errors_ << code; });
    ASSERT_TRUE(watch_->Start(root_));
    // The folders below get their watches beside this thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch_->Settled(); }, 10000));
  }
  bool WaitFor(const std::set<QString> &want) {
    return QTest::qWaitFor([&] { return seen_ == want; }, 10000);
  }
  test::TempDir dir_;
  QString root_;
  std::unique_ptr<TFolderWatch> watch_;
  std::set<QString> seen_;
  int events_ = 0;
  QList<int> errors_;
};

TEST_F(WatchedTree, FollowsFilesAndFoldersMovedRenamedAndMade) {
  test::WriteFile(root_ + "/a.txt", "1");
  test::WriteFile(root_ + "/sub/b.txt", "2");
  ASSERT_TRUE(WaitFor({"a.txt", "sub/b.txt"}));
  QFile::rename(root_ + "/a.txt", root_ + "/sub/c.txt");
  // A tree made outside and moved in: its files are reported, its folders watched.
  test::WriteFile(dir_.path() + "/outside/x/y.txt", "y");
  QDir().rename(dir_.path() + "/outside", root_ + "/in");
  ASSERT_TRUE(WaitFor({"sub/b.txt", "sub/c.txt", "in/x/y.txt"}));
  test::WriteFile(root_ + "/in/x/z.txt", "z");
  ASSERT_TRUE(WaitFor({"sub/b.txt", "sub/c.txt", "in/x/y.txt", "in/x/z.txt"}));
  // A renamed folder: its files under the new name only.
  QDir().rename(root_ + "/in", root_ + "/renamed");
  ASSERT_TRUE(WaitFor({"sub/b.txt", "sub/c.txt", "renamed/x/y.txt", "renamed/x/z.txt"}));
  test::WriteFile(root_ + "/renamed/x/w.txt", "w");
  ASSERT_TRUE(WaitFor({"sub/b.txt", "sub/c.txt", "renamed/x/y.txt", "renamed/x/z.txt", "renamed/x/w.txt"}));
  QFile::remove(root_ + "/sub/b.txt");
  ASSERT_TRUE(WaitFor({"sub/c.txt", "renamed/x/y.txt", "renamed/x/z.txt", "renamed/x/w.txt"}));
}

TEST_F(WatchedTree, TheWatchedFolderDeletedEndsWatchingWithOneError) {
  QDir(root_).removeRecursively();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !watch_->Running(); }, 10000));
  EXPECT_EQ(errors_.size(), 1);
}

}  // namespace
}  // namespace arcavel
