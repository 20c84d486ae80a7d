#include "backup/LinkInfoFile.h"

#include "base/PathUtils.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

QByteArray JunctionInfoBytes(const QString &target, int repType) {
  QByteArray b("\xEF\xBB\xBF");
  b += "# Junction\r\n";
  b += target.toUtf8();
  b += "\r\n";
  b += QByteArray::number(repType);
  b += "\r\n";
  return b;
}

QString JunctionInfoName(const QString &destPath) {
  QString p = destPath;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return ReplaceFileExt(p, QStringLiteral("arcavellink"));
}

uint32_t WriteJunctionInfo(const QString &destPath, const QString &target, int repType) {
  const QByteArray final = FileNameToBytes(JunctionInfoName(destPath));
  const QByteArray temp = final + ".~tmp";
  const QByteArray data = JunctionInfoBytes(target, repType);
  int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return LastError();
  uint32_t rc = 0;
  if (::write(fd, data.constData(), size_t(data.size())) != data.size() || ::fsync(fd) != 0)
    rc = LastError();
  if (::close(fd) != 0 && rc == 0) rc = LastError();
  if (rc == 0 && ::rename(temp.constData(), final.constData()) != 0) rc = LastError();
  if (rc != 0) ::unlink(temp.constData());
  return rc;
}

}  // namespace arcavel
