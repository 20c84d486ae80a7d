#include "backup/TimeStampFile.h"

#include "platform/FileName.h"

#include <QtEndian>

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

bool WriteTimeStampFile(const QString &dir, const QDateTime &time) {
  QString base = dir;
  if (!base.endsWith(u'/')) base += u'/';
  const QByteArray final = FileNameToBytes(base + QString::fromUtf16(kTimeStampFileName));
  const QByteArray temp = final + ".tmp";
  const double v = DateTimeToDays(time);
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  unsigned char bytes[8];
  qToLittleEndian(bits, bytes);
  int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes, 8) == 8 && ::fsync(fd) == 0;
  const qint64 ms = time.toMSecsSinceEpoch();
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = ms / 1000;
  ts[0].tv_nsec = ts[1].tv_nsec = (ms % 1000) * 1000000;
  ok = ok && ::futimens(fd, ts) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.constData(), final.constData()) == 0;
  if (!ok) ::unlink(temp.constData());
  return ok;
}

double ReadTimeStampFile(const QString &dir) {
  QString base = dir;
  if (!base.endsWith(u'/')) base += u'/';
  int fd = ::open(FileNameToBytes(base + QString::fromUtf16(kTimeStampFileName)).constData(),
                  O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  unsigned char bytes[8] = {};
  size_t got = 0;
  while (got < 8) {
    ssize_t n = ::read(fd, bytes + got, 8 - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  const uint64_t bits = qFromLittleEndian<uint64_t>(bytes);
  double v;
  std::memcpy(&v, &bits, 8);
  return std::isfinite(v) ? v : 0;
}

}  // namespace arcavel
