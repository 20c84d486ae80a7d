/*
 * Carries one restore from the dialog's task to its outcome while the calling thread keeps
 * handling events. The task and settings are first turned into confirmation calls, a host and a
 * request; then a runner thread opens the log, runs the engine and closes the log, while a nested
 * event loop serves the progress window. Both sides share the progress model and the run control.
 * The outcome is read only after the runner has been joined, and it then picks the final status.
 */
#include "jobs/ui/RestoreRunWindow.h"

#include "backup/ui/ProgressWindow.h"
#include "controls/QtPrompts.h"
#include "jobs/JobRun.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>

#include <atomic>
#include <thread>

namespace arcavel {

namespace {

// An empty list, or one with nothing selected, gives 0; the count goes to the confirmation call
// along with the list.
int SelectedCount(const TFileTransferList &list) {
  int n = 0;
  for (int i = 0; i < list.Count(); ++i)
    if (list.GetSelected(i)) ++n;
  return n;
}

}  // namespace

TRestoreOutcome RunRestoreWithWindow(const TRestoreTask &task, const QString &taskPath,
                                     const TRestoreWindowRunSettings &settings, QWidget *parent) {
  // Shared ownership, because the window can outlive this call while it shows the final status;
  // the host below gets plain pointers, which the join keeps valid.
  auto model = std::make_shared<TProgressModel>();
  auto control = std::make_shared<TRunControl>();
  std::unique_ptr<TQtPrompts> ownPrompts;
  IUserPrompts *prompts = settings.Prompts;
  if (!prompts) {
    ownPrompts = std::make_unique<TQtPrompts>(iaPrompt);
    prompts = ownPrompts.get();
  }

  TConfirmParams params;
  params.Mode = task.RestoreMode == rmSeparate ? cmRestore : cmRestoreZip;
  params.TaskName = QFileInfo(taskPath).completeBaseName();
  params.Source = task.FtpBackup ? FtpServerUrl(task.FtpPar) : task.Source;
  params.Dest = task.Origin ? _("Source directory") : task.DestDir;
  params.Password = task.Password.toUtf8();
  TConfirmListCall confirmList = settings.Confirm ? settings.Confirm : MakeGuiConfirmCall(params, nullptr);
  TConfirmListCall confirmDeletion;
  // Deletions get a dialog of their own with another mode and destination text; a confirmation
  // supplied in the settings answers both questions.
  if (!settings.Confirm) {
    TConfirmParams p = params;
    p.Mode = cmCleanupFiles;
    p.Dest = _("Delete files");
    confirmDeletion = MakeGuiConfirmCall(p, nullptr);
  } else {
    confirmDeletion = settings.Confirm;
  }

  TRestoreHost host;
  host.Mail = settings.Mail;
  host.Progress = model.get();
  host.Control = control.get();
  host.Prompts = prompts;
  if (settings.BufferSize > 0) host.BufferSize = settings.BufferSize;
  // hardware_concurrency may return 0 when unknown, which becomes 1 worker; 16 cores give 4.
  host.Workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  host.Confirm = [&](TFileTransferList &list, bool forDeletion) {
    // A question of the run is open: the progress window's buttons wait.
    control->SetLockStatus(1);
    const bool yes = (forDeletion ? confirmDeletion : confirmList)(list, SelectedCount(list));
    control->SetLockStatus(0);
    return yes;
  };

  // Events run while the restore works, so the parent may delete the window meanwhile; the
  // QPointer then turns null and the final status is skipped.
  QPointer<TProgressWindow> window = new TProgressWindow(parent);
  window->setWindowFlag(Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->AutoWaitTime = settings.AutoWaitTime;
  window->Attach(model, control, false, QFileInfo(taskPath).completeBaseName());
  if (settings.OnRunWindow) settings.OnRunWindow(window, control);

  TRestoreRequest request;
  request.TaskPath = taskPath;
  request.Task = task;
  request.InterAct = iaPrompt;
  TRestoreOutcome out;
  QEventLoop loop;
  std::atomic<bool> ended{false};
  std::thread runner([&] {
    TTaskLogHooks hooks = settings.LogHooks;
    if (!hooks.ShowError) hooks.ShowError = [prompts](const QString &text) { prompts->Error(text); };
    TTaskLog log(settings.Log, hooks);
    const bool mailLog = ReportNeedsLog(ReportMailMode(task.MailMode, task.MailData), task.MailData);
    // A log that cannot be opened is always shown here; the run goes on without it.
    log.CheckLogError(log.OpenLogFile(task.ProtMode, MakeJobLogFileName(task.LogName, taskPath), mailLog), true);
    log.InitLog(_("Restore files from backup"));
    out = RunCatching<TRestoreOutcome>(log, _("Restore files from backup"), [&] { return RunRestore(request, host, log); });
    out.LogFile = log.LastLogFile();
    log.CloseLogFile(true, out.ExitCode);
    // Set before the quit is posted: a quit that arrives before exec stays queued, and a loop
    // ended for another reason is entered again until this is true.
    ended.store(true);
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  while (!ended.load()) loop.exec();
  // The runner uses this function's locals by reference, so it must end before they are read or
  // destroyed.
  runner.join();

  if (window) {
    const TProgressSnapshot s = model->Snapshot();
    // A final state already in the model wins; otherwise cancellation is tested before error.
    const TResultStatus mode = s.Final ? s.FinalMode
                               : out.ExitCode == ecCancelled ? psCancel
                               : out.Result == brError      ? psError
                                                            : psOK;
    if (settings.ShowFinalStatus) {
      TProgressWindow *w = window;
      w->ShowFinal(mode, s.Final ? QString() : out.StatusText, 0, [w](int) { w->deleteLater(); });
    } else {
      delete window.data();
    }
  }
  return out;
}

}  // namespace arcavel
