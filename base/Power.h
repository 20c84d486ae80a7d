#pragma once
// Ending the session or the computer after a backup run: shut down, restart, log off, standby,
// hibernate and lock, through the login manager (logind). Each function returns whether logind
// carried the action out; errorText (when given) receives the reason of a refusal.

#include <QString>

#include <cstdint>

namespace arcavel {

class IUserPrompts;

// Flags of ExitWindowsConfirmed as the callers pass them (the force flags are accepted and
// change nothing: logind decides).
enum : uint32_t {
  EWX_LOGOFF = 0,
  EWX_SHUTDOWN = 1,
  EWX_REBOOT = 2,
  EWX_POWEROFF = 8,
  EWX_FORCEIFHUNG = 0x10,
  EWX_HYBRID_SHUTDOWN = 0x400000,
};

// True when the login manager can be asked to end the session or the computer.
bool EnableShutdownPrivilege();

// With a non-empty Question and prompts, asks first (Yes/No); No gives false. Then logs the
// user off (ends this process's session), powers off or restarts by Flags.
bool ExitWindowsConfirmed(const QString &question, uint32_t flags, uint32_t reason,
                          IUserPrompts *prompts = nullptr, QString *errorText = nullptr);
// The same for shutting down (Reboot false) or restarting.
bool ShutdownSystemConfirmed(const QString &question, bool reboot, uint32_t reason,
                             IUserPrompts *prompts = nullptr, QString *errorText = nullptr);
// Standby (Hibernate false) or hibernation; true only when logind accepted the request.
bool SuspendComputer(bool hibernate, QString *errorText = nullptr);
// Locks this process's session.
bool LockWorkstation(QString *errorText = nullptr);

// Whether the machine offers the action now ("PowerOff", "Reboot", "Suspend", "Hibernate"):
// logind answers "yes" or "challenge" (it will ask for authorisation).
bool CanPowerAction(const QString &action);

}  // namespace arcavel
