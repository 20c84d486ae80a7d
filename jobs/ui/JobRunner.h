#pragma once
// How a window starts a verify, restore or cleanup run: through the one launcher
// (backup/RunLauncher.h), with the progress window while it works (pause, cancel), the
// confirmation list and the prompts on the GUI thread. Nothing here waits: the end of a run
// arrives by the queued signal RunEnded, after the final status is shown.

#include "backup/ReportMail.h"
#include "backup/RunLauncher.h"
#include "backup/TaskLog.h"
#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyTask.h"
#include "jobs/ui/ConfirmDialog.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QWidget;

namespace arcavel {

class TProgressWindow;
class TRunControl;
class TQtPrompts;
struct TJobLaunch;

struct TJobWindowSettings {
  TTaskLogSettings Log;
  TTaskLogHooks LogHooks;  // without ShowError a log that cannot be opened is shown by the prompts
  TReportMailSettings Mail;
  IUserPrompts *Prompts = nullptr;  // null: the window prompts of controls/QtPrompts
  uint32_t BufferSize = 0;          // 0: the engine's default
  uint32_t FtpBufferSize = 0;       // 0: the engine's default
  int AutoWaitTime = 0;             // seconds until the final status closes by itself (0: it stays)
  // The confirmation of a restore's work list; empty: the confirmation dialog.
  TConfirmListCall Confirm;
  // Called on the GUI thread with the progress window and the run's control, before the run
  // starts (tests reach the run's control and the window's cancel question here).
  std::function<void(TProgressWindow *window, const std::shared_ptr<TRunControl> &control)> OnRunWindow;
  bool ShowFinalStatus = true;
};

class TJobRunner : public QObject {
  Q_OBJECT
 public:
  // launcher: the program's launcher (null: one of the runner's own). It must outlive the runner.
  explicit TJobRunner(TRunLauncher *launcher = nullptr, QObject *parent = nullptr);
  ~TJobRunner() override;

  TJobWindowSettings Settings;
  // Called before each start to bring Settings up to date (the preferences may have changed).
  std::function<void(TJobWindowSettings &settings)> Refresh;

  // Start a task shown in a dialog (taskPath: its file, empty for an unsaved task; it names the
  // log); the progress window opens over parent.
  std::shared_ptr<TLaunchedRun> StartVerify(const TVerifyTask &task, const QString &taskPath, QWidget *parent);
  std::shared_ptr<TLaunchedRun> StartRestore(const TRestoreTask &task, const QString &taskPath, QWidget *parent);
  std::shared_ptr<TLaunchedRun> StartCleanup(const TCleanupTask &task, const QString &taskPath, QWidget *parent);

  TRunLauncher &Launcher() { return *launcher_; }

 signals:
  // A run started here is going (GUI thread; its kind tells restore, verify or cleanup).
  void RunStarted(const std::shared_ptr<arcavel::TLaunchedRun> &run, const QString &taskPath);
  // A run started here has ended (GUI thread, after its final status is shown).
  void RunEnded(const std::shared_ptr<arcavel::TLaunchedRun> &run, const arcavel::TRunEnd &end);

 private:
  IUserPrompts *Prompts();
  // The host and log of a start, from Settings brought up to date.
  TJobLaunch NewLaunch();
  TProgressWindow *OpenWindow(QWidget *parent, const std::shared_ptr<TRunControl> &control);
  std::shared_ptr<TLaunchedRun> Follow(std::shared_ptr<TLaunchedRun> run, TProgressWindow *window,
                                       const QString &taskPath);
  void LauncherEnded(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end);

  std::unique_ptr<TRunLauncher> ownLauncher_;
  TRunLauncher *launcher_;
  std::shared_ptr<TQtPrompts> ownPrompts_;
  std::map<TLaunchedRun *, std::pair<std::shared_ptr<TLaunchedRun>, QPointer<TProgressWindow>>> windows_;
};

// What a dialog keeps of the run it started: whether it goes on, and what it does at the end.
class TDialogRun {
 public:
  bool Running() const { return bool(run_); }
  const std::shared_ptr<TLaunchedRun> &Run() const { return run_; }
  // Follows Run, started through Runner; OnEnd is called on the GUI thread once it has ended
  // (never when Context is gone by then).
  void Follow(TJobRunner *runner, QObject *context, std::shared_ptr<TLaunchedRun> run,
              std::function<void(const TRunEnd &end)> onEnd);

 private:
  std::shared_ptr<TLaunchedRun> run_;
  QMetaObject::Connection connection_;
};

}  // namespace arcavel
