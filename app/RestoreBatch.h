#pragma once
// The start dispatcher's restore branch: runs the restore task files of the command line
// ("-restore", names separated by "," or given as separate arguments) one after another without
// a window, and leaves the program exit code by app/ExitCode's rule over the list: a missing
// file gives 1 and the list goes on; a cancel ends it.

#include "app/BatchRun.h"
#include "jobs/RestoreEngine.h"

namespace arcavel {

struct TRestoreBatchContext {
  QStringList Tasks;            // the task arguments as given
  QString TaskFolder;
  TInteraction InterAct = iaQuiet;
  IUserPrompts *Prompts = nullptr;
  std::shared_ptr<TRunControl> Control;
  TTaskLogSettings Log;
  TReportMailSettings Mail;
  TRestoreDefaults Defaults;
  uint32_t BufferSize = 0;
  std::function<void(const QString &)> Print;
  TExitCode Exit;
};


TBuResult RunRestoreBatch(TRestoreBatchContext &ctx);

}  // namespace arcavel
