/*
 * Decides which end action follows a batch and passes it to the system. GetEndAction reduces the
 * command line to the one result handed to the runs; SetBatchEndAction takes that result, or the
 * one picked in a final status, and SetEndAction writes it back into the options if the exit code
 * permits. LogOffMode, SuspendMode and DownTask carry the decision between these steps. The
 * requests themselves go through the replaceable pair in PowerActions.
 */
#include "app/EndActions.h"

#include "backup/ExitCodes.h"
#include "base/Power.h"
#include "base/SafeFormat.h"
#include "base/SystemFunctions.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

constexpr uint32_t kPlannedReason = 0x80000000u;

// dmIdleOff shuts down just like dmShutdown here; the logon sessions are counted in
// PerformDueEndAction, before the call.
bool SystemShutdown(TDownMode mode, QString *error) {
  switch (mode) {
    case dmNone: return true;
    case dmShutdown:
    case dmIdleOff: return ShutdownSystemConfirmed(QString(), false, kPlannedReason, nullptr, error);
    case dmRestart: return ShutdownSystemConfirmed(QString(), true, kPlannedReason, nullptr, error);
    case dmPowerOff:
      return ExitWindowsConfirmed(QString(), EWX_POWEROFF | EWX_FORCEIFHUNG, kPlannedReason, nullptr, error);
    case dmHybrid:
      return ExitWindowsConfirmed(QString(), EWX_HYBRID_SHUTDOWN | EWX_SHUTDOWN, kPlannedReason, nullptr, error);
    case dmLogOff: return ExitWindowsConfirmed(QString(), EWX_LOGOFF, kPlannedReason, nullptr, error);
  }
  return true;
}

}  // namespace

// One shared object returned by reference, so replacing a member takes effect for later requests
// everywhere.
TPowerActions &PowerActions() {
  static TPowerActions actions{SystemShutdown, [](TSuspendMode mode, QString *error) {
                                 return mode == smNone || SuspendComputer(mode == smHibernate, error);
                               }};
  return actions;
}

TBuResult GetEndAction(const TCmdLineOptions &cmd) {
  if (!cmd.AllowAction) return brOK;
  // A down action outranks a suspend. Only log-off keeps a result of its own; idle-off becomes
  // brShutdown like the rest, so SetEndAction needs idleOffAsked to restore it.
  if (cmd.DownTask) return cmd.LogOffMode == dmLogOff ? brLogOff : brShutdown;
  if (cmd.SuspendMode == smStandby) return brStandby;
  if (cmd.SuspendMode == smHibernate) return brHibernate;
  return brOK;
}

bool EndActionAllowed(int exitCode, uint32_t bits) {
  if (exitCode == ecCancelled || bits == 0) return true;
  // The bits combine: 5 is 1 + 4 and blocks the action after ecTaskMissing and ecSourceFailed, but
  // not after ecRunErrors.
  return !((bits & 1 && exitCode == ecTaskMissing) || (bits & 2 && exitCode == ecDestinationUnavailable) ||
           (bits & 4 && exitCode == ecSourceFailed) || (bits & 8 && exitCode == ecInvalidTask) ||
           (bits & 16 && exitCode == ecRunErrors));
}

void SetEndAction(TCmdLineOptions &cmd, TBuResult result, int exitCode, bool idleOffAsked) {
  // Both are cleared first, so brOK or a forbidden action leaves nothing to do, and at most one of
  // them is set afterwards.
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
  if (PowerActions().Suspend(mode, &error)) return true;
  if (report) report(SafeFormat(_("Error on suspending system!\r\n%s"), {error}));
  return false;
}

bool ShutdownSystem(TDownMode mode, const TEndReport &report) {
  if (mode == dmNone) return true;
  QString error;
  const bool ok = PowerActions().Shutdown(mode, &error);
  if (!ok && report) report(SafeFormat(_("Error on shutting down or logging off!\r\n%s"), {error}));
  return ok;
}

void PerformDueEndAction(const TCmdLineOptions &cmd, const TEndReport &report) {
  if (!cmd.DownTask) return;
  // "idleoff": only when no interactive session of the user is left.
  if (cmd.LogOffMode == dmIdleOff && CountLogonSessions() > 0) return;
  ShutdownSystem(cmd.LogOffMode, report);
}

void SetBatchEndAction(TCmdLineOptions &cmd, bool allow, TBuResult given, bool asked, TBuResult chosen, int exitCode,
                       bool idleOffAsked, const TEndReport &report) {
  // If a final status asked and closed with brOK, allow decides: true clears the command line's
  // action, false leaves it as given.
  TBuResult result = given;
  // An action picked in a final status counts even where the command line's stays as given.
  if (asked && cmd.AllowAction && (allow || chosen != brOK)) {
    result = chosen;
    allow = true;
  }
  if (allow) SetEndAction(cmd, result, exitCode, idleOffAsked);
  if (cmd.SuspendMode != smNone) SuspendSystem(cmd.SuspendMode, report);
  else PerformDueEndAction(cmd, report);
}

}  // namespace arcavel
