#pragma once
// The state of one restore run, shared by its parts: the scan of a backup (RestoreScan.cpp: the
// separate copies in whatever storage holds them, the ZIP archives of a local folder), the walk,
// the restore of the selected items and the run frame (RestoreEngine.cpp) and the start on an
// FTP server (RestoreFtp.cpp). Internal to jobs/.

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
#include "copyengine/Storage.h"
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
#include "platform/StagingFolder.h"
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
  // Adds the item, or puts it in place of an older copy of the same destination; its index, or
  // -1 when neither.
  int AddFileItem(const QString &name, TFileType type, const QString &source, const QString &dest, uint32_t time,
                  int attr, int dirIndex, int64_t uSize, int64_t fSize, bool comp, bool zip, bool enc, bool ageOk);
  bool TakeCopy(const QString &dest, uint32_t time);
  // A stored file (plain or packed) is a security copy of a kind the task leaves out; tested
  // on the stored name, before the name it is restored under is worked out.
  // A file named like a kept copy of a kind that is not restored, and marked as one; Path is
  // where it lies (empty on a server, which keeps no marks).
  bool IsExcludedCopy(const QString &path, const QString &storedName);
  // A folder named like a folder of security copies of a kind that is not restored, and provably
  // one: the folder of old versions by its name (the backup refuses a source folder of that
  // name), any other by its mark. Path is empty on a server.
  bool IsExcludedFolder(const QString &path, const QString &name);
  // The versions folder under the name the task gives it ("~bak", "~"; dated or not).
  bool IsVersionsFolderName(const QString &name) const;
  // The copies of folder (a folder of the storage) and below it into the list; destFolder: where
  // they go, relPath: the folder below the target's backup folder (for the list).
  void ScanBackupDir(IStorage &st, const QString &folder, const QString &destFolder, const QString &relPath);
  // How a listed copy is stored and what it comes back as: judged by its header where it can be
  // read in place (inPlace), else by its name; beside: a plain file of its name without the
  // packing extension lies beside it.
  struct TCopyForm {
    QString Name;
    uint32_t Time = 0;
    int64_t USize = 0;
    bool Comp = false, Zip = false, Enc = false;
    bool UnsafeName = false;  // the name stored inside is no plain name
  };
  TCopyForm FormOf(const TStorageEntry &e, const QString &path, bool inPlace, bool beside);
  // The name of the file an included security copy (name) was made of; name when it is none.
  QString NameOfCopied(QString name, const std::vector<TStorageEntry> &entries) const;
  // A listed entry whose name cannot be used: an error of the run, true when so.
  bool NameRefused(const TStorageEntry &e, const QString &shown, const QString &destFolder,
                   const QHash<QString, QStringList> &shared);
  // A folder the storage could not list: an error of the run; a lost connection ends the walk.
  void ReportUnlisted(IStorage &st, uint32_t code, const QString &folder);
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
  // readFrom: the copy fetched from a storage that has no local path (else item's source is read).
  void RestoreFile(TFileTransferInfo &item, TZipRead *zip, const QString &readFrom = QString());
  // staged: the source is a staging file, whose own permissions, attributes and times say
  // nothing of the copy.
  int32_t RunCopyThread(TCopyThread &thread, QString &msg, bool compressed, bool smallFile, bool staged = false);
  // The copy at path of the storage, fetched whole into a staging file, then restored as a copy
  // in a folder is; the header of a packed copy decides what it is.
  void RestoreStored(TFileTransferInfo &item, const QString &path);
  // Reads the copy at path of the storage into staging: 0 or the copy engine's code.
  int32_t Fetch(const QString &path, TStagingFile &staging, QString &msg);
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
  // backupFolder: the target's folder in the storage (backupRoot its local path, if any).
  void Synchronise(const QString &backupFolder, const QString &backupRoot, const QString &destRoot);
  // Adds the destination's files the backup lacks, each folder's entry before its files.
  void ScanSyncDir(const QString &backupFolder, const QString &backupRoot, const QString &destRoot,
                   const QString &relPath, TFileTransferList &doomed);
  // A file that is not hidden and none of the program's own below folder of the storage.
  bool StoreHoldsFiles(IStorage &st, const QString &folder);

  TRestoreOutcome Finish(bool proceed, const QString &reason);

  // ---- the walk, whatever the storage
  struct TTarget {
    QString Backup;  // the local backup folder scanned for it (ZIP modes: the archives' folder)
    QString Folder;  // the same folder in the storage (separate copies)
    QString Root;    // the destination root
  };
  // What the start of a run (a local folder, a server) adds to the one walk.
  struct TFrame {
    QString Layout;        // "Restore from ..." (empty: no such line)
    QString From;          // where the backup is, for the "From: " line
    QString NoTargetNote;  // added to the reason when no target was found
    QStringList Header;    // lines logged after the "From: " line
    QStringList Unmounted; // drives whose files cannot be restored
    bool MayClear = true;  // "ClearDest" applies
    bool MaySync = true;   // a synchronisation may follow
    std::function<void()> AfterScan;  // the connection is let go while the list waits
    // The storage the transfer reads from (a server connected again); null with detail when
    // none could be had.
    std::function<IStorage *(QString &detail)> BeforeTransfer;
  };
  TRestoreOutcome Walk(IStorage *st, std::vector<TTarget> &targets, TFrame &frame);
  void ScanTargets(IStorage *st, const std::vector<TTarget> &targets, const QString &zipName);
  // The destination's file system cannot keep what the task asks (said, then logged).
  QStringList FileSystemWarnings(const std::vector<TTarget> &targets);
  // The chosen folder made, the folders of origin made again, the chosen folder emptied when
  // asked; false when the run ends here (out_ says how).
  bool PrepareTargets(const std::vector<TTarget> &targets, bool mayClear, bool &clearFailed);
  TRestoreOutcome TransferFailed(const QString &detail);
  // The targets of a local backup (the drive folders below it, the drive its path names, the
  // chosen folder); why nothing can be restored when none is (a drive not mounted).
  QString LocalTargets(const QString &source, bool zipMode, std::vector<TTarget> &targets, TFrame &frame);
  void LogHeader(const std::vector<TTarget> &targets, const TFrame &frame, const QStringList &fsWarnings);
  void SyncStep(const std::vector<TTarget> &targets);
  // The run ends as a failed one: the connection to the backup was lost.
  TRestoreOutcome FinishLost();
  // The chosen folder could not be emptied: nothing was restored.
  TRestoreOutcome FinishClearFailed();
  TRestoreOutcome RunFtp();
  // The storage the run reads the backup from: the task's own, or the one the host puts there.
  IStorage &StorageOf(IStorage &own);
  IStorage *store_ = nullptr;   // the storage of the separate copies, while the run reads it
  bool localStore_ = true;      // the backup's folders lie in a local folder (their values are copied)
  bool lost_ = false;           // the storage's connection is lost: the walk ends
  bool dropped_ = false;        // the last copy fetched lost its connection
  QHash<int, QString> stored_;  // list item -> the copy's path in the storage
  QString zipName_;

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
  uint32_t unmarkedCopies_ = 0;  // files and folders named like kept copies without the mark: restored
  uint32_t restored_ = 0, errors_ = 0, warnings_ = 0, deleted_ = 0, totalSelected_ = 0;
  uint32_t syncErrors_ = 0;     // of errors_: files the synchronisation could not delete
  uint32_t restoreErrors_ = 0;  // of errors_: files that failed to be restored
  QSet<QString> written_;          // destinations this run wrote (never deleted by the sync)
  TRootedTree tree_;  // every change below the targets goes through it
  QSet<QString> swept_;  // folders whose leftovers are gone
  QSet<QPair<uint64_t, uint64_t>> backupHolders_;  // a synchronisation's backup folder and its parents
  TSharedFolder shared_;
  uint64_t sharedDev_ = 0, sharedIno_ = 0;
  std::vector<std::pair<QString, QString>> links_todo_;  // storage path of the information, link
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
