#pragma once
// One backup run to a folder: the state its walk shares. The run owns its set-up
// (backup/BackupSetup.h) and takes the plan it makes; it walks the source folders with the
// per-file decision and counts the copies (BackupRun.cpp), shows them
// (backup/BackupProgress.h), and hands the end of the run to its report
// (backup/BackupReport.h). Where the copies go (a local folder, zip archives, an FTP server) is
// the destination's, chosen once at the set-up (backup/BackupDestination.h). Internal to the
// engine: callers use backup/BackupEngine.h.

#include "backup/BackupDestination.h"
#include "backup/BackupEngine.h"
#include "backup/BackupProgress.h"
#include "backup/BackupSetup.h"
#include "backup/CopiedSources.h"
#include "backup/CopyPipeline.h"
#include "backup/DestinationChecks.h"
#include "backup/DestinationFiles.h"
#include "backup/DestinationFolder.h"
#include "backup/SourceDeletion.h"
#include "backup/FileSelection.h"
#include "backup/OldVersions.h"
#include "backup/RunResult.h"
#include "backup/SourceReader.h"
#include "backup/ZipDest.h"
#include "base/NumUtils.h"
#include "copyengine/AesCrypt.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <set>
#include <memory>
#include <vector>

namespace arcavel {

class TBackupRun {
 public:
  TBackupRun(const TBackupTask &task, const TBackupRequest &req, TBackupHost &host, TTaskLog &log)
      : t_(task), req_(req), host_(host), log_(log), taskName_(req.TaskPath),
        bufferSize_(task.TaskBufferSize > 0 ? task.TaskBufferSize : 1 << 20),
        mail_(ReportMailMode(task.MailMode, MailDataFromValues(task.Mail)), MailDataFromValues(task.Mail), host.Settings.Mail),
        files_(log, out_.ErrorTotal, host.Settings.MaxWaitTime), oldVersions_(task.BakSec, files_, log, out_.ErrorTotal),
        pipeline_(PipelineHost()) {}

  TBackupOutcome Run();

 private:
  // The set-up's plan taken (backup/BackupSetup.h), and the destination made with the walk's
  // hooks.
  void TakePlan();
  bool SetUpDestination();
  std::unique_ptr<TEncryption> NewEncryption() const;
  TBackupDestinationHost DestinationHost();

  // The walk (BackupRun.cpp): sources, folders, files.
  void SourceLoop();
  bool SourceUsable(const QString &sourcePath, TExtensionList &src);
  bool EmptiedSource(const QString &sourcePath, const QString &destPath);
  // True when destPath starts afresh (emptied now, or inside a destination emptied before).
  bool ClearDestination(const QString &sourcePath, const QString &destPath, int expected,
                        const std::vector<QString> &walkedSources, const std::vector<QString> &clearedDest,
                        const std::vector<QString> &emptiedDest);
  bool BackupSource(size_t i, TExtensionList &src, const QString &sourcePath, const QString &destPath);
  // The synchronisation of a source's destination, before or after its walk.
  bool SyncStep(TExtensionList &src, const QString &sourcePath, const QString &destPath);
  // Source folders share the sync of their copies' batch: a folder's status line waits for its
  // copies to take their names, and the lines after it wait in the log behind it.
  void WriteSourceStatus(int copied, int errors);
  void SourceEndReached();
  void TakePlacedCounts();
  // Writes every source's status line that waits, once its copies are synced and in place.
  void SettleSources();
  // path lies in, or holds, the destination of a source whose copies wait.
  bool NearWaitingSource(const QString &path) const;
  void LogSourceHeader(int index, const QString &path, const QString &volume);
  void LogDestinationLine(const QString &dest);
  // entry: the folder as its parent's listing showed it (null for a source's root); inSelected:
  // a folder above it is on the source's include list.
  void BackupDirectory(const QString &srcRoot, const QString &destRoot, const QString &subDir, TExtensionList &src,
                       const QString &linkBase = QString(), const TFindData *entry = nullptr, bool inSelected = false);
  bool FollowFolderLink(const QString &srcRoot, const QString &srcPath, const QString &destDir, const TFindData &self,
                        const QString &linkBaseIn, QString &linkBase);
  // The read-ahead threads of the walk (made for the destination root), or null.
  TFolderPrefetch *Prefetch();
  // Source folders are read ahead of the walk (not in a shadow copy, where only this thread
  // maps paths into it, and not where folder links are followed: a linked folder's walk
  // changes the archive state of the folder it leads to).
  bool SourceReadAhead();
  // Whether the walk takes a folder (srcPath with a trailing "/"); inSelected: a folder above it
  // is on the include list, and after the call whether the folders below it are.
  bool FolderSelected(const TExtensionList &src, const QString &srcPath, const QString &subDir, bool &inSelected) const;
  void BackupSubFolders(const QString &srcRoot, const QString &destRoot, const QString &subDir, TExtensionList &src,
                        const std::vector<TFindData> &entries, const QString &linkBase, bool inSelected);
  void BackupFolderFiles(const QString &srcRoot, const QString &destRoot, const QString &subDir,
                         const TExtensionList &src, const std::vector<TFindData> &entries, bool createFailed,
                         const TFindData *self);  // the folder in its parent's listing; a link is looked at again
  // The walk's choice for a file: selected, changed, and its copy's name and form (limitNames:
  // the name must fit a local file system); false when it is not copied.
  // The destination folder of a source folder: the task's name processing changes the case
  // of the folders below the source's destination root (a local destination only).
  QString DestDirOf(const QString &destRoot, const QString &subDir) const;
  bool MapsNames() const;
  bool ReportFilterErrors(const TExtensionList &src);
  bool ChooseFile(const TFolderFiles &f, const TFindData &e, bool limitNames, TFileChoice &c);
  bool FileSelected(const QString &subDir, const TExtensionList &src, const TFindData &e, QString &ext);
  bool FileSelectedQuietly(const QString &subDir, const TExtensionList &src, const TFindData &e, QString &ext) const;
  // A source name as the destination holds it: the task's name processing where the
  // destination takes it, then the destination's own (a server's).
  QString StoredNameOf(const QString &name, bool folder) const;
  // The entries of a folder listing that take part (files or folders) and whose stored names
  // meet another's: each refused one with the name that keeps the stored name.
  QHash<QString, QString> NamesRefused(const std::vector<TFindData> &entries, bool folders,
                                       const std::function<bool(const TFindData &)> &takesPart) const;
  void CountExamined(const TFindData &e);
  // A file skipped as up to date has its old versions pruned, or its archive bit reset.
  bool PrunesOnSkip(bool destExists) const;
  bool ResetsOnSkip(const TFindData &e) const;
  bool SkipChanges(const TFindData &e, bool destExists) const { return PrunesOnSkip(destExists) || ResetsOnSkip(e); }
  // true when old versions were removed from the copy's folder. p.DInfo.LastWriteTime: the
  // copy's time, which the log shows against the source's, indented by detailIndent blanks.
  bool SkipUpToDate(const TCopyProps &p, int detailIndent = 9);
  // The log takes a line for a file up to date: level 3, or level 2 with its skipped files.
  bool LogsUpToDate() const;
  // A file the local copy engine found up to date: counted (its paths built only when more
  // than the count is done); true as SkipUpToDate.
  bool CountUpToDate(const TFolderFiles &f, const TFindData &e, const QString &copyName, bool dExist,
                     TFindData &dInfo);

  // Copies counted as they end, and the end of the run.
  TCopyPipelineHost PipelineHost();
  // Takes the ends of every copy the destination has under way; wnEndWalk when the walk must
  // end (full destination).
  int SettleCopies();
  int EvaluateCopyResult(TCopyEnd end, TCopyProps &p);
  void ResetSourceArchive(const QString &path, const TFindData &e, bool &reset);
  // "Delete source files after backup" of the separate-files methods: a copy in place is noted,
  // its source deleted once the copy is on the disk; a stopped run deletes none of them.
  void NoteCopiedSource(const TCopyProps &p);
  TCopiedSources::THost CopiedSourcesHost();
  void ShowTotalProgress() { progress_.ShowTotal(out_); }
  void Complete();
  TRunFacts RunFacts() const;

  bool Stopped() const { return host_.Control && host_.Control->Stopped(); }
  void SetExit(int code) { exitCode_ = code; }
  TProgressModel *P() { return host_.Progress; }
  QString Size(int64_t n) const { return SizeToStr(n, host_.Settings.DecimalSizes); }

  const TBackupTask &t_;
  const TBackupRequest &req_;
  TBackupHost &host_;
  TTaskLog &log_;
  const QString taskName_;
  const int bufferSize_;
  // The archive-bit options of the run's mode.
  bool clear_ = false, useArch_ = false, resetArch_ = false;
  QString scanningText_;  // the folder prompt, translated once
  TBackupProgress progress_{host_.Progress, host_.Settings.SizeProgress};
  TSelectionContext selection_;
  TBackupOutcome out_;
  TReportMail mail_;  // the report mail: its digest grows during the run, it goes at the end
  int exitCode_ = 0;
  TBuStatus buStatus_ = bsOK;
  QDateTime startTime_;
  QString baseDir_;
  QString failText_;
  QString statusText_;
  bool runOk_ = true;
  int timeOutCount_ = 0;
  std::unique_ptr<TFolderPrefetch> prefetch_;  // folders read ahead of the walk
  TWalkKey walkKey_;                            // the walked folder's place in the walk's order
  // Shared with the destination: a pooled copy found the destination full; a pooled copy's end
  // is being counted (its lines are in their place).
  bool pooledFull_ = false;
  bool takingCopy_ = false;
  std::unique_ptr<TEncryption> encryption_;  // the run's cipher when it encrypts
  std::unique_ptr<IBackupDestination> dest_;  // from the set-up to the end of the run
  QString lastDestPath_;
  // The source folder's listing read when it was checked, for the walk's first step.
  std::vector<TFindData> rootListing_;
  QString rootListingPath_;
  // Synchronisation: whether a step failed, its deletions, and the names this run wrote (never
  // obsolete, whatever their names say).
  bool syncFailed_ = false;
  int syncDeleted_ = 0;
  QSet<QString> written_;
  // Sources whose copies are in place, to be deleted at the source.
  TCopiedSources copiedSources_{CopiedSourcesHost()};
  TDestinationChecks checks_{t_};
  TSourceReader source_{t_, host_, log_, out_.WarningTotal};
  // The set-up, with the locks it holds to the end of the run.
  TBackupSetup setup_{t_, req_, host_, log_, mail_, bufferSize_};
  TDestinationFiles files_;
  TOldVersions oldVersions_;
  // Source folders whose status lines wait for their copies' batch, oldest first: their
  // destinations (with a trailing "/") and counts so far; placed counts taken for them, which the
  // walked source leaves out of its own.
  struct TSourceEnd {
    QString DestKey;
    int Copied = 0, Errors = 0;
  };
  std::deque<TSourceEnd> sourceEnds_;
  std::multiset<QString> waitingDests_;
  int placedCopied_ = 0, placedErrors_ = 0;
  int placeCopied0_ = 0, placeErrors0_ = 0;  // the counts where the batch being placed began
  bool placeLogTime_ = false;
  TCopyPipeline pipeline_;  // after the cipher its worker uses; lent to the local destination
};

}  // namespace arcavel
