// The work list of restore and cleanup runs: kinds, the "no item" for bad indexes, searches,
// sorts and removal.

#include "jobs/FileTransferList.h"

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

// Times differ only by day, so the order of two items follows from the day numbers alone.
QDateTime AtNoon(int day) { return QDateTime(QDate(2024, 1, day), QTime(12, 0)); }

}  // namespace

TEST(FileTransferList, AddFormsSetTheirFields) {
  TFileTransferList l;
  // A zip entry is stored as an ordinary file with FromZip set, so code that asks for the type
  // sees ftFile.
  const int zip = l.AddItem("a", ftZipFile, "dir/a.txt", "/restore/a.txt", AtNoon(1), 0x20, 7, 100, 40, true, false, true, true);
  // In the form without a destination, 55 is the file size. FName stays empty although the source
  // has a name, because FName is taken from the destination.
  const int noDest = l.AddItem("b", ftFile, "/backup/b.txt", AtNoon(2), 55, 0);
  const int sel = l.AddAndSelectItem("c", ftFile, "/backup/c.gz", "/restore/c", AtNoon(3), 0, true);
  // An error takes an index in the list like a file does, with its message as the name.
  const int err = l.AddError("cannot read");
  EXPECT_EQ(l.GetFileType(zip), ftFile);
  EXPECT_TRUE(l.GetFileTransferInfo(zip).FromZip);
  EXPECT_EQ(l.GetFileTransferInfo(zip).FName, "a.txt");
  EXPECT_EQ(l.GetFileTransferInfo(zip).DirIndex, 7);
  EXPECT_TRUE(l.GetFileTransferInfo(noDest).FName.isEmpty());
  EXPECT_EQ(l.GetFileTransferInfo(noDest).FSize, 55);
  EXPECT_FALSE(l.GetSelected(noDest));
  EXPECT_TRUE(l.GetSelected(sel));
  EXPECT_TRUE(l.GetFileTransferInfo(sel).Compressed);
  EXPECT_EQ(l.GetFileType(err), ftError);
  EXPECT_EQ(l.Name(err), "cannot read");
}

TEST(FileTransferList, BadIndexesReachNothing) {
  TFileTransferList l;
  l.AddItem("a", ftFile, "/b/a", "/r/a", AtNoon(1), 0);
  // One below the range, the first index past the single item, and one far outside.
  for (int bad : {-1, 1, 99}) {
    EXPECT_EQ(l.GetFileType(bad), ftNone) << bad;
    EXPECT_FALSE(l.GetSelected(bad)) << bad;
    // The caller gets a writable reference even for a bad index, so what it writes there must not
    // show up in a later call. The last two checks of this test ask again and expect an empty
    // item.
    TFileTransferInfo &none = l.GetFileTransferInfo(bad);
    EXPECT_EQ(none.FType, ftNone);
    none.IsSelected = true;  // a caller writing into the empty item
    none.FSource = "changed";
    l.SetSelected(bad, true);
    l.SetFileType(bad, ftDir);
    l.SetError(bad, "x");
    l.UpdateItem(bad, "/x", AtNoon(9), 0, 0, 0, 0, false, false, false);
    l.RemoveEntry(bad);
  }
  ASSERT_EQ(l.Count(), 1);
  EXPECT_FALSE(l.GetSelected(0));
  EXPECT_EQ(l.GetFileTransferInfo(0).FSource, "/b/a");
  EXPECT_FALSE(l.GetFileTransferInfo(-1).IsSelected);
  EXPECT_TRUE(l.GetFileTransferInfo(-1).FSource.isEmpty());
}

TEST(FileTransferList, UpdateOnlyWithALaterTime) {
  TFileTransferList l;
  const int i = l.AddItem("a", ftFile, "/old", "/r/a", AtNoon(5), 0);
  // An equal time is not later, so none of the values is taken.
  l.UpdateItem(i, "/same", AtNoon(5), 1, 2, 3, 4, true, true, true);
  EXPECT_EQ(l.GetFileTransferInfo(i).FSource, "/old");
  // The four numbers differ, so a mixed-up order would show: 2 lands in DirIndex and 4 in FSize.
  l.UpdateItem(i, "/newer", AtNoon(6), 1, 2, 3, 4, true, false, true);
  const TFileTransferInfo &t = l.GetFileTransferInfo(i);
  EXPECT_EQ(t.FSource, "/newer");
  EXPECT_EQ(t.DirIndex, 2);
  EXPECT_EQ(t.FSize, 4);
  EXPECT_TRUE(t.Encrypted);
  EXPECT_EQ(t.FDest, "/r/a");  // destination and name stay
}

TEST(FileTransferList, SearchesAndSorts) {
  TFileTransferList l;
  l.AddItem("1", ftFile, "/b/One", AtNoon(3), 10, 0);
  l.AddItem("2", ftFile, "/b/two", "/R/Two", AtNoon(1), 0);
  l.AddItem("3", ftFile, "/b/three", AtNoon(2), 30, 0);
  struct Case {
    QString name;
    // The number of leading items searched, with -1 for no limit. With 2 only indexes 0 and 1 are
    // looked at, so "/b/three" at index 2 is not found.
    int max, expected;
  } cases[] = {{"/b/three", -1, 2}, {"/b/three", 2, -1}, {"/b/three", 0, -1}, {"/b/one", -1, -1},  // exact
               {"/b/One", 100, 0}};  // clamped to the count
  for (const Case &c : cases) EXPECT_EQ(l.IndexOfSourceFile(c.name, c.max), c.expected) << c.name.toStdString();
  EXPECT_EQ(l.IndexOfDestFile("/r/two"), 1);  // destinations compare without case
  // Largest first: the item of 30 bytes moves to the front.
  l.SortBySize();
  EXPECT_EQ(l.Name(0), "3");
  // Oldest first, giving "2", "3", "1" for days 1, 2 and 3.
  l.SortByDate();
  EXPECT_EQ(l.Name(0), "2");
  EXPECT_EQ(l.Name(2), "1");
  l.RemoveEntry(1);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
}
