#include "app/EndActions.h"

#include "backup/ExitCodes.h"
#include "base/Power.h"
#include "base/SafeFormat.h"
#include "base/SystemFunctions.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {
constexpr uint32_t kPlannedReason = 0x80000000u;
}

TBuResult GetEndAction(const TCmdLineOptions &cmd) {
  if (!cmd.AllowAction) return brOK;
  if (cmd.DownTask) return cmd.LogOffMode == dmLogOff ? brLogOff : brShutdown;
  if (cmd.SuspendMode == smStandby) return brStandby;
  if (cmd.SuspendMode == smHibernate) return brHibernate;
  return brOK;
}

bool EndActionAllowed(int exitCode, uint32_t bits) {
  if (exitCode == ecCancelled || bits == 0) return true;
  return !((bits & 1 && exitCode == ecTaskMissing) || (bits & 2 && exitCode == ecDestinationUnavailable) ||
           (bits & 4 && exitCode == ecSourceFailed) || (bits & 8 && exitCode == ecInvalidTask) ||
           (bits & 16 && exitCode == ecRunErrors));
}

void SetEndAction(TCmdLineOptions &cmd, TBuResult result, int exitCode, bool idleOffAsked) {
  cmd.LogOffMode = dmNone;
  cmd.SuspendMode = smNone;
  if (EndActionAllowed(exitCode, cmd.NoActionOnError) && result != brOK && cmd.AllowAction) {
    switch (result) {
      case brShutdown: cmd.LogOffMode = idleOffAsked ? dmIdleOff : dmShutdown; break;
      case brLogOff: cmd.LogOffMode = dmLogOff; break;
      case brStandby: cmd.SuspendMode = smStandby; break;
      case brHibernate: cmd.SuspendMode = smHibernate; break;
      default: break;
    }
  }
  cmd.DownTask = cmd.LogOffMode != dmNone;
}

bool SuspendSystem(TSuspendMode mode, const TEndReport &report) {
  if (mode == smNone) return true;
  QString error;
  if (SuspendComputer(mode == smHibernate, &error)) return true;
  if (report) report(SafeFormat(_("Error on suspending system!\r\n%s"), {error}));
  return false;
}

bool ShutdownSystem(TDownMode mode, const TEndReport &report) {
  QString error;
  bool ok = true;
  switch (mode) {
    case dmNone: return true;
    case dmShutdown:
    case dmIdleOff: ok = ShutdownSystemConfirmed(QString(), false, kPlannedReason, nullptr, &error); break;
    case dmRestart: ok = ShutdownSystemConfirmed(QString(), true, kPlannedReason, nullptr, &error); break;
    case dmPowerOff:
      ok = ExitWindowsConfirmed(QString(), EWX_POWEROFF | EWX_FORCEIFHUNG, kPlannedReason, nullptr, &error);
      break;
    case dmHybrid:
      ok = ExitWindowsConfirmed(QString(), EWX_HYBRID_SHUTDOWN | EWX_SHUTDOWN, kPlannedReason, nullptr, &error);
      break;
    case dmLogOff: ok = ExitWindowsConfirmed(QString(), EWX_LOGOFF, kPlannedReason, nullptr, &error); break;
  }
  if (!ok && report) report(SafeFormat(_("Error on shutting down or logging off!\r\n%s"), {error}));
  return ok;
}

void PerformDueEndAction(const TCmdLineOptions &cmd, const TEndReport &report) {
  if (!cmd.DownTask) return;
  // "idleoff": only when no interactive session of the user is left.
  if (cmd.LogOffMode == dmIdleOff && CountLogonSessions() > 0) return;
  ShutdownSystem(cmd.LogOffMode, report);
}

}  // namespace arcavel
