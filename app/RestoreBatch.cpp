/*
 * Runs the restore tasks of a command line by giving the shared loop RunJobTasks their paths,
 * texts and launch settings, with a callback that starts a single task file.
 */
#include "app/RestoreBatch.h"

#include "app/JobBatch.h"

#include <algorithm>
#include <thread>

namespace arcavel {

TBuResult RunRestoreBatch(TRestoreBatchContext &ctx) {
  TJobLaunch launch;
  // A size of 0 keeps the default of TJobLaunch.
  if (ctx.BufferSize > 0) launch.Host.BufferSize = ctx.BufferSize;
  launch.Host.Mail = ctx.Mail;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1, while 16
  // becomes 4.
  launch.Host.Workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  return RunJobTasks(ctx, JobTaskPaths(ctx.Tasks, ctx.TaskFolder, QStringLiteral("rsj")), _("Restore task: %s"),
                     _("Restore files from backup"), launch,
                     [&ctx](TRunLauncher &launcher, const QString &path, const TJobLaunch &l,
                            const std::shared_ptr<TRunControl> &control) {
                       return LaunchRestoreFile(launcher, path, ctx.InterAct, l, ctx.Defaults, control);
                     });
}

}  // namespace arcavel
