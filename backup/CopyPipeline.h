#pragma once
// The copy pipeline of a backup run to a folder: the copy worker, the batch sync and the
// placement of each new version under its final name.
//
//   walk decides to copy
//     |
//     v
//   temporary name ---- failed ----------------------------> temporary removed: Failed
//     |  (worker, or the walker's thread for a small local file; marked as the program's own,
//     |   so that the next run removes what a killed run left)
//     v
//   batch  (complete copies wait: up to 4096 files, 512 MB or 10 s; the ends of the source
//     |     folders whose copies they are wait with them, up to 1024)
//     |
//     v
//   sync   (one syncfs per file system, in the background) -- failed --> temporary removed: Failed
//     |
//     v
//   old version kept (second link or move to its version name; cannot: new one takes "-dup")
//     |
//     v
//   rename (access list and times go on the temporary first; rename over the old version,
//     |     never over a name that appeared since the walk looked)
//     v
//   times  (a folder's times after the renames inside it) --> Copied / CopiedNoTimes
//     |
//     v
//   archive state (the walk clears the source's archive bit of a copy in place)
//
// A worker that stalls past the task's time-out is abandoned, never killed; once abandoned it
// removes or renames nothing by name.

#include "backup/BackupCopyThread.h"
#include "backup/BackupEngine.h"
#include "backup/DestinationFiles.h"
#include "backup/OldVersions.h"
#include "backup/ProgressModel.h"
#include "backup/RunControl.h"
#include "backup/TaskLog.h"
#include "base/FileTimes.h"
#include "model/BackupTask.h"
#include "platform/DirectorySearch.h"
#include "platform/NoFollowFolder.h"
#include "platform/OwnTemporaries.h"

#include <QSet>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace arcavel {

// How one file copy ended, as the walk counts it.
enum class TCopyResult : uint8_t {
  Written,          // complete under its temporary name, not yet placed
  Queued,           // complete; placed with its batch
  Copied,           // under its final name
  CopiedNoTimes,    // under its final name, but its times could not be set (a warning)
  Failed,           // not copied or not placed: the old version stays (an error)
  TimedOut,         // the worker stalled and was abandoned (an error)
  DestinationFull,  // the destination volume is full: the walk ends
  None,             // nothing to count
};

struct TCopyEnd {
  TCopyResult Result = TCopyResult::None;
  int Code = 0;  // the copy engine's code of a failure (its log text), else 0
  int Ratio = -1;  // of a compressed copy: its stored size per mille of the plain size
};

// The code of a copy worker (0 complete) as the pipeline's result.
TCopyEnd CopyEndOfWorker(int code);
// The code an archive reports for a file (TArchiveFileCode, else a copy-engine code).
TCopyEnd CopyEndOfArchive(int code);

// The forms a copy can take beside the plain name; an earlier run may have left any of them.
inline constexpr const char *kCopyVariants[] = {"", ".enc", ".gz", ".gze", ".zip"};

// The destination of one file copy while it is under way.
struct TCopyProps {
  QString SourcePath;  // the source file
  QString PlainName;   // the destination path under the plain name
  QString FinalName;   // the destination path of the copy (with its compression or encryption extension)
  QString TempPath;    // the temporary file the copy is written to
  QString DDir, Rel;   // the destination folder; the path below the source folder
  TFindData SInfo;
  bool DExist = false;
  bool Valid = false;
  QString DestRoot;  // destination folder of the source folder
  std::shared_ptr<const QSet<QString>> Taken;  // the source entries' names in DDir (TFolderFiles)
  TFindData DInfo;   // the old version at the destination
  uint8_t Variants = 0xFF;  // bit i: kCopyVariants[i] of the plain name may exist
  uint64_t DirDev = 0, DirIno = 0;  // the folder the copy was written in
  bool TimesSet = false;  // the copy's worker gave the temporary file its times (TimesRc: the error)
  uint32_t TimesRc = 0;
  TFileIdentity Temp;  // the copy written under TempPath (not Known(): not known)
  bool Placed = false;  // renamed to its name right after its batch's sync (PlaceSyncedCopies)
  // No copy: the end of folder DDir, whose times (SInfo's) wait for the copies before it.
  bool FolderEnd = false;
  bool Compressed = false;  // written compressed (gzip or zip)
  int Ratio = -1;           // of a compressed copy: its stored size per mille of the plain size
};

// The error line of a copy that failed: the copy engine's text of its code, naming the source
// (relative to its source folder) or, where the destination failed, the file written.
QString CopyFailureText(const TCopyProps &p, const TCopyEnd &end);

struct TCopyPipelineHost {
  const TBackupTask *Task = nullptr;
  TTaskLog *Log = nullptr;
  TRunControl *Control = nullptr;
  TProgressModel *Progress = nullptr;
  TDestinationFiles *Files = nullptr;
  TOldVersions *OldVersions = nullptr;
  bool RetainTemp = false;  // a failed copy keeps its partial temporary file
  // Destination names the run wrote (never obsolete for the synchronisation).
  QSet<QString> *Written = nullptr;
  // Counts a copy that was placed with its batch.
  std::function<void(TCopyProps &p, TCopyEnd end)> Evaluate;
  std::function<void()> ShowProgress;
  // The bytes done of the file being copied, while it is copied.
  std::function<void(int64_t done)> ShowCopying;
  // A worker was abandoned: it keeps the cipher it was given, the run needs a new one.
  std::function<void()> Abandoned;
  // Around the placing of a batch (true before, false after), on the walk's thread.
  std::function<void(bool begin)> Placing;
  TBatchLimits Limits;
  // Called once the file systems of a batch are synced, before any of its copies takes its name
  // (on the thread that synced; a seam for tests).
  std::function<void()> Synced;
};

class TCopyPipeline {
 public:
  explicit TCopyPipeline(TCopyPipelineHost host) : h_(std::move(host)) {}
  TCopyPipeline(const TCopyPipeline &) = delete;
  TCopyPipeline &operator=(const TCopyPipeline &) = delete;
  ~TCopyPipeline() { CancelWorker(); }
  // Copies synced per batch (not write-through, not to a share).
  void SetDeferSync(bool defer) { deferSync_ = defer; }
  bool DeferSync() const { return deferSync_; }
  // Starts worker on its own thread; WaitForCopy ends it.
  void Start(std::unique_ptr<TBackupCopyThread> worker);
  bool Busy() const { return copy_ != nullptr; }
  // No copy under way and none waiting to be placed.
  bool Settled() const { return !copy_ && batch_.empty() && syncing_.empty(); }
  TCopyEnd WaitForCopy();
  // The same for a worker the caller started and keeps: it is handed back once it has ended
  // (null when it stalled and was given up). others: pause (true/false) or, when the run
  // stops, cancel (nullopt) the caller's other copies under way.
  TCopyEnd WaitForCopy(std::unique_ptr<TBackupCopyThread> &worker,
                       const std::function<void(std::optional<bool> pause)> &others);
  // Runs worker on the caller's thread.
  TCopyEnd RunHere(std::unique_ptr<TBackupCopyThread> worker);
  // The end of a worker that ran elsewhere.
  // The end of a copy the walk gave up after the task's time-out.
  TCopyEnd TimedOutEnd();
  TCopyEnd EndOfRun(const TBackupCopyThread &worker);
  // The system's reason behind the last copy that ended (the detail of its error line).
  const QString &ErrorDetail() const { return lastSysErrorText_; }
  // Removes the temporary file of a copy that is not placed, without a word (the run ended
  // before it).
  void RemoveTemporary(const TCopyProps &p);
  // Places a copy that ended with c at once, or queues a complete copy for the batch sync.
  TCopyEnd CompleteFileCopy(TCopyEnd c, TCopyProps &p);
  // Starts the sync of the batch and places the one synced before; all: waits for both.
  void FlushBatch(bool all = true);
  // The same when the batch is due by its limits; a batch whose sync has ended is placed.
  void FlushIfDue();
  // reached is called once everything queued before it is in place (at once when nothing is).
  void AfterQueued(std::function<void()> reached);
  // A batch is being put in place (its copies are reported meanwhile).
  bool Placing() const { return placing_; }
  // Sets a folder's times, after the renames still to come inside it.
  void SetFolderTimes(const QString &dir, const TFileTimestamps &times);
  void CancelWorker();

 private:
  struct TBatchEntry {
    TCopyProps Props;
    bool Folder = false;
    TFileTimestamps Times;
    // A copy over an old version that the sync's thread may put in place: the old version
    // replaced or, where KeepAs is not empty, kept under that name.
    bool Replace = false;
    QString KeepAs;
    std::function<void()> Reached;  // no copy: called when the entries before it are in place
  };
  void Queue(TBatchEntry entry);
  bool BatchDue() const;
  void PlaceBatch(std::vector<TBatchEntry> &entries, uint32_t syncResult);
  int PlacementFolder(const TCopyProps &p);
  TCopyEnd PlaceFileCopy(TCopyEnd c, TCopyProps &p);
  TCopyEnd PlaceNewVersion(TCopyProps &p, int dirFd);
  bool ReplaceOldVersion(const TCopyProps &p, int dirFd, QString &finalName, uint32_t &rc);
  void RemoveOtherForms(const TCopyProps &p, int dirFd);
  void AbandonWorker();
  // Waits for copy_; it stays in copy_ once ended, unless it was given up or timed out.
  TCopyEnd WaitForWorker(const std::function<void(std::optional<bool> pause)> *others);
  static void PlaceSyncedCopies(std::vector<TBatchEntry> &entries, const QString &root);

  TCopyPipelineHost h_;
  std::unique_ptr<TBackupCopyThread> copy_;
  QString lastSysErrorText_;
  bool deferSync_ = true;
  // Completed copies under their temporary names, waiting for one sync of their file systems
  // before they are renamed into place (and folder times to set after those renames).
  std::vector<TBatchEntry> batch_;
  std::unique_ptr<TSyncSet> batchSync_ = std::make_unique<TSyncSet>();
  // The batch whose sync runs while the walk goes on.
  std::vector<TBatchEntry> syncing_;
  std::future<uint32_t> syncResult_;
  bool placing_ = false;
  int batchFiles_ = 0;
  int batchMarks_ = 0;
  int64_t batchBytes_ = 0;
  int64_t batchStartMs_ = 0;
  // The folder in which copies are being put in place, and the path it was opened for.
  void SetFolderTimesNow(const QString &dir, const TFileTimestamps &times);
  TNoFollowFolder placeDir_;
  QString placeKey_;
};

}  // namespace arcavel
