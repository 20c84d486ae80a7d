#include "backup/TimeStampFile.h"

#include "platform/Streams.h"
#include "base/FileTimes.h"
#include "base/PathUtils.h"
#include "platform/DirectorySearch.h"
#include "platform/FileCalls.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/NoFollowFolder.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathCalls.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {
const QDateTime &Epoch() {
  static const QDateTime e(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  return e;
}
}  // namespace

double DateTimeToDays(const QDateTime &dt) {
  // Local wall-clock time taken as if it were UTC: the value carries no zone.
  const QDateTime local = dt.toLocalTime();
  const QDateTime wall(local.date(), local.time(), Qt::UTC);
  return double(Epoch().msecsTo(wall)) / 86400000.0;
}

QDateTime DaysToDateTime(double days) {
  const QDateTime wall = Epoch().addMSecs(qint64(std::llround(days * 86400000.0)));
  return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

QByteArray TimeStampBytes(const QDateTime &time) {
  const double v = DateTimeToDays(time);
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  QByteArray bytes(8, '\0');
  qToLittleEndian(bits, bytes.data());
  return bytes;
}

double TimeStampOfBytes(const QByteArray &data) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, data.constData(), size_t(std::min<qsizetype>(data.size(), 8)));
  const uint64_t bits = qFromLittleEndian<uint64_t>(bytes);
  double v;
  std::memcpy(&v, &bits, 8);
  return std::isfinite(v) ? v : 0;
}

namespace {

FILETIME UtcFileTimeOf(const QDateTime &time) {
  const qint64 ms = time.toMSecsSinceEpoch();
  return FILETIME((ms / 1000 + kFileTimeEpochOffset) * int64_t(kTicksPerSecond) + (ms % 1000) * 10000);
}

}  // namespace

bool WriteTimeStampFile(const QString &dir, const QDateTime &time) {
  TNoFollowFolder folder;
  return folder.Open(dir, QString()) == 0 && WriteTimeStampFileIn(folder.Fd(), time);
}

bool WriteTimeStampFileIn(int dirFd, const QDateTime &time) {
  const QByteArray temp = NewOwnTempName();
  const int fd = CreateOwnTemp(dirFd, temp.constData(), O_WRONLY, 0644);
  if (fd < 0) return false;
  const QByteArray bytes = TimeStampBytes(time);
  bool ok = sys::Write(fd, bytes.constData(), 8) == 8;
  // The file's own time is the moment it records, given through the file before it takes
  // its name.
  TFileTimestamps ts;
  ts.Valid = true;
  ts.LastWriteTime = ts.LastAccessTime = UtcFileTimeOf(time);
  ok = ok && SetFileTimestampsFd(fd, ts, false, true) == 0 && sys::FDataSync(fd) == 0;
  const TFileIdentity id = IdentityOfFd(fd);
  // Only while the temporary's name still holds the file written does it take the stamp's
  // name or go: whoever can write the folder may have put something else there since.
  const bool named = id.Known() && NameHolds(dirFd, temp.constData(), id) && OwnTempStillNamed(dirFd, temp.constData());
  const QByteArray stamp = FileNameToBytes(QString::fromUtf16(kTimeStampFileName));
  if (ok && named) ok = sys::RenameAt(dirFd, temp.constData(), dirFd, stamp.constData()) == 0;
  else ok = false;
  if (!ok && named) sys::UnlinkAt(dirFd, temp.constData(), 0);
  if (ok) UnmarkOwnTempFd(fd);
  sys::Close(fd);
  return ok;
}

double ReadTimeStampFile(const QString &dir) {
  QString base = dir;
  if (!base.endsWith(u'/')) base += u'/';
  // A FIFO under the file's name is never waited for.
  int fd = OpenRegularFile(FileNameToBytes(base + QString::fromUtf16(kTimeStampFileName)), O_RDONLY);
  if (fd < 0) return 0;
  unsigned char bytes[8] = {};
  size_t got = 0;
  while (got < 8) {
    ssize_t n = sys::Read(fd, bytes + got, 8 - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  sys::Close(fd);
  return TimeStampOfBytes(QByteArray(reinterpret_cast<const char *>(bytes), 8));
}

namespace {

// Nothing but the stamp file, or a folder that cannot be listed.
bool HoldsOnlyTheStamp(int dirFd) {
  const QByteArray stamp = FileNameToBytes(QString::fromUtf16(kTimeStampFileName));
  bool only = true;
  if (ReadFolderNames(dirFd, [&](const char *name, size_t len) {
        if (QByteArray::fromRawData(name, qsizetype(len)) != stamp) only = false;
      }) != 0)
    return true;
  return only;
}

}  // namespace

uint32_t EndRunInFolder(const QString &dir, const TFolderRunEnd &end) {
  // The folder of the run, held from here to the end: another user who can change its path
  // (their drive, a folder in their home) cannot point the stamp, the time or the removal at a
  // folder of someone else's.
  TNoFollowFolder folder;
  if (const uint32_t rc = folder.Open(dir, QString())) return rc == ERROR_PATH_NOT_FOUND ? 0 : rc;
  if (!end.Alternating && HoldsOnlyTheStamp(folder.Fd())) {
    const QByteArray stamp = FileNameToBytes(QString::fromUtf16(kTimeStampFileName));
    sys::UnlinkAt(folder.Fd(), stamp.constData(), 0);
    // Only the folder held goes, and only while empty.
    if (end.FolderOfItsOwn) RemoveEmptyFolderInside(dir, dir, &folder);
    return 0;
  }
  if (end.WriteStamp) WriteTimeStampFileIn(folder.Fd(), end.Start);
  if (end.WalkSetTime) return 0;
  TFileTimestamps ts;
  ts.Valid = true;
  ts.LastWriteTime = ts.LastAccessTime = UtcFileTimeOf(end.Start);
  return SetFileTimestampsFd(folder.Fd(), ts, false, true);
}

}  // namespace arcavel
