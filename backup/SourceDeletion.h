#pragma once
// The sources a run deletes once their copies stand ("Delete source files after backup"): each
// goes to the trash through the handle of its folder, opened from the task's source folder level
// by level without following links (platform/RootedTree.h), and only when the entry found there
// through that handle is the file that was copied (device, inode, size and modification time as
// the walk listed it). A link that the walk followed is compared by the file it leads to, looked
// at from the same handle, and the link itself goes: the file it leads to is never moved; a link
// whose file is gone meanwhile (a source of the run too, deleted first) goes as well. A source folder, or a folder below it, that another user swaps for a link
// meanwhile is refused, never followed: nothing outside the task's folders is moved. Emptied
// folders are removed through their parent's handle as well.
//
// One object per run: a folder is opened once and kept while the files of that folder follow
// each other; the trash is opened once (see platform/Trash.h).

#include "platform/FileStat.h"
#include "platform/RootedTree.h"
#include "platform/Trash.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace arcavel {

class TSourceDeletion {
 public:
  TSourceDeletion() = default;
  TSourceDeletion(const TSourceDeletion &) = delete;
  TSourceDeletion &operator=(const TSourceDeletion &) = delete;

  // Moves the source path to the trash: root is the source folder the walk started at, path a
  // file below it; copied its values as the walk listed them. 0, ERROR_SHARING_VIOLATION (the
  // entry there now is not the file that was copied), ERROR_CANT_RESOLVE_FILENAME (a link stands
  // where a folder belongs) or the failing call's error; the file then stays.
  uint32_t Trash(const QString &root, const QString &path, const TFileStat &copied);
  // Removes the folder dir below root when it is empty; 0 or the error (a folder that still
  // holds something stays).
  uint32_t RemoveEmptyFolder(const QString &root, const QString &dir);
  // Called with a folder's path just before it is opened (a seam for tests).
  void SetOnOpen(TFolderOpenHook hook) { onOpen_ = std::move(hook); }

 private:
  // The tree of root: the one open for the previous source while the root stays the same (the
  // folders of one source come one after the other), else a new one, so that no more than one
  // source folder is held open.
  TRootedTree &TreeOf(const QString &root);
  std::unique_ptr<TRootedTree> tree_;
  QString root_;
  TFolderOpenHook onOpen_;
  TTrash trash_;
};

}  // namespace arcavel
