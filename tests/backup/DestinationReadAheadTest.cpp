// Destination folders read ahead of the walk: what the second thread read answers the walk's
// look-ups only while it is fresh and the run has not written into the folder, and a re-run
// over a deep tree still sees every change.

#include "backup/DestinationFolder.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"

#include "tests/backup/RunFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <utime.h>

#include <ctime>
#include <utility>

namespace arcavel::test {
namespace {

TEST(DestinationReadAhead, ListingIsTakenOnceAndAnswersUntilTheRunWrites) {
  TempDir root;
  WriteFile(root.file("a/f1"), "abc");
  WriteFile(root.file("a/.h"), "x");
  QDir().mkpath(root.file("a/sub"));
  TFolderPrefetch ahead(root.path(), true, 2);
  EXPECT_EQ(ahead.Take(root.file("a")), nullptr) << "never requested";
  ahead.Request(root.file("a"));
  ahead.Request(root.file("missing"));
  std::unique_ptr<TFolderListing> listing = ahead.Take(root.file("a"));
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(ahead.Take(root.file("a")), nullptr) << "taken once";
  EXPECT_EQ(listing->Names, (QSet<QString>{"f1", ".h", "sub"}));
  ASSERT_TRUE(listing->Stats.contains("f1"));
  EXPECT_EQ(listing->Stats["f1"].size, 3);

  TFolderNames names;
  ASSERT_EQ(names.Adopt(*listing), 0u);
  ASSERT_TRUE(names.IsOpen(root.file("a")));
  WriteFile(root.file("a/f1"), "abcdef");
  TFindData entry;
  ASSERT_EQ(names.Entry(root.file("a/f1"), entry), 0u);
  EXPECT_EQ(entry.Size, 3) << "the values read ahead";
  ASSERT_EQ(names.FindName(root.file("a"), ".h", entry), 0u);
  EXPECT_EQ(entry.FileName, ".h");
  EXPECT_NE(entry.Attr & faHidden, 0u) << "a dot name read ahead is hidden";
  ASSERT_EQ(names.FindName(root.file("a"), "f1", entry), 0u);
  EXPECT_EQ(entry.Attr & faHidden, 0u);
  names.NoteChange();
  ASSERT_EQ(names.Entry(root.file("a/f1"), entry), 0u);
  EXPECT_EQ(entry.Size, 6) << "after the run wrote, the file itself";
  ASSERT_EQ(names.FindName(root.file("a"), "f1", entry), 0u);
  EXPECT_EQ(entry.Size, 6);
  EXPECT_EQ(names.FindName(root.file("a"), "f2", entry), uint32_t(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(names.MayExist(root.file("a/f2")));

  // The next folder's listing takes the place of this one, which is left to be freed elsewhere.
  ahead.Request(root.file("a/sub"));
  std::unique_ptr<TFolderListing> next = ahead.Take(root.file("a/sub"));
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(names.Adopt(*next), 0u);
  EXPECT_TRUE(names.IsOpen(root.file("a/sub")));
  EXPECT_FALSE(names.MayExist(root.file("a/sub/f1")));
  EXPECT_EQ(next->Dir, root.file("a"));
  EXPECT_EQ(next->Names, (QSet<QString>{"f1", ".h", "sub"}));
  EXPECT_TRUE(next->Folder.IsOpen());
  ahead.Discard(std::move(next));
}

TEST(DestinationReadAhead, ARerunOfADeepTreeCopiesExactlyWhatChanged) {
  TRunFixture fx;
  QStringList files;
  for (int top = 0; top < 3; ++top)
    for (int depth = 0; depth < 4; ++depth) {
      QString dir = QStringLiteral("t%1").arg(top);
      for (int d = 0; d < depth; ++d) dir += QStringLiteral("/d%1").arg(d);
      for (int f = 0; f < 3; ++f) {
        const QString name = dir + QStringLiteral("/f%1.txt").arg(f);
        WriteFile(fx.src + u'/' + name, name.toUtf8());
        files << name;
      }
    }
  ASSERT_EQ(fx.Run().ExitCode, 0) << fx.Log().toStdString();
  const QString &copies = fx.dest;
  for (const QString &f : files) ASSERT_EQ(ReadFile(copies + u'/' + f), f.toUtf8()) << f.toStdString();

  // One file at the top of a deep folder (handled after its whole subtree), one at the bottom,
  // one new, one removed from the destination.
  // A later time: the copies carry the first versions' times, within the comparison's tolerance.
  for (const auto &[name, text] : {std::pair{"/t0/f1.txt", "changed at the top"}, {"/t1/d0/d1/d2/f2.txt", "changed at the bottom"}}) {
    WriteFile(fx.src + name, text);
    const struct utimbuf later{time(nullptr) + 60, time(nullptr) + 60};
    ASSERT_EQ(::utime((fx.src + name).toUtf8().constData(), &later), 0);
  }
  WriteFile(fx.src + "/t2/d0/new.txt", "new");
  ASSERT_TRUE(QFile::remove(copies + "/t2/d0/d1/f0.txt"));
  const TBackupOutcome o = fx.Run();
  ASSERT_EQ(o.ExitCode, 0) << fx.Log().toStdString();
  EXPECT_EQ(o.CopiedCount, 4) << fx.Log().toStdString();
  EXPECT_EQ(ReadFile(copies + "/t0/f1.txt"), "changed at the top");
  EXPECT_EQ(ReadFile(copies + "/t1/d0/d1/d2/f2.txt"), "changed at the bottom");
  EXPECT_EQ(ReadFile(copies + "/t2/d0/new.txt"), "new");
  EXPECT_EQ(ReadFile(copies + "/t2/d0/d1/f0.txt"), "t2/d0/d1/f0.txt");
}

}  // namespace
}  // namespace arcavel::test
