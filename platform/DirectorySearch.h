#pragma once
// The directory search the walkers use: FindFirst with a folder and a wildcard mask, FindNext,
// FindClose. Each entry costs one statx relative to the open folder; its archive bit comes
// from the archive-state records of the folder, loaded once per listing.
//
// Masks compare without case; "*" and "*.*" match every name; a mask ending in ".*" also
// matches names without an extension. "." and ".." are listed as the system lists them, as
// folders, so callers skip them as they always have. Entries come in the file system's order.

#include "platform/FileAttributes.h"
#include "platform/FileStat.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace arcavel {

// One directory entry, as the walkers and the copy threads see it.
struct TFindData {
  uint32_t Attr = 0;
  FILETIME CreationTime = 0;  // birth time when the file system reports one, else 0
  FILETIME LastAccessTime = 0;
  FILETIME LastWriteTime = 0;
  int64_t Size = 0;
  uint32_t ReparseTag = 0;  // IO_REPARSE_TAG_SYMLINK for a link
  QString FileName;
  // The values read, kept so that time stamps keep their nanoseconds and the archive-state
  // test needs no second call.
  TFileStat Stat;
};

class TDirSearch;

struct TSearchRec {
  int64_t Size = 0;
  uint32_t Attr = 0;
  QString Name;
  uint32_t ExcludeAttr = 0;
  // Set before FindFirst by walkers that never look at the archive bit (verify runs): the
  // archive-state records are not read and faArchive is never reported.
  bool WithoutArchiveBit = false;
  // Set before FindFirst by walkers that need only names and kinds: a file or folder whose kind
  // the listing itself gives is not described (no statx); its size, times and mode stay empty.
  bool KindOnly = false;
  TFindData FindData;
  std::shared_ptr<TDirSearch> FindHandle;

  // Last-write time as local date-time.
  QDateTime TimeStamp() const;
};

// 0 when an entry was found; 2 when the folder holds no matching name, 18 when matching names
// exist but all are excluded by Attr, 3 when the folder does not exist, else the error code.
// Entries with hidden, system or directory bits not in Attr are skipped.
uint32_t FindFirst(const QString &path, uint32_t attr, TSearchRec &rec);
// 0 with the next entry; 18 at the end; another code when reading the folder failed.
uint32_t FindNext(TSearchRec &rec);
void FindClose(TSearchRec &rec);

// True when a name matches a mask in the search's sense.
bool MatchesSearchMask(const QString &name, const QString &mask);

// The find data of one path without opening its folder (the link itself is described).
// 0 or an error code.
uint32_t FindDataOfPath(const QString &path, TFindData &data);

// Every name in the open folder dirFd except "." and "..", read straight from it (no second
// descriptor, no stat): onName(name, length) for each. 0 or the read error.
uint32_t ReadFolderNames(int dirFd, const std::function<void(const char *, size_t)> &onName);

}  // namespace arcavel
