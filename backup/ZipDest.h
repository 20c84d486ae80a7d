#pragma once
// The task's zip archives (one for the whole run, one per source folder, or one per folder of
// the walk): opened by the runner or the walker, filled by the walker, finished and put in
// place when their files are in.
//
// Files are deflated (and encrypted) on a few worker threads while the archive is written in
// the order the walker handed them over; the walker hears of each file when it was appended.
//
// Sources are changed only after their archive is complete and in place: the archive state of
// an added file is recorded, and a source to be removed is moved to the trash, when the new
// archive stands under its final name. A discarded archive (full volume, cancel, write error)
// so leaves every source as it was, and the previous archive stays until the new one replaces
// it.

#include "backup/BackupEngine.h"
#include "backup/SourceDeletion.h"
#include "backup/TaskLog.h"
#include "copyengine/ZipWrite.h"
#include "model/BackupTask.h"
#include "model/BuConsts.h"
#include "platform/DirectorySearch.h"

#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <future>
#include <memory>
#include <vector>

namespace arcavel {



class TRateLimit;
class TWorkPool;

// Archive file names (without folder) with the placeholders of a run whose mode is modeName
// and whose first source lies on the volume volumeName: the whole-task name, and the name of a
// source folder's archive (its last folder name, or the drive name for a mount point, + the
// part of the archive name from its first "-").
QString TaskArchiveName(const TBackupTask &task, const QString &modeName, const QString &volumeName);
QString SourceArchiveName(const TBackupTask &task, const QString &sourcePath, const QString &modeName,
                          const QString &volumeName);
// An archive name must name one file in its destination folder: a name that holds a separator
// would write or replace an archive elsewhere ("../other/notes" beside the destination). The
// reason a name of the task does not (one line), or empty.
QString ArchiveNameError(const TBackupTask &task, const QString &modeName, const QString &volumeName);
class TFtpDestination;
class IUserPrompts;

// What the archives need of the run.
struct TZipDestHost {
  TTaskLog *Log = nullptr;
  TBackupOutcome *Out = nullptr;          // ErrorTotal and WarningTotal are counted here
  TProgressModel *Progress = nullptr;
  int MaxWaitTime = 2;                    // seconds of retry for a rename
  QString TempDir;                        // staging folder of the archive writer
  QString VolumeName;                     // label of the first source's volume (placeholders)
  QString ModeName;                       // the run's backup mode for "%mode%": Updt, Full, Diff, Incr
  std::function<bool(const QString &dir)> CreateDir;  // the run's logged folder creation
  QString Password;                       // the run's encryption password (stored or asked); empty: none
  // A file was appended (afAdded) or failed (afVolumeFull, else a copy-engine code); the
  // walker's answer: wnEndWalk ends the walk.
  std::function<int(const QString &sourcePath, const QString &rel, const TFindData &e, int code)> OnAdded;
  std::function<bool()> Stopped;          // the walk was stopped (cancel, full volume)
  int Workers = 0;                        // preparing threads; 0: one per processor, at most 8
  // Whether the archived sources lose their archive state: the run's mode (full and incremental
  // runs reset it) where it has one, else the task's setting.
  std::optional<bool> ResetArchive;
  // An FTP destination: archives are built in the per-user staging folder and uploaded into
  // the server's folders (the final names are remote paths).
  TFtpDestination *Ftp = nullptr;
  // The server refused to store an archive: the run ends as for a full destination.
  std::function<void()> DestinationFull;
  // The connection to the server could not be restored: the run ends.
  std::function<void()> ConnectionLost;
  bool DecimalSizes = false;
  // Questions to the user (null: the run may not ask): a whole-task archive that could not be
  // uploaded may be kept in the staging folder.
  IUserPrompts *Prompts = nullptr;
  // Called with a source folder's path just before a source is deleted from it (a seam for tests).
  std::function<void(const QString &dir)> SourceFolderOpen;
  // The destination root: an archive's folder is opened below it level by level, never
  // through a link, and held open while the archive is written and placed.
  QString Root;
  // Called once a local archive is complete, before it takes its name (a seam for tests).
  std::function<void()> ArchiveWritten;
};

class TZipDestination {
 public:
  TZipDestination(const TBackupTask &task, TZipDestHost host);
  ~TZipDestination();
  TZipDestination(const TZipDestination &) = delete;
  TZipDestination &operator=(const TZipDestination &) = delete;

  // The backup methods whose archives this class builds.
  static bool Handles(int destMode) { return IsZipMethod(destMode) && destMode < kBackupMethodCount; }
  bool PerFolder() const { return IsZipPerFolder(t_.DestMode); }

  // Archive file names of this run (see the free functions).
  QString TaskArchiveName() const;
  QString SourceArchiveName(const QString &sourcePath) const;

  // Opens the archive that the files of a source folder go to (a later source of the whole-task
  // archive only logs the destination). False when the archive could not be created: the
  // source loop ends.
  bool OpenForSource(const QString &baseDir, const QString &sourcePath);
  bool IsOpen() const { return zip_ != nullptr; }
  bool CreationFailed() const { return creationFailed_; }
  const QString &ZipFile() const { return zipFile_; }
  const QString &TempZipName() const { return tempZipName_; }

  // A selected folder of the walk; false when its entry could not be written (the folder then
  // counts as not selected).
  bool FolderEntry(const QString &srcDir, const QString &subDir);
  // Start of the files of a folder: with one archive per folder, creates the folder's archive
  // (destDir the destination folder, subDir the path below the source, empty for its root).
  // False when the folder's files are to be passed over.
  bool OpenFolder(const QString &srcDir, const QString &destDir, const QString &subDir);
  // Hands one file over (rel: its path below the source folder). The host's OnAdded hears of
  // it, and of earlier files, once they are appended; false when an answer ended the walk.
  // readPath, when given, is where its contents are read (a shadow copy); names and
  // archive-state records keep sourcePath.
  bool AddFile(const QString &sourcePath, const QString &rel, const TFindData &e, bool compress,
               const QString &readPath = QString());
  // Whether a file of this extension is deflated.
  bool Compresses(const QString &fileName) const;
  // The name (without folder) is one of the archives this run writes, or a part, a numbered
  // copy or a temporary of one: in a destination folder that is also a source folder, such a
  // file is not archived again.
  bool IsRunArchive(const QString &fileName) const;
  // End of a folder of the walk: the folder's files are appended; an empty folder loses its
  // entry when empty folders are not kept; a folder's own archive is finished and put in place
  // (or discarded when the walk was stopped).
  void EndFolder();
  // The archive cannot be completed (volume full): it will be discarded.
  void MarkFailed() { failed_ = true; }

  // Finishes the archive of one source folder (one archive per source folder).
  void FinishSourceArchive(TBuStatus status);
  // Finishes the whole-task archive after the source loop; failText is set when it failed.
  void FinishTaskArchive(TBuStatus status, QString &failText);

 private:
  struct TPendingSource {
    QString Path, Rel;  // the source file; its path below the source folder
    TFileStat Stat;
  };
  // What the walker handed over, appended in that order: a file, a folder's entry, or the end
  // of a folder's files.
  enum class TQueuedKind { File, Folder, FolderEnd };
  struct TQueued {
    TQueuedKind Kind = TQueuedKind::File;
    QString Path, Rel;
    TFindData Find;
    std::future<TZipPreparedEntry> Data;
  };

  void CreateArchive(const QString &zipFile, const QString &baseDir);
  void CloseArchive();  // frees the writer (errors ignored)
  void Discard();       // removes the temporary archive, forgets the pending source changes
  bool PutInPlace(bool rotate);  // the temporary archive replaces the final one
  uint32_t DropTemporary();      // removes the parts of the temporary archive (0 or a code)
  bool PartsStillNamed() const;  // every part written is still under its temporary name
  QString PartPath(size_t i) const;
  bool Upload(bool keepOnFailure = false);  // the same on an FTP destination
  void OfferToKeep(const QString &name);    // a failed upload's archive stays in staging
  QString NewTemporary(const QString &zipFile);  // the temporary archive of zipFile
  void CommitSources();
  bool AppendFront();   // appends the oldest queued item; false when the walk is to end
  bool AppendFile(TQueued &q);
  void AppendFolder(const QString &srcDir);
  void AppendFolderEnd();
  bool AppendReady();   // appends what is ready at the front of the queue
  bool Flush();         // appends every queued file
  void DropQueue();     // abandons the queued files
  void FinishFolderArchive();
  void CompleteArchive(const QString &name, int code);
  void WriteDirectory(const QString &name);
  QString FolderArchiveText() const { return folderText_; }
  void Error(const QString &text, const QString &detail = QString());
  void Error(const QString &text, uint32_t code);

  const TBackupTask &t_;
  TZipDestHost h_;
  TTaskLog &log_;
  std::unique_ptr<TZipWrite> zip_;
  QString zipFile_, tempZipName_;
  // A local archive's folder, held from its first part until it is in place, and the parts
  // written there under their temporary names (once the writer completed them).
  TNoFollowFolder folder_;
  std::vector<TArchivePart> parts_;
  int numSeg_ = 1;
  bool failed_ = false;
  bool creationFailed_ = false;
  // The permission bits the archive being built may have: those every file in it has (the
  // owner's read and write always).
  uint32_t memberModes_ = 0666;
  void TakeMembersMode();
  bool opened_ = false;
  std::vector<TPendingSource> pending_;
  std::unique_ptr<TSourceDeletion> deletion_;  // made at the first source deleted
  // Items handed over but not yet appended, oldest first; queuedFiles_ of them are files.
  std::deque<TQueued> queue_;
  size_t queuedFiles_ = 0;
  int64_t queuedWeight_ = 0;  // what the queued files may keep in memory
  bool rootFolder_ = false;  // the files being handed over are those of the source folder itself
  // Pieces of large files are deflated on pieces_ (declared first: the preparing jobs on pool_
  // use it until they end).
  std::unique_ptr<TWorkPool> pieces_;
  std::unique_ptr<TWorkPool> pool_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::shared_ptr<TRateLimit> rateLimit_;  // the task's speed limit, for every archive of the run
  bool walkEnded_ = false;
  // One archive per folder: the folder's path below the source, its archive text, its files.
  QString folderSub_, folderText_, folderDest_;
  int folderAdded_ = 0;
};

}  // namespace arcavel
