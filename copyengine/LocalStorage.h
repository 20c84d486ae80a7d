#pragma once
// A storage in a local folder. Every path is reached through folder handles opened level by
// level without following a link (TNoFollowFolder), and every call acts relative to them, so a
// link planted below the root, or swapped in during a run, is never gone through. Temporaries
// are the program's own marked ones (platform/OwnTemporaries.h).

#include "copyengine/Storage.h"
#include "platform/NoFollowFolder.h"
#include "platform/RootedTree.h"
#include "platform/Trash.h"

#include <QSet>
#include <utility>

namespace arcavel {

class TLocalStorage : public IStorage {
 public:
  explicit TLocalStorage(QString root);

  uint32_t List(const QString &folder, std::vector<TStorageEntry> &out) override;
  uint32_t OpenRead(const QString &path, std::unique_ptr<TStream> &out) override;
  uint32_t WriteTemporary(const QString &folder, TStream &data, QString &tempPath) override;
  uint32_t Place(const QString &tempPath, const QString &path, bool replace) override;
  uint32_t Rename(const QString &from, const QString &to) override;
  uint32_t Remove(const QString &path) override;
  uint32_t MakeFolder(const QString &path) override;
  uint32_t SetTime(const QString &path, int64_t time) override;
  QString Shown(const QString &path) const override;
  QString LocalPath(const QString &path) const override { return Shown(path); }
  uint32_t MoveToTrash(const QString &path) override;

  // Called with a folder's full path just before it is opened (a seam for tests).
  void SetOnOpen(TFolderOpenHook hook) { onOpen_ = std::move(hook); }
  // A volume mounted below the root (a bind mount of a source or of "/", a second mount of a
  // volume) shows folders that are not the root's: such a folder is not listed
  // (ERROR_NOT_SAME_DEVICE), so that no walk enters it. Known by the identity of the folders
  // mounted there when this is called.
  void KeepOutOfMounts();

 private:
  // The open folder of a path's parent (the last one opened is kept: a walk asks for the same
  // folder many times in a row); its descriptor, or -1 with the failure kept.
  int FolderOf(const QString &path, QByteArray &name, uint32_t &code);
  int OpenFolder(const QString &rel, uint32_t &code);
  QString root_;
  TFolderOpenHook onOpen_;
  QSet<std::pair<uint64_t, uint64_t>> mounts_;
  TTrash trash_;
  TNoFollowFolder folder_;
  QString folderRel_;
  bool folderOpen_ = false;
};

}  // namespace arcavel
