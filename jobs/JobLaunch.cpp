/*
 * Starts verify, restore and cleanup runs by handing the launcher a function that it calls with
 * the launched run. A task in memory goes through LaunchShown, which opens the log, runs the
 * engine and closes the log again. A task file goes through LaunchFile, which leaves reading the
 * file and the log settings to the job function. Both paths tie a copy of the caller's host to the
 * run first and convert the outcome with RunEndOf last.
 */
#include "jobs/JobLaunch.h"

#include "backup/ReportMail.h"
#include "jobs/JobRun.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

// The host of one launched run.
TJobHost HostOf(TLaunchedRun &run, const TJobLaunch &launch) {
  // Copied because launch is const inside the run's function, and Follow changes the host for this
  // run alone.
  TJobHost host = launch.Host;
  host.Follow(run);
  return host;
}

// Runs a task shown in a window with the log around it (what the task-file entry does after
// it has read the file).
template <class TOutcome, class TRequest, class TRun>
std::shared_ptr<TLaunchedRun> LaunchShown(TRunLauncher &launcher, TRunKind kind, const TRequest &request,
                                          TJobLaunch launch, std::shared_ptr<TRunControl> control,
                                          const char *title, TRun runFn) {
  // The function holds request and launch by value, so it does not depend on the caller's
  // variables; with launch it also holds KeepAlive. title stays a bare pointer and has to be a
  // string literal or something that lives as long.
  return launcher.Launch(
      kind,
      [request, launch = std::move(launch), title, runFn](TLaunchedRun &run) {
    TJobHost host = HostOf(run, launch);
    TTaskLogHooks hooks = launch.LogHooks;
    IUserPrompts *prompts = host.Prompts;
    // A ShowError from the caller takes precedence. The hook captures the prompts pointer by
    // value, so it does not refer to the local host.
    if (!hooks.ShowError && prompts) hooks.ShowError = [prompts](const QString &text) { prompts->Error(text); };
    TTaskLog log(launch.Log, hooks);
    const auto &task = request.Task;
    // Needed before the log is opened, because OpenLogFile is told whether the report mail will
    // want the log.
    const bool mailLog = ReportNeedsLog(ReportMailMode(task.MailMode, task.MailData), task.MailData);
    // A log that cannot be opened is always shown here; the run goes on without it.
    log.CheckLogError(log.OpenLogFile(task.ProtMode, MakeJobLogFileName(task.LogName, request.TaskPath), mailLog),
                      true);
    // The callers only mark the title with N_; the translation is looked up here, when the run
    // starts.
    log.InitLog(_(title));
    TOutcome out = RunCatching<TOutcome>(log, _(title), [&] { return runFn(request, host, log); });
    // RunEndOf converts out as it then stands, so the log's file name, its failures and
    // ApplyWriteError must all come before it.
    out.LogFile = log.LastLogFile();
    out.Failures = log.Failures();
    log.CloseLogFile(true, out.ExitCode, out.StatusText);
    log.ApplyWriteError(out.ExitCode, out.StatusText);
    return RunEndOf(out);
      },
      std::move(control));
}

// Opens no log itself: doJob gets the path, the interaction, the host, the log settings and the
// defaults, in this order. The three job functions must keep that shape, each with the defaults
// type of its own kind.
template <class TDo, class TDefaults>
std::shared_ptr<TLaunchedRun> LaunchFile(TRunLauncher &launcher, TRunKind kind, const QString &taskPath,
                                         TInteraction interAct, TJobLaunch launch, const TDefaults &defaults,
                                         std::shared_ptr<TRunControl> control, TDo doJob) {
  return launcher.Launch(
      kind,
      [taskPath, interAct, launch = std::move(launch), defaults, doJob](TLaunchedRun &run) {
        TJobHost host = HostOf(run, launch);
        return RunEndOf(doJob(taskPath, interAct, host, launch.Log, defaults));
      },
      std::move(control));
}

}  // namespace

std::shared_ptr<TLaunchedRun> LaunchVerify(TRunLauncher &launcher, const TVerifyRequest &request, TJobLaunch launch,
                                           std::shared_ptr<TRunControl> control) {
  // The outcome type has to be named, as it appears in no parameter of LaunchShown; the result of
  // RunVerify must convert to it. The request and function types are deduced.
  return LaunchShown<TVerifyOutcome>(launcher, TRunKind::Verify, request, std::move(launch), std::move(control),
                                     N_("Verify backed-up files"), &RunVerify);
}

std::shared_ptr<TLaunchedRun> LaunchRestore(TRunLauncher &launcher, const TRestoreRequest &request, TJobLaunch launch,
                                           std::shared_ptr<TRunControl> control) {
  return LaunchShown<TRestoreOutcome>(launcher, TRunKind::Restore, request, std::move(launch), std::move(control),
                                      N_("Restore files from backup"), &RunRestore);
}

std::shared_ptr<TLaunchedRun> LaunchCleanup(TRunLauncher &launcher, const TCleanupRequest &request, TJobLaunch launch,
                                           std::shared_ptr<TRunControl> control) {
  return LaunchShown<TCleanupOutcome>(launcher, TRunKind::Cleanup, request, std::move(launch), std::move(control),
                                      N_("Clean up backup directory"), &RunCleanup);
}

std::shared_ptr<TLaunchedRun> LaunchVerifyFile(TRunLauncher &launcher, const QString &taskPath, TInteraction interAct,
                                               TJobLaunch launch, const TVerifyDefaults &defaults,
                                               std::shared_ptr<TRunControl> control) {
  // Here both template types follow from the arguments, so none is named.
  return LaunchFile(launcher, TRunKind::Verify, taskPath, interAct, std::move(launch), defaults, std::move(control),
                    &DoVerifyJob);
}

std::shared_ptr<TLaunchedRun> LaunchRestoreFile(TRunLauncher &launcher, const QString &taskPath,
                                                TInteraction interAct, TJobLaunch launch,
                                                const TRestoreDefaults &defaults,
                                                std::shared_ptr<TRunControl> control) {
  return LaunchFile(launcher, TRunKind::Restore, taskPath, interAct, std::move(launch), defaults, std::move(control),
                    &DoRestoreJob);
}

std::shared_ptr<TLaunchedRun> LaunchCleanupFile(TRunLauncher &launcher, const QString &taskPath,
                                                TInteraction interAct, TJobLaunch launch,
                                                const TCleanupDefaults &defaults,
                                                std::shared_ptr<TRunControl> control) {
  // The function passed decides what runs, whatever the kind says, so the two must be kept
  // matching.
  return LaunchFile(launcher, TRunKind::Cleanup, taskPath, interAct, std::move(launch), defaults, std::move(control),
                    &DoCleanupJob);
}

}  // namespace arcavel
