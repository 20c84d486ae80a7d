#pragma once
// The set-up of a backup run: its mode, the encryption password, the time slot, the program
// before the backup, and the destination's checks, lock and write test. The run calls it once,
// before its walk, and takes what it decided (TBackupPlan) and the destination it made. Owned by
// the run (backup/BackupRun.h): the locks it takes are held until the run ends. Used on the
// run's thread.

#include "backup/BackupDestination.h"
#include "backup/BackupEngine.h"
#include "backup/DestinationChecks.h"
#include "backup/DestinationFiles.h"
#include "backup/DestinationLock.h"
#include "backup/ExternalProgram.h"
#include "backup/FileSelection.h"
#include "backup/FtpDest.h"
#include "backup/ReportMail.h"
#include "backup/TaskLog.h"
#include "backup/ZipDest.h"
#include "copyengine/AesCrypt.h"
#include "model/RunningLock.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>

namespace arcavel {

// What the set-up decided, for the walk and the end of the run.
struct TBackupPlan {
  QDateTime StartTime;
  QString RunDesc;  // the run's title with its schedule step, mode and "(Encrypted)"
  // The archive-bit options of the run's mode.
  bool Clear = false, UseArch = false, ResetArch = false;
  TSelectionContext Selection;
  bool ExternalFailed = false;  // the program before the backup failed or was not found
  // The destination: its folder (a server's remote folder), the time of its last full backup
  // (when the run clears it), whether the task may synchronise it, and the progress's scale
  // (bytes or files of the selected sources).
  QString BaseDir;
  double LastStamp = 0;
  bool SyncAllowed = false;
  int64_t TotalSize = 0;
  // The destination records the start of every run in its time-stamp file (the task asks for
  // it, the run empties the destination, or a mode chosen by the command line or by an
  // alternating schedule reads it on a later run).
  bool WritesTimeStamp = false;
  // A step of an alternating schedule; a destination folder made for the run (a rotation
  // folder, or one named by placeholders), which goes again when the run leaves it empty.
  bool Alternating = false, FolderOfItsOwn = false;
  // A set-up that ends the run says why: its exit code, its status (before the backup) or
  // the failure (the destination).
  int ExitCode = 0;
  QString StatusText;
  QString FailText;
};

class TBackupSetup {
 public:
  TBackupSetup(const TBackupTask &task, const TBackupRequest &req, TBackupHost &host, TTaskLog &log,
               TReportMail &mail, int bufferSize)
      : t_(task),
        req_(req),
        host_(host),
        log_(log),
        mail_(mail),
        taskName_(req.TaskPath),
        bufferSize_(bufferSize) {}

  // Mode, password, time slot and the program before the backup; false ends the run before the
  // backup (the plan's exit code and status say why).
  bool Prepare();
  // The destination checked, locked and tried (and a server connected); false when the run
  // cannot write there (the plan's exit code and failure say why).
  bool CheckDestination(TDestinationFiles &files, TDestinationChecks &checks);
  // The destination the walk writes through, once the destination is checked. walk: the run's
  // hooks (the task's zip archives take theirs from them).
  std::unique_ptr<IBackupDestination> NewDestination(TBackupDestinationHost walk);
  // The run's cipher when it encrypts, else null.
  std::unique_ptr<TEncryption> NewEncryption() const;
  // What the programs before and after the backup are told; dest: the run's destination.
  TExternalContext ExternalContext(const QString &dest) const;
  const TBackupPlan &Plan() const { return plan_; }
  // Ends the running-backup mark of this run, if it made one.
  void ReleaseRunningLock();

 private:
  enum class TPasswordState { Given, Missing, Cancelled };
  TPasswordState AskPassword(const QString &title);
  bool SelectTimeSlot();
  bool RunProgramBefore();
  bool MayAsk() const { return RunMayAsk(req_.InterAct, host_.Prompts); }
  bool CancelBeforeBackup(const QString &reason);
  bool CheckLocalDestination(TDestinationFiles &files, TDestinationChecks &checks);
  bool ConnectFtpDestination();
  bool CheckDestinationFolders(TDestinationChecks &checks, const QString &base);
  bool CheckTaskRules();
  // Ends the run as an invalid task (exit code 6) with the reason in the log and the result.
  void RefuseTask(const QString &reason);
  bool LockDestination(const QString &base, bool remote = false);
  QString SourceVolumeName() const;
  QString ExpandedDestination(bool &volumeMissing);
  void PlanTheWalk();
  void WriteHeaderLines();
  QString BackupModeLine(const QString &where) const;
  void WriteArchiveBitLine();
  // The task may synchronise its destination: its structure keeps each source's folders apart.
  static bool SyncAllowed(const TBackupTask &t);
  void SetExit(int code) { plan_.ExitCode = code; }
  TProgressModel *P() { return host_.Progress; }

  const TBackupTask &t_;
  const TBackupRequest &req_;
  TBackupHost &host_;
  TTaskLog &log_;
  TReportMail &mail_;  // the report mail: the set-up starts its digest
  const QString taskName_;
  const int bufferSize_;
  TBackupPlan plan_;
  // The backup mode of this run (0 update, 1 full, 2 differential, 3 incremental).
  int modeIndex_ = 0;
  QString rotationFolder_;                // the alternating schedule's sub-folder of this step, or empty
  QString password_;                      // the run's encryption password; never written anywhere
  TRunningLock runningLock_;              // the running-backup mark this run made
  TDestinationLock destLock_;             // held from the destination's check to the end of the run
  std::unique_ptr<TFtpDestination> ftp_;  // the connected server, until the destination takes it
};

}  // namespace arcavel
