// Time conversions and the setting and reading of file times on real files.

#include "base/FileTimes.h"
#include "base/ReparsePoints.h"
#include "base/FileUtils.h"
#include "base/ProgramPaths.h"
#include "platform/PathQueries.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

using test::PathBytes;

// 1970-01-01 in ticks of 100 ns since 1601-01-01: 11644473600 seconds times ten million.
constexpr FILETIME kUnixEpoch = 116444736000000000ULL;
// A tick is 100 ns, so finer parts of ns don't fit in the result: 123456700 ns are 1234567 whole
// ticks.
FILETIME Ft(int64_t unixSec, uint32_t ns = 0) { return TimeSpecToFileTime(TTimeSpec{unixSec, ns}); }

// Follows links, so for a link this is the time of its target. If stat fails, the zeroed record
// gives the time 0.
struct timespec Mtime(const QString &p) {
  struct stat st {};
  ::stat(PathBytes(p).constData(), &st);
  return st.st_mtim;
}

// Runs the body with TZ set to a zone, restoring the old one.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char *tz) {
    // The old value is copied into a string, as the pointer from getenv may no longer hold once
    // setenv changes the variable.
    if (const char *old = std::getenv("TZ")) old_ = old, had_ = true;
    setenv("TZ", tz, 1);
    // The C library takes over a changed TZ for certain only after tzset, so it is called here and
    // again after the restore.
    tzset();
  }
  ~ZoneGuard() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string old_;
  // Tells an unset TZ from an empty one. The two mean different zones, so the destructor must
  // remove the variable in the first case and not set it to an empty text.
  bool had_ = false;
};

TEST(FileTimeConversions, UnixDateTimeAndFileTime) {
  EXPECT_EQ(FileTimeToUnixTime(kUnixEpoch), 0);
  EXPECT_EQ(FileTimeToUnixTime(Ft(946684800)), 946684800) << "2000-01-01";
  EXPECT_EQ(UnixTimeToFileTime(946684800), Ft(946684800));
  // Rounds to the nearest second, and an exact half goes to the even one: 100.5 becomes 100, but
  // 101.5 becomes 102.
  EXPECT_EQ(FileTimeToUnixTime(Ft(100, 499999999)), 100);
  EXPECT_EQ(FileTimeToUnixTime(Ft(100, 500000000)), 100) << "half to even";
  EXPECT_EQ(FileTimeToUnixTime(Ft(101, 500000000)), 102);
  // A TDateTime counts days from 1899-12-30, and 1970-01-01 is day 25569. Day 36526 is thus 10957
  // days later, which times 86400 gives 946684800; the .5 below adds 43200 seconds.
  EXPECT_DOUBLE_EQ(UnixTimeToDateTime(0), 25569.0);
  EXPECT_EQ(DateTimeToUnixTime(36526.5), 946728000) << "2000-01-01 12:00";
  EXPECT_EQ(DateTimeToFileTime(36526.0), Ft(946684800));
  TDateTime dt = 0;
  EXPECT_TRUE(TryFileTimeToDateTime(Ft(946728000), dt));
  EXPECT_DOUBLE_EQ(dt, 36526.5);
  // A time beyond the calendar's range is refused, and its text form shows question marks where
  // one might expect an exception.
  EXPECT_FALSE(TryFileTimeToDateTime(UINT64_MAX, dt));
  EXPECT_EQ(FileTimeToStr(UINT64_MAX), QStringLiteral("???"));
  // Date-times before 1899-12-30 count their fraction forward from the day.
  EXPECT_EQ(DateTimeToFileTime(-1.25), DateTimeToFileTime(-1.0) + 6ULL * 3600 * kTicksPerSecond);
  EXPECT_EQ(NullFileTime(), 0u);
  // Times are limited to 32 unsigned bits and do not wrap: 5000000000 lies above 4294967295 and
  // becomes the largest value, a negative one becomes 0.
  EXPECT_EQ(ClampUnixTime32(-5), 0u);
  EXPECT_EQ(ClampUnixTime32(5000000000LL), 0xFFFFFFFFu);
  EXPECT_EQ(ClampUnixTime32(1234), 1234u);
}

TEST(FileTimeConversions, DosTimesKeepTwoSecondStepsAndTheirRange) {
  // With UTC as the local zone the local and the UTC conversion must give the same DOS value,
  // which is compared below.
  ZoneGuard utc("UTC");
  // 2020-06-15 10:20:33 UTC: the odd second is dropped, as FAT stores it.
  const FILETIME t = Ft(1592216433);
  const uint32_t dos = FileTimeToFileDateUtc(t);
  // From the top bits down: years since 1980 (2020 gives 40), month, day, hour, minute and half
  // the seconds. Second 33 is stored as 16 and comes back as 32, which is why the way back ends
  // one second earlier.
  EXPECT_EQ(dos, (40u << 25) | (6u << 21) | (15u << 16) | (10u << 11) | (20u << 5) | 16u);
  EXPECT_EQ(uint32_t(FileTimeToFileDate(t)), dos);
  TDateTime back;
  ASSERT_TRUE(TryFileDateToDateTime(dos, back));
  EXPECT_EQ(DateTimeToFileTime(back), Ft(1592216432));
  EXPECT_EQ(FileDateToUnixTime(dos), 1592216432);
  EXPECT_EQ(FileDateToUnixTime(0), 0) << "DOS 0 is no date";
  EXPECT_DOUBLE_EQ(FileDateToDateTimeDef(0), kDosEpochDateTime);
  // The three conversions treat a time before 1980 differently: the local one returns -1, the UTC
  // one 0, and the clamped one the first DOS day, 1980-01-01. A caller has to test for the value
  // of the one it uses.
  EXPECT_EQ(FileTimeToFileDate(Ft(315532799)), -1) << "1979-12-31 23:59:59";
  EXPECT_EQ(FileTimeToFileDateUtc(Ft(315532799)), 0u);
  EXPECT_EQ(FileTimeToFileDateClamped(Ft(0), false), (1u << 21) | (1u << 16));
  // 5000000000 seconds lie in the year 2128. The year field has 7 bits and ends at 127, which is
  // 2107.
  EXPECT_EQ(FileTimeToFileDateClamped(Ft(5000000000LL), false) >> 25, 127u);
  EXPECT_EQ(DateTimeToFileDate(back), dos);
}

TEST(FileTimeConversions, LocalTimeFollowsTheZoneRulesOfTheInstant) {
  ZoneGuard berlin("Europe/Berlin");
  // A local FILETIME is the wall clock written as if it were UTC, so Ft() with the offset added
  // gives the expected value.
  FILETIME local = 0, utc = 0;
  // Winter: +1 h; summer: +2 h, whatever the date today.
  ASSERT_TRUE(FileTimeToLocalFileTime(Ft(1579089600), local));  // 2020-01-15 12:00 UTC
  EXPECT_EQ(local, Ft(1579089600 + 3600));
  ASSERT_TRUE(FileTimeToLocalFileTime(Ft(1594814400), local));  // 2020-07-15 12:00 UTC
  EXPECT_EQ(local, Ft(1594814400 + 7200));
  // 2020-10-25 02:30 local happened twice; it counts as daylight time (00:30 UTC).
  ASSERT_TRUE(LocalFileTimeToFileTime(Ft(1603593000), utc));
  EXPECT_EQ(utc, Ft(1603593000 - 7200));
  // The part below a second must pass unchanged: 123400 ns are 1234 ticks, before and after.
  ASSERT_TRUE(LocalFileTimeToFileTime(Ft(1594814400 + 7200, 123400), utc));
  EXPECT_EQ(utc, Ft(1594814400, 123400));
}

// The time a restore or verify judges a packed copy by: the stored one, else the copy's own.
TEST(FileTimeComparison, StoredTimeOfACopy) {
  ZoneGuard berlin("Europe/Berlin");
  const uint32_t now = uint32_t(::time(nullptr));
  // The earliest time the DOS format can hold, read in the local zone. It depends on TZ, so the
  // guard above has to come first.
  const uint32_t firstDos = uint32_t(FileDateToUnixTime((1u << 21) | (1u << 16)));  // 1980-01-01 00:00 local
  const uint32_t y1975 = 170856000, y1999 = 915148800;
  // The stored time counts, with two exceptions. One too far ahead of now gives way to the copy's
  // own time: three days ahead is dropped, one hour is kept. With dos set, a stored time equal to
  // the first DOS time gives way to an older time of the copy, as that value can stand for a date
  // before 1980 the format can't hold. Two seconds later, or with a copy from 1999, the stored
  // time stands.
  struct Case {
    uint32_t stored, copy;
    bool dos;
    uint32_t judged;
  } cases[] = {
      {y1999, y1975, false, y1999},           {y1999, y1975, true, y1999},
      {now + 3 * 86400, now, false, now},     {now + 3 * 86400, now, true, now},
      {now + 3600, now, false, now + 3600},   {firstDos, y1975, true, y1975},
      {firstDos, y1975, false, firstDos},     {firstDos, y1999, true, firstDos},
      {firstDos + 2, y1975, true, firstDos + 2},
  };
  for (const Case &c : cases)
    EXPECT_EQ(StoredTimeOfCopy(c.stored, c.copy, c.dos), c.judged) << c.stored << " " << c.copy << " " << c.dos;
}

TEST(FileTimeComparison, ToleranceAndDaylightSavingHour) {
  // d is the difference in seconds and positive when the source is newer. The tolerance delta is
  // inclusive: 2 passes as equal, 3 does not. With ignoreDst a difference of one hour, give or
  // take delta, is equal too, in either direction: 3598 lies within 3600 - 2 and passes, 3603 lies
  // past 3600 + 2 and counts. A negative difference can only differ, never be newer.
  struct Case {
    int32_t d, delta;
    bool ignoreDst, newer, differ;
  } cases[] = {
      {2, 2, false, false, false},   {3, 2, false, true, true},     {-3600, 2, false, false, true},
      {3600, 2, true, false, false}, {-3600, 2, true, false, false}, {3603, 2, true, true, true},
      {-3603, 2, true, false, true}, {3598, 2, true, false, false},  {1, 0, false, true, true},
      {3600, 2, false, true, true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SourceTimeIsNewer(c.d, c.delta, c.ignoreDst), c.newer) << c.d << " " << c.ignoreDst;
    EXPECT_EQ(FileTimesDiffer(c.d, c.delta, c.ignoreDst), c.differ) << c.d << " " << c.ignoreDst;
  }
}

TEST(FileTimesOnDisk, SetCheckAndReadBack) {
  TempDir dir;
  const QString f = dir.file(QStringLiteral("f.txt"));
  WriteFile(f, "x");
  // Taken before the files are stamped. Where the code sets the current time the clock has moved
  // on, so those checks allow 60 seconds.
  const FILETIME now = NowFileTime();
  TFileTimestamps ts;
  ts.Valid = true;
  ts.LastAccessTime = ts.CreationTime = Ft(1500000000);
  ts.LastWriteTime = Ft(1500000000, 123456700);
  // Nanoseconds a FILETIME has no room for are kept beside it: 1234567 ticks are 123456700 ns, and
  // 89 more make the 123456789 found on disk.
  ts.LastWriteSubTicks = 89;
  ASSERT_EQ(SetFileTimestamps(f, ts, true, true, true), 0u);
  EXPECT_EQ(Mtime(f).tv_sec, 1500000000);
  EXPECT_EQ(Mtime(f).tv_nsec, 123456789) << "nanoseconds survive the FILETIME";
  const TFileTimestamps read = GetTimestamps(f, false, true);
  ASSERT_TRUE(read.Valid);
  EXPECT_EQ(read.LastWriteTime, ts.LastWriteTime);
  EXPECT_EQ(read.LastWriteSubTicks, 89);
  EXPECT_FALSE(GetTimestamps(f, true, true).Valid) << "a file asked as folder";
  EXPECT_TRUE(GetDirTimestamps(dir.path(), true).Valid);

  // CheckTime: two days ahead becomes now, 23 hours ahead is kept.
  const FILETIME hour = 3600ULL * kTicksPerSecond;
  ts.LastWriteTime = now + 48 * hour;
  // Must be cleared, or the 89 ns from above would be set along with the new time.
  ts.LastWriteSubTicks = 0;
  ASSERT_EQ(SetFileTimestamps(f, ts, true, false, true), 0u);
  // FILETIME is unsigned, so both values are made signed first. Otherwise a time slightly before
  // now would wrap to a huge distance.
  EXPECT_LT(std::llabs(int64_t(GetLastWriteFileTime(f)) - int64_t(now)), int64_t(60 * kTicksPerSecond));
  ts.LastWriteTime = now + 23 * hour;
  ASSERT_EQ(SetFileTimestamps(f, ts, true, false, true), 0u);
  EXPECT_EQ(GetLastWriteFileTime(f), now + 23 * hour);
  // A record that is not valid sets the current time.
  ASSERT_EQ(SetFileTimestamps(f, TFileTimestamps{}, false, true, true), 0u);
  EXPECT_LT(std::llabs(int64_t(GetLastWriteFileTime(f)) - int64_t(now)), int64_t(60 * kTicksPerSecond));

  ASSERT_EQ(SetLastWriteFileTime(f, Ft(1400000000), false), 0u);
  EXPECT_DOUBLE_EQ(GetFileDateTimeUtc(f), FileTimeToDateTime(Ft(1400000000)));
  // A missing file shows up in a different way in each function: an error code from the setter, 0
  // from the reader of the write time, -1 from DirectoryAge.
  EXPECT_EQ(SetFileTimestamps(dir.file(QStringLiteral("missing")), ts, false, false, true), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetLastWriteFileTime(dir.file(QStringLiteral("missing"))), 0u);
  EXPECT_EQ(DirectoryAge(dir.file(QStringLiteral("missing"))), -1);
  EXPECT_EQ(SetDirectoryTime(QStringLiteral("/"), Ft(0), true), 0u) << "a root is left alone";
}

// The link's target is relative to the folder links, not to the current folder of the process, so
// following it has to start from the place of the link.
TEST(FileTimesOnDisk, LocalTimeThroughARelativeLinkSetsTheTarget) {
  TempDir dir;
  ZoneGuard berlin("Europe/Berlin");
  WriteFile(dir.file(QStringLiteral("data/target.txt")), "t");
  QDir().mkpath(dir.file(QStringLiteral("links")));
  ::symlink("../data/target.txt", PathBytes(dir.file(QStringLiteral("links/rel"))).constData());
  // 2021-03-01 10:00 local (winter, +1 h) = 09:00 UTC.
  ASSERT_EQ(SetFileTimeLocal(dir.file(QStringLiteral("links/rel")), Ft(1614592800), true), 0u);
  EXPECT_EQ(Mtime(dir.file(QStringLiteral("data/target.txt"))).tv_sec, 1614592800 - 3600);
  // Without following, the link itself gets the time.
  ASSERT_EQ(SetFileTimeLocal(dir.file(QStringLiteral("links/rel")), Ft(1614592800 + 60), false), 0u);
  struct stat st;
  ::lstat(PathBytes(dir.file(QStringLiteral("links/rel"))).constData(), &st);
  EXPECT_EQ(st.st_mtim.tv_sec, 1614592800 + 60 - 3600);
  // The target keeps the time of the first call, which proves that the second one touched only the
  // link.
  EXPECT_EQ(Mtime(dir.file(QStringLiteral("data/target.txt"))).tv_sec, 1614592800 - 3600);
  // A DOS time (local) on a folder.
  const uint32_t dos = (41u << 25) | (3u << 21) | (1u << 16) | (10u << 11);
  // The DOS value is local time (41 is 2021, then March 1st, 10:00), and DirectoryAge has to give
  // back the same bits.
  ASSERT_EQ(SetFileDate(dir.file(QStringLiteral("data")), dos, true), 0u);
  EXPECT_EQ(DirectoryAge(dir.file(QStringLiteral("data"))), int32_t(dos));
}

TEST(ReparsePoints, LinksAndLoops) {
  TempDir dir;
  QDir().mkpath(dir.file(QStringLiteral("real/sub")));
  WriteFile(dir.file(QStringLiteral("real/file.txt")), "f");
  ::symlink("real", PathBytes(dir.file(QStringLiteral("rel"))).constData());
  ::symlink("loop-b", PathBytes(dir.file(QStringLiteral("loop-a"))).constData());
  ::symlink("loop-a", PathBytes(dir.file(QStringLiteral("loop-b"))).constData());
  ::symlink("nowhere", PathBytes(dir.file(QStringLiteral("dangling"))).constData());

  // To the system a trailing slash means the folder behind the link, so the slash has to be
  // dropped before the path is examined.
  EXPECT_TRUE(PathIsLink(dir.file(QStringLiteral("rel/"))));
  EXPECT_FALSE(PathIsLink(dir.file(QStringLiteral("real"))));
  EXPECT_TRUE(PathIsFolder(dir.file(QStringLiteral("real")), false));
  // With false the link is not followed, and a link to a folder is then no folder.
  EXPECT_FALSE(PathIsFolder(dir.file(QStringLiteral("rel")), false));
  EXPECT_EQ(GetReparseType(dir.file(QStringLiteral("rel"))), rtSymbolic);
  EXPECT_EQ(GetReparseType(dir.file(QStringLiteral("real"))), rtNone);
  QString final;
  ASSERT_TRUE(GetLinkFinalPath(dir.file(QStringLiteral("rel")), final));
  char real[PATH_MAX];
  // The temporary folder may itself lie behind a link, so the expected path is resolved as well
  // and not put together from dir.path().
  ASSERT_TRUE(::realpath(PathBytes(dir.file(QStringLiteral("real"))).constData(), real));
  EXPECT_EQ(final, QString::fromUtf8(real));
  // No final path exists for a loop, for a link to nothing, or for a path that is no link.
  EXPECT_FALSE(GetLinkFinalPath(dir.file(QStringLiteral("loop-a")), final));
  EXPECT_FALSE(GetLinkFinalPath(dir.file(QStringLiteral("dangling")), final));
  EXPECT_FALSE(GetLinkFinalPath(dir.file(QStringLiteral("real")), final));

  QString target;
  // Starts with a value the call must not leave behind, so the check for rtNone shows that a
  // failed call resets it.
  TReparseType type = rtOther;
  // The caller passes the attributes in, and the answer rests on them: with -1 the path counts as
  // no link although it is one. The real attributes, read without following, make the same path
  // succeed.
  EXPECT_FALSE(GetReparseInfo(dir.file(QStringLiteral("rel")), -1, target, type));
  EXPECT_EQ(type, rtNone);
  const int32_t relAttr = int32_t(FileGetAttributes(dir.file(QStringLiteral("rel")), false));
  EXPECT_TRUE(GetReparseInfo(dir.file(QStringLiteral("rel")), relAttr, target, type));
  EXPECT_EQ(target, QString::fromUtf8(real));
  // Success only says that the path is a link. In a loop the target stays empty, so a caller has
  // to look at both.
  EXPECT_TRUE(GetReparseTarget(dir.file(QStringLiteral("loop-a")), faReparsePoint, target)) << "a link, no target";
  EXPECT_TRUE(target.isEmpty());


  const int fd = ::open(PathBytes(dir.file(QStringLiteral("rel/file.txt"))).constData(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The file was opened through the link rel, but a handle knows only the real place, so the
  // link's name is gone from the result.
  ASSERT_TRUE(GetFinalPathOfHandle(fd, final));
  EXPECT_EQ(final, QString::fromUtf8(real) + QStringLiteral("/file.txt"));
  ::close(fd);
}

TEST(FileUtilsPaths, PlainCallsUnderTheSystemsNames) {
  TempDir dir;
  // Each name stays below the 255 bytes a Linux file system usually allows, while the path as a
  // whole passes 480 characters. This catches a limit of 260 on the path.
  const QString longName = dir.file(QString(240, u'n') + QStringLiteral("/") + QString(240, u'm'));
  ASSERT_TRUE(ForceDirectories(longName));
  EXPECT_TRUE(PathIsFolder(longName));
  EXPECT_TRUE(IsDirectoryEmpty(longName));
  EXPECT_EQ(RemoveEmptyDirectory(longName), 0u);
  // Only the inner folder was removed; the outer one with 240 letters is still there, so the
  // temporary folder is not empty and must be refused.
  EXPECT_NE(RemoveEmptyDirectory(dir.path()), 0u);

  const QString a = dir.file(QStringLiteral("a.txt"));
  const QString b = dir.file(QStringLiteral("b.txt"));
  WriteFile(a, "a");
  WriteFile(b, "b");
  // Both files must survive the refusal: the next line renames the same source, and b is still
  // looked for further down.
  EXPECT_EQ(RenameFileNoReplace(a, b), ERROR_FILE_EXISTS) << "never replaces";
  EXPECT_EQ(RenameFileNoReplace(a, dir.file(QStringLiteral("c.txt"))), 0u);
  EXPECT_FALSE(PathIsNonFolder(a, true));
  ASSERT_EQ(ChangeFileAttr(dir.file(QStringLiteral("c.txt")), faReadOnly, false, true), 0u);
  // Linux itself would delete a read-only file, as only the rights on its folder count. The
  // refusal comes from the function's own check, and the second argument lifts it.
  EXPECT_EQ(DeleteFileChecked(dir.file(QStringLiteral("c.txt")), false), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeleteFileChecked(dir.file(QStringLiteral("c.txt")), true), 0u);
  // The file is already gone here, and for this variant that is a success.
  EXPECT_EQ(DeleteFileCheckedIfExists(dir.file(QStringLiteral("c.txt")), true), 0u);
  EXPECT_FALSE(PathIsNonFolder(dir.file(QStringLiteral("c.txt")), true));
  EXPECT_TRUE(PathIsNonFolder(b, true));
  EXPECT_FALSE(PathIsNonFolder(dir.path(), true));
  ::symlink("gone", PathBytes(dir.file(QStringLiteral("dangling"))).constData());
  // The flag says whether to follow links: the dangling link exists as an entry of its own, but
  // followed it leads to nothing.
  EXPECT_TRUE(PathIsNonFolder(dir.file(QStringLiteral("dangling")), false));
  EXPECT_FALSE(PathIsNonFolder(dir.file(QStringLiteral("dangling")), true));
  // The result is a point in time and no duration: day 40000 falls in 2009, and the file was
  // written just now.
  EXPECT_GT(GetFileAge(b, true), 40000.0);
}

TEST(FileData, RecordsOfFilesFoldersAndMissingEntries) {
  TempDir dir;
  const QString f = dir.file(QStringLiteral("d.bin"));
  WriteFile(f, "12345");
  // One record is used for the three calls, so each has to overwrite what the one before it left.
  TFileData data;
  ASSERT_TRUE(GetFileData(f, data));
  EXPECT_EQ(data.FileName, QStringLiteral("d.bin"));
  EXPECT_TRUE(data.FullPath.isEmpty());
  EXPECT_EQ(data.FileSize, 5);
  EXPECT_TRUE(data.TimeStamps.Valid);
  ASSERT_TRUE(GetFileData(dir.path(), data));
  EXPECT_TRUE(data.FileAttr & faDirectory);
  EXPECT_EQ(data.FileSize, 0);
  EXPECT_FALSE(GetFileData(dir.file(QStringLiteral("missing")), data));
  // After a failure the record holds harmless defaults in place of the folder's data, and its
  // times are marked as not valid.
  EXPECT_EQ(data.FileAttr, uint32_t(faArchive));
  EXPECT_FALSE(data.TimeStamps.Valid);

  TFileInfo info;
  // Folders are refused unless the last argument admits them, and a refusal marks the attributes
  // as invalid.
  EXPECT_FALSE(GetFileInfo(dir.path(), info, false));
  EXPECT_EQ(info.Attr, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(GetFileInfo(dir.path(), info, true));
  ::symlink("d.bin", PathBytes(dir.file(QStringLiteral("l"))).constData());
  ASSERT_TRUE(GetFileInfo(dir.file(QStringLiteral("l")), info, false));
  // For a link that is not followed, Res carries the tag that tells its kind.
  EXPECT_EQ(info.Res, uint32_t(IO_REPARSE_TAG_SYMLINK));

  TFileTimestamps ts;
  // The arguments are local date-times, and the access time is taken from the second one, the
  // write time. 40001.5 is noon, and its FILETIME depends on the zone of the machine, so it is
  // compared through the same conversion.
  ts.SetTimeStamps(40000.25, 40001.5);
  EXPECT_TRUE(ts.Valid);
  EXPECT_EQ(ts.LastAccessTime, ts.LastWriteTime);
  EXPECT_EQ(ts.LastWriteTime, LocalDateTimeToFileTime(40001.5));
}

}  // namespace
}  // namespace arcavel
