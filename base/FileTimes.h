#pragma once
// File times in the system's four forms: FILETIME (UTC, 100-ns ticks since 1601), date-time
// (days since 1899-12-30), DOS date-time (local, 2-second steps, 1980-2107) and Unix time
// (seconds since 1970 UTC). Reading and setting the times of files and folders.
//
// Local time goes through the time zone's rules at the instant converted (not the offset in
// force today); a local time in the hour repeated at the end of daylight saving counts as
// daylight time. DOS date-times drop an odd second (FAT keeps two-second steps).

#include "platform/DirectorySearch.h"
#include "platform/FileStat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace arcavel {

// Days since 1899-12-30, the time of day as fraction.
using TDateTime = double;

// The times of one file, UTC.
struct TFileTimestamps {
  bool Valid = false;
  FILETIME CreationTime = 0;
  FILETIME LastAccessTime = 0;
  FILETIME LastWriteTime = 0;
  // Nanoseconds below the 100-ns tick of a FILETIME (0..99), so that a time read from a file
  // is set again exactly. Zero for times that came from elsewhere.
  uint8_t LastAccessSubTicks = 0;
  uint8_t LastWriteSubTicks = 0;

  void Reset() { *this = TFileTimestamps{}; }
  // Times given as local date-times: creation := CTime; last access and last write := MTime.
  void SetTimeStamps(TDateTime CTime, TDateTime MTime);
};

// The creation, access and write times of a directory entry, marked valid.
TFileTimestamps FindDataTimestamps(const TFindData &findData);

inline constexpr TDateTime kDosEpochDateTime = 29221.0;  // 1980-01-01
inline constexpr TDateTime kUnixEpochDateTime = 25569.0;  // 1970-01-01
// A date-time value counts days; its fraction is the time of day.
inline constexpr int64_t kMsPerDay = 86400000;

// Conversions.
bool TryFileTimeToDateTime(FILETIME FileTime, TDateTime &DateTime);
TDateTime FileTimeToDateTime(FILETIME FileTime);
bool TryFileTimeToLocalDateTime(FILETIME FileTime, TDateTime &DateTime);
TDateTime FileTimeToLocalDateTimeDef(FILETIME FileTime);
FILETIME DateTimeToFileTime(TDateTime DateTime);
FILETIME LocalDateTimeToFileTime(TDateTime DateTime);
// UTC FILETIME to local FILETIME and back (the clock reading moves by the zone's offset).
bool FileTimeToLocalFileTime(FILETIME Utc, FILETIME &Local);
bool LocalFileTimeToFileTime(FILETIME Local, FILETIME &Utc);
int32_t FileTimeToFileDate(FILETIME FileTime);
uint32_t FileTimeToFileDateUtc(FILETIME FileTime);
// DOS date-time without the range failure: times before 1980-01-01 00:00:00 give that time,
// times after 2107-12-31 23:59:58 give that time. For file formats that must store a value.
uint32_t FileTimeToFileDateClamped(FILETIME FileTime, bool Local);
bool TryFileDateToDateTime(uint32_t FileDate, TDateTime &DateTime);
TDateTime FileDateToDateTimeDef(uint32_t FileDate);
// A date-time as DOS date-time (its clock reading); 0 outside 1980-2107.
uint32_t DateTimeToFileDate(TDateTime DateTime);
int64_t DateTimeToUnixTime(TDateTime DateTime);
TDateTime UnixTimeToDateTime(uint32_t UnixTime);
int64_t FileTimeToUnixTime(FILETIME FileTime);
FILETIME UnixTimeToFileTime(uint32_t UnixTime);
int64_t FileDateToUnixTime(uint32_t FileDate);
// A Unix time as the 32-bit unsigned value file headers store: clamped to 0..4294967295.
uint32_t ClampUnixTime32(int64_t UnixTime);
QString FileTimeToStr(FILETIME FileTime);
inline FILETIME NullFileTime() { return 0; }

// The time a restore or verify takes for a copy: the time stored inside it (gzip header,
// encryption prefix, single-file ZIP entry), unless that lies more than a day ahead of the
// clock; then the copy's own file time, when the backup made it, which is also the time the
// restored file gets (a stored time ahead would be set as the present, and judged again by
// its stored date on every run). dosTime: stored is a ZIP entry's time, which holds nothing
// before 1980: its first second on a copy dated earlier stands for the copy's own time (the
// backup gives a copy its source's time).
uint32_t StoredTimeOfCopy(uint32_t stored, uint32_t copyFileTime, bool dosTime = false);

// Comparisons of a source's and a copy's time: d = source minus copy in seconds. With
// IgnoreDst, a difference of one hour (daylight saving) within the tolerance counts as equal.
// Newer: d > DeltaTime (and |d - 3600| > DeltaTime with IgnoreDst).
bool SourceTimeIsNewer(int32_t d, int32_t DeltaTime, bool IgnoreDst);
// Different: |d| > DeltaTime (and ||d| - 3600| > DeltaTime with IgnoreDst).
bool FileTimesDiffer(int32_t d, int32_t DeltaTime, bool IgnoreDst);

// Reading.
// Attributes, times and size of FileName; with FollowLink the target of a link (a dangling
// link describes itself). 0 or an error code.
uint32_t GetFileAttributeData(const QString &FileName, TFindData &Data, bool FollowLink);
FILETIME GetLastWriteFileTime(const QString &FileName);
TDateTime GetFileDateTimeUtc(const QString &FileName);
TDateTime GetFileAge(const QString &FileName, bool FollowLink);
TFileTimestamps GetTimestamps(const QString &Path, bool IsDir, bool FollowLink);
TFileTimestamps GetDirTimestamps(const QString &Path, bool FollowLink);
bool TryGetDirectoryAge(const QString &Dir, TDateTime &DateTime);
TDateTime GetDirectoryAge(const QString &Dir);
int32_t DirectoryAge(const QString &Dir);

// Setting; every function returns 0 or an error code. The creation time cannot be set on
// Linux and is left as it is.
uint32_t SetFileTimestamps(const QString &FileName, const TFileTimestamps &Timestamps,
                           bool CheckTime, bool SetAll, bool FollowLink);
// The same for a name (the file system's bytes) inside an open folder.
uint32_t SetFileTimestampsAt(int DirFd, const QByteArray &Name, const TFileTimestamps &Timestamps,
                             bool CheckTime, bool SetAll, bool FollowLink);
// The same for an open file.
uint32_t SetFileTimestampsFd(int Fd, const TFileTimestamps &Timestamps, bool CheckTime, bool SetAll);
uint32_t SetLastWriteFileTime(const QString &FileName, FILETIME FileTime, bool CheckTime);
uint32_t SetFileTimeLocal(const QString &FileName, FILETIME LocalFileTime, bool FollowLink);
uint32_t SetFileDate(const QString &FileName, uint32_t FileDate, bool FollowLink);

// The time that CheckTime puts in place of t: Now when t is not a calendar time or lies more
// than one day after Now, else t.
FILETIME CheckedFileTime(FILETIME t, FILETIME Now);

}  // namespace arcavel

namespace arcavel {
// The last-write time of a folder from a local FILETIME; 0 without change for a root ("/").
uint32_t SetDirectoryTime(const QString &Dir, FILETIME LocalFileTime, bool FollowLink);
}  // namespace arcavel
