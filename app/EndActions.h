#pragma once
// What happens to the computer when a run ends: shut down, restart, power off, log off, or
// standby and hibernation, chosen by the command line and the run's result.

#include "app/CmdOptions.h"
#include "model/BuConsts.h"

#include <QString>

#include <functional>

namespace arcavel {

// The end action asked for on the command line, handed to the runs ("noaction" gives brOK).
TBuResult GetEndAction(const TCmdLineOptions &cmd);

// False when "erractions" forbids an end action after the program's exit code; a cancelled run
// (5) never blocks it.
bool EndActionAllowed(int exitCode, uint32_t noActionOnError);

// After a batch run: the action that result R asks for (when allowed) replaces the command
// line's. A suspend happens at once; shut down, restart, power off and log off are left in
// LogOffMode/DownTask for the end of the program.
void SetEndAction(TCmdLineOptions &cmd, TBuResult result, int exitCode, bool idleOffAsked);

// The system actions (through the login manager); Report receives the error text of a refusal.
using TEndReport = std::function<void(const QString &)>;
// What really ends the session or the computer, or suspends it: every end action of the program
// goes through these two (tests replace them, so that no test ends the machine). Each returns
// whether the system took the request; errorText receives the reason of a refusal.
struct TPowerActions {
  std::function<bool(TDownMode, QString *errorText)> Shutdown;
  std::function<bool(TSuspendMode, QString *errorText)> Suspend;
};
TPowerActions &PowerActions();
bool SuspendSystem(TSuspendMode mode, const TEndReport &report);
bool ShutdownSystem(TDownMode mode, const TEndReport &report);

// At the end of the program: the due action, if any ("idleoff" only when no other session of
// the user is logged on).
void PerformDueEndAction(const TCmdLineOptions &cmd, const TEndReport &report);

// The end of a batch of the command line (backups, or verify, restore and cleanup tasks). given:
// the end action the command line handed to the runs; allow: whether the runs' result may
// replace the command line's action. With a display each run's final status starts with the
// given action, and the action the last one closed with (asked; chosen, brOK for none) is the
// runs' result. Then a suspend happens at once; the rest is left for the end of the program
// (DownTask, PerformDueEndAction).
void SetBatchEndAction(TCmdLineOptions &cmd, bool allow, TBuResult given, bool asked, TBuResult chosen, int exitCode,
                       bool idleOffAsked, const TEndReport &report);

}  // namespace arcavel
