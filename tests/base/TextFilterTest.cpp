/*
 * Runs the text filter through tables of mask and regular expression cases, then checks its stored
 * text, its reset after bad input and its copying. Each table row goes through the same steps:
 * build a filter, choose the syntax, set the text, set the mode, and compare the verdict for one
 * name. Names are also built from raw bytes, since file names need not be valid UTF-8.
 */
#include "base/TextFilter.h"
#include "platform/FileName.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace arcavel;

namespace {

// One row of a table: how the filter is built, the name it is asked about and the expected
// verdict. In fmExclude, passes is the opposite of whether the text matches.
struct FilterCase {
  bool fileFilter;
  bool regular;
  TFilterMode mode;
  const char *filter;
  const char *text;
  bool passes;
};

// The syntax is chosen before the text, because SetFilter checks and stores the text by the rules
// of the current syntax. The mode must be set too: a new filter is off and passes everything, so
// rows expecting false would fail. The second constructor argument makes matching caseless.
TTextFilter Make(const FilterCase &c) {
  TTextFilter f(c.fileFilter, true);
  f.SetRegular(c.regular);
  f.SetFilter(QString::fromUtf8(c.filter));
  f.SetMode(c.mode);
  return f;
}

}  // namespace

TEST(TextFilter, Table) {
  // A leading "+" turns a list from OR into AND: "+*a*|*b*" passes "ab", which fits both items,
  // but not "a", which lacks the b. A leading "!" negates: "!notes" is stored as "!notes.*", that
  // mask finds "notes", and so the name is refused.
  const FilterCase cases[] = {
      // Mask lists, OR and AND, negation, case.
      {true, false, fmInclude, "*.txt|*.doc", "a.TXT", true},
      {true, false, fmInclude, "*.txt|*.doc", "a.pdf", false},
      {true, false, fmExclude, "*.txt|*.doc", "a.TXT", false},
      {true, false, fmExclude, "*.txt|*.doc", "a.pdf", true},
      {false, false, fmInclude, "+*a*|*b*", "ab", true},
      {false, false, fmInclude, "+*a*|*b*", "a", false},
      {true, false, fmInclude, "!*.tmp", "x.tmp", false},
      {true, false, fmInclude, "!*.tmp", "x.txt", true},
      {true, false, fmInclude, "!*.tmp", "x", true},
      {false, false, fmInclude, "|*.txt", "anything", true},  // an empty first item ends an OR list
      {false, false, fmInclude, "*.txt||*.doc", "a.doc", true},
      {false, false, fmInclude, "[a-c]*", "Beta", true},
      {false, false, fmInclude, "[!a-c]*", "beta", false},
      // File filters: items without extension get ".*", which also finds a name without one;
      // "report." finds only such a name.
      {true, false, fmInclude, "readme", "readme.md", true},
      {true, false, fmInclude, "readme", "readme", true},
      {true, false, fmInclude, "readme", "readmes", false},
      {true, false, fmInclude, "report.", "report", true},
      {true, false, fmInclude, "report.", "report.txt", false},
      {true, false, fmInclude, "*", "noext", true},  // "*" becomes "*.*"
      {true, false, fmExclude, "BAK*", "BAK-2023-01-05", false},
      {true, false, fmExclude, "BAK*", "Docs", true},
      {true, false, fmInclude, "*.*", ".hidden", true},
      {true, false, fmInclude, "!notes", "notes", false},
      {true, false, fmInclude, "a?", "a", false},  // only an item ending in ".*" or "." stands for the dot
      // Folder filters take masks as they are.
      {false, false, fmInclude, "readme", "readme", true},
      {false, false, fmInclude, "*", "noext", true},
      {false, false, fmInclude, "report.", "report", false},
      // Regular expressions: caseless, unanchored.
      {true, true, fmInclude, "^a", "abc", true},
      {true, true, fmInclude, "^a", "cab", false},
      {true, true, fmInclude, "TMP", "file.tmp.bak", true},
      {true, true, fmInclude, "\\.(jpe?g|png)$", "Photo.JPEG", true},
      {true, true, fmExclude, "\\.(jpe?g|png)$", "Photo.JPEG", false},
      {true, true, fmInclude, "", "", false},  // empty expression is "."
      {true, true, fmInclude, "", "x", true},
      {false, true, fmInclude, "ä", "Ä.txt", true},
  };
  for (const auto &c : cases) {
    const TTextFilter f = Make(c);
    EXPECT_EQ(f.MatchesFilter(QString::fromUtf8(c.text)), c.passes)
        << (c.regular ? "re " : "mask ") << c.filter << " ~ " << c.text << (c.fileFilter ? " (file)" : "");
  }
}

// A name whose bytes are no UTF-8 passes an expression as the mask form passes it: the bytes
// it cannot show are one character each, which "." matches and no letter does.
TEST(TextFilter, NamesThatAreNotUtf8MeetExpressionsAsMasks) {
  // A hex escape takes in every hex digit after it. "\xe9sum" works because s is not one; a letter
  // from a to f in that place would be swallowed. The byte E9 opens a three-byte sequence in
  // UTF-8, and neither "s" nor "." can continue it, so these names are invalid there.
  const FilterCase cases[] = {
      {true, true, fmInclude, "\\.txt$", "r\xe9sum\xe9.txt", true},
      {true, true, fmExclude, "\\.txt$", "r\xe9sum\xe9.txt", false},
      {true, true, fmInclude, "^r.sum.\\.txt$", "r\xe9sum\xe9.txt", true},
      {true, true, fmInclude, "^r[a-z]sum", "r\xe9sum\xe9.txt", false},
      {true, true, fmInclude, "\\.doc$", "r\xe9sum\xe9.txt", false},
      {true, true, fmInclude, "^\\S+$", "\xff\xfe", true},
      {true, false, fmInclude, "*.txt", "r\xe9sum\xe9.txt", true},
      {true, false, fmExclude, "*.txt", "r\xe9sum\xe9.txt", false},
  };
  for (const auto &c : cases) {
    const TTextFilter f = Make(c);
    // QString::fromUtf8 would put replacement characters in place of the bad bytes, so the name is
    // built by the program's own conversion.
    const QString name = FileNameFromBytes(c.text, qsizetype(std::strlen(c.text)));
    // Guards the table itself: a row whose name is valid UTF-8 would not exercise what this test
    // is about.
    ASSERT_TRUE(FileNameHasRawBytes(name));
    EXPECT_EQ(f.MatchesFilter(name), c.passes) << (c.regular ? "re " : "mask ") << c.filter << " ~ " << c.text;
  }
}

// The names a walk meets at its edges: a leading dot, none or a trailing one, a line break, the
// longest names a folder holds, names that differ only in case.
TEST(TextFilter, NamesAtTheEdges) {
  // 251 letters plus the four characters of ".txt" make 255 bytes, the longest name common Linux
  // file systems take. The expression counts the letters exactly, so a shortened name would not
  // match.
  const std::string l251(251, 'L');
  const std::string l255 = std::string(251, 'L') + ".txt";
  const std::string rx = "^L{251}\\.txt$";
  // This table holds std::string rather than char pointers because some of its rows use the long
  // names built above.
  struct Case {
    bool regular;
    TFilterMode mode;
    std::string filter, text;
    bool passes;
  } cases[] = {
      {false, fmInclude, "*.txt", ".txt", true},
      {false, fmInclude, "*", ".bashrc", true},
      {false, fmExclude, ".*", ".bashrc", false},
      {false, fmInclude, "*.txt", "notes.txt.", false},
      {false, fmInclude, "notes.", "notes.", true},
      {false, fmInclude, "*", "notes.", true},
      {false, fmInclude, "*", "Makefile", true},
      {false, fmInclude, "*.txt", "a\nb.txt", true},
      {true, fmInclude, "\\.txt$", "a\nb.txt", true},
      {false, fmInclude, "L*.txt", l255, true},
      {true, fmInclude, rx, l255, true},
      {false, fmExclude, "L*", l251, false},
      {false, fmExclude, "Report.txt", "report.TXT", false},
      {true, fmInclude, "^Report", "report.txt", true},
  };
  for (const Case &c : cases) {
    TTextFilter f(true, true);
    f.SetRegular(c.regular);
    f.SetFilter(QString::fromStdString(c.filter));
    f.SetMode(c.mode);
    // Only the first 40 characters of the name go into a failure message, which keeps the long
    // ones readable.
    EXPECT_EQ(f.MatchesFilter(QString::fromStdString(c.text)), c.passes) << c.filter << " ~ " << c.text.substr(0, 40);
  }
  // Without the caseless option an expression tells names that differ only in case apart.
  TTextFilter exact(true, false);
  exact.SetRegular(true);
  exact.SetFilter("^Report");
  exact.SetMode(fmInclude);
  EXPECT_TRUE(exact.MatchesFilter("Report.txt"));
  EXPECT_FALSE(exact.MatchesFilter("report.txt"));
}

TEST(TextFilter, NewFilterPassesEverything) {
  TTextFilter f(true, true);
  EXPECT_EQ(f.Mode(), fmOff);
  EXPECT_FALSE(f.Regular());
  EXPECT_EQ(f.Filter(), "*");
  EXPECT_EQ(f.MatchAll(), "*");
  EXPECT_EQ(f.Separator(), u'|');
  // The filter is still off here, so even an empty name passes. With the mode on, an empty
  // expression becomes "." and refuses it, as a row of the first table shows.
  EXPECT_TRUE(f.MatchesFilter(""));
  EXPECT_TRUE(f.MatchesFilter("x"));
  f.SetRegular(true);
  // The text that matches everything depends on the syntax: "*" for masks and "." for expressions.
  EXPECT_EQ(f.MatchAll(), ".");
}

TEST(TextFilter, StoredFormOfFileMasks) {
  TTextFilter f(true, true);
  f.SetFilter("readme|*|data.|*.txt|!notes");
  // Filter() returns the stored form, not the text that was set. "readme" gains ".*", "*" becomes
  // "*.*", "data." and "*.txt" already have a dot and stay, and "!notes" keeps its mark in front.
  EXPECT_EQ(f.Filter(), "readme.*|*.*|data.|*.txt|!notes.*");
  TTextFilter folders(false, true);
  folders.SetFilter("readme|*");
  EXPECT_EQ(folders.Filter(), "readme|*");
  f.SetFilter("");
  // An empty text gives the plain "*" of a new filter, without the ".*" that a typed "*" would
  // get.
  EXPECT_EQ(f.Filter(), "*");
}

TEST(TextFilter, InvalidTextsAreRejectedAndReset) {
  TTextFilter f(false, true);
  f.SetMode(fmInclude);
  f.SetFilter("*.txt");
  try {
    // The second item lacks its closing bracket. One bad item rejects the whole list, although
    // "*.doc" is valid.
    f.SetFilter("*.doc|[a");
    // FAIL leaves the test function at once, so the checks after the catch run only when the error
    // was thrown.
    FAIL() << "no error";
  } catch (const EFilterError &e) {
    EXPECT_EQ(e.Message(), "Illegal mask!");
  }
  // A rejected text does not bring back the earlier "*.txt"; the filter falls back to matching
  // everything. A caller that wants the old text must keep it. The mode is still fmInclude, so
  // "anything" passes because of the mask and not because the filter is off.
  EXPECT_EQ(f.Filter(), "*");
  EXPECT_TRUE(f.MatchesFilter("anything"));

  f.SetRegular(true);
  f.SetFilter("a+");
  try {
    f.SetFilter("(unclosed");
    FAIL() << "no error";
  } catch (const EFilterError &e) {
    EXPECT_EQ(e.Message(), "Illegal regular expression!");
  }
  EXPECT_EQ(f.Filter(), ".");
}

TEST(TextFilter, AssignCopiesTheRegularExpression) {
  TTextFilter src(true, true);
  src.SetRegular(true);
  src.SetFilter("\\.odt$");
  src.SetMode(fmInclude);
  src.SetSeparator(u';');

  TTextFilter dst(true, true);
  // The flag, mode, text and separator must all arrive, and the copy must also be able to match at
  // once, with no SetFilter call on it.
  dst.Assign(src);
  EXPECT_TRUE(dst.Regular());
  EXPECT_EQ(dst.Mode(), fmInclude);
  EXPECT_EQ(dst.Filter(), "\\.odt$");
  EXPECT_EQ(dst.Separator(), u';');
  EXPECT_TRUE(dst.MatchesFilter("Letter.ODT"));
  EXPECT_FALSE(dst.MatchesFilter("letter.doc"));

  // Mask lists follow their separator.
  TTextFilter masks(false, true);
  masks.SetSeparator(u';');
  masks.SetFilter("*.a;*.b");
  masks.SetMode(fmInclude);
  // dst held an expression until now, so this also checks that assigning a mask list leaves
  // nothing of it in force.
  dst.Assign(masks);
  EXPECT_FALSE(dst.Regular());
  EXPECT_TRUE(dst.MatchesFilter("x.b"));
  // Changing the separator alone splits the stored text anew. "x.b" fitted the second of two
  // items; the single mask asks for ".a;" inside the name.
  dst.SetSeparator(u'|');  // now one item "*.a;*.b"
  EXPECT_FALSE(dst.MatchesFilter("x.b"));
}
