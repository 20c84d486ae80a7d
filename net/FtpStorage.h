#pragma once
// An FTP server's folder as a storage, over the client of a connected session. What only a
// server does is handled here: a link that the server lists as a folder is marked as a link
// (and so never entered), names come back in the local form of the task's case change, and
// files are fetched whole before they are read. A temporary is uploaded under the program's
// temporary name and renamed in the same folder.

#include "base/StrUtils.h"
#include "copyengine/Storage.h"

#include <functional>

namespace arcavel {

class TExtFtp;

class TFtpStorage : public IStorage {
 public:
  // ftp: a session in the storage's root folder. caseMode: the case change of the session's
  // names. stopped: asked during a transfer, which it ends when it says so.
  TFtpStorage(TExtFtp &ftp, QString shownRoot, TTextChange caseMode = tcNone,
              std::function<bool()> stopped = {});
  ~TFtpStorage() override;

  uint32_t List(const QString &folder, std::vector<TStorageEntry> &out) override;
  uint32_t OpenRead(const QString &path, std::unique_ptr<TStream> &out) override;
  uint32_t WriteTemporary(const QString &folder, TStream &data, QString &tempPath) override;
  uint32_t Place(const QString &tempPath, const QString &path, bool replace) override;
  uint32_t Rename(const QString &from, const QString &to) override;
  uint32_t Remove(const QString &path) override;
  uint32_t MakeFolder(const QString &path) override;
  uint32_t SetTime(const QString &path, int64_t time) override;
  QString Shown(const QString &path) const override;
  QHash<QString, QString> SourceNames(const QString &folder, const QString &sourceFolder) override;
  QHash<QString, QStringList> SharedSourceNames(const QString &folder, const QString &sourceFolder) override;

 private:
  // Makes folder the session's current one; 0 or the failure.
  uint32_t Enter(const QString &folder);
  // A call failed: a refusal while the session stands, else the connection is lost.
  uint32_t Lost(const QString &what);
  uint32_t LostConnection(const QString &detail);
  TExtFtp &ftp_;
  QString root_, shownRoot_, current_;
  TTextChange caseMode_;
  bool inFolder_ = false;
  std::function<bool()> stopped_;
  // The names of the source folder last asked for, by listed name, and those of them that
  // stand for several source entries.
  QString namesFolder_, namesSource_;
  QHash<QString, QString> names_;
  QHash<QString, QStringList> shared_;
  bool namesKnown_ = false;
  void LearnNames(const QString &folder, const QString &sourceFolder);
};

}  // namespace arcavel
