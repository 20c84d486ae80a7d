// The previews' selection scan: what a folder's selection takes and leaves out, line by line,
// with sub-folder marks in both modes, name filters and type lists, and a cancelled scan.

#include "backup/SelectionScan.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

// src/a.txt 10, src/b.doc 5, src/sub/c.txt 7, src/skip/d.txt 1
class SelectionScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src = dir.file(QStringLiteral("src"));
    WriteFile(src + QStringLiteral("/a.txt"), QByteArray(10, 'a'));
    WriteFile(src + QStringLiteral("/b.doc"), QByteArray(5, 'b'));
    WriteFile(src + QStringLiteral("/sub/c.txt"), QByteArray(7, 'c'));
    WriteFile(src + QStringLiteral("/skip/d.txt"), QByteArray(1, 'd'));
    entry.VPath = entry.SPath = src;
  }
  // Lines with the file rows cut to their names, sorted within each folder for a fixed order.
  QStringList Lines(const TSelectionPreview &p) const {
    QStringList out;
    for (const TPreviewLine &l : p.Lines) out << (l.Text.startsWith(u' ') ? l.Text.section(u'|', 0, 0) : l.Text);
    return out;
  }
  TSelectionPreview Scan(bool excluded) {
    TSelectionPreview p;
    TSelectionScanOptions o;
    o.Excluded = excluded;
    EXPECT_TRUE(ScanSelection(entry, ctx, o, p));
    return p;
  }
  TempDir dir;
  QString src;
  TExtensionList entry;
  TSelectionContext ctx;
};

TEST_F(SelectionScanTest, TakenAndLeftOut) {
  entry.SubDirList.Add(src + QStringLiteral("/skip/"));
  entry.FFilter.SetFilter(QStringLiteral("*.txt"));
  entry.FFilter.SetMode(fmInclude);
  TSelectionPreview taken = Scan(false);
  QStringList lines = Lines(taken);
  EXPECT_TRUE(lines.contains(QStringLiteral("*./")));
  EXPECT_TRUE(lines.contains(QStringLiteral(" a.txt")));
  EXPECT_FALSE(lines.contains(QStringLiteral(" b.doc")));
  EXPECT_TRUE(lines.contains(QStringLiteral("*./sub/")));
  EXPECT_TRUE(lines.contains(QStringLiteral("#./skip/")));
  EXPECT_FALSE(lines.contains(QStringLiteral(" d.txt")));
  EXPECT_EQ(taken.Files, 2);
  EXPECT_EQ(taken.Bytes, 17);
  EXPECT_EQ(taken.Lines[size_t(lines.indexOf(QStringLiteral("*./")))].FileCount, 1);
  // A file row: name, date and time, size.
  const QString row = taken.Lines[size_t(lines.indexOf(QStringLiteral(" a.txt")))].Text;
  EXPECT_EQ(row.count(u'|'), 2);

  TSelectionPreview left = Scan(true);
  lines = Lines(left);
  EXPECT_TRUE(lines.contains(QStringLiteral(" b.doc")));
  EXPECT_FALSE(lines.contains(QStringLiteral(" a.txt")));
  EXPECT_EQ(left.Files, 1);
}

TEST_F(SelectionScanTest, TaggedOnlyAndTypes) {
  entry.IncludeDirs = true;
  entry.SubDirList.Add(src + QStringLiteral("/sub/"));
  entry.InclMode = buExclude;
  entry.Exclude.Add(QStringLiteral("DOC"));
  const QStringList lines = Lines(Scan(false));
  EXPECT_TRUE(lines.contains(QStringLiteral("#./")));   // the root itself is not tagged
  EXPECT_TRUE(lines.contains(QStringLiteral("*./sub/")));
  EXPECT_TRUE(lines.contains(QStringLiteral(" c.txt")));
  EXPECT_TRUE(lines.contains(QStringLiteral("#./skip/")));
  EXPECT_FALSE(lines.contains(QStringLiteral(" a.txt")));

  TSelectionPreview full;
  TSelectionScanOptions o;
  o.FullPaths = true;
  ASSERT_TRUE(ScanSelection(entry, ctx, o, full));
  EXPECT_EQ(full.Lines.front().Text, u'#' + src + u'/');
}

TEST_F(SelectionScanTest, CancelAndMissingFolder) {
  std::atomic<bool> cancel{true};
  TSelectionPreview p;
  TSelectionScanOptions o;
  o.Cancel = &cancel;
  EXPECT_FALSE(ScanSelection(entry, ctx, o, p));
  entry.SPath = dir.file(QStringLiteral("gone"));
  TSelectionPreview none;
  EXPECT_TRUE(ScanSelection(entry, ctx, {}, none));
  EXPECT_TRUE(none.Lines.empty());
}

}  // namespace
}  // namespace arcavel
