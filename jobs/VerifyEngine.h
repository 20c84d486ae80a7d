#pragma once
// The verify run: every copy of a backup (separate files, ZIP archives per folder, one ZIP
// archive; in a folder or on an FTP server) is compared by content with its reference file, and
// reported as verified, different or without reference. A request in, an outcome with the
// process exit code out, on the caller's (runner) thread; the user is reached only through the
// host. Only what the backup holds is verified. Exit codes: 0 verified (or nothing to verify,
// or no drive folder that says what to compare with: the status says so), 3 the run could not
// start (backup, archive, reference folder or FTP server missing, an empty setting), 4
// differences or missing references, 5 cancelled.

#include "backup/ExitCodes.h"
#include "backup/ProgressModel.h"
#include "backup/ReportMail.h"
#include "backup/RunControl.h"
#include "backup/TaskLog.h"
#include "base/UserPrompts.h"
#include "jobs/JobHost.h"
#include "jobs/VerifyTask.h"
#include "model/BuConsts.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace arcavel {

class TExtFtp;

struct TVerifyRequest {
  QString TaskPath;  // the task file (for texts and the log name); empty for an unsaved task
  TVerifyTask Task;
  TInteraction InterAct = iaQuiet;
};

struct TVerifyOutcome {
  int ExitCode = ecSuccess;
  TBuResult Result = brError;
  QString StatusText;   // "OK", "2 errors during verification", "Canceled by user", a failure
  QString LogFile;
  QStringList Failures;  // the run's failures by name (TTaskLog::Failures)
  uint32_t Count = 0, NotFound = 0, Errors = 0;
};

// Runs one verify task whose settings are in the request; the log is opened and closed by the
// caller.
TVerifyOutcome RunVerify(const TVerifyRequest &request, TVerifyHost &host, TTaskLog &log);

// The entry of the command line and the menus: loads the task file, opens its log, runs it,
// closes the log. A missing task file gives exit code 1; one that cannot be read 3.
TVerifyOutcome DoVerifyJob(const QString &taskPath, TInteraction interAct, TVerifyHost &host,
                           const TTaskLogSettings &logSettings, const TVerifyDefaults &defaults);

}  // namespace arcavel
