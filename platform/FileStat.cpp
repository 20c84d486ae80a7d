/*
 * Fills a TFileStat through statx and converts times between seconds since 1970 and FILETIME
 * ticks. The lookups by path, by folder and name, and by descriptor differ only in the arguments
 * they hand to DoStatx, which does the call and the field copying. The conversions need no file.
 */
#include "platform/FileStat.h"

#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/LongPath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace arcavel {

bool TFileStat::IsDir() const { return S_ISDIR(mode); }
bool TFileStat::IsLink() const { return S_ISLNK(mode); }
bool TFileStat::IsRegular() const { return S_ISREG(mode); }

namespace {

TTimeSpec FromStatx(const struct statx_timestamp &t) {
  return TTimeSpec{t.tv_sec, t.tv_nsec};
}

uint32_t DoStatx(int dirFd, const char *name, int flags, TFileStat &st) {
  struct statx sx;
  constexpr unsigned kMask = STATX_BASIC_STATS | STATX_BTIME;
  int rc = ::statx(dirFd, name, flags, kMask, &sx);
  // A path too long for one call is looked up through its folder (platform/LongPath.h).
  if (sys::longpath::Retry(rc, name)) rc = sys::longpath::Statx(dirFd, name, flags, kMask, &sx);
  // On failure st keeps its earlier values, so the code must be checked before st is used.
  if (rc != 0) return LastError();
  st.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st.ino = sx.stx_ino;
  st.mode = sx.stx_mode;
  st.uid = sx.stx_uid;
  st.gid = sx.stx_gid;
  st.nlink = sx.stx_nlink;
  st.size = static_cast<int64_t>(sx.stx_size);
  st.atime = FromStatx(sx.stx_atime);
  st.mtime = FromStatx(sx.stx_mtime);
  st.ctime = FromStatx(sx.stx_ctime);
  // Not every file system records a birth time; the returned mask tells whether the field was
  // filled.
  st.hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
  st.btime = st.hasBirthTime ? FromStatx(sx.stx_btime) : TTimeSpec{};
  return 0;
}

}  // namespace

uint32_t StatPath(const QByteArray &path, bool followLink, TFileStat &st) {
  if (path.isEmpty()) return ERROR_FILE_NOT_FOUND;
  return DoStatx(AT_FDCWD, path.constData(), followLink ? 0 : AT_SYMLINK_NOFOLLOW, st);
}

uint32_t StatAt(int dirFd, const char *name, bool followLink, TFileStat &st) {
  return DoStatx(dirFd, name, followLink ? 0 : AT_SYMLINK_NOFOLLOW, st);
}

// AT_EMPTY_PATH with an empty name makes statx describe fd itself.
uint32_t StatFd(int fd, TFileStat &st) { return DoStatx(fd, "", AT_EMPTY_PATH, st); }

FILETIME TimeSpecToFileTime(const TTimeSpec &t) {
  // An earlier time would make the sum negative and wrap to a huge value in the cast.
  if (t.sec < -kFileTimeEpochOffset) return 0;
  const uint64_t secs = static_cast<uint64_t>(t.sec + kFileTimeEpochOffset);
  // Subtracting 9999999 leaves room for the largest tick part, so the final sum cannot overflow.
  if (secs > (UINT64_MAX - 9999999) / kTicksPerSecond) return UINT64_MAX;
  // For sec 0 and nsec 250 this gives 116444736000000000 + 2; SubTickNs holds the other 50 ns.
  return secs * kTicksPerSecond + t.nsec / 100;
}

TTimeSpec FileTimeToTimeSpec(FILETIME ft) {
  return TTimeSpec{static_cast<int64_t>(ft / kTicksPerSecond) - kFileTimeEpochOffset,
                   static_cast<uint32_t>(ft % kTicksPerSecond) * 100};
}

FILETIME NowFileTime() {
  const qint64 ms = Clock().NowUtc().toMSecsSinceEpoch();
  // Rounds down before 1970 too, since nsec is unsigned: ms -1 gives sec -1 and 999000000 ns.
  const int64_t sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  return TimeSpecToFileTime(TTimeSpec{sec, static_cast<uint32_t>((ms - sec * 1000) * 1000000)});
}

}  // namespace arcavel
