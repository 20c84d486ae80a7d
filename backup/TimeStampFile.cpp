#include "backup/TimeStampFile.h"

#include "platform/Streams.h"
#include "base/FileTimes.h"
#include "base/PathUtils.h"
#include "platform/DirectorySearch.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/SafeWrite.h"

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
  QString base = dir;
  if (!base.endsWith(u'/')) base += u'/';
  const QByteArray bytes = TimeStampBytes(time);
  TSafeFileWriter out;
  if (out.Open(base + QString::fromUtf16(kTimeStampFileName), 0644) != 0) return false;
  if (out.Write(bytes.constData(), 8) != 0) return false;
  // The file's own time is the moment it records, given through the file before it takes
  // its name.
  TFileTimestamps ts;
  ts.Valid = true;
  ts.LastWriteTime = ts.LastAccessTime = UtcFileTimeOf(time);
  if (SetFileTimestampsFd(out.Handle(), ts, false, true) != 0) return false;
  return out.Commit() == 0;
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
bool HoldsOnlyTheStamp(const QString &dir) {
  TSearchRec rec;
  if (FindFirst(AddPathDelimiter(dir) + u'*', faAnyFile, rec) != 0) return true;
  bool only = true;
  do {
    if (rec.Name != u"." && rec.Name != u".." && rec.Name != QString::fromUtf16(kTimeStampFileName)) only = false;
  } while (only && FindNext(rec) == 0);
  FindClose(rec);
  return only;
}

}  // namespace

uint32_t EndRunInFolder(const QString &dir, const TFolderRunEnd &end) {
  if (!end.Alternating && HoldsOnlyTheStamp(dir)) {
    const QByteArray path = FileNameToBytes(AddPathDelimiter(dir) + QString::fromUtf16(kTimeStampFileName));
    sys::Unlink(path.constData());
    if (end.FolderOfItsOwn) sys::RmDir(FileNameToBytes(dir).constData());
    return 0;
  }
  if (end.WriteStamp) WriteTimeStampFile(dir, end.Start);
  if (end.WalkSetTime) return 0;
  TFileTimestamps ts;
  ts.Valid = true;
  ts.LastWriteTime = ts.LastAccessTime = UtcFileTimeOf(end.Start);
  return SetFileTimestamps(dir, ts, false, true, false);
}

}  // namespace arcavel
