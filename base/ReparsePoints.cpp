/*
 * Tells whether a path is a symbolic link and where it finally leads, and finds the path behind an
 * open descriptor. GetReparseInfo uses the caller's attributes to skip the lookups for entries
 * that are no link; descriptors are resolved through /proc/self/fd.
 */
#include "base/ReparsePoints.h"

#include "base/FileUtils.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"


#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

QByteArray Bytes(const QString &path) { return PathToBytesNoTrailingSlash(path); }

}  // namespace

TReparseType GetReparseType(const QString &Path) { return PathIsLink(Path) ? rtSymbolic : rtNone; }

bool GetReparseInfo(const QString &Path, int32_t Attr, QString &Target, TReparseType &RepType) {
  Target.clear();
  RepType = rtNone;
  // -1 has the link bit set too, so unknown attributes must be ruled out before the bit is tested.
  if (Attr != -1 && (static_cast<uint32_t>(Attr) & faReparsePoint)) {
    // With a trailing slash the system would follow the link and look at its target. A dangling
    // link still gives true, with an empty Target.
    QString p = Path;
    while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
    RepType = GetReparseType(p);
    Target = GetLinkTarget(p);
  }
  return RepType != rtNone;
}

bool GetReparseTarget(const QString &Path, int32_t Attr, QString &Target) {
  TReparseType type;
  return GetReparseInfo(Path, Attr, Target, type);
}

QString GetLinkTarget(const QString &Path) {
  QString target;
  return GetLinkFinalPath(Path, target) ? target : QString();
}

bool GetLinkFinalPath(const QString &Path, QString &FinalPath) {
  if (!PathIsLink(Path)) return false;
  char buf[PATH_MAX];
  if (!sys::RealPath(Bytes(Path).constData(), buf)) return false;  // dangling, loop, no access
  FinalPath = FileNameFromBytes(buf, static_cast<qsizetype>(std::strlen(buf)));
  return true;
}

QString GetHandleObjectName(int Handle) {
  const QByteArray proc = "/proc/self/fd/" + QByteArray::number(Handle);
  char buf[PATH_MAX];
  const ssize_t n = sys::ReadLink(proc.constData(), buf, sizeof buf);
  // A result that fills the buffer may have been cut short, so it counts as a failure.
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buf)) return QString();
  return FileNameFromBytes(buf, n);
}

bool GetFinalPathOfHandle(int Handle, QString &FinalPath) {
  const QString name = GetHandleObjectName(Handle);
  const QString path = DevicePathToDrivePath(name);
  // A pipe reads as "pipe:[123]", has no leading slash and so gives false.
  if (path.isEmpty()) return false;
  FinalPath = path;
  return true;
}

QString DevicePathToDrivePath(const QString &DevicePath) {
  return DevicePath.startsWith(u'/') ? DevicePath : QString();
}

}  // namespace arcavel
