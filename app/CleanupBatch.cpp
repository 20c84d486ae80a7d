/*
 * Hands the cleanup tasks to the shared job runner: names resolve with the extension "cuj", and
 * the callback adds the interaction mode and cleanup defaults from ctx to the launch of each file.
 */
#include "app/CleanupBatch.h"

#include "app/JobBatch.h"

namespace arcavel {

TBuResult RunCleanupBatch(TCleanupBatchContext &ctx) {
  TJobLaunch launch;
  launch.Host.Mail = ctx.Mail;
  return RunJobTasks(ctx, JobTaskPaths(ctx.Tasks, ctx.TaskFolder, QStringLiteral("cuj")), _("Cleanup task: %s"),
                     _("Clean up backup directory"), launch,
                     [&ctx](TRunLauncher &launcher, const QString &path, const TJobLaunch &l,
                            const std::shared_ptr<TRunControl> &control) {
                       return LaunchCleanupFile(launcher, path, ctx.InterAct, l, ctx.Defaults, control);
                     });
}

}  // namespace arcavel
