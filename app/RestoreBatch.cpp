#include "app/RestoreBatch.h"

#include "app/SignalCancel.h"
#include "base/KeepAwake.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "platform/Translate.h"

#include <thread>

namespace arcavel {

QStringList RestoreTaskPaths(const QStringList &args, const QString &taskFolder) {
  QStringList out;
  for (const QString &arg : args) {
    QString rest = arg;
    while (!rest.isEmpty()) {
      const QString item = ReadNextQuotedItem(rest, u',', u'"').trimmed();
      if (!item.isEmpty()) out << TaskArgumentPath(item, taskFolder, QStringLiteral("rsj"));
    }
  }
  return out;
}

TBuResult RunRestoreBatch(TRestoreBatchContext &ctx) {
  ctx.Exit.Set(ecSuccess);
  TBuResult result = brOK;
  const auto say = [&ctx](const QString &t) {
    if (ctx.Print) ctx.Print(t);
  };
  for (const QString &path : RestoreTaskPaths(ctx.Tasks, ctx.TaskFolder)) {
    if (CancelSignalled() || (ctx.Control && ctx.Control->Stopped())) {
      ctx.Exit.Record(ecCancelled);
      return brError;
    }
    say(SafeFormat(_("Restore task: %s"), {path}));
    TRestoreHost host;
    host.Control = ctx.Control.get();
    host.Prompts = ctx.Prompts;
    if (ctx.BufferSize > 0) host.BufferSize = ctx.BufferSize;
    host.Workers = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    TRestoreOutcome out;
    {
      // The computer stays awake for the whole run.
      TKeepAwake awake(false, QStringLiteral("Arcavel"), _("Restore files from backup"));
      // The run goes on a runner thread; this thread only waits for it.
      std::thread runner([&] { out = DoRestoreJob(path, ctx.InterAct, host, ctx.Log, ctx.Defaults); });
      runner.join();
    }
    ctx.Exit.Record(out.ExitCode);
    say(SafeFormat(_("Result: %s (exit code %d)"), {out.StatusText, out.ExitCode}));
    if (!out.LogFile.isEmpty()) say(SafeFormat(_("Log: %s"), {out.LogFile}));
    if (out.ExitCode != ecSuccess) result = brError;
    if (out.ExitCode == ecCancelled || (ctx.Control && ctx.Control->Stopped())) break;
  }
  if (CancelSignalled()) ctx.Exit.Record(ecCancelled);
  return result;
}

}  // namespace arcavel
