#pragma once
// The file-system layer under the copy engine and the task runs: attribute-keeping file copy,
// permission and stream copies, attribute routines and folder routines. Functions return the
// system's error codes (0 = success) or neutral values and do not raise, except
// CopyFileWithAttributes (ECopyError).

#include "base/FileData.h"
#include "base/FileStreams.h"
#include "platform/DirectorySearch.h"
#include "platform/FileAttributes.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// Copies Source to Dest through the safe-write path: the old Dest stays until the new one is
// complete, and a failure leaves no partial file. Then Dest gets Source's last-write time
// (with the future check) and the attributes Attr, or Source's when Attr is negative.
// Raises ECopyError. Equal names (or the same file) do nothing.
void CopyFileWithAttributes(const QString &Source, const QString &Dest, int32_t Attr, int32_t BufferSize);
// The data only, also through the safe-write path. 0 or an error code.
uint32_t CopyFileData(const QString &Source, const QString &Dest, int32_t BufferSize);
// Permission bits and access lists (see platform/Security.h). 0 or an error code.
uint32_t CopyFileAcl(const QString &Source, const QString &Dest);
// Creates or replaces the file with the UTF-8 byte-order mark alone. 0 or an error code.
uint32_t CreateEmptyUtf8File(const QString &FileName);

uint32_t ChangeFileAttr(const QString &Path, uint32_t Attr, bool Clear, bool FollowLink);
QString FileAttrToStr(uint32_t Attr);
int64_t FindDataFileSize(const TFindData &FindData);
int64_t GetFileSizeByName(const QString &FileName);
bool GetFindData(const QString &FileName, TFindData &FindData);
bool PathNotFound(const QString &Path);

// True when the file does not exist or was deleted. A link is removed itself (also a
// dangling one); its target is never touched.
bool ForceDeleteFile(const QString &FileName);
bool DeleteFileIfExists(const QString &FileName);
int DeleteFiles(const QString &Dir, const QString &Mask);
// Files whose local last-write time is before DateTime.
int DeleteOlderFiles(const QString &Dir, const QString &Mask, TDateTime DateTime);
// Deletes the tree below Dir (and Dir with DeleteRoot). A link is removed as a link and never
// entered, so nothing outside the tree is deleted. True when nothing failed; a missing Dir
// gives true.
bool DeleteDirectory(const QString &Dir, bool DeleteRoot);
// The same, counting the folders removed, the files (and links) deleted and the entries that
// could not be removed.
struct TDeleteCounts {
  uint32_t Folders = 0, Files = 0, Errors = 0;
};
bool DeleteDirectory(const QString &Dir, bool DeleteRoot, TDeleteCounts *Counts);
// The folder Name of the open folder ParentFd with all it holds, by name there (Name itself
// never through a link). 0 or the first error.
uint32_t DeleteDirectoryAt(int ParentFd, const QByteArray &Name);
// Files matching "*.<Mask>" (all files for an empty Mask); links to folders are not entered.
int CountFiles(const QString &Dir, bool Recursive, const QString &Mask);
bool HasNoSubDirectories(const QString &Dir);
bool IsDirectoryEmpty(const QString &Dir);
bool CanReadDirectoryEx(const QString &Dir, uint32_t &ErrCode);
bool CanReadDirectory(const QString &Dir);

// Deletes a file or link (not a folder). Read-only files are refused with 5 unless
// ClearReadOnly, as the attribute promises. 0 or an error code.
uint32_t DeleteFileChecked(const QString &Path, bool ClearReadOnly);
// DeleteFileChecked for an existing entry that is not a folder (links followed); 0 when there
// is none.
uint32_t DeleteFileCheckedIfExists(const QString &Path, bool ClearReadOnly);
// Removes an empty folder (rmdir). 0, ERROR_DIRECTORY for a non-folder, or an error code.
uint32_t RemoveEmptyDirectory(const QString &Dir);
// Renames within one file system and never replaces an existing entry (80 then). 0 or an
// error code.
uint32_t RenameFileNoReplace(const QString &OldPath, const QString &NewPath);

}  // namespace arcavel
