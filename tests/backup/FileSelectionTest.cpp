/*
 * Checks which files a backup selects, by attributes, dates, type, size and name pattern. Each
 * test fills plain settings structures and calls the filter functions directly, so no file is read
 * and the clock plays no part: "today" and the last backup's time come from a context object.
 * Dates are day numbers whose fraction is the time of day, so 0.25 means 06:00. The last test
 * reuses one folder entry, and its later steps depend on the settings left by earlier ones.
 */
#include "backup/FileSelection.h"

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

constexpr TDateTime kMay1 = 45413;  // 2024-05-01

TFileInfo File(const QString &name, int64_t size, TDateTime written, TDateTime created = 0, uint32_t attr = 0) {
  TFileInfo info;
  info.Name = name;
  info.Size = size;
  info.DateTime = written;
  info.CreationTime = created;
  info.Attr = attr;
  return info;
}

}  // namespace

// Untouched settings accept any of the bits in 0x27. Requiring Archive tests bit 0x20, so 0x21
// passes and 0x01 fails; excluding Hidden then rejects 0x22 for its bit 0x02 although Archive is
// set.
TEST(FileSelection, Attributes) {
  TAttributes a;
  EXPECT_TRUE(AttributesMatch(a, 0x27));
  a.Archive = amInclude;
  EXPECT_FALSE(AttributesMatch(a, 0x01));
  EXPECT_TRUE(AttributesMatch(a, 0x21));
  a.Hidden = amExclude;
  EXPECT_FALSE(AttributesMatch(a, 0x22));
  EXPECT_TRUE(AttributesMatch(a, 0x20));
}

TEST(FileSelection, TimePeriods) {
  TSelectionContext c;
  c.Today = kMay1 + 10;
  c.LastBackupTime = kMay1 + 5.5;
  struct Case {
    TTimeMode mode;
    TTimeRef ref;
    TDateTime written, created;
    bool passes;
  } cases[] = {
      {tmAll, trModify, 1, 0, true},
      {tmNewer, trModify, kMay1 - 0.001, 0, false},
      {tmNewer, trModify, kMay1, 0, true},
      {tmOlder, trModify, kMay1 + 1, 0, false},
      {tmSpan, trModify, kMay1 + 23.99 / 24, 0, true},  // 23:59 on the last day
      {tmSpan, trModify, kMay1 + 1, 0, false},
      {tmToday, trModify, kMay1 + 10.25, 0, true},
      {tmToday, trModify, kMay1 + 10.1, 0, false},
      {tmLastDays, trModify, kMay1 + 7.1, 0, true},
      {tmLastDays, trModify, kMay1 + 6.9, 0, false},
      {tmPrevDays, trModify, kMay1 + 6.9, 0, true},
      {tmUpdate, trModify, kMay1 + 5.6, 0, true},
      {tmUpdate, trModify, kMay1 + 5.4, 0, false},
      // Created yesterday, written a month ago: either time may pass.
      {tmLastDays, trBoth, kMay1 - 20, kMay1 + 9, true},
      {tmLastDays, trModify, kMay1 - 20, kMay1 + 9, false},
      {tmLastDays, trCreate, kMay1 + 9, kMay1 - 20, false},
      // No creation time kept: the last-write time stands in.
      {tmLastDays, trCreate, kMay1 + 9, 0, true},
      {tmOff, trModify, kMay1, 0, false},
  };
  for (const Case &k : cases) {
    TTimePeriod p;
    p.Mode = k.mode;
    p.TmRef = k.ref;
    // With today at day 10, three days back is day 7: 7.1 is inside tmLastDays and 6.9 falls to
    // tmPrevDays. DayTime does not shift that limit, or 7.1 would fail against 7.25; it sets the
    // start of tmToday, at 10.25 inclusive.
    p.Days = 3;
    p.DayTime = 0.25;
    p.Dat1 = kMay1;
    p.Dat2 = kMay1;
    EXPECT_EQ(DateFilterMatches(k.written, k.created, p, c), k.passes) << int(k.mode) << " " << k.written;
  }
}

TEST(FileSelection, NameSizeTypeAndRunPeriod) {
  TExtensionList dir;
  TSelectionContext c;
  QString ext;
  EXPECT_TRUE(FileTypeSelected("readme", dir, ext));
  EXPECT_EQ(ext, "<ohne>");
  dir.InclMode = buInclude;
  dir.Include.Add("<ohne>");
  dir.Include.Add("TXT");
  EXPECT_TRUE(FileTypeSelected("readme", dir, ext));
  // Only the part after the last dot counts, and it is returned in upper case.
  EXPECT_TRUE(FileTypeSelected("a.b.txt", dir, ext));
  EXPECT_EQ(ext, "TXT");
  EXPECT_FALSE(FileTypeSelected("a.doc", dir, ext));
  dir.InclMode = buExclude;
  dir.Exclude.Add("tmp");
  EXPECT_FALSE(FileTypeSelected("x.TMP", dir, ext));

  // Both limits are inclusive here, so 0 to 0 accepts exactly the empty file, while szSmaller is
  // strict and rejects size 0 against limit 0.
  dir.SizeLimits = {szBetween, 0, 0};
  EXPECT_TRUE(FileDataMatchesFilter(File("e", 0, kMay1), dir, c));
  EXPECT_FALSE(FileDataMatchesFilter(File("e", 1, kMay1), dir, c));
  dir.SizeLimits = {szSmaller, 0, 0};
  EXPECT_FALSE(FileDataMatchesFilter(File("e", 0, kMay1), dir, c));
  // Without this reset the 5-byte files below would fail on size, whatever the name filter says.
  dir.SizeLimits = TSizeLimits();

  dir.FFilter.SetMode(fmExclude);
  dir.FFilter.SetFilter("*.bak");
  EXPECT_FALSE(FileDataMatchesFilter(File("old.bak", 5, kMay1), dir, c));
  EXPECT_TRUE(FileDataMatchesFilter(File("new.txt", 5, kMay1), dir, c));

  // A period given for the run replaces the folder's; an invalid one selects nothing.
  dir.TmPeriod.Mode = tmNewer;
  dir.TmPeriod.Dat1 = kMay1 + 100;
  EXPECT_FALSE(FileDataMatchesFilter(File("new.txt", 5, kMay1), dir, c));
  c.CmdTimePeriod.Mode = tmAll;
  EXPECT_TRUE(FileDataMatchesFilter(File("new.txt", 5, kMay1), dir, c));
  c.CmdTimePeriod.Mode = tmError;
  EXPECT_FALSE(FileDataMatchesFilter(File("new.txt", 5, kMay1), dir, c));
}
