/*
 * Runs a batch of verify tasks by passing their paths and a launch function to the shared job
 * runner.
 */
#include "app/VerifyBatch.h"

#include "app/JobBatch.h"

#include <algorithm>
#include <thread>

namespace arcavel {

TBuResult RunVerifyBatch(TVerifyBatchContext &ctx) {
  TJobLaunch launch;
  // Sizes of 0 or less keep the launch defaults.
  if (ctx.BufferSize > 0) launch.Host.BufferSize = ctx.BufferSize;
  if (ctx.FtpBufferSize > 0) launch.Host.FtpBufferSize = ctx.FtpBufferSize;
  launch.Host.Mail = ctx.Mail;
  // The core count may be reported as 0 when unknown, which becomes 1 worker; 16 cores give 8.
  launch.Host.Workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  return RunJobTasks(ctx, JobTaskPaths(ctx.Tasks, ctx.TaskFolder, QStringLiteral("vfj")), _("Verify task: %s"),
                     _("Verify backed-up files"), launch,
                     [&ctx](TRunLauncher &launcher, const QString &path, const TJobLaunch &l,
                            const std::shared_ptr<TRunControl> &control) {
                       return LaunchVerifyFile(launcher, path, ctx.InterAct, l, ctx.Defaults, control);
                     });
}

}  // namespace arcavel
