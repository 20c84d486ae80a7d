#pragma once
// The start dispatcher's verify, restore and cleanup branches ("-verify", "-restore", "-clean"):
// the task files the arguments name ("a,b" or separate arguments) run one after another, each
// through the run launcher while the computer stays awake; with windows on a thread beside the
// event loop, which answers their questions, and shown in the display of a backup batch. The
// exit code follows
// app/ExitCode's rule over the list: a missing file gives 1 and the list goes on; a cancel ends
// it.

#include "app/BatchRun.h"
#include "jobs/CleanupEngine.h"
#include "jobs/RestoreEngine.h"
#include "jobs/VerifyEngine.h"
#include "model/PreferencesFile.h"
#include "model/TaskSummaries.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace arcavel {

// What one command-line list of verify, restore or cleanup tasks runs with.
template <class TDefaults>
struct TJobBatchContext {
  QStringList Tasks;  // the task arguments as given
  QString TaskFolder;
  TInteraction InterAct = iaQuiet;
  IUserPrompts *Prompts = nullptr;
  std::shared_ptr<TRunControl> Control;
  TTaskLogSettings Log;
  TReportMailSettings Mail;
  TDefaults Defaults;
  uint32_t BufferSize = 0, FtpBufferSize = 0;  // 0: the engine's own
  std::function<void(const QString &)> Print;
  TExitCode Exit;
  // The window that shows the runs, as a backup batch's (the progress window and its final
  // status, whose "Repeat" runs a task again); none: the printed lines only.
  IRunDisplay *Display = nullptr;
  int AutoWaitTime = 0;  // seconds a finished run's final status counts down
  // The after-run action the last final status closed with (brOK: none); ActionAsked: a final
  // status was there (with a display).
  TBuResult ChosenAction = brOK;
  bool ActionAsked = false;
};
using TVerifyBatchContext = TJobBatchContext<TVerifyDefaults>;
using TRestoreBatchContext = TJobBatchContext<TRestoreDefaults>;
using TCleanupBatchContext = TJobBatchContext<TCleanupDefaults>;

TBuResult RunVerifyBatch(TVerifyBatchContext &ctx);
TBuResult RunRestoreBatch(TRestoreBatchContext &ctx);
TBuResult RunCleanupBatch(TCleanupBatchContext &ctx);

// The defaults a verify, restore or cleanup task takes from the preferences: the names of
// security copies, the drive identifier and the log mode of its kind (kindBit).
template <class TDefaults>
void FillJobDefaults(TDefaults &d, const TPreferences &prefs, int kindBit) {
  const TArcavelSecCopySettings &sec = prefs.Settings.SecCopySettings;
  if (!sec.BakPrefix.isEmpty()) d.BakPrefix = sec.BakPrefix;
  if (!sec.BakSuffix.isEmpty()) d.BakSuffix = sec.BakSuffix;
  if (!sec.SyncPrefix.isEmpty()) d.SyncPrefix = sec.SyncPrefix;
  if (!sec.SyncSuffix.isEmpty()) d.SyncSuffix = sec.SyncSuffix;
  if (!prefs.Settings.OtherSettings.DefDriveId.isEmpty()) d.DriveId = prefs.Settings.OtherSettings.DefDriveId;
  d.ProtMode = JobLogMode(kindBit);
}

// The task files of the command-line arguments, in order, with Extension where a name has none.
QStringList JobTaskPaths(const QStringList &args, const QString &taskFolder, const QString &extension);

}  // namespace arcavel
