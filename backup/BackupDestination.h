#pragma once
// The one interface between the walk of a backup run and where its copies go: a folder on this
// machine (LocalDestination.h), the task's zip archives (ZipBackupDestination.h), or a server's
// folders over FTP (FtpBackupDestination.h). The walk decides which folders and files it takes
// and counts them; a destination makes its folders, compares and places (archives, uploads) the
// copies, empties and synchronises its folders, and finishes when the sources are done. The run
// chooses one when it sets up its destination (BackupSetup.h); every call comes on the run's
// own thread.

#include "backup/BackupEngine.h"
#include "backup/CopyPipeline.h"
#include "backup/SyncDestination.h"
#include "backup/TimeStampFile.h"
#include "base/ReparsePoints.h"
#include "model/BackupTask.h"
#include "model/BuConsts.h"
#include "platform/DirectorySearch.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace arcavel {

class TCopiedSources;
class TDestinationChecks;
class TDestinationFiles;
class TEncryption;
class TFolderPrefetch;
class TProgressModel;
class TRunControl;
class TSourceReader;
class TTaskLog;

// The files of one folder of the walk, as the walk hands them to the destination.
struct TFolderFiles {
  QString SrcRoot, DestRoot, SubDir;  // the source folder, its destination folder, the path below
  QString SrcPath;                    // the folder (with a trailing "/")
  QString DestDir;                    // its destination folder (DestRoot with SubDir)
  const TExtensionList *Source = nullptr;
  const std::vector<TFindData> *Entries = nullptr;  // the folder's listing
  bool CreateFailed = false;  // the walk could not make the destination folder (its error is counted)
  const TFindData *Self = nullptr;  // the folder in its parent's listing, or null
  // The task whose name processing (case, replaced characters) names the copies; null keeps
  // the source's names (a server maps them itself, an archive keeps them).
  const TBackupTask *Names = nullptr;
  // The names the folder's source entries take at the destination, plain and as copies: a
  // name the program makes for one entry's copy or old version that is another entry's is never
  // given to it, and never deleted as a form or version of it.
  std::shared_ptr<const QSet<QString>> Taken;
  // How many entries of the folder take each copy name (folders: their name).
  std::shared_ptr<const QHash<QString, int>> CopyNames;
};

// The names of the entries of a source folder (see TFolderFiles::Taken). CopyNameOf gives a
// file's copy name (with its compression or encryption extension) from its plain name.
void TakeNamesOf(TFolderFiles &f, const std::vector<TFindData> &entries,
                 const std::function<QString(const QString &)> &copyNameOf);

// The name of a file's copy in folder f before its compression or encryption suffix.
QString DestFileNameOf(const TFolderFiles &f, const QString &name);

// What the walk decided for a file that may be copied: the copy's name and form.
struct TFileChoice {
  QString CopyName;             // the copy's name (with its compression or encryption extension)
  bool Compress = false;
  bool PlainForLength = false;  // a compressed copy whose name would be too long goes plain
  bool PlainForName = false;    // a compressed copy whose name is another source file's goes plain
};

// The copy's paths for a file of a folder (CopyName: its name at the destination).
TCopyProps CopyPropsOf(const TFolderFiles &f, const TFindData &e, const QString &copyName);

// What a destination needs of the run that feeds it.
struct TBackupDestinationHost {
  const TBackupTask *Task = nullptr;
  const TBackupRequest *Request = nullptr;
  TTaskLog *Log = nullptr;
  TProgressModel *Progress = nullptr;
  TRunControl *Control = nullptr;
  TBackupOutcome *Out = nullptr;  // the run's counts
  TDestinationFiles *Files = nullptr;
  TDestinationChecks *Checks = nullptr;
  TSourceReader *Source = nullptr;
  QSet<QString> *Written = nullptr;  // names this run wrote (never obsolete for the synchronisation)
  // The run's cipher (null: none); the run replaces it when a copy's worker is abandoned.
  const std::unique_ptr<TEncryption> *Encryption = nullptr;
  QString BaseDir;  // the destination root
  uint32_t BufferSize = 1 << 20;
  int MaxWaitTime = 2;  // seconds of retry for locked files (a verified copy's wait)
  // The run's batches of copies that wait for one sync before they take their names; the
  // source status lines wait for them too.
  TCopyPipeline *Pipeline = nullptr;
  bool DecimalSizes = false;  // sizes in the log in powers of 1000
  bool UseArchive = false, Clear = false;  // the run's mode: by the archive state; started afresh
  // Set while the end of a pooled copy is being counted (its lines are in their place); set
  // when a pooled copy found the destination full (the ones after it are not counted).
  bool *TakingCopy = nullptr;
  bool *PooledFull = nullptr;

  // Counts a copy by how it ended; wnEndWalk when the walk must end.
  std::function<int(TCopyEnd end, TCopyProps &p)> Evaluate;
  // A file that needs no copy: counted, its old versions pruned, its archive state reset; its
  // log line shows p.DInfo.LastWriteTime as the copy's time, indented by detailIndent blanks.
  std::function<void(const TCopyProps &p, int detailIndent)> SkipUpToDate;
  std::function<void(const TFindData &e)> CountExamined;
  // A copy handed to the pool (count 1) or taken from it (count -1): examined, but not done yet.
  std::function<void(int64_t bytes, int count)> CopyUnderWay;
  std::function<void()> ShowProgress;
  // Takes the ends of every copy under way, in the walk's order; wnEndWalk when the walk must end.
  std::function<int()> SettleCopies;
  // The run's state: bsOK while it goes on; a destination that cannot go on changes it.
  TBuStatus *Status = nullptr;
  // The connection to the destination could not be restored: the run ends as broken (the
  // first end of the run is the one logged).
  void ConnectionLost() const;
  std::function<bool()> Stopped;
  // The file is selected by the task (ext: the type found); a file not selected is logged.
  std::function<bool(const QString &subDir, const TExtensionList &src, const TFindData &e, QString &ext)> Selected;
  // The walk's choice for a file of a folder: selected and changed, and its copy's name and
  // form; false when the file is not copied (it is counted). limitNames: a copy's name must fit
  // a local file system's 255 bytes.
  std::function<bool(const TFolderFiles &f, const TFindData &e, bool limitNames, TFileChoice &c)> Choose;
  // The walk's read-ahead threads (null when there are none).
  std::function<TFolderPrefetch *()> ReadAhead;
  // A file of a local folder that needs no copy (dExist, dInfo: the copy there; copyName: its
  // name): counted, its old versions pruned, its archive state reset; true when old versions
  // were removed from its folder. Its paths are built only when more than the count is done.
  std::function<bool(const TFolderFiles &f, const TFindData &e, const QString &copyName, bool dExist, TFindData &dInfo)>
      UpToDate;
};

// The root from which a destination folder dir is reached without following links: the run's
// destination root, or dir itself where the run has none.
QString DestRootFor(const TBackupDestinationHost &h, const QString &dir);

class IBackupDestination {
 public:
  virtual ~IBackupDestination() = default;

  // The questions of the task's backup method, which the walk asks its destination. They are
  // answered by the method the destination serves, not by its kind: a simulated run of an
  // archive method writes no archive and walks through the folder's or the server's
  // destination, yet selects, names and logs its files as the archives would.
  //
  // The folder of a source's copies below the destination root (driveId: the task's template
  // of drive folder names).
  QString SourceFolder(const QString &root, const QString &sourcePath, const QString &driveId) const;
  // Every source goes into the destination root itself.
  bool OneFolderForAll() const { return method_ == bmOneFolder; }
  // Each folder of the walk is an archive of its own, the source folder's too (which takes no
  // file of its own under an include list, but still gets its archive).
  bool ArchivePerFolder() const { return IsZipPerFolder(method_); }
  // A file is compared with its copy of an earlier run. An archive is made anew and holds
  // none, so a run by the archive state takes only the files marked as changed.
  bool ComparesWithCopies() const { return !IsZipMethod(method_); }
  // A folder link the walk does not follow is recorded beside where the folder would be; an
  // archive records none.
  bool RecordsFolderLinks() const { return !IsZipMethod(method_); }
  // The copies and their folders take the task's name processing (case, replaced characters);
  // an archive keeps the source's names, and a server maps them itself.
  virtual bool NamesCopiesByTask() const { return !IsZipMethod(method_); }
  // A name as the destination itself stores it beyond the task's processing (a server's case
  // change and replaced characters); the walk keeps such names one to one within a folder.
  virtual QString StoredName(const QString &name) const { return name; }

  // The walk may read the destination's folders on its read-ahead threads (they are folders of
  // this machine).
  virtual bool WalkReadsAhead() const { return false; }
  // The run dates and prunes the old versions in the destination's folders itself.
  virtual bool RunPrunesOldVersions() const { return false; }
  // A copy takes its name with the run's sync batch, which a source's status line may wait for;
  // otherwise the batch is flushed as soon as the source's walk ends.
  virtual bool CopiesWaitForBatch() const { return false; }
  // A run that starts afresh empties the source's destination folder first (Clear).
  virtual bool ClearedOnFreshStart() const { return true; }
  // The run deletes at the destination what the source no longer holds (Synchronise).
  virtual bool Synchronised() const { return true; }
  // The copies' own lines of the full log tell a copy's warning or failure, and the copy engine
  // keeps its reason for the run's shorter lines (the local copy engine's).
  virtual bool CopiesTellTheirFailures() const { return false; }
  // The destination resets and deletes its sources itself once it is in place (an archive);
  // otherwise the run does so after each placed copy (NoteCopiedSource).
  virtual bool FinishesSourcesItself() const { return false; }
  // Notes a source whose copy is in place for deletion at the run's next group (plainCopy: the
  // copy holds the source's bytes as they are). By default the copy is not checked again.
  virtual void NoteCopiedSource(TCopiedSources &sources, const TCopyProps &p, bool plainCopy);

  // A source folder begins (destPath: its destination folder); false ends the loop over the
  // sources.
  virtual bool BeginSource(const QString &sourcePath, const QString &destPath) = 0;
  // Empties a source's destination folder before a run that starts afresh.
  virtual void Clear(const QString &destPath, int expected) = 0;
  // The source's destination folder holds files an emptied source must not delete (anything
  // but hidden names and the destination's own files); true when that cannot be told.
  virtual bool HoldsFiles(const QString &destPath) = 0;
  // Deletes at the destination what the source no longer holds.
  virtual TSyncOutcome Synchronise(const TSyncRequest &r, TSyncHost &h) = 0;
  // The walk of a source folder ended (status: the run's; stopped: the walk was stopped).
  virtual void EndSource(const QString &destPath, TBuStatus status, bool stopped) = 0;
  // The loop over the sources ended: what is still open is finished (status and failText may
  // change with it).
  virtual void EndSources(TBuStatus &status, QString &failText) = 0;

  // A selected folder of the walk; false passes over its files (createFailed: the destination
  // folder could not be made, its error counted).
  virtual bool EnterFolder(const QString &srcPath, const QString &subDir, const QString &destDir,
                           bool &createFailed) = 0;
  // Records a folder link the walk does not follow beside where the folder would be; a failure
  // is told, the walk goes on.
  virtual void WriteLinkInfo(const QString &destDir, const QString &target, TReparseType type) = 0;
  // The files of a folder: their start (false: none of them goes), each one, their end.
  virtual bool BeginFiles(const TFolderFiles &f) = 0;
  virtual void File(const TFolderFiles &f, const TFindData &e, TCopyProps &pending, bool &endFolder) = 0;
  virtual void EndFiles(const TFolderFiles &f, TCopyProps &pending) = 0;
  // Takes the ends of the copies the destination has under way; wnEndWalk when the walk must end.
  virtual int Settle() { return 0; }

  // The end of a run that reached its destination: the time stamp of the last run that
  // completed, and a destination left empty tidied (backup/TimeStampFile.h). Returns 0 or the
  // error of giving the folder the run's time.
  virtual uint32_t EndRun(const TFolderRunEnd &end) = 0;

 protected:
  // method: the task's method, also when the destination stands in for its archives.
  explicit IBackupDestination(TBackupMethod method) : method_(method) {}

 private:
  TBackupMethod method_;
};

}  // namespace arcavel
