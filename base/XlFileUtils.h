#pragma once
// File operations for paths of any length. On Linux every call takes the path as it is (the
// kernel's limit is 4096 bytes per path, with no prefixed long form), so each wrapper is the
// plain operation under the name and with the results the callers know.

#include "base/FileData.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/ReparsePoints.h"
#include "platform/DirectorySearch.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// The path unchanged: Linux has no long-path prefix.
QString LongPathName(const QString &Path);

bool XlForceDirectories(const QString &Dir);
uint32_t XlRemoveDirectory(const QString &Dir);
uint32_t XlRemoveDirectoryEx(const QString &Dir, bool ClearReadOnly);
bool XlDirectoryExists(const QString &Path, bool FollowLink);
bool XlIsDirectoryEmpty(const QString &Dir);
// True for an existing entry that is not a folder (with FollowLink false a link counts as
// the file it is, unless it leads to a folder).
bool XlFileExists(const QString &Path, bool FollowLink);
bool XlPathNotFound(const QString &Path);
// With ClearReadOnly the read-only attribute is cleared first; without it a read-only file is
// refused with 5, as the attribute promises.
uint32_t XlDeleteFile(const QString &Path, bool ClearReadOnly);
uint32_t XlDeleteExistingFile(const QString &Path, bool ClearReadOnly);
bool XlTryDeleteFile(const QString &Path, bool ClearReadOnly);
// Never replaces an existing file (80 then).
uint32_t XlRenameFile(const QString &OldPath, const QString &NewPath);
// The rename's code, or the negated code of setting the attributes (0 = success).
int32_t XlRenameFileSetAttr(const QString &OldPath, const QString &NewPath, int32_t Attr);
bool XlGetFileInfo(const QString &Path, TFileInfo &Info);
bool XlGetFindData(const QString &Path, TFindData &FindData);
int64_t XlGetFileSize(const QString &Path);
// The attributes, -1 when the path does not exist.
int32_t XlFileGetAttr(const QString &Path, bool FollowLink);
uint32_t XlFileSetAttr(const QString &Path, int32_t Attr, bool FollowLink);
uint32_t XlChangeFileAttr(const QString &Path, uint32_t Attr, bool Clear, bool FollowLink);
FILETIME XlGetLastWriteFileTime(const QString &Path);
TDateTime XlFileAge(const QString &Path, bool FollowLink);
TDateTime XlFileAgeDef(const QString &Path, TDateTime Default);
uint32_t XlSetFileDate(const QString &Path, uint32_t FileDate, bool FollowLink);
uint32_t XlSetFileTimeLocal(const QString &Path, FILETIME LocalFileTime, bool FollowLink);
TDateTime XlDirectoryAge(const QString &Dir, bool FollowLink);
TFileTimestamps XlGetDirTimestamps(const QString &Path, bool FollowLink);
uint32_t XlSetFileTimestamps(const QString &Path, const TFileTimestamps &Timestamps, bool CheckTime,
                             bool SetAll, bool FollowLink);
// 0 without change for a root; otherwise without following a link.
uint32_t XlSetDirTimestamps(const QString &Dir, const TFileTimestamps &Timestamps, bool CheckTime, bool SetAll);
bool XlIsReparsePoint(const QString &Path);
uint32_t XlCreateJunction(const QString &JunctionDir, const QString &Target);
void XlCopyFileWithAttributes(const QString &Source, const QString &Dest, int32_t Attr, int32_t BufferSize);
uint32_t XlCopyFileAcl(const QString &Source, const QString &Dest);
uint32_t XlCopyAlternateStreams(const QString &Source, const QString &Dest);
int XlDeleteOlderFiles(const QString &Dir, const QString &Mask, TDateTime DateTime);
bool XlCanReadDirectory(const QString &Dir, uint32_t &ErrCode);
uint32_t XlFindFirst(const QString &Path, uint32_t Attr, TSearchRec &SearchRec);

}  // namespace arcavel
