#pragma once
// The task's zip archives (one for the whole run, or one per source folder): opened by the
// runner, filled by the directory walker, finished and put in place by the runner.
//
// Sources are changed only after their archive is complete and in place: the archive state of
// an added file is recorded, and a source to be removed is moved to the trash, when the new
// archive stands under its final name. A discarded archive (full volume, cancel, write error)
// so leaves every source as it was, and the previous archive stays until the new one replaces
// it.

#include "backup/BackupEngine.h"
#include "backup/TaskLog.h"
#include "model/BackupTask.h"
#include "model/BuConsts.h"
#include "platform/DirectorySearch.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace arcavel {

class TZipWrite;

// What the archives need of the run.
struct TZipDestHost {
  TTaskLog *Log = nullptr;
  TBackupOutcome *Out = nullptr;          // ErrorTotal and WarningTotal are counted here
  TProgressModel *Progress = nullptr;
  int MaxWaitTime = 2;                    // seconds of retry for a rename
  QString TempDir;                        // staging folder of the archive writer
  QString VolumeName;                     // label of the first source's volume (placeholders)
  std::function<bool(const QString &dir)> CreateDir;  // the run's logged folder creation
  QString Password;                       // the run's encryption password (stored or asked); empty: none
};

class TZipDestination {
 public:
  TZipDestination(const TBackupTask &task, TZipDestHost host);
  ~TZipDestination();
  TZipDestination(const TZipDestination &) = delete;
  TZipDestination &operator=(const TZipDestination &) = delete;

  // The backup methods whose archives this class builds.
  static bool Handles(int destMode) { return destMode == 4 || destMode == 5; }

  // Archive file names (without folder): the whole-task name, and the name of a source
  // folder's archive (its last folder name, or the drive name for a mount point, + the part of
  // the archive name from its first "-").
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
  // Adds one file; the walker's copy result: 2 added, 3 volume full, else a copy-engine code
  // (errMsg the detail). readPath, when given, is where its contents are read (a shadow copy);
  // names and archive-state records keep sourcePath.
  int AddFile(const QString &sourcePath, const TFindData &e, QString &errMsg, const QString &readPath = QString());
  // End of a folder of the walk: an empty folder loses its entry when empty folders are not kept.
  void EndFolder(int filesAdded);
  // The archive cannot be completed (volume full): it will be discarded.
  void MarkFailed() { failed_ = true; }

  // Finishes the archive of one source folder (one archive per source folder).
  void FinishSourceArchive(TBuStatus status);
  // Finishes the whole-task archive after the source loop; failText is set when it failed.
  void FinishTaskArchive(TBuStatus status, QString &failText);

 private:
  struct TPendingSource {
    QString Path;
    TFileStat Stat;
  };

  void CreateArchive(const QString &zipFile, const QString &baseDir);
  void CloseArchive();  // frees the writer (errors ignored)
  void Discard();       // removes the temporary archive, forgets the pending source changes
  bool PutInPlace(bool rotate);  // the temporary archive replaces the final one
  void CommitSources();
  void Error(const QString &text, const QString &detail = QString());
  void Error(const QString &text, uint32_t code);

  const TBackupTask &t_;
  TZipDestHost h_;
  TTaskLog &log_;
  std::unique_ptr<TZipWrite> zip_;
  QString zipFile_, tempZipName_;
  int numSeg_ = 1;
  bool failed_ = false;
  bool creationFailed_ = false;
  bool opened_ = false;
  std::vector<TPendingSource> pending_;
};

}  // namespace arcavel
