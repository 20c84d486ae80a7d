#pragma once
// System functions the rest of the program needs in one place: the user's and the machine's
// names, the system log, administrator rights and capabilities, the login sessions of the
// machine, the lock that holds off shutdown while a backup runs, and checks for what this
// machine offers (logind, pkexec, gio). Nothing here raises.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace arcavel {

// Names.
QString GetCurrentUserName();  // the account the process runs as
QString GetComputerNameStr();  // the host name without its domain part
// The computer name, a backslash and the user name (the form logs and mails show).
QString GetDomainUserName();
QString GetUserProfileDir();  // the home folder
// The folder for temporary files, with a trailing "/".
QString GetWinTempDir();

// System log (syslog). The levels are syslog's severities (RFC 5424).
enum class TSyslogLevel : uint8_t { Error = 3, Warning = 4, Notice = 5, Info = 6 };
// Writes one entry of the user facility under the identity ident ("Arcavel"): "event <id>: "
// + the strings joined by " - ", at level. 0 when written, and also when no system log listens
// (see SyslogListens); otherwise the error of the failed send.
uint32_t WriteSyslog(const QString &ident, TSyslogLevel level, uint32_t eventId, const QStringList &strings);
// True when a system log listens (its socket exists).
bool SyslogListens();
// The socket WriteSyslog writes to ("/dev/log" unless a test sets another; empty restores it).
void SetSyslogSocket(const QString &path);

// Rights. An administrator is root or a member of "sudo", "wheel" or "admin".
bool IsAdminUser();
// The process runs as root.
bool IsElevated();
// The process may read every file (capability CAP_DAC_READ_SEARCH in effect).
bool HasBackupCapability();
// Enables or drops the capability behind a privilege name of the system for the calling thread
// (threads it starts afterwards inherit it): "SeBackupPrivilege" = CAP_DAC_READ_SEARCH,
// "SeRestorePrivilege" = CAP_DAC_OVERRIDE, CAP_CHOWN and CAP_FOWNER. Privileges this system
// does not need ("SeCreateSymbolicLinkPrivilege", "SeShutdownPrivilege") give true. False when
// the capability is not permitted to the process or the name is unknown.
bool SetPrivilege(const QString &name, bool enable);

// Login sessions (from logind). Logon types as the callers know them.
enum : uint32_t { LOGON_NONE = 0, LOGON_INTERACTIVE = 2, LOGON_BATCH = 4, LOGON_REMOTE_INTERACTIVE = 10 };
struct TSessionData {
  QString SessionId;
  QString UserName;
  QString Domain;  // the computer name
  uint32_t LogonType = LOGON_NONE;
  QDateTime LogonTime;  // local time
};
using TSessionList = std::vector<TSessionData>;

// The active user session this process belongs to; false when it belongs to none.
bool GetCurrentSessionData(TSessionData &data);
// LogonTime of GetCurrentSessionData, else the current time.
QDateTime GetSessionLogonTime();
// Logon type of the first session of UserName (case ignored): 10 remote, 2 local, 4 a
// background session (started by a timer or service); 0 when none.
uint32_t GetUserLogonType(const QString &userName);
bool IsBatchLogon(const QString &userName);
// The user sessions (local and remote) that are not closing; false when logind cannot be asked.
bool GetLogonSessions(TSessionList &list);
// Their number, or -1 when logind cannot be asked.
int32_t CountLogonSessions();

// Holds off shutdown and sleep while a backup runs (a logind inhibitor lock with Reason shown
// to the user); false when logind refuses or is missing. UnblockShutdown releases it.
bool BlockShutdown(const QString &reason);
bool UnblockShutdown();

// What this machine offers.
bool HasLogind();                      // the login manager answers on its bus
bool HasProgram(const QString &name);  // a program is on the PATH
bool CanElevate();                     // pkexec is installed

}  // namespace arcavel
