#pragma once
// One source folder of a backup task: where it is, which of its sub-folders take part, which
// files are selected (name filter, file-type lists, time, size and attribute selection) and the
// statistics of its last scan. A plain value: copying it copies everything (the undo copy of a
// scan is just a copy).

#include "base/ReparsePoints.h"
#include "base/TextFilter.h"
#include "base/TimePeriod.h"
#include "model/BuConsts.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <vector>

namespace arcavel {

enum TSubDirMode : uint8_t { sdmNormal, sdmFiles, sdmPortable };

enum TAttrMode : uint8_t { amIgnore, amInclude, amExclude };

// For each file attribute whether it is ignored, required or excluded.
struct TAttributes {
  TAttrMode Archive = amIgnore;
  TAttrMode ReadOnly = amIgnore;
  TAttrMode Hidden = amIgnore;
  TAttrMode System = amIgnore;
  // Two bits per attribute (archive, read-only, hidden, system from bit 0 up), as task files
  // store them.
  int32_t ToBits() const;
  static TAttributes FromBits(int32_t bits);
  bool operator==(const TAttributes &) const = default;
};

inline constexpr int64_t kDefaultMaxSize = 17179869184LL;  // 16 GiB

struct TSizeLimits {
  TSizeMode Mode = szAll;
  int64_t MinSize = 0;
  int64_t MaxSize = kDefaultMaxSize;
  // szAll: every size; szSmaller: below MaxSize; szLarger: above MinSize; szBetween: MinSize to
  // MaxSize inclusive.
  bool Passes(int64_t size) const;
  bool operator==(const TSizeLimits &) const = default;
};

// The file-type key of a file name: its extension in upper case, "<ohne>" without one.
inline const QString kNoExtensionKey = QStringLiteral("<ohne>");
QString FileTypeKey(const QString &fileName);

// Statistics of one file type.
struct TExtListData {
  int32_t Index = 0;      // position at which the entry was added to its list
  int32_t FileCount = 0;  // selected files of this type found by the last scan
  int64_t SizeCount = 0;  // their total size
  void Reset() {
    FileCount = 0;
    SizeCount = 0;
  }
  bool operator==(const TExtListData &) const = default;
};

// A list of file-type keys in the order they were added, each with its statistics. Keys are
// found without regard to case.
class TTypeList {
 public:
  struct Entry {
    QString Key;
    TExtListData Data;
    bool operator==(const Entry &) const = default;
  };
  int Count() const { return int(entries_.size()); }
  bool IsEmpty() const { return entries_.empty(); }
  // Position of a key, -1 when absent.
  int IndexOf(const QString &key) const;
  // Appends a key with zeroed statistics whose Index is its position; returns the position.
  int Add(const QString &key);
  Entry &operator[](int i) { return entries_[size_t(i)]; }
  const Entry &operator[](int i) const { return entries_[size_t(i)]; }
  QStringList Keys() const;
  void Clear() { entries_.clear(); }
  void ResetCounts();
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  bool operator==(const TTypeList &) const = default;

 private:
  std::vector<Entry> entries_;
};

// Absolute paths of sub-folders, each with a trailing "/", sorted and without duplicates.
// An entry made by a folder mask carries the mask marker; one chosen by hand does not. Paths
// are compared exactly (file identity).
class TSubDirList {
 public:
  void Add(const QString &path, bool fromMask = false);
  bool Contains(const QString &path) const { return entries_.count(path) != 0; }
  // The marker of an entry (false when absent or chosen by hand).
  bool FromMask(const QString &path) const;
  void Remove(const QString &path) { entries_.erase(path); }
  void Clear() { entries_.clear(); }
  int Count() const { return int(entries_.size()); }
  QStringList Paths() const;
  // The entries chosen by hand, in order.
  QStringList HandChosen() const;
  bool operator==(const TSubDirList &) const = default;

 private:
  std::map<QString, bool> entries_;
};

class TExtensionList {
 public:
  // A new folder: Selected, not available, in exclude mode with empty type lists, the time
  // period's references taken from NewPeriod, sizes 0 to 16 GiB, attributes ignored.
  explicit TExtensionList(const TTimePeriod &newPeriod = TTimePeriod(), TSubDirMode subDirMode = sdmNormal);

  // Empties the type lists and the current statistics (the saved counters, SyncCount, the
  // filters and the other settings stay); back to exclude mode.
  void Clear();
  // Zeroes the scan statistics and keeps the type keys.
  void Reset();
  // Takes over only the type selection of another folder (keys of its governing list with
  // zeroed statistics) and switches the file-name filter off.
  void CopyFilter(const TExtensionList &other);

  TTypeList Include;
  TTypeList Exclude;
  TIncludeMode InclMode = buExclude;
  TSubDirMode SubDirMode = sdmNormal;
  int32_t SCount = 0;  // saved ICount
  int32_t TCount = 0;  // files seen by the last scan
  int32_t ICount = 0;  // included files
  int32_t ECount = 0;  // excluded files
  int64_t SBytes = 0;  // saved IBytes
  int64_t IBytes = 0;
  int64_t EBytes = 0;
  uint32_t SSyncCount = 0;  // saved SyncCount
  uint32_t SyncCount = 0;   // synchronisation counter; 0 after each rescan
  // The mount point of the volume that held the folder at its last clean backup; empty: none
  // known. A run that finds the folder on a volume mounted above it knows the volume is gone.
  QString MountPoint;
  bool IsAvailable = false;
  bool Selected = true;
  bool IncludeDirs = false;  // SubDirList lists the sub-folders to include (else to exclude)
  bool DoUpdate = false;     // statistics are stale: rescan
  QString VName;             // volume label of a removable drive
  QString VPath;             // the folder as stored (may hold path placeholders)
  QString SPath;             // VPath with placeholders expanded: the folder scanned
  TTextFilter EFilter;       // file-type filter
  TTextFilter FFilter;       // file-name filter
  TTimePeriod TmPeriod;
  TSizeLimits SizeLimits;
  TAttributes Attributes;
  QStringList DirMask;  // sub-folder masks of the task applied to this folder
  TSubDirList SubDirList;
  // The number of the [Dir<nnn>] section the folder was read from (-1 for a folder not read
  // from a file): run statistics go back to that section.
  int32_t Section = -1;
  // Filter texts of the task file that the filters refused ("Illegal mask!: "[a""): the filter
  // stands at its match-all text, and the run reports them.
  QStringList FilterErrors;
};

// Data of a node of the editor's folder tree.
struct TNodeData {
  QString Directory;
  QString LinkName;  // target of a link
  bool Locked = false;
  TReparseType RepType = rtNone;
};

}  // namespace arcavel
