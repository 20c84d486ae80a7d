#include "base/XlFileUtils.h"

#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/SafeWrite.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {
QByteArray Bytes(const QString &path) { return PathToBytesNoTrailingSlash(path); }
}  // namespace

bool XlForceDirectories(const QString &Dir) {
  // Each level through the lossless name conversion: a folder whose name is not UTF-8 is made
  // under its own bytes, never under a replacement character.
  return ForceDirectories(Dir) && XlDirectoryExists(Dir, true);
}

uint32_t XlRemoveDirectory(const QString &Dir) {
  const QByteArray p = Bytes(Dir);
  if (p.isEmpty()) return ERROR_PATH_NOT_FOUND;
  return sys::RmDir(p.constData()) == 0 ? 0 : errno == ENOTDIR ? ERROR_DIRECTORY : LastError();
}

bool XlDirectoryExists(const QString &Path, bool FollowLink) {
  TFileStat st;
  return StatPath(Bytes(Path), FollowLink, st) == 0 && st.IsDir();
}

bool XlIsDirectoryEmpty(const QString &Dir) { return IsDirectoryEmpty(Dir); }

bool XlFileExists(const QString &Path, bool FollowLink) {
  TFileStat st;
  const QByteArray p = Bytes(Path);
  if (StatPath(p, FollowLink, st) != 0) return false;
  if (st.IsLink()) {
    TFileStat target;
    return !(StatPath(p, true, target) == 0 && target.IsDir());
  }
  return !st.IsDir();
}

uint32_t XlDeleteFile(const QString &Path, bool ClearReadOnly) {
  return DeleteFileChecked(Path, ClearReadOnly);
}

uint32_t XlDeleteExistingFile(const QString &Path, bool ClearReadOnly) {
  return XlFileExists(Path, true) ? XlDeleteFile(Path, ClearReadOnly) : 0;
}

uint32_t XlRenameFile(const QString &OldPath, const QString &NewPath) {
  const QByteArray from = Bytes(OldPath), to = Bytes(NewPath);
  if (from.isEmpty() || to.isEmpty()) return ERROR_FILE_NOT_FOUND;
  return RenameNoReplace(from, to);
}

uint32_t XlChangeFileAttr(const QString &Path, uint32_t Attr, bool Clear, bool FollowLink) {
  return ChangeFileAttr(Path, Attr, Clear, FollowLink);
}

TDateTime XlFileAge(const QString &Path, bool FollowLink) { return GetFileAge(Path, FollowLink); }

TFileTimestamps XlGetDirTimestamps(const QString &Path, bool FollowLink) {
  return GetDirTimestamps(Path, FollowLink);
}

uint32_t XlCopyFileAcl(const QString &Source, const QString &Dest) { return CopyFileAcl(Source, Dest); }

int XlDeleteOlderFiles(const QString &Dir, const QString &Mask, TDateTime DateTime) {
  return DeleteOlderFiles(Dir, Mask, DateTime);
}

}  // namespace arcavel
