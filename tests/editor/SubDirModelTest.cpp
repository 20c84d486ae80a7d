// The tri-state marks of sub-folders on a real tree: marking, splitting a mark, clearing a
// partly marked folder, the root, and folders whose names are parts of other paths.

#include "editor/SubDirModel.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

// root/a/{a1,a2,a3}, root/b, root/c/x/z, root/d/y/d/x/z
class SubDirModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.file(QStringLiteral("root")) + u'/';
    for (const char *f : {"a/a1/f", "a/a2/f", "a/a3/f", "b/f", "c/x/z/f", "d/y/d/x/z/f"})
      WriteFile(root + QString::fromLatin1(f), "x");
  }
  QString P(const char *rel) const { return root + QString::fromLatin1(rel); }
  TempDir dir;
  QString root;
  TSubDirList marks;
};

TEST_F(SubDirModelTest, ToggleStates) {
  TSubDirModel m(root, marks);
  // The root marks its first level and is then partly marked itself.
  EXPECT_EQ(m.Toggle(root), sdsPartial);
  EXPECT_EQ(marks.Paths(), (QStringList{P("a/"), P("b/"), P("c/"), P("d/")}));
  EXPECT_EQ(m.State(P("a/a2/")), sdsMarked);
  // Unmarking a folder inside a marked one keeps its siblings marked.
  EXPECT_EQ(m.Toggle(P("a/a2/")), sdsNone);
  EXPECT_EQ(marks.Paths(), (QStringList{P("a/a1/"), P("a/a3/"), P("b/"), P("c/"), P("d/")}));
  EXPECT_EQ(m.State(P("a/")), sdsPartial);
  EXPECT_EQ(m.State(P("a/a2/")), sdsNone);
  // A partly marked folder loses every mark below it.
  EXPECT_EQ(m.Toggle(P("a/")), sdsNone);
  EXPECT_EQ(marks.Paths(), (QStringList{P("b/"), P("c/"), P("d/")}));
  // Unmarking two levels down splits the mark on each level; c holds nothing else.
  EXPECT_EQ(m.Toggle(P("c/x/z/")), sdsNone);
  EXPECT_EQ(m.State(P("c/")), sdsNone);
  EXPECT_EQ(m.State(P("c/x/")), sdsNone);
  EXPECT_EQ(marks.Paths(), (QStringList{P("b/"), P("d/")}));
}

TEST_F(SubDirModelTest, MarksMatchWholeComponents) {
  TSubDirModel m(root, marks);
  EXPECT_EQ(m.Toggle(P("c/x/")), sdsMarked);
  // "c/x/" is also a part of "d/y/d/x/z/" as text: that folder stays unmarked.
  EXPECT_EQ(m.State(P("d/y/d/x/z/")), sdsNone);
  EXPECT_EQ(m.State(P("d/")), sdsNone);
  EXPECT_EQ(m.State(P("c/x/z/")), sdsMarked);
  EXPECT_EQ(m.Toggle(P("d/y/d/x/")), sdsMarked);
  EXPECT_EQ(m.Toggle(P("c/")), sdsNone);  // partly marked: clears c only
  EXPECT_EQ(marks.Paths(), (QStringList{P("d/y/d/x/")}));
  // A mark of a sibling whose name begins like another's is no mark of it.
  WriteFile(P("b2/f"), "x");
  EXPECT_EQ(m.Toggle(P("b/")), sdsMarked);
  EXPECT_EQ(m.State(P("b2/")), sdsNone);
}

}  // namespace
}  // namespace arcavel
