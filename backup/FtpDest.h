#pragma once
// The FTP destination of a backup run: the connection of the run (owned by the run's thread),
// the remote folder of each source folder, and the upload of one file under a temporary name
// that is renamed into place once the server holds all of it.
//
//   new file      -> "<name>.~tmp" -> rename to "<name>"
//   replaced file -> "<name>.tmp"  -> rename over "<name>" (delete first only where the server
//                                     refuses to rename over a file)
//   a name that would pass 255 bytes with the suffix -> ".~arcavel-<16 hex digits>" + the suffix
//
// A name the server cannot take and give back as it is (a line break, bytes that are no UTF-8
// on a server that does not keep them) is not uploaded: an error names the file. Nor is a file
// whose name on the server (case changed, characters replaced) another file of the folder took.
//
// A failed, cancelled or refused upload deletes its temporary file; the old version stays. A
// server that refuses to store (452/552, or twice) counts as a full destination.

#include "backup/CopyPipeline.h"
#include "backup/FtpUploadPool.h"
#include "backup/ProgressModel.h"
#include "backup/RunControl.h"
#include "backup/TaskLog.h"
#include "copyengine/CopyErrors.h"
#include "model/BackupTask.h"
#include "net/ExtFtp.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <utility>

#include <memory>

namespace arcavel {

class TRateLimit;

class IUserPrompts;
class TEncryption;

struct TFtpDestHost {
  TTaskLog *Log = nullptr;
  TRunControl *Control = nullptr;
  TProgressModel *Progress = nullptr;
  IUserPrompts *Prompts = nullptr;
  bool MayAsk = false;  // the run's interaction allows questions
};

class TFtpDestination {
 public:
  enum TConnectResult { fcConnected, fcNoPassword, fcCancelled, fcFailed, fcFolderFailed };

  TFtpDestination(const TBackupTask &task, TFtpDestHost host);
  ~TFtpDestination();
  TFtpDestination(const TFtpDestination &) = delete;
  TFtpDestination &operator=(const TFtpDestination &) = delete;

  // Connects and enters the task's remote folder (placeholders and "%mode%" expanded by
  // expand), plus subFolder of the command line when it is relative. failText: why not.
  TConnectResult Connect(const std::function<QString(const QString &)> &expand, const QString &subFolder,
                         QString &failText);
  // The remote folder of the destination root, absolute.
  const QString &BaseDir() const { return baseDir_; }
  // The destination as the log and the progress show it ("ftp://host:port/dir").
  QString DisplayPath() const;
  TExtFtp &Client() { return *ftp_; }
  // A name as the server is told it (the task's case change and replaced characters), also
  // before the connection stands; empty for a name the server's form would not give back.
  QString ServerName(const QString &name) const;

  // Makes dir (absolute) the current remote folder, missing levels created, and reads its
  // listing. False (logged) when it can be neither entered nor made.
  bool EnterFolder(const QString &dir);
  const QString &CurrentFolder() const { return current_; }
  // The last EnterFolder failed because the server cannot take the folder's name.
  bool FolderNameRefused() const { return nameRefused_; }
  // The entry of name in the current folder's listing, or null.
  const TFtpFileInfo *Entry(const QString &name) const;
  // The source's modification time against the remote file's (seconds since 1970, UTC); 0
  // when the server tells none.
  int64_t RemoteMtime(const QString &name);

  // Why the file localName cannot be stored as name in the current folder (the server cannot
  // take the name, or another file of the folder has its name on the server); empty when it can.
  // Each file of a folder is claimed once per run.
  QString ClaimName(const QString &name, const QString &localName);
  // Uploads one file into the current folder and renames it into place.
  TCopyEnd Upload(const TFtpUpload &u, QString &errorText);
  // A pooled upload no connection of the pool began, over the run's connection into its own
  // folder (the walk may have gone on to another one), which stays current after it.
  TCopyEnd UploadPooled(const TFtpPooledUpload &job, QString &errorText);
  // True when the upload may go over a connection of its own: a small file that replaces no
  // version the task keeps, while the server takes more connections.
  bool MayPool(const TFtpUpload &u);
  // Hands the upload to the pool (the current folder); its end comes from TakeUpload, in the
  // order handed over.
  void AddUpload(std::shared_ptr<TFtpPooledUpload> upload);
  size_t PooledUploads() const { return pool_ ? pool_->Pending() : 0; }
  bool FrontUploadDone() { return pool_ && pool_->FrontDone(); }
  // The oldest pooled upload at its end; NotRun when it was not begun (the caller runs it
  // with Upload, or drops it when the walk ends).
  std::shared_ptr<TFtpPooledUpload> TakeUpload();
  // No pooled upload begins any more.
  void HaltUploads() {
    if (pool_) pool_->Halt();
  }
  // Deletes the forms of dName other than keep in the current folder (after the new copy is
  // in place).
  void DeleteStaleVariants(const QString &dName, const QString &keep, const QSet<QString> *taken = nullptr);
  // The same for a pooled upload, in its folder, by the names its listing showed.
  void DeleteStaleVariants(const TFtpPooledUpload &job);
  // The destination's time-stamp file in the base folder: written under a temporary name and
  // renamed, with its time set to the moment it records; read back as days (0: none).
  bool WriteTimeStamp(const QDateTime &time);
  double ReadTimeStamp();
  // True once the connection could not be restored; the run ends.
  bool Broken() const { return broken_; }
  // Old versions not kept since their name is another source entry's, since the last call.
  int TakeRefusedVersions() { return std::exchange(refusedVersions_, 0); }
  // Another user of the connection (the synchronisation) could not restore it.
  void SetBroken() { broken_ = true; }

  // Uploads the local file source as name into the current folder, as it is (read back and
  // compared when verify). A failed upload removes what reached the server; a server that
  // refuses to store gives DestinationFull.
  TCopyEnd Put(const QString &source, const QString &name, bool verify, int timeoutSec, uint32_t bufSize,
               QString &errorText);
  // The connection is closed while nothing is to be sent for a long time (an archive being
  // built) and opened again, into the base folder, before the next transfer.
  void Disconnect();
  bool Reconnect();
  TTaskLog &Log() { return *h_.Log; }
  TProgressModel *Progress() { return h_.Progress; }
  bool StopRequested() const { return Stopped(); }

 private:
  bool Stopped() const { return h_.Control && h_.Control->Stopped(); }
  int32_t RunWorker(class TWriteFtpThread &worker, int timeoutSec);
  bool Restore();
  // Taken: the names of the folder's source entries (a version never takes one).
  bool KeepOldVersion(const QString &eName, const QString &dName, const QSet<QString> *taken);
  bool SameAsServerCopy(const TFtpUpload &u, const QString &tName, int64_t sent);
  bool Exists(const QString &name) const { return Entry(name) != nullptr; }
  void RemoveTemporary(const QString &name);
  TCopyEnd UploadHere(const TFtpUpload &u, bool leftover, QString &errorText);
  QStringList StaleVariants(const QString &dName, const QString &keep, const QSet<QString> *taken) const;
  void DeleteNames(const QString &folder, const QStringList &names);

  const TBackupTask &t_;
  TFtpDestHost h_;
  // The run's speed limit, shared by every upload of the destination (none: no limit).
  std::shared_ptr<TRateLimit> rateLimit_;
  TFtpParams par_;
  QString password_;  // the one the connection logged in with (asked for when not stored)
  std::unique_ptr<TFtpUploadPool> pool_;
  bool poolFailed_ = false;  // the server took no second connection
  std::unique_ptr<TExtFtp> ftp_;
  QString baseDir_, current_;
  QSet<QString> made_;  // remote folders this run made (empty when made)
  // Remote folders entered, by their server form: the local path that took each.
  QHash<QString, QString> claimedDirs_;
  QHash<QString, QString> claimed_;  // server form of folder and name -> the local name that has it
  TFileList listing_;
  bool broken_ = false;
  int refusedVersions_ = 0;
  bool nameRefused_ = false;
};

// The longest name (in bytes) a server takes for one level of a path.
inline constexpr qsizetype kFtpNameMax = 255;
// The two temporary names of an upload: of a replacement and of a new file; a short name of
// its own where the suffix would make the name too long.
QString FtpTemporaryName(const QString &eName, bool exists);

// Connections to the server one backup run holds at most: its own and those of the small
// uploads. Servers commonly take a few sessions per user.
inline constexpr int kFtpRunConnections = 4;
// Files up to this size may go over the extra connections.
inline constexpr int64_t kFtpPooledUploadSize = 1 << 20;


}  // namespace arcavel
