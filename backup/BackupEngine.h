#pragma once
// The backup engine's entry: a request in, an outcome out. A run executes on the caller's
// thread (a runner thread of backup/RunLauncher.h), reaches the user only through its host, and
// never touches a window.
//
// Errors: a run ends with a TBackupOutcome (exit code, status text); no exception leaves it.

#include "backup/ExitCodes.h"
#include "backup/ProgressModel.h"
#include "backup/ReportMail.h"
#include "backup/RunControl.h"
#include "backup/RunHost.h"
#include "backup/TaskLog.h"
#include "base/TimePeriod.h"
#include "base/UserPrompts.h"
#include "model/BackupTask.h"
#include "model/BuConsts.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace arcavel {

struct TBackupRequest {
  QString TaskPath;              // the task file
  int Nr = 0;                    // automatic task number; 0 command line or menu; -1 editor
  TInteraction InterAct = iaQuiet;
  int CmdBackupMode = 0;              // command-line backup mode: 1 full, 2 differential, 3 incremental
  TTimePeriod CmdTimePeriod{tmOff};  // command-line time period for every folder (tmOff: none)
  QString BuDir;                 // command-line backup folder
  // Command-line replacement source folder ("directory"): the run's statistics belong to
  // another folder and are not written into the task file.
  QString ReplSourceDir;
  QString CmdZip;                // command-line name of the run's zip archive ("zipname")
  bool Simulate = false;         // walk and decide, copy nothing
  bool RetainTemp = false;       // keep the partial temporary file of a failed copy
  // The alternating schedule of automatic task Nr (Nr > 0): its current step gives the run's
  // rotation sub-folder and, for alternating modes, full, differential or incremental.
  TSchedule Schedule;
  QString ScheduleName;  // Nr > 0: the schedule's task name, in the run's title
  QString ScheduleText;  // Nr > 0: when the schedule starts, for the log
  // Who started the program: 0 the user, 1 the system's timer service, 2..5 a companion program
  // (the command line's "-sched" and "-startapp").
  int StartOrigin = 0;
  // What the start of the program could not do and the log must tell, one line each (a
  // response file named on the command line that is not there).
  QStringList StartNotes;
};

struct TBackupOutcome {
  int ExitCode = ecSuccess;
  TBuResult Result = brError;
  QString StatusText;            // "OK", a failure text, "3 errors during backup" ...
  QString SummaryText;           // the status lines of the log
  QString LogFile;
  QStringList Failures;  // the run's failures by name (TTaskLog::Failures)
  QDateTime StartTime;           // local time; the task's last-backup time after a clean run
  int ExamCount = 0, CopiedCount = 0, ErrorTotal = 0, WarningTotal = 0, DeletedCount = 0;
  int64_t ExamBytes = 0, CopiedBytes = 0, FailedBytes = 0;
  // The run completed without errors: its statistics and last-backup time may be recorded.
  bool RecordStatistics = false;
  // Per source folder, in the task's order: the counts the run leaves for the task file
  // (unchanged for a folder the run did not walk).
  struct TDirCounts {
    int32_t FileCount = 0;
    int64_t ByteCount = 0;
    uint32_t SyncCount = 0;
    QString MountPoint;  // where the folder's volume was mounted when it was walked
  };
  std::vector<TDirCounts> DirCounts;
};

// What the end of a copy tells the walk: go on, or end (the destination is full).
enum TWalkNext : int { wnGoOn = 0, wnEndWalk = 1 };

// What an archive reports for a file it was handed: added, or its volume is full (else a
// copy-engine code).
enum TArchiveFileCode : int { afAdded = 2, afVolumeFull = 3 };

// The counts of an outcome as the progress model shows them.
inline TProgressCounts ProgressCounts(const TBackupOutcome &o) {
  return {o.ExamCount, o.CopiedCount, o.ErrorTotal, o.WarningTotal, o.DeletedCount, o.ExamBytes, o.CopiedBytes, o.FailedBytes};
}

// When a batch of complete copies is synced and put in place.
struct TBatchLimits {
  // Complete copies wait under their temporary names for one sync of their file systems.
  int Files = 4096;
  int64_t Bytes = int64_t(512) << 20;
  int Marks = 1024;       // source folders whose ends wait for the batch
  int64_t AgeMs = 10000;  // the batch's first entry waited this long
  // While no sync is under way a batch goes this soon: the copies of a run that changes little
  // are then synced while the walk goes on, not all of them after it.
  int64_t IdleMs = 100;
};

// Preferences a run reads.
struct TEngineSettings {
  int MaxWaitTime = 2;           // seconds of retry for locked files
  bool SizeProgress = true;      // total progress by bytes, else by file count
  bool DecimalSizes = false;
  int MinPwdLength = 0;          // shortest encryption password a run accepts when it asks
  bool VssLog = false;           // shadow copies write the session log "ArcavelVss.log"
  // The settings folder that holds the running-backup lock; empty: no lock is made.
  QString LockFolder;
  TTaskLogSettings Log;
  TReportMailSettings Mail;      // what the report mail of a run needs
  // What a task file's missing keys stand for: the preferences' defaults of new tasks.
  TTaskDefaults TaskDefaults;
};

// What a backup run reaches the outside through: the host of every run kind (progress, control,
// prompts) and what only a backup needs.
struct TBackupHost : TRunHost {
  TEngineSettings Settings;
  std::function<void(uint32_t eventId, const QString &text)> EventLog;
  // What the run's log reports to the program: the live error list, printing, the error counter.
  TTaskLogHooks LogHooks;
  // Called on the run's thread once its shadow copy is in use, before any source is read (a
  // seam for tests that change files after the snapshot).
  std::function<void()> ShadowCopyReady;
  // The bounds of a batch of copies synced at once, and a call once a batch is synced, before
  // any of its copies takes its name (on the thread that synced; seams for tests).
  TBatchLimits Batches;
  std::function<void()> BatchSynced;
  // Called with a source folder's path just before "Delete source files after backup" opens it
  // to move a source to the trash (a seam for tests that swap the folder at that moment).
  std::function<void(const QString &dir)> SourceFolderOpen;
  // Called once a zip archive in a local folder is complete, before it takes its name (a seam
  // for tests that change the folder at that moment).
  std::function<void()> ArchiveWritten;
  // Called with the folder of a file's old versions once it is open, before any of them is
  // renamed or deleted there (a seam for tests that change the folder at that moment).
  std::function<void(const QString &folder)> VersionsFolderOpen;
};

// Runs one task whose settings were read from the task file (request.TaskPath names it); the
// log is opened and closed by the caller (so that repeats share it).
TBackupOutcome RunBackupTask(const TBackupTask &task, const TBackupRequest &request, TBackupHost &host,
                             TTaskLog &log);

// Reads a task file into the run's settings; false (with a reason) when it cannot be read.
using TTaskLoader = std::function<bool(const TBackupRequest &request, TBackupTask &task, QString &error)>;

// The loader of the task model's file reader: full read, volumes checked without asking
// unless the interaction allows prompts (through prompts, which may be null); keys the file
// lacks take the defaults.
TTaskLoader TaskFileLoader(IUserPrompts *prompts, const TTaskDefaults &defaults = {});

// The entry of schedules, the command line and the menus: loads the task file, opens the
// task's log, runs it once and closes the log. A missing task file gives exit code 1, an
// unreadable one exit code 6. Without a loader the task model's file reader is used, with the
// task defaults of host.Settings. After a clean run (RecordStatistics) without a replacement
// source folder the run statistics are written back into the task file.
TBackupOutcome DoBackupJob(const TBackupRequest &request, TBackupHost &host, const TTaskLoader &loader = {});

// Runs job and turns an exception that leaves it into an outcome: exit code 4 and
// "Unexpected error during backup: <its text>". Every runner thread calls its job through it.
TBackupOutcome RunCatching(const std::function<TBackupOutcome()> &job);

}  // namespace arcavel
