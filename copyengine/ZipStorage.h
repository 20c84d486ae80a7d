#pragma once
// The read side of a ZIP archive as a storage: its entries as files and folders (folders that
// only the entries' names imply are listed too), each entry opened decoded. An archive is never
// changed through it: the writing verbs refuse (ERROR_WRITE_PROTECT).

#include "copyengine/Storage.h"
#include "platform/ErrorCodes.h"

#include <map>

namespace arcavel {

class TZipRead;

class TZipStorage : public IStorage {
 public:
  // zip: an archive whose directory is read (with its password set where it has one).
  // shown: how the archive is named in the log.
  TZipStorage(TZipRead &zip, QString shown);

  uint32_t List(const QString &folder, std::vector<TStorageEntry> &out) override;
  uint32_t OpenRead(const QString &path, std::unique_ptr<TStream> &out) override;
  uint32_t WriteTemporary(const QString &, TStream &, QString &) override { return Refuse(); }
  uint32_t Place(const QString &, const QString &, bool) override { return Refuse(); }
  uint32_t Rename(const QString &, const QString &) override { return Refuse(); }
  uint32_t Remove(const QString &) override { return Refuse(); }
  uint32_t MakeFolder(const QString &) override { return Refuse(); }
  uint32_t SetTime(const QString &, int64_t) override { return Refuse(); }
  QString Shown(const QString &path) const override;
  // The copy-engine code of the last entry that could not be read (a wrong password, damage);
  // 0 after a success.
  int32_t LastZipError() const { return zipError_; }

 private:
  uint32_t Refuse() { return Fail(ERROR_WRITE_PROTECT, shown_); }
  void Index();
  TZipRead &zip_;
  QString shown_;
  bool indexed_ = false;
  // Each folder's entries by name; a file's entry index in the archive, -1 for a folder.
  std::map<QString, std::map<QString, std::pair<int, TStorageEntry>>> folders_;
  int32_t zipError_ = 0;
};

}  // namespace arcavel
