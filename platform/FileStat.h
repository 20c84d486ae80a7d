#pragma once
// What one statx call tells about a file, and the conversion of its times to the system's
// FILETIME (100-ns ticks since 1601-01-01 UTC).

#include <QByteArray>

#include <cstdint>
#include <ctime>

namespace arcavel {

using FILETIME = uint64_t;

// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr int64_t kFileTimeEpochOffset = 11644473600LL;
inline constexpr uint64_t kTicksPerSecond = 10000000ULL;

struct TTimeSpec {
  int64_t sec = 0;
  uint32_t nsec = 0;
  bool operator==(const TTimeSpec &) const = default;
};

struct TFileStat {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint32_t mode = 0;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t nlink = 0;
  int64_t size = 0;
  TTimeSpec atime, mtime, ctime, btime;
  bool hasBirthTime = false;

  bool IsDir() const;
  bool IsLink() const;
  bool IsRegular() const;
  // Modification time as nanoseconds since 1970 (the archive-state store compares it).
  int64_t MtimeNs() const { return mtime.sec * 1000000000LL + mtime.nsec; }
};

// statx of a path (followLink false: the link itself). 0 or the system error code.
uint32_t StatPath(const QByteArray &path, bool followLink, TFileStat &st);
// statx of a name inside an open folder.
uint32_t StatAt(int dirFd, const char *name, bool followLink, TFileStat &st);
// statx of an open descriptor.
uint32_t StatFd(int fd, TFileStat &st);

// FILETIME of a time; times before 1601 give 0, times beyond the FILETIME range its maximum.
FILETIME TimeSpecToFileTime(const TTimeSpec &t);
// The time of a FILETIME (whole 100-ns ticks).
TTimeSpec FileTimeToTimeSpec(FILETIME ft);
// The ticks below 100 ns that a FILETIME drops (0..99), kept so that a copy keeps the exact time.
inline uint8_t SubTickNs(const TTimeSpec &t) { return static_cast<uint8_t>(t.nsec % 100); }

// The current time as a UTC FILETIME (the clock seam of the engines).
FILETIME NowFileTime();

}  // namespace arcavel
