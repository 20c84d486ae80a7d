/*
 * Each function passes its arguments unchanged to one path operation and hands back that
 * operation's result, so the error codes, counts and times callers see are produced there. No
 * state is kept between calls.
 */
#include "base/XlFileUtils.h"

#include "base/ProgramPaths.h"
#include "platform/PathQueries.h"

namespace arcavel {

bool XlForceDirectories(const QString &Dir) { return ForceDirectories(Dir); }

uint32_t XlRemoveDirectory(const QString &Dir) { return RemoveEmptyDirectory(Dir); }

bool XlDirectoryExists(const QString &Path, bool FollowLink) {
  // The flag picks between two separate checks instead of being passed on as XlFileExists does, so
  // a change to how links are treated has to look at both PathIsFolder and DirectoryExistsNoLink.
  return FollowLink ? PathIsFolder(Path) : DirectoryExistsNoLink(Path);
}

bool XlIsDirectoryEmpty(const QString &Dir) { return IsDirectoryEmpty(Dir); }

bool XlFileExists(const QString &Path, bool FollowLink) { return PathIsNonFolder(Path, FollowLink); }

uint32_t XlDeleteFile(const QString &Path, bool ClearReadOnly) {
  return DeleteFileChecked(Path, ClearReadOnly);
}

uint32_t XlDeleteExistingFile(const QString &Path, bool ClearReadOnly) {
  return DeleteFileCheckedIfExists(Path, ClearReadOnly);
}

uint32_t XlRenameFile(const QString &OldPath, const QString &NewPath) { return RenameFileNoReplace(OldPath, NewPath); }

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
