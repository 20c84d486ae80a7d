#pragma once
// Verify, restore and cleanup runs through the one launcher (backup/RunLauncher.h): a task
// shown in a window (not read from a file) or a task file of the command line. The run's
// progress and control are those of the launched run; the rest of the host is the caller's.

#include "backup/RunLauncher.h"
#include "backup/TaskLog.h"
#include "jobs/CleanupEngine.h"
#include "jobs/JobHost.h"
#include "jobs/RestoreEngine.h"
#include "jobs/VerifyEngine.h"

#include <memory>

namespace arcavel {

// What every job run takes beyond its request. Host.Progress and Host.Control are set from the
// launched run; Host.Prompts must outlive the run.
struct TJobLaunch {
  TJobHost Host;
  TTaskLogSettings Log;
  TTaskLogHooks LogHooks;  // without ShowError a log that cannot be opened is shown by the prompts
  // Held by the run until it ends (what Host points to, e.g. the prompts of a window).
  std::shared_ptr<void> KeepAlive;
};

// A task in memory: its log is opened (named after request.TaskPath), it runs and the log is
// closed. A log that cannot be opened is shown; the run goes on without it. A control given
// is the run's (a window that holds it before the start); none: a new one.
std::shared_ptr<TLaunchedRun> LaunchVerify(TRunLauncher &launcher, const TVerifyRequest &request, TJobLaunch launch,
                                           std::shared_ptr<TRunControl> control = {});
std::shared_ptr<TLaunchedRun> LaunchRestore(TRunLauncher &launcher, const TRestoreRequest &request, TJobLaunch launch,
                                           std::shared_ptr<TRunControl> control = {});
std::shared_ptr<TLaunchedRun> LaunchCleanup(TRunLauncher &launcher, const TCleanupRequest &request, TJobLaunch launch,
                                           std::shared_ptr<TRunControl> control = {});

// A task file, as the command line names it: DoVerifyJob, DoRestoreJob, DoCleanupJob.
std::shared_ptr<TLaunchedRun> LaunchVerifyFile(TRunLauncher &launcher, const QString &taskPath, TInteraction interAct,
                                               TJobLaunch launch, const TVerifyDefaults &defaults,
                                               std::shared_ptr<TRunControl> control = {});
std::shared_ptr<TLaunchedRun> LaunchRestoreFile(TRunLauncher &launcher, const QString &taskPath,
                                                TInteraction interAct, TJobLaunch launch,
                                                const TRestoreDefaults &defaults,
                                                std::shared_ptr<TRunControl> control = {});
std::shared_ptr<TLaunchedRun> LaunchCleanupFile(TRunLauncher &launcher, const QString &taskPath,
                                                TInteraction interAct, TJobLaunch launch,
                                                const TCleanupDefaults &defaults,
                                                std::shared_ptr<TRunControl> control = {});

}  // namespace arcavel
