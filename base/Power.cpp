/*
 * Ends, suspends or locks the session or the machine by asking logind. The functions that take a
 * question put it first and stop unless the answer is yes. Power actions then go through Action,
 * while log-off and locking look up a session id and act on that session. Their results pass
 * through Done, which turns the error code into a bool and fills errorText on failure. No client
 * or other state is kept between calls.
 */
#include "base/Power.h"

#include "base/UserPrompts.h"
#include "platform/ErrorCodes.h"
#include "platform/Logind.h"
#include "platform/Translate.h"

#include <unistd.h>

namespace arcavel {

namespace {

// With no question or no prompts the answer counts as yes, so unattended runs go ahead. When
// asked, only mrYes does.
bool Confirmed(const QString &question, IUserPrompts *prompts) {
  if (question.isEmpty() || !prompts) return true;
  return prompts->ShowMessage(mdtConfirmYesNo, question, mbNo) == mrYes;
}

// On success errorText keeps its old content; on failure logind's own text goes before the general
// message for rc.
bool Done(uint32_t rc, const QString &text, QString *errorText) {
  if (rc != ERROR_SUCCESS && errorText) *errorText = text.isEmpty() ? SystemErrorMessage(rc) : text;
  return rc == ERROR_SUCCESS;
}

// The session of this process (for log-off and lock).
QString OwnSession(const TLogindClient &client) {
  TLogindSession s;
  if (client.SessionOfProcess(uint32_t(::getpid()), s)) return s.Id;
  // Empty when the variable is unset too, so callers must check the id before using it.
  return qEnvironmentVariable("XDG_SESSION_ID");
}

bool Action(const QString &action, QString *errorText) {
  TLogindClient client;
  QString text;
  return Done(client.PowerAction(action, true, &text), text, errorText);
}

}  // namespace

bool EnableShutdownPrivilege() { return TLogindClient().IsAvailable(); }

bool CanPowerAction(const QString &action) {
  QString answer = TLogindClient().Can(action);
  return answer == u"yes" || answer == u"challenge";
}

bool ExitWindowsConfirmed(const QString &question, uint32_t flags, uint32_t, IUserPrompts *prompts,
                          QString *errorText) {
  if (!Confirmed(question, prompts)) return false;
  // Restart is tested first: EWX_REBOOT | EWX_POWEROFF (2 | 8 = 10) restarts. EWX_LOGOFF is 0 and
  // cannot be tested as a bit, so log-off is what remains.
  if (flags & EWX_REBOOT) return Action(QStringLiteral("Reboot"), errorText);
  if (flags & (EWX_SHUTDOWN | EWX_POWEROFF | EWX_HYBRID_SHUTDOWN))
    return Action(QStringLiteral("PowerOff"), errorText);
  TLogindClient client;
  QString id = OwnSession(client);
  if (id.isEmpty())
    return Done(ERROR_NOT_SUPPORTED, _("This process does not belong to a login session."), errorText);
  QString text;
  return Done(client.TerminateSession(id, &text), text, errorText);
}

bool ShutdownSystemConfirmed(const QString &question, bool reboot, uint32_t, IUserPrompts *prompts,
                             QString *errorText) {
  if (!Confirmed(question, prompts)) return false;
  return Action(reboot ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"), errorText);
}

bool SuspendComputer(bool hibernate, QString *errorText) {
  return Action(hibernate ? QStringLiteral("Hibernate") : QStringLiteral("Suspend"), errorText);
}

bool LockWorkstation(QString *errorText) {
  TLogindClient client;
  QString id = OwnSession(client);
  if (id.isEmpty())
    return Done(ERROR_NOT_SUPPORTED, _("This process does not belong to a login session."), errorText);
  QString text;
  return Done(client.LockSession(id, &text), text, errorText);
}

}  // namespace arcavel
