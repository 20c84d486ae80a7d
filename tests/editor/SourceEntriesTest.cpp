// Chosen files stored as masks that select exactly them, dropped files split by folder, the
// split size field and the removal that may offer to delete a backup.

#include "editor/SourceEntries.h"
#include "base/PathUtils.h"
#include "model/Destinations.h"
#include "tests/editor/EditorTestSupport.h"
#include "platform/FileName.h"
#include "tests/support/RawNames.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(SourceEntries, ChosenFilesSelectOnlyThemselves) {
  // The brackets, the star and the question mark have a meaning in masks, so these names have to
  // be escaped to stand for themselves. README has no extension, and the leading plus must survive
  // as part of the name.
  const QStringList chosen = {QStringLiteral("a[1].txt"), QStringLiteral("b*.txt"), QStringLiteral("what?.doc"),
                              QStringLiteral("README"), QStringLiteral("+plus.txt")};
  TExtensionList e;
  ASSERT_TRUE(MakeFilesEntry(QStringLiteral("/d/x"), chosen, TTimePeriod(), e));
  EXPECT_EQ(e.SubDirMode, sdmFiles);
  EXPECT_EQ(e.FFilter.Mode(), fmInclude);
  // The way back from the stored filter has to return the names unescaped and in the order they
  // were chosen.
  EXPECT_EQ(FileNamesOfMasks(e.FFilter.Filter()), chosen);
  struct Case {
    // The refused names are near misses that an unescaped mask would take: "a[1].txt" read as a
    // character set matches "a1.txt", and "b*.txt" matches "bx.txt".
    const char *name;
    bool taken;
  } cases[] = {
      {"a[1].txt", true}, {"a1.txt", false}, {"b*.txt", true}, {"bx.txt", false}, {"b.txt", false},
      {"what?.doc", true}, {"whatX.doc", false}, {"README", true}, {"README.md", false}, {"+plus.txt", true},
      {"plus.txt", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(e.FFilter.MatchesFilter(QString::fromUtf8(c.name)), c.taken) << c.name;

  QString error;
  // A name with a vertical bar cannot be stored as a mask, so the call fails and the error text
  // names the file.
  EXPECT_FALSE(MakeFilesEntry(QStringLiteral("/d/x"), {QStringLiteral("a|b")}, TTimePeriod(), e, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("a|b")));
}

TEST(SourceEntries, DroppedFilesGroupByFolder) {
  // The two files of /d/x are not next to each other in the input, yet they share a group. Groups
  // follow the first appearance of their folder, and names keep their input order.
  const auto groups = GroupFilesByFolder({QStringLiteral("/d/x/a"), QStringLiteral("/d/y/b"), QStringLiteral("/d/x/c")});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].first, QStringLiteral("/d/x"));
  EXPECT_EQ(groups[0].second, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
  EXPECT_EQ(groups[1].first, QStringLiteral("/d/y"));
  EXPECT_EQ(groups[1].second, QStringList{QStringLiteral("b")});
}

TEST(SourceEntries, SplitSizes) {
  struct Case {
    const char *text;
    bool ok;
    // The smallest accepted size is 65536 bytes, so 65535 and 64000 fail. The word for no limit is
    // matched without regard to case and gives 0, as does an empty field. 650 MiB is 650 * 1048576
    // = 681574400.
    int64_t size;
  } cases[] = {{"65536", true, 65536},   {"64 KiB", true, 65536}, {"64000", false, 0}, {"65535", false, 0},
               {"UNLIMITED", true, 0},   {"", true, 0},           {"650 MiB", true, 681574400},
               {"lots", false, 0}};
  for (const Case &c : cases) {
    // Starting from -1 shows that the size is written on failure too, where 0 is expected.
    int64_t size = -1;
    EXPECT_EQ(SplitSizeFromText(QString::fromUtf8(c.text), QStringLiteral("unlimited"), size), c.ok) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
  }
}

TEST(SourceEntries, BackupDeletionOffered) {
  TBackupTask t;
  // The second folder lies below the destination /media/b itself. Its backup is not offered for
  // deletion locally, but it is with the FTP flag set.
  t.Dirs = {test::Folder("/home/u/data"), test::Folder("/media/b/in-dest")};
  const QString dest = QStringLiteral("/media/b");
  struct Case {
    int method;
    bool clear, ftp;
    // Index 5 is past the end of the two folders and has to be answered with no offer.
    int index;
    bool offered;
  } cases[] = {{0, false, false, 0, true}, {1, false, false, 0, true}, {3, false, false, 0, true},
               // "One directory without full path": every folder's backup is the whole destination.
               {2, false, false, 0, false}, {4, false, false, 0, false}, {1, true, false, 0, false},
               {1, false, false, 1, false}, {1, false, true, 1, true}, {1, false, false, 5, false}};
  for (const Case &c : cases) {
    t.DestMode = TBackupMethod(c.method);
    t.ClearDest = c.clear;
    t.BuFtp = c.ftp;
    EXPECT_EQ(OffersBackupDeletion(t, dest, c.index), c.offered) << c.method << " " << c.index;
  }
}

TEST(SourceEntries, RemovedFolderTakesItsBackupAlong) {
  test::TempDir dir;
  const QString dest = dir.file(QStringLiteral("dest"));
  const QString outside = dir.file(QStringLiteral("outside"));
  // This file lies outside the destination and shows later whether the deletion followed the link.
  test::WriteFile(outside + QStringLiteral("/keep.txt"), "k");
  TBackupTask t;
  t.Destination = dest;
  t.DestMode = bmRootFolders;
  t.Dirs = {test::Folder(dir.file(QStringLiteral("src/photos"))), test::Folder(dir.file(QStringLiteral("src/music")))};
  QString base;
  // The offer is worked out from the task's paths before anything exists in the destination; base
  // receives the folder that the deletion must stay within.
  const QString backup = BackupDirToOffer(t, 0, &base);
  EXPECT_EQ(base, dest);
  // This has to stop the test on a mismatch, because the folder named here is deleted further
  // down.
  ASSERT_EQ(backup, DestinationDir(3, t.DriveId, dest, t.Dirs[0].SPath));
  // The other folder's backup and a folder a link points to stay.
  const QString other = RemovePathDelimiters(DestinationDir(3, t.DriveId, dest, t.Dirs[1].SPath)) + u'/';
  // Removing the delimiter before adding one gives exactly one slash, whether or not the path
  // already ended in it.
  const QString in = RemovePathDelimiters(backup) + u'/';
  test::WriteFile(other + QStringLiteral("x.ogg"), "o");
  // A hidden file and a file in a sub-folder check that the deletion reaches both.
  for (const char *f : {"a.jpg", ".hidden", "2026/b.jpg"}) test::WriteFile(in + QString::fromLatin1(f), "p");
  ASSERT_TRUE(QFile::link(outside, in + QStringLiteral("2026/link")));
  QString message;
  ASSERT_TRUE(DeleteBackupDir(base, backup, message)) << message.toStdString();
  EXPECT_FALSE(QFileInfo::exists(in));
  EXPECT_TRUE(QFileInfo(dest).isDir());
  EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("x.ogg")));
  EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
  // The four are a.jpg, .hidden, 2026/b.jpg and the link itself, which is removed and counted like
  // a file. Folders are not in the count.
  EXPECT_EQ(message, QStringLiteral("Directory was deleted: \"%1\"\r\n4 files deleted").arg(RemovePathDelimiters(backup)));
  // A destination that is not there: nothing is deleted.
  EXPECT_FALSE(DeleteBackupDir(dir.file(QStringLiteral("gone")), backup, message));
  // The message names the missing destination, not the backup folder, although that one is gone by
  // now as well.
  EXPECT_EQ(message, QStringLiteral("Directory \"%1\" not found!").arg(dir.file(QStringLiteral("gone"))));
  // Not offered for "One directory without full path"; offered on an FTP server as well.
  t.DestMode = bmOneFolder;
  EXPECT_TRUE(BackupDirToOffer(t, 0).isEmpty());
  t.DestMode = bmRootFolders;
  t.BuFtp = true;
  EXPECT_FALSE(BackupDirToOffer(t, 0).isEmpty());
}

}  // namespace
}  // namespace arcavel

namespace arcavel {
namespace {

// Names that are not UTF-8 are deleted with the rest (counted); a backup folder that is a link
// is refused and what it leads to stays.
TEST(SourceEntries, DeletingABackupFolderTakesNamesThatAreNotUtf8AndNoLink) {
  test::TempDir dir;
  const QString dest = dir.file(QStringLiteral("dest"));
  // Paths are built as bytes here, because a name that is not valid UTF-8 has to reach the file
  // system unchanged.
  const QByteArray backup = FileNameToBytes(dest + QStringLiteral("/photos"));
  // Each name is used once for a folder holding f.txt and once as part of a file name, so both
  // removing folders and removing files meet it. That makes two files per name, the factor in the
  // count below.
  for (const QByteArray &n : test::UndecodableNames()) {
    test::WriteRaw(backup + '/' + n + "/f.txt", "f");
    test::WriteRaw(backup + "/g" + n, "g");
  }
  QString message;
  ASSERT_TRUE(DeleteBackupDir(dest, FileNameFromBytes(backup), message)) << message.toStdString();
  EXPECT_TRUE(test::FilesBelowRaw(FileNameToBytes(dest)).empty());
  // The destination has to remain while the backup folder below it goes; access is asked with the
  // raw bytes.
  EXPECT_NE(::access(FileNameToBytes(dest).constData(), F_OK), -1);
  EXPECT_EQ(::access(backup.constData(), F_OK), -1);
  EXPECT_TRUE(message.endsWith(QStringLiteral("%1 files deleted").arg(2 * test::UndecodableNames().size())))
      << message.toStdString();

  const QString outside = dir.file(QStringLiteral("outside"));
  test::WriteFile(outside + QStringLiteral("/keep.txt"), "k");
  // The link takes the path of the folder deleted above; symlink would fail if anything were still
  // there.
  ASSERT_EQ(::symlink(FileNameToBytes(outside).constData(), backup.constData()), 0);
  EXPECT_FALSE(DeleteBackupDir(dest, FileNameFromBytes(backup), message));
  EXPECT_TRUE(message.startsWith(QStringLiteral("Error deleting directory: "))) << message.toStdString();
  EXPECT_EQ(test::ReadFile(outside + QStringLiteral("/keep.txt")), "k");
}

}  // namespace
}  // namespace arcavel
