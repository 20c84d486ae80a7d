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

QString LongPathName(const QString &Path) { return Path; }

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

uint32_t XlRemoveDirectoryEx(const QString &Dir, bool ClearReadOnly) {
  if (ClearReadOnly) {
    if (const uint32_t code = XlChangeFileAttr(Dir, faReadOnly, true, false)) return code;
  }
  return XlRemoveDirectory(Dir);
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

bool XlPathNotFound(const QString &Path) { return PathNotFound(Path); }

uint32_t XlDeleteFile(const QString &Path, bool ClearReadOnly) {
  return DeleteFileChecked(Path, ClearReadOnly);
}

uint32_t XlDeleteExistingFile(const QString &Path, bool ClearReadOnly) {
  return XlFileExists(Path, true) ? XlDeleteFile(Path, ClearReadOnly) : 0;
}

bool XlTryDeleteFile(const QString &Path, bool ClearReadOnly) { return XlDeleteFile(Path, ClearReadOnly) == 0; }

uint32_t XlRenameFile(const QString &OldPath, const QString &NewPath) {
  const QByteArray from = Bytes(OldPath), to = Bytes(NewPath);
  if (from.isEmpty() || to.isEmpty()) return ERROR_FILE_NOT_FOUND;
  return RenameNoReplace(from, to);
}

int32_t XlRenameFileSetAttr(const QString &OldPath, const QString &NewPath, int32_t Attr) {
  if (const uint32_t code = XlRenameFile(OldPath, NewPath)) return static_cast<int32_t>(code);
  return -static_cast<int32_t>(XlFileSetAttr(NewPath, Attr, true));
}

bool XlGetFileInfo(const QString &Path, TFileInfo &Info) { return GetFileInfo(Path, Info, false); }

bool XlGetFindData(const QString &Path, TFindData &FindData) { return GetFindData(Path, FindData); }

int64_t XlGetFileSize(const QString &Path) { return GetFileSizeByName(Path); }

int32_t XlFileGetAttr(const QString &Path, bool FollowLink) {
  return static_cast<int32_t>(FileGetAttributes(Path, FollowLink));
}

uint32_t XlFileSetAttr(const QString &Path, int32_t Attr, bool FollowLink) {
  return FileSetAttributes(Path, static_cast<uint32_t>(Attr) & faSettable, FollowLink);
}

uint32_t XlChangeFileAttr(const QString &Path, uint32_t Attr, bool Clear, bool FollowLink) {
  return ChangeFileAttr(Path, Attr, Clear, FollowLink);
}

FILETIME XlGetLastWriteFileTime(const QString &Path) { return GetLastWriteFileTime(Path); }

TDateTime XlFileAge(const QString &Path, bool FollowLink) { return GetFileAge(Path, FollowLink); }

TDateTime XlFileAgeDef(const QString &Path, TDateTime Default) {
  TFileStat st;
  if (StatPath(Bytes(Path), false, st) != 0) return Default;
  TDateTime dt;
  return TryFileTimeToLocalDateTime(TimeSpecToFileTime(st.mtime), dt) ? dt : Default;
}

uint32_t XlSetFileDate(const QString &Path, uint32_t FileDate, bool FollowLink) {
  return SetFileDate(Path, FileDate, FollowLink);
}

uint32_t XlSetFileTimeLocal(const QString &Path, FILETIME LocalFileTime, bool FollowLink) {
  return SetFileTimeLocal(Path, LocalFileTime, FollowLink);
}

TDateTime XlDirectoryAge(const QString &Dir, bool FollowLink) {
  TFileStat st;
  if (StatPath(Bytes(Dir), FollowLink, st) != 0 || !st.IsDir()) return 0;
  TDateTime dt;
  return TryFileTimeToLocalDateTime(TimeSpecToFileTime(st.mtime), dt) ? dt : 0;
}

TFileTimestamps XlGetDirTimestamps(const QString &Path, bool FollowLink) {
  return GetDirTimestamps(Path, FollowLink);
}

uint32_t XlSetFileTimestamps(const QString &Path, const TFileTimestamps &Timestamps, bool CheckTime,
                             bool SetAll, bool FollowLink) {
  return SetFileTimestamps(Path, Timestamps, CheckTime, SetAll, FollowLink);
}

uint32_t XlSetDirTimestamps(const QString &Dir, const TFileTimestamps &Timestamps, bool CheckTime, bool SetAll) {
  if (IsRootPath(Dir)) return 0;
  return SetFileTimestamps(Dir, Timestamps, CheckTime, SetAll, false);
}

bool XlIsReparsePoint(const QString &Path) { return IsReparsePoint(Path); }

uint32_t XlCreateJunction(const QString &JunctionDir, const QString &Target) {
  return CreateJunction(JunctionDir, Target);
}

void XlCopyFileWithAttributes(const QString &Source, const QString &Dest, int32_t Attr, int32_t BufferSize) {
  CopyFileWithAttributes(Source, Dest, Attr, BufferSize);
}

uint32_t XlCopyFileAcl(const QString &Source, const QString &Dest) { return CopyFileAcl(Source, Dest); }

uint32_t XlCopyAlternateStreams(const QString &Source, const QString &Dest) {
  return CopyAlternateStreams(Source, Dest);
}

int XlDeleteOlderFiles(const QString &Dir, const QString &Mask, TDateTime DateTime) {
  return DeleteOlderFiles(Dir, Mask, DateTime);
}

bool XlCanReadDirectory(const QString &Dir, uint32_t &ErrCode) { return CanReadDirectoryEx(Dir, ErrCode); }

uint32_t XlFindFirst(const QString &Path, uint32_t Attr, TSearchRec &SearchRec) {
  return FindFirst(Path, Attr, SearchRec);
}

}  // namespace arcavel
