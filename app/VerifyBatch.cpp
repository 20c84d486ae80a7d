#include "app/VerifyBatch.h"

#include "app/JobBatch.h"

#include <algorithm>

namespace arcavel {

TBuResult RunVerifyBatch(TVerifyBatchContext &ctx) {
  return RunJobTasks<TVerifyHost>(
      ctx, JobTaskPaths(ctx.Tasks, ctx.TaskFolder, QStringLiteral("vfj")), _("Verify task: %s"),
      _("Verify backed-up files"),
      [&ctx](TVerifyHost &host) {
        if (ctx.BufferSize > 0) host.BufferSize = ctx.BufferSize;
        if (ctx.FtpBufferSize > 0) host.FtpBufferSize = ctx.FtpBufferSize;
        host.Mail = ctx.Mail;
        host.Workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
      },
      [&ctx](const QString &path, TVerifyHost &host) {
        return DoVerifyJob(path, ctx.InterAct, host, ctx.Log, ctx.Defaults);
      });
}

}  // namespace arcavel
