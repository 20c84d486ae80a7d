/*
 * Checks which source files a run copies and what a copy's file name ends in, by calling
 * CopyNeeded and CopyName directly with made-up values, so no file is read or written. Source
 * builds the source side of a case, and a TDestinationState gives the copy it is held against. The
 * tables set the compare mode, archive bit, daylight-saving allowance and dates ahead of the clock
 * against an expected answer. Rows are checked with EXPECT, so one wrong row is reported and the
 * rest still run.
 */
#include "backup/CopyDecision.h"

#include "platform/FileAttributes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

// Fills in just the modification second, the size and the attribute. Tests that depend on the
// change time set it on the result afterwards.
TFindData Source(int64_t mtime, int64_t size, bool archive) {
  TFindData e;
  e.Stat.mtime.sec = mtime;
  e.Size = size;
  e.Attr = archive ? faArchive : faNormal;
  return e;
}

}  // namespace

// The rows pin the modes apart: 0 copies a source that is newer, 1 one whose time differs either
// way, 2 one whose time or size differs, and 3 looks at size alone. The time tolerance is two
// seconds: against a copy at 1000, a source at 1002 is up to date and one at 1003 is copied.
TEST(CopyDecision, ByTimesSizesAndArchiveBit) {
  const TDestinationState none;
  // The members used here are presence, time in seconds and size. A size of -1 in the rows below
  // means unknown, and an unknown size does not count as a difference.
  const TDestinationState same{true, 1000, 50};
  const struct {
    const char *Name;
    int CompareMode;
    // With UseArch the archive bit decides in place of the time: a set bit copies an identical
    // file, while a clear bit skips one that is 1000 seconds newer. With the bit clear, a missing
    // copy is still made unless OnlyArch or Clear is set.
    bool UseArch, OnlyArch, Clear;
    TFindData Src;
    TDestinationState Dest;
    bool Copy;
  } cases[] = {
      {"new file", 0, false, false, false, Source(1000, 50, false), none, true},
      {"same time and size", 0, false, false, false, Source(1000, 50, false), same, false},
      {"newer within the tolerance", 0, false, false, false, Source(1002, 50, false), same, false},
      {"newer past the tolerance", 0, false, false, false, Source(1003, 50, false), same, true},
      {"older copy wins in mode 0", 0, false, false, false, Source(900, 50, false), same, false},
      {"any difference in mode 1", 1, false, false, false, Source(900, 50, false), same, true},
      {"size alone in mode 1", 1, false, false, false, Source(1000, 60, false), same, false},
      {"size within the tolerance in mode 0", 0, false, false, false, Source(1001, 60, false), same, false},
      {"older source of another size in mode 0", 0, false, false, false, Source(1000 - 864000, 60, false), same, false},
      {"emptied file of the same time in mode 0", 0, false, false, false, Source(1000, 0, false), same, false},
      {"older source in mode 2", 2, false, false, false, Source(900, 50, false), same, true},
      {"size in mode 2", 2, false, false, false, Source(1000, 60, false), same, true},
      {"size within the tolerance in mode 2", 2, false, false, false, Source(1002, 60, false), same, true},
      {"unknown copy size in mode 2", 2, false, false, false, Source(1000, 60, false), {true, 1000, -1}, false},
      {"emptied file in mode 2", 2, false, false, false, Source(1000, 0, false), same, true},
      {"empty copy of an empty file", 2, false, false, false, Source(1000, 0, false), {true, 1000, 0}, false},
      {"times alone in mode 3", 3, false, false, false, Source(2000, 50, false), same, false},
      {"size in mode 3", 3, false, false, false, Source(100, 60, false), same, true},
      {"unknown copy size in mode 3", 3, false, false, false, Source(1000, 60, false), {true, 1000, -1}, false},
      {"archive bit set", 0, true, false, false, Source(1000, 50, true), same, true},
      {"archive bit clear, copy there", 0, true, false, false, Source(2000, 50, false), same, false},
      {"archive bit clear, copy missing", 0, true, false, false, Source(1000, 50, false), none, true},
      {"archive bit clear, only archive", 0, true, true, false, Source(1000, 50, false), none, false},
      {"archive bit clear, emptied folder", 0, true, false, true, Source(1000, 50, false), none, false},
  };
  for (const auto &c : cases) {
    TBackupTask t;
    t.CompareMode = c.CompareMode;
    // OnlyArch reaches the decision through the task, whereas UseArch and Clear are arguments of
    // the call.
    t.OnlyArch = c.OnlyArch;
    EXPECT_EQ(CopyNeeded(t, c.UseArch, c.Clear, c.Src, c.Dest), c.Copy) << c.Name;
  }
}

// With the daylight-saving allowance (IgnoreDst bit 0) a copy exactly one hour apart is up to
// date in every time mode; the tolerance applies around the hour too.
TEST(CopyDecision, DaylightSavingHour) {
  const TDestinationState same{true, 10000, 50};
  const struct {
    int CompareMode;
    // The two-second tolerance is measured from the hour: 3602 is within it, while 3603 and 3597
    // are three seconds off and count as differences.
    int32_t D;  // source minus copy, seconds
    bool Copy;
  } cases[] = {
      {0, 3600, false}, {0, 3602, false}, {0, 3603, true}, {0, -3600, false},
      {1, 3600, false}, {1, -3600, false}, {1, 3603, true}, {1, -3603, true},
      {2, -3600, false}, {2, 3597, true},
  };
  for (const auto &c : cases) {
    TBackupTask t;
    t.CompareMode = c.CompareMode;
    t.DstIgnore = 1;
    EXPECT_EQ(CopyNeeded(t, false, false, Source(10000 + c.D, 50, false), same), c.Copy)
        << "mode " << c.CompareMode << " d " << c.D;
  }
  // Without the allowance (the default 2 leaves bit 0 clear) the hour is a difference.
  TBackupTask t;
  t.CompareMode = 1;
  // 13600 lies exactly 3600 seconds after the copy's 10000, the same gap that the first mode 1 row
  // accepts with the allowance on.
  EXPECT_TRUE(CopyNeeded(t, false, false, Source(13600, 50, false), same));
}

// A source dated more than a day ahead of the clock (a fixed clock here) is judged by its change
// time against the time its copy was made, and by its size; a copy that still carries a date
// ahead is replaced when the times differ, in every time mode.
TEST(CopyDecision, DatesAheadAreJudgedByChangeNotByDate) {
  const QDateTime now(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
  const test::FixedClock clock(now);  // installed while it lives
  // Three days puts the source well past the one-day limit, and the copy was made ten minutes
  // before the fixed now.
  const int64_t n = now.toSecsSinceEpoch(), ahead = n + 3 * 86400, copyMade = n - 600;
  const auto src = [&](int64_t mtime, int64_t ctime, uint32_t ctimeNs, int64_t size) {
    TFindData e = Source(mtime, size, false);
    e.Stat.ctime = {ctime, ctimeNs};
    return e;
  };
  // The fourth member is the nanosecond part of the copy's time. Within the same second, a change
  // at 501 comes after 500 and is copied, while one at 499 is not.
  const TDestinationState local{true, copyMade, 50, 500};  // nanoseconds kept
  // With -1 the order inside a second can't be told, so a change in that same second counts as
  // later and the file is copied.
  const TDestinationState server{true, copyMade, 50, -1};  // whole seconds
  // When the change time is ahead too, it proves nothing and size alone decides. A source only an
  // hour ahead is still judged by date: it is 4200 seconds newer than its copy, so mode 0 copies
  // it despite the early change time.
  const struct {
    const char *Name;
    int CompareMode;
    TFindData Src;
    TDestinationState Dest;
    bool Copy;
  } cases[] = {
      {"unchanged since the copy", 0, src(ahead, copyMade - 5, 0, 50), local, false},
      {"unchanged, mode 1", 1, src(ahead, copyMade - 5, 0, 50), local, false},
      {"unchanged, mode 2", 2, src(ahead, copyMade - 5, 0, 50), local, false},
      {"changed after the copy", 0, src(ahead, copyMade + 5, 0, 50), local, true},
      {"changed in the copy's second, after it", 0, src(ahead, copyMade, 501, 50), local, true},
      {"changed in the copy's second, before it", 0, src(ahead, copyMade, 499, 50), local, false},
      {"a server's second counts as a change", 0, src(ahead, copyMade, 0, 50), server, true},
      {"a server copy of an unchanged file", 0, src(ahead, copyMade - 1, 0, 50), server, false},
      {"another size", 0, src(ahead, copyMade - 5, 0, 60), local, true},
      {"change time ahead too, same size", 0, src(ahead, ahead, 0, 50), local, false},
      {"change time ahead too, another size", 0, src(ahead, ahead, 0, 60), local, true},
      {"ahead by less than a day: by date", 0, src(n + 3600, copyMade - 5, 0, 50), local, true},
      {"copy kept the date ahead, same date", 0, src(ahead, n - 5, 0, 50), {true, ahead, 50, 0}, false},
      {"copy kept a date ahead, source edited now", 0, src(n - 5, n - 5, 0, 50), {true, ahead, 50, 0}, true},
      {"size only in mode 3", 3, src(ahead, copyMade + 5, 0, 50), local, false},
  };
  for (const auto &c : cases) {
    TBackupTask t;
    t.CompareMode = c.CompareMode;
    EXPECT_EQ(CopyNeeded(t, false, false, c.Src, c.Dest), c.Copy) << c.Name;
  }
}

// The ending is added after the full name, so a.txt keeps its own extension. The first two flags
// together give one joint ending, .gze, and the third replaces it with .zip.
TEST(CopyDecision, CopyNames) {
  const QString d = QStringLiteral("/d/a.txt");
  EXPECT_EQ(CopyName(d, false, false, false), d);
  EXPECT_EQ(CopyName(d, true, false, false), d + QStringLiteral(".gz"));
  EXPECT_EQ(CopyName(d, true, true, false), d + QStringLiteral(".gze"));
  EXPECT_EQ(CopyName(d, false, true, false), d + QStringLiteral(".enc"));
  EXPECT_EQ(CopyName(d, true, true, true), d + QStringLiteral(".zip"));
}
