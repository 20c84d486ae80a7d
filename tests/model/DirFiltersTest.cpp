// The task's directory filters on a real tree: the three pattern kinds, names against paths,
// matching folders not searched further, links left alone, and apply/remove keeping the marks
// made by hand.

#include "model/DirFilters.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <atomic>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

// root/{temp/temp, #temp, Tests, backup/old, src/old, src/lib}
class DirFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.file(QStringLiteral("root")) + u'/';
    for (const char *f : {"temp/temp/f", "#temp/f", "Tests/f", "backup/old/f", "src/old/f", "src/lib/f"})
      WriteFile(root + QString::fromLatin1(f), "x");
    entry.SPath = entry.VPath = root.chopped(1);
  }
  QString P(const char *rel) const { return root + QString::fromLatin1(rel); }
  QStringList Marked(const QStringList &patterns) {
    entry.SubDirList.Clear();
    entry.DirMask = patterns;
    ApplySubDirFilter(entry, true);
    return entry.SubDirList.Paths();
  }
  TempDir dir;
  QString root;
  TExtensionList entry;
};

TEST_F(DirFiltersTest, PatternKinds) {
  struct Case {
    const char *pattern;
    QStringList marked;
  } cases[] = {
      // A matching folder is not searched further: temp/temp stays unmarked.
      {"TEMP", {P("temp/")}},
      {"##temp", {P("#temp/")}},
      {"#^te.*", {P("Tests/"), P("temp/")}},
      {"old", {P("backup/old/"), P("src/old/")}},
      // With "/": the full path with its trailing "/".
      {"*/backup/old/", {P("backup/old/")}},
      {"t*|lib", {P("Tests/"), P("src/lib/"), P("temp/")}},
      // Invalid or empty patterns are skipped.
      {"#(", {}},
      {"#", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(Marked({QString::fromLatin1(c.pattern)}), c.marked) << c.pattern;
}

TEST_F(DirFiltersTest, CancelledWalkReportsIt) {
  entry.DirMask = {QStringLiteral("old")};
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(ApplySubDirFilter(entry, true, &cancel));
  EXPECT_FALSE(ApplyDirFilters(entry, {}, {QStringLiteral("temp")}, &cancel));
  cancel = false;
  EXPECT_TRUE(ApplyDirFilters(entry, {}, {QStringLiteral("temp")}, &cancel));
  EXPECT_EQ(entry.SubDirList.Paths(), QStringList{P("temp/")});
}

TEST_F(DirFiltersTest, LinksAreNeitherMarkedNorSearched) {
  ASSERT_TRUE(QFile::link(root, P("src/loop")));
  EXPECT_EQ(Marked({QStringLiteral("loop")}), QStringList{});
  EXPECT_EQ(Marked({QStringLiteral("old")}), (QStringList{P("backup/old/"), P("src/old/")}));
}

TEST_F(DirFiltersTest, ApplyAndRemoveKeepHandMarks) {
  const QStringList all{QStringLiteral("old"), QStringLiteral("temp")};
  entry.SubDirList.Add(P("src/old/"));  // by hand
  ApplyDirFilters(entry, {QStringLiteral("old")}, all);
  EXPECT_EQ(entry.DirMask, QStringList{QStringLiteral("old")});
  EXPECT_EQ(entry.SubDirList.Paths(), (QStringList{P("backup/old/"), P("src/old/")}));
  EXPECT_TRUE(entry.DoUpdate);
  // Nothing chosen: every pattern of the task; the old pattern's folders are unmarked first.
  ApplyDirFilters(entry, {}, all);
  EXPECT_EQ(entry.DirMask, all);
  EXPECT_EQ(entry.SubDirList.Paths(), (QStringList{P("backup/old/"), P("src/old/"), P("temp/")}));
  RemoveDirFilters(entry, {QStringLiteral("old")}, all);
  EXPECT_EQ(entry.DirMask, QStringList{QStringLiteral("temp")});
  EXPECT_EQ(entry.SubDirList.Paths(), (QStringList{P("src/old/"), P("temp/")}));
  // A pattern the task no longer has goes with its marks.
  DropUndefinedDirMasks(entry, {QStringLiteral("old")});
  EXPECT_TRUE(entry.DirMask.isEmpty());
  EXPECT_EQ(entry.SubDirList.Paths(), QStringList{P("src/old/")});
  // An edited pattern stays applied under its new text.
  std::vector<TExtensionList> dirs{entry};
  dirs[0].DirMask = {QStringLiteral("old")};
  ApplySubDirFilter(dirs[0], true);
  RenameDirPattern(dirs, QStringLiteral("old"), QStringLiteral("lib"));
  EXPECT_EQ(dirs[0].DirMask, QStringList{QStringLiteral("lib")});
  EXPECT_EQ(dirs[0].SubDirList.Paths(), (QStringList{P("src/lib/"), P("src/old/")}));
}

}  // namespace
}  // namespace arcavel
