/*
 * Builds the engine settings from the preferences and sends backup runs through the launcher. A
 * TStartedRun carries two futures: its own with the full TBackupOutcome and the base class's with
 * the shorter TRunEnd. Start makes the first ready, calls the caller's callback and then returns
 * the TRunEnd, from which the launcher makes the second, so Finished() can be true while Ended()
 * is still false.
 */
#include "backup/RunStarter.h"

#include "base/ProgramPaths.h"
#include "base/SysVersion.h"
#include "model/BuConsts.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"

#include <QFileInfo>

namespace arcavel {

TEngineSettings EngineSettingsFromPreferences(const TPreferences &prefs, const QString &iniName, bool portable,
                                              int cmdLogMode) {
  TEngineSettings e;
  e.MaxWaitTime = prefs.Settings.OtherSettings.MaxWaitTime;
  e.MinPwdLength = prefs.Settings.OtherSettings.MinPwdLength;
  e.DecimalSizes = prefs.Settings.LogSettings.DecimalSizes;
  e.VssLog = prefs.Settings.OtherSettings.VssLog;
  // A task file read for a run takes the defaults the editor shows for it.
  e.TaskDefaults = TaskDefaultsOf(prefs.Settings);
  // The running-backup lock lies beside the preferences in use ("ini" may move them).
  e.LockFolder = QFileInfo(iniName).absolutePath();
  TTaskLogSettings &log = e.Log;
  // A size of 0 or below, like an empty mail prefix further down, leaves the default of
  // TTaskLogSettings in place.
  if (prefs.Settings.LogSettings.LogSize > 0) log.LogSize = prefs.Settings.LogSettings.LogSize;
  log.DecimalSizes = prefs.Settings.LogSettings.DecimalSizes;
  if (!prefs.Settings.LogSettings.MailLogPrefix.isEmpty()) log.MailLogPrefix = prefs.Settings.LogSettings.MailLogPrefix;
  log.LogDir = GetLogDir();
  log.DefaultLogFile = prefs.DefaultLogFile;
  log.TempDir = GetTempDir();
  // The header of every log in the user's language, the word after the name included.
  log.BitnessText = BitnessText();
  log.VersionText = GetProgramVersionText(4, QStringLiteral(ARCAVEL_VERSION));
  log.SystemText = GetWindowsVersionText();
  log.Portable = portable;
  log.CmdLogMode = cmdLogMode;
  // Copied from log, so these lines must stay below the ones that set its folders.
  e.Mail.LogDir = log.LogDir;
  e.Mail.TempDir = log.TempDir;
  e.Mail.SmtpLog = prefs.Settings.OtherSettings.SMTPLog;
  return e;
}

TStartedRun::TStartedRun(TBackupRequest request, std::shared_ptr<TRunControl> control)
    : TLaunchedRun(TRunKind::Backup, std::move(control)),
      request_(std::move(request)),
      outcome_(promise_.get_future().share()) {}

bool TStartedRun::Finished() const {
  return outcome_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TRunStarter::TRunStarter(TRunEnvironment environment) : env_(std::move(environment)) {}

std::shared_ptr<TStartedRun> TRunStarter::Prepare(const TBackupRequest &request,
                                                  std::shared_ptr<TRunControl> control) {
  return std::make_shared<TStartedRun>(request, std::move(control));
}

// For a null run, or one the launcher has already started, nothing happens and done is not called.
void TRunStarter::Start(const std::shared_ptr<TStartedRun> &run, TRunDone done) {
  if (!run) return;
  TBackupHost host;
  host.Follow(*run);
  host.Prompts = env_.Prompts.get();
  host.Settings = env_.Engine;
  host.EventLog = env_.EventLog;
  host.LogHooks = env_.LogHooks;
  // The host holds bare pointers to the run's progress and control and to the prompts; capturing
  // run and prompts as shared pointers keeps all of them alive until the work is over, even if the
  // caller drops its handle.
  launcher_.Start(run, [run, host, prompts = env_.Prompts, loader = env_.Loader,
                        done = std::move(done)](TLaunchedRun &) mutable {
    const TBackupOutcome out = RunCatching([&] { return DoBackupJob(run->request_, host, loader); });
    // Ready before done is called, so the callback can read Outcome() without blocking. A slow
    // callback delays the Ended signal, which follows once this function returns.
    run->promise_.set_value(out);
    if (done) {
      // An exception passing this point would reach the launcher's catch, which would replace the
      // end of a finished backup with a failure.
      try {
        done(out);
      } catch (...) {
        // A caller's callback must not end the program from a runner thread.
      }
    }
    return RunEndOf(out);
  });
}

}  // namespace arcavel
