#include "app/CleanupBatch.h"

#include "app/JobBatch.h"

namespace arcavel {

TBuResult RunCleanupBatch(TCleanupBatchContext &ctx) {
  return RunJobTasks<TCleanupHost>(
      ctx, JobTaskPaths(ctx.Tasks, ctx.TaskFolder, QStringLiteral("cuj")), _("Cleanup task: %s"),
      _("Clean up backup directory"), [&ctx](TCleanupHost &host) { host.Mail = ctx.Mail; },
      [&ctx](const QString &path, TCleanupHost &host) {
        return DoCleanupJob(path, ctx.InterAct, host, ctx.Log, ctx.Defaults);
      });
}

}  // namespace arcavel
