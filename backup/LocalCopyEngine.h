#pragma once
// The copy engine of a backup to a folder of this machine: the destination folder's names read
// once for its files, each file compared with its copy there, the copies made (on the copy
// pool, on the walk's own thread, or on the pipeline's worker) and their ends taken in the
// walk's order, the folder's times set behind them. The copies go into the run's batches
// (TCopyPipeline, lent by the run: the source status lines wait for them); how a copy ended is
// counted by the run, through the host's callbacks. Every call comes on the run's thread.

#include "backup/BackupDestination.h"
#include "backup/CopyPipeline.h"
#include "backup/CopyPool.h"
#include "backup/DestinationFolder.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>

namespace arcavel {

class TRateLimit;

class TLocalCopyEngine {
 public:
  // h: the run's host, which must outlive the engine (the destination that owns both keeps it).
  explicit TLocalCopyEngine(const TBackupDestinationHost &h);
  TLocalCopyEngine(const TLocalCopyEngine &) = delete;
  TLocalCopyEngine &operator=(const TLocalCopyEngine &) = delete;

  // A source folder's copies begin (destPath: its destination folder).
  void BeginSource(const QString &sourcePath, const QString &destPath);
  // The destination folder's names, read ahead or here, for the files of a folder; false when
  // none of them can be written there (each one is counted as an error).
  bool OpenFolder(const TFolderFiles &f);
  // A file the walk chose (c: its copy's name and form), compared and copied; pending: the
  // folder's copy on the pipeline's worker; endFolder: the folder's files end here.
  void CopyFile(const TFolderFiles &f, const TFindData &e, const TFileChoice &c, TCopyProps &pending,
                bool &endFolder);
  // The end of the folder's files: its last copies taken or left going, its times set.
  void EndFolder(const TFolderFiles &f, TCopyProps &pending);
  // Takes every pooled copy; wnEndWalk when the walk must end (full destination).
  int SettleCopies();

 private:
  bool Stopped() const { return h_.Control && h_.Control->Stopped(); }
  bool OpenCopyFolder(const QString &dDir);
  void SetCopyAttributes(const TFolderFiles &f, const TFindData &e, const QString &eName, const TFindData &dInfo);
  void StartCopy(TCopyProps p, bool compress, TCopyProps &pending, bool &endFolder);
  void SetFolderTimesFrom(const QString &destDir, const QString &srcPath, const TFindData *entry);
  void CopyOnThisThread(TCopyProps p, std::unique_ptr<TBackupCopyThread> copy, bool &endFolder);
  // Small copies on the copy threads: started in the walk's order and taken in it.
  // ownThread: a large one, on a worker of its own.
  void AddPooledCopy(TCopyProps p, std::unique_ptr<TBackupCopyThread> copy, int threads, bool &endFolder,
                     bool ownThread = false);
  int TakePooledCopy();
  int FinishPendingCopy(TCopyProps &p);
  int FinishCopy(TCopyEnd c, TCopyProps &p);

  const TBackupDestinationHost &h_;
  TCopyPipeline &pipeline_;
  TFolderNames destNames_;  // of the destination folder whose files are being handled
  QString curDir_;          // the folder a copy was last made in
  std::unique_ptr<TCopyPool> copyPool_;  // local copies under way
  std::deque<TCopyProps> pooled_;        // their destinations and folder ends, in the walk's order
  TSharedFolder copyFolder_;             // the folder the copies go into (its device and inode)
  uint64_t copyFolderDev_ = 0, copyFolderIno_ = 0;
  int folderCopies_ = 0;  // copies started into the folder being walked
  // Copies between local disks go on the copy pool (or, without threads to spare, small ones
  // on the run's own thread): a local disk does not stall the way a share can.
  bool localDest_ = false, localSource_ = false;
  // The task's speed limit, shared by every copy of the run (null: none).
  std::shared_ptr<TRateLimit> rateLimit_;
};

}  // namespace arcavel
