#pragma once
// The start dispatcher's cleanup branch: runs the cleanup task files of the command line
// ("-clean", names separated by "," or given as separate arguments) one after another without
// a window, and leaves the program exit code by app/ExitCode's rule over the list: a missing
// file gives 1 and the list goes on; a cancel ends it.

#include "app/BatchRun.h"
#include "jobs/CleanupEngine.h"

namespace arcavel {

struct TCleanupBatchContext {
  QStringList Tasks;  // the task arguments as given
  QString TaskFolder;
  TInteraction InterAct = iaQuiet;
  IUserPrompts *Prompts = nullptr;
  std::shared_ptr<TRunControl> Control;
  TTaskLogSettings Log;
  TReportMailSettings Mail;
  TCleanupDefaults Defaults;
  std::function<void(const QString &)> Print;
  TExitCode Exit;
};


TBuResult RunCleanupBatch(TCleanupBatchContext &ctx);

}  // namespace arcavel
