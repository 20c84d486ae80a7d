#pragma once
// ZIP archives as a whole on disk: the segment files of split archives (extension "z" and the
// segment number + 1 in at least two digits: .z01, .z02, ... .z100), their count and size,
// deleting, copying and renaming all parts, and the quick looks into an archive that the
// engines need (entry count, the first local header, the single-file zip copy mark).

#include "copyengine/CopyHelpers.h"
#include "copyengine/ZipStream.h"
#include "copyengine/ZipDirectory.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// True when the lower-cased extension is ".zip".
bool IsZipFile(const QString &fileName);
// The name of segment n (0-based): the archive's extension replaced by "z" + "%.2d" of n + 1.
QString SegmentFileName(const QString &zipName, int n);
// Number of segment files before the archive file (from the end record; 0 when not split or
// unreadable). Raises EStreamError when the archive cannot be opened.
int GetZipSegmentCount(const QString &zipName);
// Sizes of all parts added; 0 when the archive does not exist.
int64_t GetZipArchiveSize(const QString &zipName);
// Deletes the segments and then the archive; segCount < 0 = find out. 0 when the archive does
// not exist, else 0 or the first failure's system error code.
uint32_t DeleteZipArchive(const QString &zipName, int segCount = -1);
// Copies every part to the part of the same number of dest (each through a temporary name and
// a rename). 2 when the source does not exist, else 0 or the first failure's code.
uint32_t CopyZipArchive(const QString &source, const QString &dest);
// Renames every part; a failed rename is retried after timeOut * 1000 / 25 ms, at most 25
// retries in all. 2 when the old archive does not exist, else 0 or the first failure's code.
uint32_t RenameZipArchive(const QString &oldName, const QString &newName, int timeOut = 0);
// Gives every part a second name (hard links): the archive stays where it is. 0, or the first
// failure's code (the links already made are removed; file systems without links fail here).
uint32_t LinkZipArchive(const QString &name, const QString &secondName);
// The same three in the open folder dirFd, by names without folder (never through a link in
// the last place): an archive in a folder that another user can point elsewhere.
int GetZipSegmentCountAt(int dirFd, const QString &name);
uint32_t DeleteZipArchiveAt(int dirFd, const QString &name, int segCount = -1);
uint32_t LinkZipArchiveAt(int dirFd, const QString &name, const QString &secondName);
uint32_t RenameZipArchiveAt(int dirFd, const QString &oldName, const QString &newName);
// The same from the open folder dirFd into the open folder toDirFd (same file system).
uint32_t LinkZipArchiveAt(int dirFd, const QString &name, int toDirFd, const QString &secondName);
uint32_t RenameZipArchiveAt(int dirFd, const QString &oldName, int toDirFd, const QString &newName);
// The total entry count from the end records, -1 when there are none. The stream is set back
// to position 0 on success.
int64_t GetZipEntryCount(TStream &stream);
// 0 single-file zip copy, 1 other ZIP file, 2 missing or unreadable.
int GetZipFileInfo(const QString &fileName, TGzFileInfo &info);
// GetZipFileInfo(name + ".zip") is 0.
bool IsZipCopy(const QString &nameWithoutZip);
// The first local header has hidden names (flag bit 8); keyMode receives its AES strength or
// -1. Raises EStreamError when the archive cannot be opened.
bool ZipHasEncryptedNames(const QString &zipName, int &keyMode);

}  // namespace arcavel
