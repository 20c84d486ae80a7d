/*
 * Runs the folder scan over a small tree on disk and checks what it counts. The scan tests take a
 * folder entry, pass it with a TScanHost to UpdateDirStatistics, and read counters and type lists
 * back from that same entry, so a second scan starts from the lists the first one left. The host
 * carries what comes from outside: link following, a cancel flag, a file test and message
 * callbacks. The last two tests need no tree and check the value types the scan works on.
 */
#include "model/SourceScan.h"
#include "platform/DirectorySearch.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

// src/a.txt 10, src/b.TXT 5, src/noext 3, src/sub/c.doc 7, src/sub/deep/d.txt 1;
// other/e.bin 4 outside the source.
class SourceScanTest : public ::testing::Test {
 protected:
  // The six sizes all differ, and other/e.bin lies beside src, so it can enter a count only
  // through a link.
  void SetUp() override {
    src = dir.file(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/a.txt"), QByteArray(10, 'a'));
    WriteFile(src + QStringLiteral("/b.TXT"), QByteArray(5, 'b'));
    WriteFile(src + QStringLiteral("/noext"), QByteArray(3, 'n'));
    WriteFile(src + QStringLiteral("/sub/c.doc"), QByteArray(7, 'c'));
    WriteFile(src + QStringLiteral("/sub/deep/d.txt"), QByteArray(1, 'd'));
    WriteFile(dir.file(QStringLiteral("other/e.bin")), QByteArray(4, 'e'));
  }
  TExtensionList Entry(TSubDirMode mode = sdmNormal) {
    TExtensionList e(TTimePeriod(), mode);
    e.VPath = e.SPath = src;
    return e;
  }
  // Returns -1 for a key that is not listed, which keeps it apart from a listed key with no files
  // (0).
  static int Count(const TTypeList &list, const char *key) {
    const int i = list.IndexOf(QString::fromLatin1(key));
    return i < 0 ? -1 : list[i].Data.FileCount;
  }
  TempDir dir;
  QString src;
  TScanHost host;
};

// A type found in neither list lands in Include while the mode is buExclude. TXT counts 3 because
// keys ignore case: a.txt, b.TXT and d.txt.
TEST_F(SourceScanTest, ExcludeModeFilesNewTypesAsIncluded) {
  TExtensionList e = Entry();
  ASSERT_TRUE(UpdateDirStatistics(e, host));
  EXPECT_EQ(e.TCount, 5);
  EXPECT_EQ(e.ICount, 5);
  EXPECT_EQ(e.IBytes, 26);
  EXPECT_EQ(e.ECount, 0);
  EXPECT_EQ(Count(e.Include, "TXT"), 3);
  EXPECT_EQ(Count(e.Include, "<ohne>"), 1);
  EXPECT_EQ(Count(e.Include, "DOC"), 1);
  EXPECT_TRUE(e.Exclude.IsEmpty());
  EXPECT_EQ(SelectionTotals(TBackupTask{.Dirs = {e}}).Text, QStringLiteral("5 files totaling 26 B"));
}

TEST_F(SourceScanTest, IncludeModeWithEmptyListIncludesNothing) {
  TExtensionList e = Entry();
  e.InclMode = buInclude;
  ASSERT_TRUE(UpdateDirStatistics(e, host));
  EXPECT_EQ(e.ICount, 0);
  EXPECT_EQ(e.ECount, 5);
  EXPECT_EQ(e.EBytes, 26);
  EXPECT_TRUE(e.Include.IsEmpty());
  // A rescan keeps the keys and counts afresh.
  e.Include.Add(QStringLiteral("TXT"));
  // TXT now takes 10 + 5 + 1 = 16 bytes to the included side; noext and c.doc remain. Counts that
  // ran on from the first scan would give ECount 7 instead of 2.
  ASSERT_TRUE(UpdateDirStatistics(e, host));
  EXPECT_EQ(e.ICount, 3);
  EXPECT_EQ(e.IBytes, 16);
  EXPECT_EQ(e.ECount, 2);
}

// The three text files fail the name filter and count on neither side, c.doc passes both filters,
// and noext fails only the type filter, which puts it on the excluded side. TCount still sees all
// 5.
TEST_F(SourceScanTest, FiltersDecideWhatIsSelected) {
  TExtensionList e = Entry();
  e.FFilter.SetFilter(QStringLiteral("*.txt"));
  e.FFilter.SetMode(fmExclude);
  e.EFilter.SetFilter(QStringLiteral("DOC"));
  e.EFilter.SetMode(fmInclude);
  e.Exclude.Add(QStringLiteral("STALE"));  // the type filter starts the lists afresh
  ASSERT_TRUE(UpdateDirStatistics(e, host));
  EXPECT_EQ(e.TCount, 5);
  EXPECT_EQ(e.ICount, 1);  // c.doc
  EXPECT_EQ(e.ECount, 1);  // noext
  EXPECT_EQ(e.Exclude.IndexOf(QStringLiteral("STALE")), -1);
  EXPECT_EQ(Count(e.Exclude, "TXT"), 0);  // known, but not selected

  // The engine's file test, when given, decides instead.
  TScanHost engine;
  engine.FileMatches = [](const TFindData &f, const TExtensionList &) { return f.Size >= 5; };
  TExtensionList f = Entry();
  ASSERT_TRUE(UpdateDirStatistics(f, engine));
  EXPECT_EQ(f.ICount, 3);
}

TEST_F(SourceScanTest, SubFolderSelection) {
  TExtensionList e = Entry();
  e.IncludeDirs = true;
  // With IncludeDirs set the list names the folders to take; without it, as for x below, the
  // folders to leave out.
  e.SubDirList.Add(src + QStringLiteral("/sub/"));
  ASSERT_TRUE(UpdateDirStatistics(e, host));
  EXPECT_EQ(e.ICount, 2);  // c.doc and d.txt, not the files of src itself
  EXPECT_EQ(e.TCount, 2);

  TExtensionList x = Entry();
  x.SubDirList.Add(src + QStringLiteral("/sub/deep/"));
  ASSERT_TRUE(UpdateDirStatistics(x, host));
  EXPECT_EQ(x.ICount, 4);

  TExtensionList files = Entry(sdmFiles);
  ASSERT_TRUE(UpdateDirStatistics(files, host));
  EXPECT_EQ(files.ICount, 3);  // only its own files
}

TEST_F(SourceScanTest, LinksAndLoopsAcrossSeveralLinks) {
  // src/sub/up -> src (back to an ancestor); src/tob -> other; other/back -> src: a loop that
  // runs through two links, which a guard comparing only with the last link does not see.
  ASSERT_TRUE(QFile::link(src, src + QStringLiteral("/sub/up")));
  ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("other")), src + QStringLiteral("/tob")));
  ASSERT_TRUE(QFile::link(src, dir.file(QStringLiteral("other/back"))));
  TExtensionList e = Entry();
  ASSERT_TRUE(UpdateDirStatistics(e, host));  // links not followed
  EXPECT_EQ(e.ICount, 5);
  TScanHost links;
  links.IncludeLinks = true;
  TExtensionList f = Entry();
  // sub/up and other/back both lead to src again under new paths such as src/tob/back, so a scan
  // that missed the repeat would count more than 6 files or not end.
  ASSERT_TRUE(UpdateDirStatistics(f, links));
  EXPECT_EQ(f.ICount, 6);  // plus other/e.bin, once
  EXPECT_EQ(Count(f.Include, "BIN"), 1);
}

TEST_F(SourceScanTest, CancelRestoresTheFolder) {
  TExtensionList e = Entry();
  ASSERT_TRUE(UpdateDirStatistics(e, host));
  const TExtensionList before = e;
  WriteFile(src + QStringLiteral("/new.xyz"), "x");
  std::atomic<bool> cancel{false};
  TScanHost h;
  h.Cancel = &cancel;
  int folders = 0;
  // The flag is raised from inside the scan, at the second status call, so that work is under way
  // and there is something to undo. The new .xyz file would betray a half-kept result by its key.
  h.OnStatus = [&](const QString &) {
    if (++folders == 2) cancel = true;
  };
  EXPECT_FALSE(UpdateDirStatistics(e, h));
  EXPECT_EQ(e.ICount, before.ICount);
  EXPECT_EQ(e.Include, before.Include);
  EXPECT_EQ(e.Include.IndexOf(QStringLiteral("XYZ")), -1);
}

TEST_F(SourceScanTest, AllFoldersStopAtTheFirstFailure) {
  TBackupTask task;
  TExtensionList a = Entry();
  a.DoUpdate = true;
  a.SyncCount = 7;
  TExtensionList missing = Entry();
  missing.SPath = dir.file(QStringLiteral("gone"));
  missing.DoUpdate = true;
  TExtensionList c = Entry();
  c.DoUpdate = true;
  // The vector holds copies, so results are read from task.Dirs. The path of the middle folder
  // does not exist.
  task.Dirs = {a, missing, c};
  std::vector<QString> info;
  TScanHost h;
  h.OnInfo = [&](const QString &s) { info.push_back(s); };
  EXPECT_FALSE(UpdateAllDirStatistics(task, false, h));
  EXPECT_EQ(task.Dirs[0].SyncCount, 0u);
  EXPECT_FALSE(task.Dirs[0].DoUpdate);
  EXPECT_EQ(task.Dirs[0].ICount, 5);
  EXPECT_TRUE(task.Dirs[2].DoUpdate);  // not reached
  ASSERT_FALSE(info.empty());
  // The total is reported although the run failed, and covers the one folder that was finished.
  EXPECT_EQ(info.back(), QStringLiteral("Found: 5 files totaling 26 B"));
  EXPECT_EQ(FilesTotalText(0, 0), QStringLiteral("No files"));
  EXPECT_EQ(FilesTotalText(1, 2048), QStringLiteral("1 file totaling 2.00 KiB"));
}

TEST(ExtensionListTest, NewFoldersAndCopies) {
  TTimePeriod p;
  p.TmRef = trCreate;
  p.Dat1 = 5;
  p.Mode = tmSpan;
  p.Days = 9;
  // The constructor takes TmRef and Dat1 from the given period but starts with Mode tmAll and Days
  // 1, so a new folder does not inherit the time span.
  TExtensionList e(p, sdmNormal);
  EXPECT_EQ(e.InclMode, buExclude);
  EXPECT_TRUE(e.Include.IsEmpty());
  EXPECT_TRUE(e.Selected);
  EXPECT_FALSE(e.IsAvailable);
  EXPECT_EQ(e.SizeLimits.MinSize, 0);
  EXPECT_EQ(e.SizeLimits.MaxSize, int64_t(16) << 30);
  EXPECT_EQ(e.TmPeriod.Mode, tmAll);
  EXPECT_EQ(e.TmPeriod.Days, 1);
  EXPECT_EQ(e.TmPeriod.TmRef, trCreate);
  EXPECT_EQ(e.TmPeriod.Dat1, 5);
  EXPECT_TRUE(e.FFilter.IsFileFilter());
  EXPECT_FALSE(TExtensionList(p, sdmFiles).FFilter.IsFileFilter());

  e.Include[e.Include.Add(QStringLiteral("TXT"))].Data.FileCount = 4;
  e.ICount = 4;
  e.SCount = 3;
  e.SyncCount = 2;
  TExtensionList copy = e;
  // Reset zeroes counts and keeps the type keys; Clear below also drops the keys and the mode, yet
  // leaves SCount and SyncCount alone.
  copy.Reset();
  EXPECT_EQ(e.Include[0].Data.FileCount, 4);  // the copy is independent
  EXPECT_EQ(copy.Include.Keys(), QStringList{QStringLiteral("TXT")});
  EXPECT_EQ(copy.ICount, 0);
  copy = e;
  copy.InclMode = buInclude;
  copy.Clear();
  EXPECT_TRUE(copy.Include.IsEmpty());
  EXPECT_EQ(copy.InclMode, buExclude);
  EXPECT_EQ(copy.SCount, 3);
  EXPECT_EQ(copy.SyncCount, 2u);

  TExtensionList from(p, sdmNormal);
  from.InclMode = buInclude;
  from.Include.Add(QStringLiteral("DOC"));
  from.Include.Add(QStringLiteral("PDF"));
  from.Include[1].Data.FileCount = 8;
  from.Exclude.Add(QStringLiteral("TMP"));
  TExtensionList to(p, sdmNormal);
  to.FFilter.SetMode(fmInclude);
  // The list that belongs to the mode is taken, here Include, with its order kept and counts at
  // zero; Exclude stays behind. The name filter is overwritten too, so fmInclude becomes fmOff.
  to.CopyFilter(from);
  EXPECT_EQ(to.InclMode, buInclude);
  EXPECT_EQ(to.Include.Keys(), (QStringList{QStringLiteral("DOC"), QStringLiteral("PDF")}));
  EXPECT_EQ(to.Include[1].Data.FileCount, 0);
  EXPECT_EQ(to.Include[1].Data.Index, 1);
  EXPECT_TRUE(to.Exclude.IsEmpty());
  EXPECT_EQ(to.FFilter.Mode(), fmOff);
}

TEST(ExtensionListTest, SmallRecords) {
  // The key is what follows the last dot of the file name; dots in folder names do not count, and
  // a trailing dot is the same as no extension.
  EXPECT_EQ(FileTypeKey(QStringLiteral("/a/b.tar.gz")), QStringLiteral("GZ"));
  EXPECT_EQ(FileTypeKey(QStringLiteral("/a.d/readme")), QStringLiteral("<ohne>"));
  EXPECT_EQ(FileTypeKey(QStringLiteral("x.")), QStringLiteral("<ohne>"));
  // Case is raised alike for ASCII and other letters, also where both meet in one key.
  EXPECT_EQ(FileTypeKey(QStringLiteral("notes.Txt")), QStringLiteral("TXT"));
  EXPECT_EQ(FileTypeKey(QStringLiteral("a.b.mp3")), QStringLiteral("MP3"));
  EXPECT_EQ(FileTypeKey(QString::fromUtf8("bild.jpäg")), QString::fromUtf8("JPÄG"));
  // Raising ß gives two letters, so a key can be longer than its extension: 6 letters become 7.
  EXPECT_EQ(FileTypeKey(QString::fromUtf8("straße.straße")), QString::fromUtf8("STRASSE"));
  const TAttributes a = TAttributes::FromBits(0x96);
  EXPECT_EQ(a.Archive, amExclude);
  EXPECT_EQ(a.ReadOnly, amInclude);
  EXPECT_EQ(a.Hidden, amInclude);
  EXPECT_EQ(a.System, amExclude);
  EXPECT_EQ(a.ToBits(), 0x96);
  TSizeLimits s{szBetween, 10, 20};
  EXPECT_TRUE(s.Passes(10));
  EXPECT_TRUE(s.Passes(20));
  EXPECT_FALSE(s.Passes(21));
  s.Mode = szSmaller;
  EXPECT_FALSE(s.Passes(20));
  s.Mode = szLarger;
  EXPECT_FALSE(s.Passes(10));
  TSubDirList l;
  l.Add(QStringLiteral("/b/"), true);
  l.Add(QStringLiteral("/a/"));
  l.Add(QStringLiteral("/a/"), true);  // stays chosen by hand
  EXPECT_EQ(l.Paths(), (QStringList{QStringLiteral("/a/"), QStringLiteral("/b/")}));
  EXPECT_EQ(l.HandChosen(), QStringList{QStringLiteral("/a/")});
  EXPECT_FALSE(l.Contains(QStringLiteral("/A/")));  // paths compare exactly
}

}  // namespace
}  // namespace arcavel
