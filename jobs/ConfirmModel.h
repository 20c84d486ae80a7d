#pragma once
// The model behind the confirmation of a restore or cleanup work list, free of widgets: the
// directory entries with the check state of their files, the files of one directory in a chosen
// order, the selection counts, and the search. It works on the caller's list in place (the
// entries' IsSelected flags); it keeps no copy.

#include "jobs/FileTransferList.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace arcavel {

enum TConfMode : uint8_t { cmRestore, cmRestoreZip, cmCleanupFiles, cmCleanUpDirs };

// The check state of a directory's files.
enum TDirCheck : uint8_t { dcNone = 0, dcAll = 1, dcSome = 2 };

class TConfirmModel {
 public:
  // showEmpty: empty-directory entries count as directories.
  TConfirmModel(TFileTransferList &list, TConfMode mode, bool showEmpty);

  // List indexes of the directory entries (in cmCleanUpDirs: the entries that are deleted).
  const std::vector<int> &Dirs() const { return dirs_; }
  // The files of the directory entry at list index dir (-1: those before the first directory),
  // in the current order.
  std::vector<int> FilesOf(int dir) const;
  TDirCheck DirState(int dir) const;
  // Selects or clears every file of a directory (and, in cmCleanUpDirs, the entry itself).
  void SetDirSelected(int dir, bool selected);
  // Toggles one entry; error entries cannot be selected. False when nothing changed.
  bool SetSelected(int index, bool selected);

  // Order of FilesOf: column 0 name, 1 date, 2 size; reverse for the opposite direction.
  void SetOrder(int column, bool reverse);

  // Selected files (directories in cmCleanUpDirs) and their size: the stored size when cleaning
  // up, else the size after unpacking.
  int SelectedCount() const;
  int64_t SelectedSize() const;
  // "Yes" needs something selected.
  bool CanConfirm() const { return SelectedCount() > 0; }

  // The next file entry after list index from whose name holds text (case ignored), wrapping
  // round once; -1 when none.
  int FindFile(const QString &text, int from) const;

 private:
  bool IsDir(int index) const;
  bool Counts(int index) const;
  TFileTransferList &list_;
  TConfMode mode_;
  bool showEmpty_;
  std::vector<int> dirs_;
  int column_ = 0;
  bool reverse_ = false;
};

}  // namespace arcavel
