#pragma once
// The cleanup run: a backup folder is walked, what the task selects is collected in a work
// list and deleted (or moved to the trash), and folders left empty are removed. A request in,
// an outcome with the process exit code out, on the caller's (runner) thread; the user is
// reached only through the host.
//
// Exit codes: 0 done (also when nothing matched), 3 the run could not start (folder missing,
// comparison folder missing, unreadable, empty or not mounted, FTP server not reached for the
// scan or for deleting), 4 items that could not be
// deleted, 5 cancelled, 6 an invalid task (no folder, no comparison folder, a bad size).
// Nothing is deleted by a run that cannot start.

#include "backup/ExitCodes.h"
#include "backup/ProgressModel.h"
#include "backup/ReportMail.h"
#include "backup/RunControl.h"
#include "backup/TaskLog.h"
#include "base/UserPrompts.h"
#include "jobs/CleanupTask.h"
#include "jobs/JobHost.h"
#include "model/BuConsts.h"
#include "platform/RootedTree.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace arcavel {

class TExtFtp;
struct TFtpParams;

struct TCleanupRequest {
  QString TaskPath;  // the task file (for texts and the log name); empty for an unsaved task
  TCleanupTask Task;
  TInteraction InterAct = iaQuiet;
};

struct TCleanupOutcome {
  int ExitCode = ecSuccess;
  TBuResult Result = brError;
  QString StatusText;  // "OK", "2 error(s) on deleting", "Canceled by user", a failure
  QString LogFile;
  QStringList Failures;  // the run's failures by name (TTaskLog::Failures)
  uint32_t Selected = 0;                 // items the scan selected
  uint32_t Files = 0, Dirs = 0, Errors = 0;  // deleted files and root folders, errors
};

// Runs one cleanup task whose settings are in the request; the log is opened and closed by the
// caller.
TCleanupOutcome RunCleanup(const TCleanupRequest &request, TCleanupHost &host, TTaskLog &log);

// The entry of the command line: loads the task file, opens its log, runs it, closes the log.
// A missing task file gives exit code 1; one that cannot be read 3.
TCleanupOutcome DoCleanupJob(const QString &taskPath, TInteraction interAct, TCleanupHost &host,
                             const TTaskLogSettings &logSettings, const TCleanupDefaults &defaults);

}  // namespace arcavel
