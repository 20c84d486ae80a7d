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

bool XlForceDirectories(const QString &Dir);
uint32_t XlRemoveDirectory(const QString &Dir);
bool XlDirectoryExists(const QString &Path, bool FollowLink);
bool XlIsDirectoryEmpty(const QString &Dir);
// True for an existing entry that is not a folder (with FollowLink false a link counts as
// the file it is, unless it leads to a folder).
bool XlFileExists(const QString &Path, bool FollowLink);
// With ClearReadOnly the read-only attribute is cleared first; without it a read-only file is
// refused with 5, as the attribute promises.
uint32_t XlDeleteFile(const QString &Path, bool ClearReadOnly);
uint32_t XlDeleteExistingFile(const QString &Path, bool ClearReadOnly);
// Never replaces an existing file (80 then).
uint32_t XlRenameFile(const QString &OldPath, const QString &NewPath);
uint32_t XlChangeFileAttr(const QString &Path, uint32_t Attr, bool Clear, bool FollowLink);
TDateTime XlFileAge(const QString &Path, bool FollowLink);
TFileTimestamps XlGetDirTimestamps(const QString &Path, bool FollowLink);
uint32_t XlCopyFileAcl(const QString &Source, const QString &Dest);
int XlDeleteOlderFiles(const QString &Dir, const QString &Mask, TDateTime DateTime);

}  // namespace arcavel
