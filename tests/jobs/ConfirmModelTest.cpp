// The confirmation model on a caller's work list: directory check states, selection through
// directories and entries, counts, order and search.

#include "jobs/ConfirmModel.h"

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

QDateTime At(int day) { return QDateTime(QDate(2024, 1, day), QTime(8, 0)); }

// root, dir A (x, y), error line, dir B (z), empty dir C.
void Fill(TFileTransferList &l) {
  l.AddItem("/backup", ftRoot, "/backup", QString(), At(1), 0);
  l.AddItem("A", ftDir, "/backup/A", QString(), At(1), 0);
  l.AddItem("x.txt", ftFile, "/backup/A/x.txt", "/r/A/x.txt", At(3), 0, 0, 100, 40, true, false, false, true);
  l.AddItem("Y.txt", ftFile, "/backup/A/Y.txt", "/r/A/Y.txt", At(2), 0, 0, 10, 200, false, false, false, false);
  l.AddError("A: cannot be read");
  l.AddItem("B", ftDir, "/backup/B", QString(), At(1), 0);
  l.AddItem("z.doc", ftFile, "/backup/B/z.doc", "/r/B/z.doc", At(4), 0, 0, 7, 7, false, false, false, true);
  l.AddItem("C", ftEmpty, "/backup/C", QString(), At(1), 0);
}

}  // namespace

TEST(ConfirmModel, DirectoryStatesCountsAndConfirm) {
  TFileTransferList l;
  Fill(l);
  TConfirmModel m(l, cmRestore, true);
  ASSERT_EQ(m.Dirs(), (std::vector<int>{1, 5, 7}));
  struct Case {
    int dir;
    TDirCheck state;
  } cases[] = {{1, dcSome}, {5, dcAll}, {7, dcAll}};  // an empty directory counts as complete
  for (const Case &c : cases) EXPECT_EQ(m.DirState(c.dir), c.state) << c.dir;
  EXPECT_EQ(m.SelectedCount(), 2);
  EXPECT_EQ(m.SelectedSize(), 107);  // sizes after unpacking when restoring
  EXPECT_FALSE(m.SetSelected(4, true));  // an error line cannot be selected
  m.SetDirSelected(1, true);
  EXPECT_EQ(m.DirState(1), dcAll);
  m.SetDirSelected(1, false);
  m.SetDirSelected(5, false);
  EXPECT_EQ(m.DirState(1), dcNone);
  EXPECT_EQ(m.SelectedCount(), 0);
  EXPECT_FALSE(m.CanConfirm());  // "Yes" with nothing selected is refused
  EXPECT_TRUE(m.SetSelected(6, true));
  EXPECT_TRUE(m.CanConfirm());
  EXPECT_EQ(TConfirmModel(l, cmCleanupFiles, true).SelectedSize(), 7);  // stored sizes when cleaning up
}

TEST(ConfirmModel, OrderAndSearch) {
  TFileTransferList l;
  Fill(l);
  TConfirmModel m(l, cmRestore, false);
  struct Case {
    int column;
    bool reverse;
    std::vector<int> files;
  } cases[] = {{0, false, {4, 2, 3}}, {1, false, {4, 3, 2}}, {2, true, {3, 2, 4}}};
  for (const Case &c : cases) {
    m.SetOrder(c.column, c.reverse);
    // Names without case; the error line has no date and no size.
    EXPECT_EQ(m.FilesOf(1), c.files) << c.column;
  }
  EXPECT_EQ(m.FindFile("TXT", -1), 2);
  EXPECT_EQ(m.FindFile("txt", 2), 3);
  EXPECT_EQ(m.FindFile("txt", 3), 2);  // wraps round
  EXPECT_EQ(m.FindFile("nothing", 0), -1);
  // Without empty directories, C is no directory and B keeps its one file.
  EXPECT_EQ(m.Dirs(), (std::vector<int>{1, 5}));
}
