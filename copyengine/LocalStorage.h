#pragma once
// A storage in a local folder. Every path is reached through folder handles opened level by
// level without following a link (TNoFollowFolder), and every call acts relative to them, so a
// link planted below the root, or swapped in during a run, is never gone through. Temporaries
// are the program's own marked ones (platform/OwnTemporaries.h).

#include "copyengine/Storage.h"
#include "platform/NoFollowFolder.h"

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

 private:
  // The open folder of a path's parent (the last one opened is kept: a walk asks for the same
  // folder many times in a row); its descriptor, or -1 with the failure kept.
  int FolderOf(const QString &path, QByteArray &name, uint32_t &code);
  int OpenFolder(const QString &rel, uint32_t &code);
  QString root_;
  TNoFollowFolder folder_;
  QString folderRel_;
  bool folderOpen_ = false;
};

}  // namespace arcavel
