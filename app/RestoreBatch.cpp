#include "app/RestoreBatch.h"

#include "app/JobBatch.h"

#include <algorithm>

namespace arcavel {

TBuResult RunRestoreBatch(TRestoreBatchContext &ctx) {
  return RunJobTasks<TRestoreHost>(
      ctx, JobTaskPaths(ctx.Tasks, ctx.TaskFolder, QStringLiteral("rsj")), _("Restore task: %s"),
      _("Restore files from backup"),
      [&ctx](TRestoreHost &host) {
        if (ctx.BufferSize > 0) host.BufferSize = ctx.BufferSize;
        host.Mail = ctx.Mail;
        host.Workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
      },
      [&ctx](const QString &path, TRestoreHost &host) {
        return DoRestoreJob(path, ctx.InterAct, host, ctx.Log, ctx.Defaults);
      });
}

}  // namespace arcavel
