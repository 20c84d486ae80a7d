/*
 * Builds the small text that stands for a linked folder and stores it in a local folder or on an
 * FTP server. Both ways share the same bytes and the same rule for the name, and both write under
 * a temporary name first, so that a failed write does not leave a partial file under the final
 * name.
 */
#include "backup/LinkInfoFile.h"

#include "base/PathUtils.h"
#include "model/Destinations.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/SafeWrite.h"
#include "platform/Streams.h"
#include "net/ExtFtp.h"
#include "net/FtpListing.h"


namespace arcavel {

// Target /data/x with repType 2 gives, after the byte-order mark, the lines # Junction, /data/x
// and 2, each ended by CR LF.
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

// With dirFd 7 and destPath /b/photos/ the path becomes /proc/self/fd/7/photos; the end slash is
// cut first, or the last name would be empty.
uint32_t WriteJunctionInfoIn(int dirFd, const QString &destPath, const QString &target, int repType) {
  QString p = destPath;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  // The folder's handle as a path: the temporary and the rename stay in that folder.
  return WriteJunctionInfo(QStringLiteral("/proc/self/fd/%1/").arg(dirFd) + p.mid(p.lastIndexOf(u'/') + 1), target,
                           repType);
}

bool WriteFtpJunctionInfo(TExtFtp &ftp, const QString &destPath, const QString &target, int repType) {
  QString path = destPath;
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  const QString dir = ExtractFtpParentDir(path);
  const QString name = ReplaceFileExt(path.mid(path.lastIndexOf(u'/') + 1), QString::fromUtf16(kLinkFileExt));
  // The calls below pass bare names, so they count on ForceDir leaving the client in this folder.
  if (!ftp.ForceDir(dir.isEmpty() ? QStringLiteral("/") : dir)) return false;
  const QByteArray data = JunctionInfoBytes(target, repType);
  TMemoryStream stream;
  stream.Write(data.constData(), data.size());
  // Writing left the position at the end; the upload has to start from the first byte.
  stream.Seek(0, soBeginning);
  const QString temporary = name + QStringLiteral(".~tmp");
  if (ftp.Flush(stream, temporary) != kFtpOk) {
    ftp.DeleteFile(temporary, true);
    return false;
  }
  // Over an older file where the server renames over one, else after deleting it.
  if (ftp.RenameFile(temporary, name, true)) return true;
  if (ftp.DeleteFile(name, true) && ftp.RenameFile(temporary, name, true)) return true;
  ftp.DeleteFile(temporary, true);
  return false;
}

}  // namespace arcavel
