// The selection rules of cleanup runs as tables: security copies by their naming rules (a
// template without fixed text recognises nothing), the date in copy names against the limit,
// the kinds of copy folders, types and name filter, and the comparison with the source.

#include "jobs/CleanupSelection.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

const QDateTime kNow(QDate(2024, 6, 15), QTime(10, 0));

TCleanupTask Task(int subject, const QString &bakSuffix, bool bakFiles = true, bool bakDirs = false) {
  TCleanupTask t;
  t.Subject = subject;
  t.AgeMode = 0;
  t.BakSec.FileSuffix = bakSuffix;
  t.BakSec.DirPrefix = "~bak";
  t.BakSec.Selection = {};
  if (bakFiles) t.BakSec.Selection.Include(ssFiles);
  if (bakDirs) t.BakSec.Selection.Include(ssDirs);
  t.SyncSec.Selection = {};
  return t;
}

uint32_t Utc(int y, int m, int d) {
  return uint32_t(QDateTime(QDate(y, m, d), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

}  // namespace

TEST(CleanupSelection, SecurityCopiesByTheirNamingRules) {
  struct Case {
    int subject;
    const char *suffix;
    const char *name;
    bool passes;
  } cases[] = {
      // Deleting files keeps the copies chosen to be preserved ...
      {csFiles, "bak", "a.txt", true},
      {csFiles, "bak", "a.bak.txt", false},
      {csFiles, "bak", "a.bak.txt.gz", false},
      {csFiles, "bak#", "a.bak03.txt", false},
      {csFiles, "bak;bak#", "a.bak.txt", false},
      // ... and the security-copy mode takes only them.
      {csSecCopies, "bak", "a.txt", false},
      {csSecCopies, "bak", "a.bak.txt", true},
      {csSecCopies, "bak", "a.bakery.txt", false},
      {csSecCopies, "bak#", "a.bak03.txt", true},
      // A history suffix "#" alone has no fixed text: it recognises nothing.
      {csSecCopies, "#", "report.txt", false},
      {csSecCopies, "#", "report.01.txt", false},
      {csFiles, "#", "report.txt", true},
      // A date template is recognised by the shape of its date.
      {csSecCopies, "%bdate%", "b.2023-01-05.txt", true},
      {csSecCopies, "%bdate%", "b.2023-01-05", true},
      {csSecCopies, "%bdate%", "b.txt", false},
      {csSecCopies, "%bdate%", "b.2023-1-05.txt", false},
  };
  for (const Case &c : cases) {
    TCleanupSelection s(Task(c.subject, c.suffix), kNow);
    EXPECT_EQ(s.PassesSecTest(c.name, sfkNone), c.passes) << c.subject << " " << c.suffix << " " << c.name;
  }
}

TEST(CleanupSelection, DatesInCopyNamesAgainstTheLimit) {
  TCleanupTask t = Task(csSecCopies, "%bdate%", true, true);
  t.SecOptions = MakeSecOptions(true, 1, 3);  // older than 3 months: before 2024-03-15
  TCleanupSelection s(t, kNow);
  struct Case {
    const char *name;
    bool expired;
  } files[] = {
      {"a.2023-01-05.txt", true},
      {"a.2024-03-14.txt", true},
      {"a.2024-03-15.txt", false},
      {"a.2024-06-08.txt", false},
      {"a.2023-01-05", true},          // copy of a file without extension
      {"a.2023-13-05.txt", false},     // no valid date
      {"a.txt", false},
  };
  for (const Case &c : files) EXPECT_EQ(s.IsExpiredSecCopy(c.name), c.expired) << c.name;

  // Copy folders: the dated one below the limit takes everything in it.
  EXPECT_EQ(s.SubFolderKind(sfkNone, "~bak-2023-01-05"), sfkExpired);
  EXPECT_EQ(s.SubFolderKind(sfkNone, "~bak-2024-06-01"), sfkBak);
  EXPECT_EQ(s.SubFolderKind(sfkNone, "docs-2023-01-05"), sfkNone);
  EXPECT_EQ(s.SubFolderKind(sfkExpired, "inner"), sfkExpired);
  EXPECT_TRUE(s.PassesSecTest("anything.doc", sfkExpired));

  // Deleting files does not enter preserved copy folders.
  TCleanupSelection files2(Task(csFiles, "bak", true, true), kNow);
  EXPECT_FALSE(files2.EntersFolder(files2.SubFolderKind(sfkNone, "~bak-2023-01-05")));
  EXPECT_TRUE(files2.EntersFolder(files2.SubFolderKind(sfkNone, "docs")));
}

TEST(CleanupSelection, AgeTypesAndNameFilter) {
  TCleanupTask t = Task(csFiles, "bak");
  t.AgeMode = 2;  // weeks
  t.TimeCount = 2;
  t.TypesMode = 1;
  t.TypeList = "doc, TXT";
  t.FilterMode = fmExclude;
  t.Filter = "keep*";
  TCleanupSelection s(t, kNow);
  struct Case {
    const char *plain;
    uint32_t time;
    bool passes;
  } cases[] = {
      {"a.doc", Utc(2024, 5, 1), true},
      {"a.txt", Utc(2024, 5, 30), true},
      {"a.doc", Utc(2024, 6, 10), false},   // younger than two weeks
      {"a.log", Utc(2024, 5, 1), false},    // not a listed type
      {"keep.doc", Utc(2024, 5, 1), false}, // excluded by name
      {"noext", Utc(2024, 5, 1), false},
  };
  for (const Case &c : cases) EXPECT_EQ(s.PassesCommon(c.plain, c.plain, c.time), c.passes) << c.plain;
  EXPECT_EQ(s.AgeText(), "Only files older than 2 weeks");

  t.TypesMode = 2;
  TCleanupSelection except(t, kNow);
  EXPECT_TRUE(except.PassesCommon("a.log", "a.log", Utc(2024, 5, 1)));
  EXPECT_TRUE(except.PassesCommon("noext", "noext", Utc(2024, 5, 1)));
  EXPECT_FALSE(except.PassesCommon("a.doc", "a.doc", Utc(2024, 5, 1)));

  // Names of compressed and encrypted copies.
  bool comp = false;
  EXPECT_EQ(s.ReducedName("report.doc.gz", &comp), "report.doc");
  EXPECT_TRUE(comp);
  EXPECT_EQ(s.ReducedName("data.enc", &comp), "data");
  EXPECT_FALSE(comp);
  t.IgnoreEnc = false;
  t.Compressed = false;
  TCleanupSelection plain(t, kNow);
  EXPECT_EQ(plain.ReducedName("data.enc"), "data.enc");
  EXPECT_EQ(plain.ReducedName("report.doc.gz"), "report.doc.gz");
  EXPECT_EQ(MaskDigits("a1-b22", 3), "a1-b??");
}

// With names kept as they are only the same bytes match; with a case change a copy's name
// matches every source name that changes to it.
TEST(CleanupSelection, SourceLookupFollowsTheCaseChangeAndKeepsWhatCannotBeTold) {
  test::TempDir dir;
  const QString src = dir.path() + "/src";
  test::WriteFile(src + "/Docs/Report.DOC", "x");
  test::WriteFile(src + "/docs/other.doc", "x");
  test::WriteFile(src + "/a.txt", "x");
  struct Case {
    const char *sub;
    QStringList names;
    bool missingKept, missingLower;  // missing with names kept as they are / in lower case
  } cases[] = {
      {"", {"a.txt"}, false, false},
      {"", {"A.TXT"}, true, false},
      {"Docs", {"Report.DOC"}, false, false},
      {"docs", {"report.doc"}, true, false},
      {"DOCS", {"report.doc.gz", "report.doc"}, true, false},
      // Two source folders that change to one: the copy's folder stands for both.
      {"docs", {"other.doc"}, false, false},
      {"Docs", {"other.doc"}, true, false},
      {"docs", {"third.doc"}, true, true},
      {"gone/deeper", {"x.txt"}, true, true},
      // A name the system refuses to examine (too long) is no proof that the source is gone.
      {"", {QString(300, u'n')}, false, false},
  };
  for (const TTextChange mode : {tcNone, tcLower}) {
    TSourceLookup look(mode);
    for (const Case &c : cases)
      EXPECT_EQ(look.Missing(src, c.sub, c.names), mode == tcNone ? c.missingKept : c.missingLower)
          << int(mode) << " " << c.sub << " " << c.names.join(',').left(40).toStdString();
    EXPECT_EQ(look.FolderGone(src, "DOCS"), mode == tcNone);
    EXPECT_FALSE(look.FolderGone(src, "docs"));
    EXPECT_TRUE(look.FolderGone(src, "a.txt/x"));
  }
}
