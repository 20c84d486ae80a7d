#pragma once
// A restore run started from the restore dialog: the engine on a runner thread of its own, the
// progress window while it works (pause, cancel), the confirmation list and the password
// prompts on the GUI thread, which keeps handling events until the run has ended.

#include "backup/ReportMail.h"
#include "backup/TaskLog.h"
#include "jobs/RestoreEngine.h"
#include "jobs/ui/ConfirmDialog.h"

#include <functional>
#include <memory>

class QWidget;

namespace arcavel {

class TProgressWindow;
class TRunControl;

struct TRestoreWindowRunSettings {
  TTaskLogSettings Log;
  TTaskLogHooks LogHooks;  // without ShowError a log that cannot be opened is shown by the prompts
  TReportMailSettings Mail;
  IUserPrompts *Prompts = nullptr;  // null: the window prompts of controls/QtPrompts
  uint32_t BufferSize = 0;          // 0: the engine's default
  int AutoWaitTime = 0;             // seconds until the final status closes by itself (0: it stays)
  // The confirmation of the work list; empty: the confirmation dialog.
  TConfirmListCall Confirm;
  // Called on the GUI thread once the progress window follows the run (tests reach the run's
  // control and the window's cancel question here).
  std::function<void(TProgressWindow *window, const std::shared_ptr<TRunControl> &control)> OnRunWindow;
  bool ShowFinalStatus = true;
};

// Runs the task shown in the dialog (taskPath: its file, empty for an unsaved task; it names
// the log). Returns when the run has ended; the final status stays until the user closes it.
TRestoreOutcome RunRestoreWithWindow(const TRestoreTask &task, const QString &taskPath,
                                     const TRestoreWindowRunSettings &settings, QWidget *parent);

}  // namespace arcavel
