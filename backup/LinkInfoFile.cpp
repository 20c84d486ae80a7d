#include "backup/LinkInfoFile.h"

#include "base/PathUtils.h"
#include "model/Destinations.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/SafeWrite.h"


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
  return ReplaceFileExt(p, QString::fromUtf16(kLinkFileExt));
}

uint32_t WriteJunctionInfo(const QString &destPath, const QString &target, int repType) {
  const QByteArray data = JunctionInfoBytes(target, repType);
  TSafeFileWriter out;
  if (uint32_t rc = out.Open(JunctionInfoName(destPath), 0644)) return rc;
  if (uint32_t rc = out.Write(data.constData(), data.size())) return rc;
  return out.Commit();
}

}  // namespace arcavel
