#pragma once
// The state of one restore run, shared by its parts: the scan of a local backup
// (RestoreScan.cpp), the restore of the selected items and the run frame (RestoreEngine.cpp)
// and the restore from an FTP server (RestoreFtp.cpp). Internal to jobs/.

#include "jobs/RestoreEngine.h"
#include "jobs/JobFiles.h"

#include "backup/EngineText.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "base/WorkPool.h"
#include "base/ProgramPaths.h"
#include "base/ReparsePoints.h"
#include "platform/PathQueries.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/EncryptedFile.h"
#include "copyengine/GzipVariant.h"
#include "copyengine/SegmentFiles.h"
#include "copyengine/ZipCopyThreads.h"
#include "copyengine/ZipRead.h"
#include "backup/BackupCopyThread.h"
#include "jobs/AgeFilter.h"
#include "jobs/PasswordQuestion.h"
#include "jobs/RestoreWorkers.h"
#include "jobs/SecCopyFilter.h"
#include "model/Destinations.h"
#include "net/ExtFtp.h"
#include "net/FtpConnect.h"
#include "net/FtpCopyThreads.h"
#include "model/SecCopyNames.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/ArchiveState.h"
#include "platform/Clock.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/Exception.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/OwnTemporaries.h"
#include "platform/RootedTree.h"
#include "platform/Translate.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel::restore {

inline constexpr int32_t kZipOtherError = eaZip | ecError | 0x04;  // 0x4104: a failure that is no archive error

inline QString NoSlash(QString p) {
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p;
}

inline bool EndsWithCi(const QString &s, const char16_t *ext) {
  return s.endsWith(QStringView(ext), Qt::CaseInsensitive);
}

inline bool Lstat(const QString &path, TFileStat &st) { return StatPath(FileNameToBytes(path), false, st) == 0; }

inline bool IsAscii(const QString &s) {
  return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
}

inline QDateTime FromUnix(uint32_t t) { return QDateTime::fromSecsSinceEpoch(qint64(t), Qt::UTC); }
inline uint32_t ToUnix(const QDateTime &t) { return ClampUnixTime32(t.toSecsSinceEpoch()); }

struct TListEntry {
  QString Name;
  bool Dir = false;
  bool Link = false;  // a link (never entered)
  uint32_t Attr = 0;
  uint32_t Time = 0;
  int64_t Size = 0;
};

// The entries of a folder, "." and ".." left out; error (when given) gets the failure of
// listing it, 0 for a folder that was read to its end.
std::vector<TListEntry> ListFolder(const QString &folder, uint32_t *error = nullptr);
// A file time as whole UTC seconds since 1970, the fraction cut off.
uint32_t WholeSeconds(FILETIME t);
// The error code of a file whose folder could not be made or opened ("Could not create directory").
inline constexpr int32_t kFolderError = ecError | 23;
// The index of a name stored in a copy or an archive that is refused ("Could not extract file").
inline constexpr int32_t kExtractError = 33;

}  // namespace arcavel::restore

namespace arcavel {

// The archive readers of the workers that extract entries side by side, one per thread.
class TReaderCache {
 public:
  // This thread's reader of archive (its directory read); raises what opening raises.
  TZipRead *For(const QString &archive, const QString &password, int keyMode, int bufSize, TRunControl *control);
  void Clear();

 private:
  std::mutex mutex_;
  std::map<std::thread::id, std::pair<QString, std::unique_ptr<TZipRead>>> readers_;
};

class TRestoreRun {
 public:
  TRestoreRun(const TRestoreRequest &request, TRestoreHost &host, TTaskLog &log)
      : req_(request), task_(request.Task), host_(host), log_(log) {
    tree_.SetOnOpen(host.OnFolderOpen);
    batches_.SetOnRename(host.OnBatchRename);
  }
  ~TRestoreRun() {
    // Copies still queued (a run left by an exception) finish first; nothing they wrote stays.
    for (TQueued &q : queued_) {
      try {
        if (q.Result.valid()) q.Result.wait();
        q.Thread.reset();  // cancelled and joined
        tree_.DeleteFile(q.Temp);  // a name of this run's own: no other file has it
      } catch (...) {
      }
    }
    batches_.Discard([this](const QString &temp) { tree_.DeleteFile(temp); });
  }
  TRestoreOutcome Run();

 private:
  bool Stopped() const { return host_.Control && host_.Control->Stopped(); }
  bool MayAsk() const {
    return RunMayAsk(req_.InterAct, host_.Prompts);
  }
  TRestoreOutcome FailStart(int exitCode, const QString &message);
  // Why the run must not write into or delete in one of its targets (backup folder, target
  // root pairs): the root folder, the backup itself, a folder holding it or inside it, or a
  // backup with nothing in it to synchronise with. Empty when the targets may be used.
  QString RefusedTarget(const QString &source, bool zipMode,
                        const std::vector<std::pair<QString, QString>> &targets) const;
  // The age selection ("All files", "Only files older than ...") with the name filter.
  QString SelectionText() const;
  // Why an encrypted file of a run that may not ask is not restored.
  static QString NoPasswordText() {
    return _("The file is encrypted and the task holds no password; a run without questions cannot ask for one");
  }

  // ---- scan
  void AddFileItem(const QString &name, TFileType type, const QString &source, const QString &dest, uint32_t time,
                   int attr, int dirIndex, int64_t uSize, int64_t fSize, bool comp, bool zip, bool enc, bool ageOk);
  bool TakeCopy(const QString &dest, uint32_t time);
  // A stored file (plain or packed) is a security copy of a kind the task leaves out; tested
  // on the stored name, before the name it is restored under is worked out.
  // A file named like a kept copy of a kind that is not restored, and marked as one; Path is
  // where it lies.
  bool IsExcludedCopy(const QString &path, const QString &storedName);
  // A folder named like a folder of security copies of a kind that is not restored, and provably
  // one: the folder of old versions by its name (the backup refuses a source folder of that
  // name), any other by its mark. Path is empty on a server, which keeps no marks.
  bool IsExcludedFolder(const QString &path, const QString &name);
  void ScanBackupDir(const QString &root, const QString &destRoot, const QString &relPath);
  TArchiveAccess CheckZipPassword(const QString &archive);
  // The archive's reader with its directory read; null with the code when it cannot be read.
  std::unique_ptr<TZipRead> OpenArchive(const QString &archive, int32_t &code, QString &detail);
  void ScanZipFolders(const QString &root, const QString &zipName, const QString &destRoot, const QString &relPath);
  void ScanZipArchive(const QString &archive, const QString &destRoot);
  void SelectNewestInFolders();
  // An archive entry's MS-DOS time (local) as Unix seconds; remembered per value.
  int64_t DosTime(uint32_t dosTime);
  QHash<uint32_t, int64_t> dosTimes_;

  // ---- restore
  // What an encrypted file has for a password once the run has none: the task's or one typed
  // (Known, now in cryptPwd_), an empty one typed (Empty), none because the user skipped the
  // file or cancelled (Skipped; a cancel stops the run), or none because the run may not ask
  // (NotAsked; code and msg say why). The question shows name as shown says, and says that
  // the password before was wrong when wrongBefore.
  enum class TPasswordNeed : uint8_t { Known, Empty, Skipped, NotAsked };
  TPasswordNeed NeedPassword(const QString &name, TShownName shown, bool wrongBefore, int32_t &code, QString &msg);
  void RestoreSelectedFiles();
  void RestoreFile(TFileTransferInfo &item, TZipRead *zip);
  int32_t RunCopyThread(TCopyThread &thread, QString &msg, bool compressed, bool smallFile);
  // Opens folder below its target's root without following links (missing levels made when
  // create); the first time, the marked temporaries that killed runs left there go, as the
  // backup removes its own. 0 or the error, which FolderError tells.
  uint32_t OpenFolder(const QString &folder, bool create = false);
  QString FolderError(const QString &folder, uint32_t rc) const;
  // The handle of the folder opened last, for the work queued in it.
  TSharedFolder SharedFolder();
  bool RecreateLink(const QString &infoFile, const QString &linkPath);
  void FolderPass();
  // Logs and counts the outcome of one file.
  void Report(const QString &source, const QString &dest, int32_t code, const QString &msg);
  // Extracts an archive entry into a new temporary file (time and attributes set, not synced);
  // 0 or the code, the file then gone.
  int32_t ExtractEntry(TZipRead &zip, int index, const TSharedFolder &folder, const QString &temp, QString &msg);

  // ---- synchronisation
  void Synchronise(const QString &backupRoot, const QString &destRoot);
  // Adds the destination's files the backup lacks, each folder's entry before its files.
  void ScanSyncDir(const QString &backupRoot, const QString &destRoot, const QString &relPath,
                   TFileTransferList &doomed);

  TRestoreOutcome Finish(bool proceed, const QString &reason);

  // ---- FTP
  TRestoreOutcome RunFtp();
  // The scan of one folder of the server (and its subfolders) into the list; false when the
  // connection is lost for good (the run then ends).
  bool ScanFtpDir(TExtFtp &ftp, const QString &localFolder, const QString &remoteRel);
  // Downloads the selected files of the scan; false when the connection is lost for good.
  bool RestoreFtpFiles(TExtFtp &ftp);
  bool ftpLost_ = false;
  // What the transfer needs of a listed file beside its list entry.
  struct TFtpFile {
    int Index = -1;       // its entry in list_
    QString Folder;       // the server's folder it was listed in
    QString RawName;      // its name as the server sent it
    QString Shown;        // its path below the task's folder, for the log
    QString LocalFolder;  // the folder it comes back to
    QString StoredName;   // its local name as stored (no unpacking)
    int64_t Size = 0;
    uint32_t Time = 0;
  };
  std::vector<TFtpFile> ftpFiles_;

  const TRestoreRequest &req_;
  const TRestoreTask &task_;
  TRestoreHost &host_;
  TTaskLog &log_;
  TAgeSelection age_;
  TTextFilter nameFilter_{true, true};
  TSecCopyFilter secExcluded_;   // security copies of kinds that are not restored
  bool secIncludedDirs_[2] = {false, false};
  bool secIncludedFiles_[2] = {false, false};
  QString cryptPwd_;
  int keyMode_ = 0;
  std::unique_ptr<TEncryption> decryption_;
  TFileTransferList list_;
  QHash<QString, int> destIndex_;  // exact destination path -> item
  QString destRoot_;               // the root of the target being scanned
  QStringList destRoots_;          // the roots every destination lies below
  QString canonicalRoot_;
  QString taskText_;
  QDateTime startTime_;
  bool links_ = false;
  bool zipFailed_ = false;         // an archive could not be read (the run then ends with errors)
  uint32_t found_ = 0, matched_ = 0, skipped_ = 0;
  uint32_t unmarkedCopies_ = 0;  // files named like kept copies without the mark: restored
  uint32_t restored_ = 0, errors_ = 0, warnings_ = 0, deleted_ = 0, totalSelected_ = 0;
  uint32_t syncErrors_ = 0;     // of errors_: files the synchronisation could not delete
  uint32_t restoreErrors_ = 0;  // of errors_: files that failed to be restored
  QSet<QString> written_;          // destinations this run wrote (never deleted by the sync)
  TRootedTree tree_;  // every change below the targets goes through it
  QSet<QString> swept_;  // folders whose leftovers are gone
  QSet<QPair<uint64_t, uint64_t>> backupHolders_;  // a synchronisation's backup folder and its parents
  TSharedFolder shared_;
  uint64_t sharedDev_ = 0, sharedIno_ = 0;
  std::vector<std::pair<QString, QString>> links_todo_;
  // Renames a synced batch onto its final names (rc: the sync's result) and reports it.
  void PlaceBatch(std::vector<TRestoredFile> &batch, uint32_t rc);
  // The written files on their way to their final names.
  TRestoreBatches batches_{[this](std::vector<TRestoredFile> &batch, uint32_t rc) { PlaceBatch(batch, rc); }};
  // Unencrypted copies run side by side (small ones on the pool, large ones on a thread of
  // their own); their results are taken in list order.
  struct TQueued {
    QString Source, Dest, Temp, Folder;
    int64_t Size = 0;
    TSharedFolder Dir;  // the folder Temp lies in
    uint32_t Time = 0;  // the time the scan judged the copy by (Unix seconds; 0: none)
    std::future<std::pair<int32_t, QString>> Result;
    std::unique_ptr<TCopyThread> Thread;  // a large copy, started
  };
  std::unique_ptr<TWorkPool> pool_;
  std::deque<TQueued> queued_;
  // Takes the results of queued copies until at most keep are left.
  void Drain(size_t keep);
  // A copy that ended with code (written to temp): kept for the batch, or reported.
  void Written(const QString &source, const QString &dest, const QString &temp, const QString &folder, int64_t size,
               int32_t code, const QString &msg);
  // Queues the copy of an unencrypted separate copy; false when it must run here.
  bool QueueCopy(const TFileTransferInfo &item);
  // Queues the extraction of a small archive entry; false when it must run here.
  bool QueueExtract(const TFileTransferInfo &item, const QString &archive);
  std::shared_ptr<TReaderCache> readers_ = std::make_shared<TReaderCache>();
  QHash<int, uint32_t> zipTimes_;  // entry index -> MS-DOS time, of the open archive
  TRestoreOutcome out_;
};

}  // namespace arcavel
