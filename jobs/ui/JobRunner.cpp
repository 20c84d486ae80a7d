/*
 * Starts verify, cleanup and restore runs for the program's windows and sees them through to their
 * end. A start brings the settings up to date, makes the run's control, ties the confirmations to
 * it where the job asks questions, opens the progress window and then launches. Follow enters run
 * and window in windows_; when the launcher reports the end, LauncherEnded takes the entry out,
 * shows the final status or drops the window, and passes the end on as RunEnded. A dialog listens
 * to that signal through TDialogRun, which picks out its own run.
 */
#include "jobs/ui/JobRunner.h"

#include "backup/ui/ProgressDisplay.h"
#include "backup/ui/ProgressWindow.h"
#include "controls/QtPrompts.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "jobs/CleanupSelection.h"
#include "jobs/JobLaunch.h"
#include "platform/Clock.h"
#include "model/TaskTexts.h"
#include "net/FtpParams.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"


#include <algorithm>
#include <thread>

namespace arcavel {

namespace {

int SelectedCount(const TFileTransferList &list) {
  int n = 0;
  for (int i = 0; i < list.Count(); ++i)
    if (list.GetSelected(i)) ++n;
  return n;
}

// A confirmation that holds the progress window's buttons while the list is open.
std::function<bool(TFileTransferList &, bool)> HoldingConfirm(const std::shared_ptr<TRunControl> &control,
                                                              TConfirmListCall list, TConfirmListCall deletion) {
  // Held weakly, so the callback does not keep the control alive. With the control gone the
  // question is still asked, just without the lock.
  std::weak_ptr<TRunControl> weak = control;
  return [weak, list, deletion](TFileTransferList &l, bool forDeletion) {
    const auto c = weak.lock();
    // A question of the run is open: the progress window's buttons wait.
    if (c) c->SetLockStatus(1);
    // The count is taken when the question is asked, so it matches the list as the run hands it
    // over.
    const bool yes = (forDeletion ? deletion : list)(l, SelectedCount(l));
    if (c) c->SetLockStatus(0);
    return yes;
  };
}

// The texts of a cleanup's list: what is deleted, by which age, types and name filter.
TConfirmParams CleanupConfirmParams(const TCleanupTask &task, const QString &taskPath) {
  // The selection is worked out against the local time of this call, which comes before the run
  // starts.
  const TCleanupSelection sel(task, Clock().NowLocal());
  TTextFilter filter(true, true);
  task.MakeFilter(filter);
  TConfirmParams p;
  const bool dirs = task.Subject == csRootDirs;
  p.Mode = dirs ? cmCleanUpDirs : cmCleanupFiles;
  p.Context = dirs ? cmNone : cmView;
  p.TaskName = BaseNameOfPath(taskPath);
  p.Source = task.FtpBackup ? FtpServerUrl(task.FtpPar) : task.Directory;
  // The line on synchronisation applies to file cleanups; for directories, or with another
  // SyncMode, Dest stays as TConfirmParams sets it up.
  if (!dirs && task.SyncMode == csyOrigin) p.Dest = _("will be synchronized with source directory");
  else if (!dirs && task.SyncMode == csySelect)
    p.Dest = SafeFormat(_("will be synchronized with \"%s\""), {ShortenPath(task.SyncDir, 40)});
  p.Age = dirs ? _("Directories only") : SafeFormat(_("Mode: %s"), {sel.TypesText()});
  p.Types = SafeFormat(_("Age: %s"), {sel.AgeText()});
  p.Filter = SafeFormat(_("Filter: %s"), {FilterDescription(filter)});
  return p;
}

}  // namespace

// With a null launcher the runner makes and owns one, so launcher_ is set in both cases. A
// launcher passed in may serve other windows too, and its Ended signal then reports their runs as
// well; LauncherEnded sorts those out.
TJobRunner::TJobRunner(TRunLauncher *launcher, QObject *parent) : QObject(parent) {
  if (!launcher) {
    ownLauncher_ = std::make_unique<TRunLauncher>();
    launcher = ownLauncher_.get();
  }
  launcher_ = launcher;
  connect(launcher_, &TRunLauncher::Ended, this, &TJobRunner::LauncherEnded);
}

// The own launcher is released in the body, while ownPrompts_ and windows_ still exist. Left to
// the members' reverse order of destruction, it would go after both of them.
TJobRunner::~TJobRunner() {
  // Runs still going keep their own prompts; their windows go with their parents.
  ownLauncher_.reset();
}

IUserPrompts *TJobRunner::Prompts() {
  if (Settings.Prompts) return Settings.Prompts;
  if (!ownPrompts_) {
    // Released on the GUI thread even when a runner holds the last reference.
    ownPrompts_ = std::shared_ptr<TQtPrompts>(new TQtPrompts(iaPrompt), [](TQtPrompts *p) { p->deleteLater(); });
  }
  return ownPrompts_.get();
}

TJobLaunch TJobRunner::NewLaunch() {
  // Comes first because everything below copies from Settings. The Start methods also read
  // Settings.Confirm and AutoWaitTime after this call, so they see the refreshed values too.
  if (Refresh) Refresh(Settings);
  TJobLaunch launch;
  launch.Host.Mail = Settings.Mail;
  // Has to precede the KeepAlive line: the first call creates ownPrompts_, and in the other order
  // the first launch would carry an empty reference.
  launch.Host.Prompts = Prompts();
  // A run may outlive this runner when the launcher is the program's: it keeps its prompts.
  if (!Settings.Prompts) launch.KeepAlive = ownPrompts_;
  // A size of 0 leaves the host's own default in place.
  if (Settings.BufferSize > 0) launch.Host.BufferSize = Settings.BufferSize;
  if (Settings.FtpBufferSize > 0) launch.Host.FtpBufferSize = Settings.FtpBufferSize;
  launch.Log = Settings.Log;
  launch.LogHooks = Settings.LogHooks;
  return launch;
}

std::shared_ptr<TLaunchedRun> TJobRunner::StartVerify(const TVerifyTask &task, const QString &taskPath,
                                                      QWidget *parent) {
  TJobLaunch launch = NewLaunch();
  // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into 1
  // worker, and 16 cores into 8.
  launch.Host.Workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  TVerifyRequest request;
  request.TaskPath = taskPath;
  request.Task = task;
  request.InterAct = iaPrompt;
  auto control = std::make_shared<TRunControl>();
  TProgressWindow *window = OpenWindow(parent, control);
  return Follow(LaunchVerify(*launcher_, request, launch, control), window, taskPath);
}

std::shared_ptr<TLaunchedRun> TJobRunner::StartCleanup(const TCleanupTask &task, const QString &taskPath,
                                                       QWidget *parent) {
  TJobLaunch launch = NewLaunch();
  auto control = std::make_shared<TRunControl>();
  // The list of what would go is shown before anything is deleted.
  const TConfirmListCall confirm =
      Settings.Confirm ? Settings.Confirm : MakeGuiConfirmCall(CleanupConfirmParams(task, taskPath), nullptr);
  // Both places get the same call, since in a cleanup the list shown is the list of deletions.
  launch.Host.Confirm = HoldingConfirm(control, confirm, confirm);
  TCleanupRequest request;
  request.TaskPath = taskPath;
  request.Task = task;
  request.InterAct = iaPrompt;
  TProgressWindow *window = OpenWindow(parent, control);
  return Follow(LaunchCleanup(*launcher_, request, launch, control), window, taskPath);
}

std::shared_ptr<TLaunchedRun> TJobRunner::StartRestore(const TRestoreTask &task, const QString &taskPath,
                                                       QWidget *parent) {
  TJobLaunch launch = NewLaunch();
  TConfirmParams params;
  // Both archive modes, zip per directory and single zip, share cmRestoreZip.
  params.Mode = task.RestoreMode == rmSeparate ? cmRestore : cmRestoreZip;
  params.TaskName = BaseNameOfPath(taskPath);
  params.Source = task.FtpBackup ? FtpServerUrl(task.FtpPar) : task.Source;
  params.Dest = task.Origin ? _("Source directory") : task.DestDir;
  params.Password = task.Password.toUtf8();
  TConfirmListCall confirmList = Settings.Confirm ? Settings.Confirm : MakeGuiConfirmCall(params, nullptr);
  // A confirmation from Settings answers for the deletions too; the dialog below is built when
  // there is none.
  TConfirmListCall confirmDeletion = Settings.Confirm;
  if (!confirmDeletion) {
    // The files the synchronisation would delete lie below the destination the run found (the
    // list's root), compared with the backup.
    TConfirmParams p;
    p.Mode = cmCleanupFiles;
    p.Context = cmView;
    p.TaskName = params.TaskName;
    p.Dest = SafeFormat(_("will be synchronized with \"%s\""), {ShortenPath(params.Source, 40)});
    TTextFilter filter(true, true);
    task.MakeFilter(filter);
    p.Filter = SafeFormat(_("Filter: %s"), {FilterDescription(filter)});
    // p is captured by value, because the call comes during the run, long after StartRestore has
    // returned. The first ftRoot entry supplies the source; a list without one leaves it empty.
    confirmDeletion = [p](TFileTransferList &list, int count) {
      TConfirmParams withRoot = p;
      for (int i = 0; i < list.Count(); ++i)
        if (list.GetFileType(i) == ftRoot) {
          withRoot.Source = list.GetFileTransferInfo(i).FSource;
          break;
        }
      return MakeGuiConfirmCall(withRoot, nullptr)(list, count);
    };
  }

  // At most 4 workers here: 8 cores give 4, an unknown number (0) gives 1.
  launch.Host.Workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  // The control is made first so that the confirmation can hold the progress window's buttons.
  auto control = std::make_shared<TRunControl>();
  launch.Host.Confirm = HoldingConfirm(control, confirmList, confirmDeletion);
  TRestoreRequest request;
  request.TaskPath = taskPath;
  request.Task = task;
  request.InterAct = iaPrompt;
  TProgressWindow *window = OpenWindow(parent, control);
  return Follow(LaunchRestore(*launcher_, request, launch, control), window, taskPath);
}

TProgressWindow *TJobRunner::OpenWindow(QWidget *parent, const std::shared_ptr<TRunControl> &control) {
  auto *window = new TProgressWindow(parent);
  window->setWindowFlag(Qt::Window);
  // Closing must not delete the window: the run stays attached to it and LauncherEnded still needs
  // it for the final status.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->AutoWaitTime = Settings.AutoWaitTime;
  // Before the run starts, so that whoever follows it holds its control from the first step.
  if (Settings.OnRunWindow) Settings.OnRunWindow(window, control);
  return window;
}

std::shared_ptr<TLaunchedRun> TJobRunner::Follow(std::shared_ptr<TLaunchedRun> run, TProgressWindow *window,
                                                 const QString &taskPath) {
  window->Attach(run->SharedProgress(run), run->SharedControl(), false, BaseNameOfPath(taskPath));
  // The map shares ownership of the run, so its address cannot be reused as a key while the entry
  // stands. The QPointer turns null if the window is deleted with its parent. The entry has to be
  // in place before the end is handled, as LauncherEnded skips runs it does not find.
  windows_[run.get()] = {run, QPointer<TProgressWindow>(window)};
  emit RunStarted(run, taskPath);
  return run;
}

void TJobRunner::LauncherEnded(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end) {
  const auto it = windows_.find(run.get());
  if (it == windows_.end()) return;  // a run another window started
  // Copied out first, since erase invalidates the iterator.
  QPointer<TProgressWindow> window = it->second.second;
  windows_.erase(it);
  if (window) {
    const TProgressSnapshot s = run->Progress().Snapshot();
    // A final status set by the run itself wins. Otherwise the exit code is asked before the
    // result, so a run with ecCancelled and brError shows as cancelled, not as failed.
    const TResultStatus mode = s.Final ? s.FinalMode
                               : end.ExitCode == ecCancelled ? psCancel
                               : end.Result == brError      ? psError
                                                            : psOK;
    // A run that ended well without a final status of its own (a restore the user declined)
    // closes its window.
    if (Settings.ShowFinalStatus && (s.Final || end.ExitCode != ecSuccess)) {
      TProgressWindow *w = window;
      // A run with its own final status passes no text; otherwise the launcher's StatusText is
      // shown. The callback comes from the window itself, so deleteLater puts the deletion off
      // until control is back in the event loop. end is captured by value, as the log may be asked
      // for after this method has returned.
      w->ShowFinal(mode, s.Final ? QString() : end.StatusText, 0, [w, end](int code) {
        w->deleteLater();
        if (code & srShowLog) ShowRunLog(end);
      });
    } else {
      delete window.data();
    }
  }
  // Sent even when the window has already gone, so that a waiting dialog still learns of the end.
  emit RunEnded(run, end);
}

// Follows one run at a time: a second call replaces the first. A null runner or run changes
// nothing, so an earlier run stays followed. The handler uses this object, which must therefore
// live as long as context or until the connection is cut.
void TDialogRun::Follow(TJobRunner *runner, QObject *context, std::shared_ptr<TLaunchedRun> run,
                        std::function<void(const TRunEnd &end)> onEnd) {
  if (!runner || !run) return;
  QObject::disconnect(connection_);
  run_ = std::move(run);
  connection_ = QObject::connect(runner, &TJobRunner::RunEnded, context,
                                 [this, onEnd = std::move(onEnd)](const std::shared_ptr<TLaunchedRun> &ended,
                                                                  const TRunEnd &end) {
                                   // The runner reports the end of every run it started, so the
                                   // others are passed over here.
                                   if (ended != run_) return;
                                   QObject::disconnect(connection_);
                                   // Cleared before the call, so that onEnd finds Running() false
                                   // and can start and follow another run.
                                   run_.reset();
                                   if (onEnd) onEnd(end);
                                 });
}

}  // namespace arcavel
