/*
 * Converts file times between FILETIME, date-time, DOS and Unix forms, and reads and sets the
 * times of files and folders by path or open descriptor. Date-times pass through milliseconds
 * since 1899-12-30 and DOS values through TCalendar, and both meet in FILETIME. The zone shift is
 * a separate step between a UTC and a local FILETIME, so the caller must know which of the two it
 * holds. Setting turns the wanted FILETIME, checked against the clock on request, into a timespec
 * for one system call. Local conversions depend on the time zone of the process.
 */
#include "base/FileTimes.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace arcavel {

namespace {

constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kDays1601To1899 = 109205;  // 1601-01-01 to 1899-12-30
// The epoch offset counts seconds, hence the factor.
constexpr int64_t kMs1601To1970 = kFileTimeEpochOffset * 1000;
// FILETIME of 10000-01-01: the first time a date-time cannot hold.
constexpr FILETIME kFileTimeLimit = 2650467744000000000ULL;
constexpr FILETIME kOneDay = 864000000000ULL;

// Calendar milliseconds since 1899-12-30 of a date-time (a negative date-time counts its
// fraction forward from its day, as the date-time format defines).
int64_t DateTimeToMs(TDateTime dt) {
  // A value of -1.25 means 06:00 on 1899-12-29: days is -1, frac is 0.25 and the result is
  // -86400000 + 21600000 = -64800000. Adding the fraction with its sign would land on 18:00 of
  // 1899-12-28.
  const double days = std::trunc(dt);
  const double frac = std::fabs(dt - days);
  return static_cast<int64_t>(days) * kMsPerDay + std::llround(frac * kMsPerDay);
}

// The inverse of DateTimeToMs. Integer division cuts toward zero, so a negative rest is moved into
// the day before: -64800000 gives days 0 and rest -64800000, corrected to -1 and 21600000. The
// fraction is then subtracted from a negative day, which gives -1.25.
TDateTime MsToDateTime(int64_t ms) {
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  if (rest < 0) rest += kMsPerDay, --days;
  const double frac = static_cast<double>(rest) / kMsPerDay;
  return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

// Drops the ticks below a millisecond; the result is negative for times before 1899-12-30.
int64_t FileTimeToMs1899(FILETIME ft) {
  return static_cast<int64_t>(ft / kTicksPerMs) - kDays1601To1899 * kMsPerDay;
}

// Times at or before the start of 1601 become 0, because a negative count cast to the unsigned
// FILETIME would turn into a time far ahead.
FILETIME Ms1899ToFileTime(int64_t ms) {
  const int64_t ms1601 = ms + kDays1601To1899 * kMsPerDay;
  return ms1601 <= 0 ? 0 : static_cast<FILETIME>(ms1601) * kTicksPerMs;
}

// Offset of local time from UTC at a UTC instant, in seconds.
bool LocalOffsetAt(int64_t utcSec, long &offset) {
  const time_t t = static_cast<time_t>(utcSec);
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  // tm_gmtoff is positive east of Greenwich and includes the daylight saving in force at t, so it
  // is added to UTC to get local time.
  offset = tm.tm_gmtoff;
  return true;
}

// The UTC second of a local clock reading. A reading in the repeated hour is taken as daylight
// time; one in the skipped hour moves forward with the clock.
bool LocalSecondsToUtc(int64_t localSec, int64_t &utcSec) {
  // localSec counts the clock reading as if it were UTC, so gmtime_r just splits it into fields
  // without a zone shift.
  const time_t lt = static_cast<time_t>(localSec);
  struct tm wall;
  if (!gmtime_r(&lt, &wall)) return false;
  // A reading counts only if localtime_r gives back the same fields and flag. When clocks go back
  // from 03:00 to 02:00 and the winter offset is +1 hour, 02:30 passes at once as daylight time,
  // 00:30 UTC; standard time, 01:30 UTC, is not tried. The order 1, 0 decides this.
  for (int isdst : {1, 0}) {
    // mktime normalizes its argument in place, so each try starts from a fresh copy of wall.
    struct tm tm = wall;
    tm.tm_isdst = isdst;
    const time_t r = mktime(&tm);
    // -1 is also the valid second before 1970, so the return value alone does not mean failure.
    if (r == static_cast<time_t>(-1) && errno == EOVERFLOW) return false;
    struct tm back;
    if (localtime_r(&r, &back) && back.tm_isdst == isdst && back.tm_year == wall.tm_year &&
        back.tm_yday == wall.tm_yday && back.tm_hour == wall.tm_hour && back.tm_min == wall.tm_min &&
        back.tm_sec == wall.tm_sec) {
      utcSec = r;
      return true;
    }
  }
  // Neither flag survives the round trip when the clock skipped this reading, so -1 leaves the
  // choice of offset to mktime.
  struct tm tm = wall;
  tm.tm_isdst = -1;
  const time_t r = mktime(&tm);
  if (r == static_cast<time_t>(-1) && errno == EOVERFLOW) return false;
  utcSec = r;
  return true;
}

// Rounds toward minus infinity, which puts times before 1970 on the right day: FloorDiv(-1, 86400)
// is -1, leaving second 86399 of 1969-12-31, where plain division would give day 0 and a negative
// second.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A clock reading with the full year, and month and day counted from 1. It carries no zone;
// whether it is UTC or local depends on the FILETIME or DOS value it came from.
struct TCalendar {
  int year, month, day, hour, minute, second;
};

// The calendar reading of a FILETIME (no zone shift); false beyond year 9999.
bool FileTimeToCalendar(FILETIME ft, TCalendar &c) {
  if (ft >= kFileTimeLimit) return false;
  const int64_t sec1970 = static_cast<int64_t>(ft / kTicksPerSecond) - kFileTimeEpochOffset;
  const QDate date = QDate(1970, 1, 1).addDays(FloorDiv(sec1970, 86400));
  const int64_t secOfDay = sec1970 - FloorDiv(sec1970, 86400) * 86400;
  c = {date.year(), date.month(), date.day(), static_cast<int>(secOfDay / 3600),
       static_cast<int>(secOfDay / 60 % 60), static_cast<int>(secOfDay % 60)};
  return true;
}

// Packs, from the top bit down, 7 bits of year since 1980, 4 of month, 5 of day, 5 of hour, 6 of
// minute and 5 of half seconds. Callers must check the year for 1980..2107 first: 2108 would wrap
// to 1980. Second 45 is stored as 22 and reads back as 44.
uint32_t CalendarToDos(const TCalendar &c) {
  return static_cast<uint32_t>(c.year - 1980) << 25 | static_cast<uint32_t>(c.month) << 21 |
         static_cast<uint32_t>(c.day) << 16 | static_cast<uint32_t>(c.hour) << 11 |
         static_cast<uint32_t>(c.minute) << 5 | static_cast<uint32_t>(c.second / 2);
}

bool DosToCalendar(uint32_t dos, TCalendar &c) {
  c = {static_cast<int>(dos >> 25) + 1980, static_cast<int>(dos >> 21 & 15),
       static_cast<int>(dos >> 16 & 31), static_cast<int>(dos >> 11 & 31),
       static_cast<int>(dos >> 5 & 63), static_cast<int>(dos & 31) * 2};
  // The bit fields hold more than a calendar does: month 0, hour 31 or a seconds field of 30 (60
  // seconds) is refused here. A DOS value of 0 is therefore no date, which lets other functions
  // return 0 for failure. c is filled even when the result is false.
  return QDate::isValid(c.year, c.month, c.day) && c.hour < 24 && c.minute < 60 && c.second < 60;
}

// Needs a reading that DosToCalendar accepted, since the day count means nothing for an invalid
// date. A local reading gives a local FILETIME.
FILETIME CalendarToFileTime(const TCalendar &c) {
  const int64_t days = QDate(1970, 1, 1).daysTo(QDate(c.year, c.month, c.day));
  const int64_t sec = days * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
  return TimeSpecToFileTime(TTimeSpec{sec, 0});
}

}  // namespace

bool FileTimeToLocalFileTime(FILETIME utc, FILETIME &local) {
  if (utc >= kFileTimeLimit) return false;
  long offset;
  const int64_t sec = static_cast<int64_t>(utc / kTicksPerSecond) - kFileTimeEpochOffset;
  if (!LocalOffsetAt(sec, offset)) return false;
  // Only whole seconds are added, so the part below a second survives: an offset of 3600 moves the
  // time by 36000000000 ticks. The signed casts hold because kFileTimeLimit lies below the int64_t
  // maximum. A sum below 0, just after the start of 1601 west of Greenwich, has no FILETIME.
  const int64_t shifted = static_cast<int64_t>(utc) + static_cast<int64_t>(offset) * static_cast<int64_t>(kTicksPerSecond);
  if (shifted < 0) return false;
  local = static_cast<FILETIME>(shifted);
  return true;
}

bool LocalFileTimeToFileTime(FILETIME local, FILETIME &utc) {
  if (local >= kFileTimeLimit) return false;
  const int64_t localSec = static_cast<int64_t>(local / kTicksPerSecond) - kFileTimeEpochOffset;
  int64_t utcSec;
  if (!LocalSecondsToUtc(localSec, utcSec)) return false;
  // utcSec - localSec is the offset with its sign reversed; applying it to the full tick count
  // keeps the fraction of a second. utc is written only on success.
  const int64_t shifted = static_cast<int64_t>(local) + (utcSec - localSec) * static_cast<int64_t>(kTicksPerSecond);
  if (shifted < 0) return false;
  utc = static_cast<FILETIME>(shifted);
  return true;
}

namespace {
TDateTime NowLocalDateTime() {
  // Stays 0 if the shift fails, which then reads as 1601-01-01.
  FILETIME local = 0;
  FileTimeToLocalFileTime(NowFileTime(), local);
  return MsToDateTime(FileTimeToMs1899(local));
}
}  // namespace

// DateTime is set on failure too, to the present local time. FileTimeToDateTime ignores the result
// and relies on that.
bool TryFileTimeToDateTime(FILETIME FileTime, TDateTime &DateTime) {
  if (FileTime >= kFileTimeLimit) {
    DateTime = NowLocalDateTime();
    return false;
  }
  DateTime = MsToDateTime(FileTimeToMs1899(FileTime));
  return true;
}

TDateTime FileTimeToDateTime(FILETIME FileTime) {
  TDateTime dt;
  TryFileTimeToDateTime(FileTime, dt);
  return dt;
}

bool TryFileTimeToLocalDateTime(FILETIME FileTime, TDateTime &DateTime) {
  FILETIME local;
  if (!FileTimeToLocalFileTime(FileTime, local)) {
    DateTime = NowLocalDateTime();
    return false;
  }
  // The shift can carry a time past the year 9999, so the range is tested again here.
  return TryFileTimeToDateTime(local, DateTime);
}

// Replaces the present time that a failed conversion leaves in dt by 1980-01-01.
TDateTime FileTimeToLocalDateTimeDef(FILETIME FileTime) {
  TDateTime dt;
  return TryFileTimeToLocalDateTime(FileTime, dt) ? dt : kDosEpochDateTime;
}

FILETIME DateTimeToFileTime(TDateTime DateTime) { return Ms1899ToFileTime(DateTimeToMs(DateTime)); }

// Gives 0 when the reading has no UTC time, as utc is then left untouched.
FILETIME LocalDateTimeToFileTime(TDateTime DateTime) {
  FILETIME utc = 0;
  LocalFileTimeToFileTime(DateTimeToFileTime(DateTime), utc);
  return utc;
}

// From 2044 on the packed year sets the top bit and the result is negative, so callers must
// compare with -1 and not test for < 0. No date packs to -1, because its month field would be 15.
int32_t FileTimeToFileDate(FILETIME FileTime) {
  FILETIME local;
  TCalendar c;
  if (!FileTimeToLocalFileTime(FileTime, local) || !FileTimeToCalendar(local, c)) return -1;
  if (c.year < 1980 || c.year > 2107) return -1;
  return static_cast<int32_t>(CalendarToDos(c));
}

uint32_t FileTimeToFileDateUtc(FILETIME FileTime) {
  TCalendar c;
  if (!FileTimeToCalendar(FileTime, c) || c.year < 1980 || c.year > 2107) return 0;
  return CalendarToDos(c);
}

uint32_t FileTimeToFileDateClamped(FILETIME FileTime, bool Local) {
  constexpr uint32_t kFirst = (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  constexpr uint32_t kLast = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  FILETIME t = FileTime;
  // The shift fails past the year 9999, which gives the last value, or near 1601, which gives the
  // first. The year is judged after the shift: 2107-12-31 23:30 UTC at an offset of +1 hour falls
  // in 2108 and gives kLast.
  if (Local && !FileTimeToLocalFileTime(FileTime, t)) return FileTime < kFileTimeLimit ? kFirst : kLast;
  TCalendar c;
  if (!FileTimeToCalendar(t, c) || c.year > 2107) return kLast;
  if (c.year < 1980) return kFirst;
  return CalendarToDos(c);
}

bool TryFileDateToDateTime(uint32_t FileDate, TDateTime &DateTime) {
  TCalendar c;
  if (!DosToCalendar(FileDate, c)) return false;
  // No zone shift takes place, so the date-time shows the same clock reading as the DOS value.
  DateTime = FileTimeToDateTime(CalendarToFileTime(c));
  return true;
}

TDateTime FileDateToDateTimeDef(uint32_t FileDate) {
  TDateTime dt;
  return TryFileDateToDateTime(FileDate, dt) ? dt : kDosEpochDateTime;
}

uint32_t DateTimeToFileDate(TDateTime DateTime) {
  TCalendar c;
  const FILETIME ft = DateTimeToFileTime(DateTime);
  if (!FileTimeToCalendar(ft, c) || c.year < 1980 || c.year > 2107) return 0;
  return CalendarToDos(c);
}

int64_t DateTimeToUnixTime(TDateTime DateTime) {
  // Rounded because a second, 1/86400 of a day, has no exact double; cutting the product could
  // lose a whole second.
  return static_cast<int64_t>(std::nearbyint((DateTime - kUnixEpochDateTime) * 86400.0));
}

TDateTime UnixTimeToDateTime(uint32_t UnixTime) {
  return static_cast<double>(UnixTime) / 86400.0 + kUnixEpochDateTime;
}

int64_t FileTimeToUnixTime(FILETIME FileTime) {
  if (FileTime >= kFileTimeLimit) {
    TDateTime dt;
    TryFileTimeToDateTime(FileTime, dt);
    return DateTimeToUnixTime(dt);
  }
  // Whole milliseconds as the date-time holds them, rounded to seconds half to even.
  const int64_t ms = static_cast<int64_t>(FileTime / kTicksPerMs) - kMs1601To1970;
  int64_t sec = FloorDiv(ms, 1000);
  const int64_t rest = ms - sec * 1000;
  // 1500 ms gives sec 1 and rest 500, and the odd second moves up to 2; 2500 ms stays at 2. Times
  // before 1970 follow the same rule, because FloorDiv keeps rest in 0..999.
  if (rest > 500 || (rest == 500 && (sec & 1))) ++sec;
  return sec;
}

FILETIME UnixTimeToFileTime(uint32_t UnixTime) {
  return TimeSpecToFileTime(TTimeSpec{static_cast<int64_t>(UnixTime), 0});
}

// Reads the DOS value as local time. A result of 0 means failure and cannot be a real time, since
// DOS dates start in 1980.
int64_t FileDateToUnixTime(uint32_t FileDate) {
  TCalendar c;
  if (!DosToCalendar(FileDate, c)) return 0;
  FILETIME utc;
  if (!LocalFileTimeToFileTime(CalendarToFileTime(c), utc)) return 0;
  return FileTimeToUnixTime(utc);
}

// Limits the value before the cast, which alone would wrap 4294967296 to 0.
uint32_t ClampUnixTime32(int64_t UnixTime) {
  if (UnixTime < 0) return 0;
  if (UnixTime > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(UnixTime);
}

// Shows the reading as it stands, without a zone shift, so a caller wanting local time must
// convert first. The clock part is left out at exactly midnight.
QString FileTimeToStr(FILETIME FileTime) {
  TCalendar c;
  if (!FileTimeToCalendar(FileTime, c)) return QStringLiteral("???");
  const QLocale locale;
  QString text = locale.toString(QDate(c.year, c.month, c.day), QLocale::ShortFormat);
  if (c.hour || c.minute || c.second)
    text += u' ' + QTime(c.hour, c.minute, c.second).toString(QStringLiteral("HH:mm:ss"));
  return text;
}

// With DeltaTime 2 and IgnoreDst, d = 3601 is 1 second off an hour and not newer, while d = 3603
// is. A copy newer than its source (negative d) gives false at the first test when the tolerance
// is not negative.
bool SourceTimeIsNewer(int32_t d, int32_t DeltaTime, bool IgnoreDst) {
  const int64_t dd = d;
  if (dd <= DeltaTime) return false;
  return !IgnoreDst || std::llabs(dd - 3600) > DeltaTime;
}

bool FileTimesDiffer(int32_t d, int32_t DeltaTime, bool IgnoreDst) {
  // Widened first, because the absolute value of the smallest int32_t does not fit that type.
  // Unlike SourceTimeIsNewer, the hour may lie in either direction: d = -3599 with DeltaTime 2
  // counts as equal under IgnoreDst.
  const int64_t a = std::llabs(static_cast<int64_t>(d));
  if (a <= DeltaTime) return false;
  return !IgnoreDst || std::llabs(a - 3600) > DeltaTime;
}

uint32_t GetFileAttributeData(const QString &FileName, TFindData &Data, bool FollowLink) {
  // Filled apart from Data, so that the caller's record stays untouched on an error.
  TFindData d;
  if (const uint32_t code = FindDataOfPath(FileName, d)) return code;
  TFileStat st;
  if (FollowLink && d.Stat.IsLink() && StatPath(FileNameToBytes(FileName), true, st) == 0) {
    // The target's values; a dangling link keeps describing itself.
    d.CreationTime = st.hasBirthTime ? TimeSpecToFileTime(st.btime) : 0;
    d.LastAccessTime = TimeSpecToFileTime(st.atime);
    d.LastWriteTime = TimeSpecToFileTime(st.mtime);
    d.Size = st.IsDir() ? 0 : st.size;
    // The record now describes the target, so the link's tag must not stay in it.
    d.ReparseTag = 0;
    d.Stat = st;
    const uint32_t attr = FileGetAttributes(FileName, true);
    // The link's own attributes remain if the target's cannot be read.
    if (attr != INVALID_FILE_ATTRIBUTES) d.Attr = attr;
  }
  Data = std::move(d);
  return 0;
}

FILETIME GetLastWriteFileTime(const QString &FileName) {
  TFileStat st;
  if (StatPath(FileNameToBytes(FileName), true, st) != 0) return 0;
  return TimeSpecToFileTime(st.mtime);
}

// Returns 0 for an unreadable file or an unusable time, instead of the present time that
// TryFileTimeToDateTime leaves in dt.
TDateTime GetFileDateTimeUtc(const QString &FileName) {
  const FILETIME ft = GetLastWriteFileTime(FileName);
  TDateTime dt;
  return ft != 0 && TryFileTimeToDateTime(ft, dt) ? dt : 0;
}

TDateTime GetFileAge(const QString &FileName, bool FollowLink) {
  TFileStat st;
  if (StatPath(FileNameToBytes(FileName), FollowLink, st) != 0) return 0;
  TDateTime dt;
  return TryFileTimeToLocalDateTime(TimeSpecToFileTime(st.mtime), dt) ? dt : 0;
}

void TFileTimestamps::SetTimeStamps(TDateTime CTime, TDateTime MTime) {
  Valid = true;
  CreationTime = LocalDateTimeToFileTime(CTime);
  LastAccessTime = LastWriteTime = LocalDateTimeToFileTime(MTime);
  // Date-times carry no nanoseconds; leftovers from an earlier file would otherwise be added to
  // the new times.
  LastAccessSubTicks = LastWriteSubTicks = 0;
}

TFileTimestamps FindDataTimestamps(const TFindData &findData) {
  TFileTimestamps t;
  t.Valid = true;
  t.CreationTime = findData.CreationTime;
  t.LastAccessTime = findData.LastAccessTime;
  t.LastWriteTime = findData.LastWriteTime;
  // Only when the FILETIMEs came from these stat values.
  if (TimeSpecToFileTime(findData.Stat.atime) == t.LastAccessTime)
    t.LastAccessSubTicks = SubTickNs(findData.Stat.atime);
  // A time of 123456789 ns splits into 1234567 ticks and 89 ns. If LastWriteTime was changed after
  // the stat, those 89 ns belong to another time and are left out.
  if (TimeSpecToFileTime(findData.Stat.mtime) == t.LastWriteTime)
    t.LastWriteSubTicks = SubTickNs(findData.Stat.mtime);
  return t;
}

// A file where a folder is expected, or the reverse, gives the same result as a failed read:
// timestamps with Valid false.
TFileTimestamps GetTimestamps(const QString &Path, bool IsDir, bool FollowLink) {
  TFindData d;
  if (GetFileAttributeData(Path, d, FollowLink) != 0 || ((d.Attr & faDirectory) != 0) != IsDir)
    return TFileTimestamps{};
  return FindDataTimestamps(d);
}

TFileTimestamps GetDirTimestamps(const QString &Path, bool FollowLink) {
  return GetTimestamps(Path, true, FollowLink);
}

bool TryGetDirectoryAge(const QString &Dir, TDateTime &DateTime) {
  TFileStat st;
  if (StatPath(FileNameToBytes(Dir), true, st) != 0 || !st.IsDir()) return false;
  return TryFileTimeToLocalDateTime(TimeSpecToFileTime(st.mtime), DateTime);
}

TDateTime GetDirectoryAge(const QString &Dir) {
  TDateTime dt;
  return TryGetDirectoryAge(Dir, dt) ? dt : 0;
}

// The local DOS value of the folder's write time; -1 also stands for a time outside 1980..2107.
int32_t DirectoryAge(const QString &Dir) {
  TFileStat st;
  if (StatPath(FileNameToBytes(Dir), true, st) != 0 || !st.IsDir()) return -1;
  return FileTimeToFileDate(TimeSpecToFileTime(st.mtime));
}

uint32_t StoredTimeOfCopy(uint32_t stored, uint32_t copyFileTime, bool dosTime) {
  constexpr uint32_t kFirstDosTime = (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  // The first DOS second is a local reading, so its Unix value moves with the zone: 315532800 in
  // UTC, 315529200 at an offset of +1 hour.
  if (dosTime && copyFileTime < stored && stored == ClampUnixTime32(FileDateToUnixTime(kFirstDosTime)))
    return copyFileTime;
  const FILETIME s = TimeSpecToFileTime(TTimeSpec{int64_t(stored), 0});
  return CheckedFileTime(s, NowFileTime()) == s ? stored : copyFileTime;
}

FILETIME CheckedFileTime(FILETIME t, FILETIME Now) {
  // t > Now must come first: the subtraction is unsigned and would wrap to a huge value for a past
  // time. Exactly one day ahead still passes.
  if (t >= kFileTimeLimit || (t > Now && t - Now > kOneDay)) return Now;
  return t;
}

namespace {

struct timespec ToTimespec(FILETIME ft, uint8_t subTicks) {
  const TTimeSpec t = FileTimeToTimeSpec(ft);
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(t.sec);
  // A FILETIME gives at most 999999900 ns, and the remainder adds at most 99, so tv_nsec stays
  // below one second as the kernel requires.
  ts.tv_nsec = static_cast<long>(t.nsec + subTicks % 100);
  return ts;
}

// Sets access and/or write time of a path; a link is followed only with followLink.
uint32_t SetTimesAt(int dirFd, const QByteArray &p, const struct timespec *access, const struct timespec &write,
                    bool followLink) {
  struct timespec ts[2];
  // UTIME_OMIT makes the kernel leave the access time as it is.
  ts[0] = access ? *access : timespec{0, UTIME_OMIT};
  ts[1] = write;
  if (p.isEmpty()) return ERROR_FILE_NOT_FOUND;
  if (sys::UTimeNsAt(dirFd, p.constData(), ts, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return LastError();
  return 0;
}

uint32_t SetTimes(const QString &path, const struct timespec *access, const struct timespec &write,
                  bool followLink) {
  return SetTimesAt(AT_FDCWD, FileNameToBytes(path), access, write, followLink);
}

}  // namespace

uint32_t SetFileTimestamps(const QString &FileName, const TFileTimestamps &Timestamps,
                           bool CheckTime, bool SetAll, bool FollowLink) {
  return SetFileTimestampsAt(AT_FDCWD, FileNameToBytes(FileName), Timestamps, CheckTime, SetAll, FollowLink);
}

namespace {

// The access and write times that setting Timestamps puts on a file.
void TimesToSet(const TFileTimestamps &Timestamps, bool CheckTime, struct timespec &a, struct timespec &w) {
  // Read once, so that both times get the same present when they are replaced. Timestamps that are
  // not valid set the present for both.
  const FILETIME now = NowFileTime();
  FILETIME access = now, write = now;
  uint8_t accessSub = 0, writeSub = 0;
  if (Timestamps.Valid) {
    access = Timestamps.LastAccessTime, accessSub = Timestamps.LastAccessSubTicks;
    write = Timestamps.LastWriteTime, writeSub = Timestamps.LastWriteSubTicks;
    if (CheckTime) {
      // The sub-ticks are cleared with the time, or the refused time's nanoseconds would be added
      // to the present. Access and write time are judged separately.
      if (CheckedFileTime(access, now) != access) access = now, accessSub = 0;
      if (CheckedFileTime(write, now) != write) write = now, writeSub = 0;
    }
  }
  a = ToTimespec(access, accessSub);
  w = ToTimespec(write, writeSub);
}

}  // namespace

uint32_t SetFileTimestampsAt(int DirFd, const QByteArray &Name, const TFileTimestamps &Timestamps,
                             bool CheckTime, bool SetAll, bool FollowLink) {
  struct timespec a, w;
  TimesToSet(Timestamps, CheckTime, a, w);
  return SetTimesAt(DirFd, Name, SetAll ? &a : nullptr, w, FollowLink);
}

uint32_t SetFileTimestampsFd(int Fd, const TFileTimestamps &Timestamps, bool CheckTime, bool SetAll) {
  struct timespec ts[2];
  TimesToSet(Timestamps, CheckTime, ts[0], ts[1]);
  // TimesToSet fills both entries, so the access time is overridden afterwards.
  if (!SetAll) ts[0] = timespec{0, UTIME_OMIT};
  return sys::FUTimeNs(Fd, ts) == 0 ? 0 : LastError();
}

uint32_t SetLastWriteFileTime(const QString &FileName, FILETIME FileTime, bool CheckTime) {
  if (CheckTime) FileTime = CheckedFileTime(FileTime, NowFileTime());
  return SetTimes(FileName, nullptr, ToTimespec(FileTime, 0), true);
}

// A local time without a UTC counterpart is refused before the file is touched.
uint32_t SetFileTimeLocal(const QString &FileName, FILETIME LocalFileTime, bool FollowLink) {
  FILETIME utc;
  if (!LocalFileTimeToFileTime(LocalFileTime, utc)) return ERROR_INVALID_PARAMETER;
  // The kernel resolves a link, relative targets included, from the link's own folder.
  return SetTimes(FileName, nullptr, ToTimespec(utc, 0), FollowLink);
}

uint32_t SetFileDate(const QString &FileName, uint32_t FileDate, bool FollowLink) {
  TCalendar c;
  if (!DosToCalendar(FileDate, c)) return ERROR_INVALID_PARAMETER;
  return SetFileTimeLocal(FileName, CalendarToFileTime(c), FollowLink);
}

}  // namespace arcavel

#include "base/PathUtils.h"

namespace arcavel {
uint32_t SetDirectoryTime(const QString &Dir, FILETIME LocalFileTime, bool FollowLink) {
  // Succeeds without setting anything, so callers need no special case for a root.
  if (IsRootPath(Dir)) return 0;
  return SetFileTimeLocal(Dir, LocalFileTime, FollowLink);
}
}  // namespace arcavel
