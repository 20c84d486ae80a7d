/*
 * Answers questions about the user, the host, its login sessions and the rights of the process,
 * writes to the system log and holds off shutdown. The log socket path and the inhibitor lock
 * outlive a call, and gMutex guards both. Session queries ask logind afresh through a new
 * TLogindClient, and LogonTypeOf sorts the answers into the types the callers filter on.
 * Capability changes act on the calling thread, so SetPrivilege must run on the thread that needs
 * the right.
 */
#include "base/SystemFunctions.h"

#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/Logind.h"
#include "platform/PathCalls.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace arcavel {

namespace {

std::mutex gMutex;
QString gLogSocket;
int gInhibitFd = -1;

// Returns a copy made under the lock, so callers work on it without holding gMutex. The mutex is
// not recursive: code that already holds it must not call this.
QString LogSocket() {
  std::lock_guard lock(gMutex);
  return gLogSocket.isEmpty() ? QStringLiteral("/dev/log") : gLogSocket;
}

bool HasCap(int cap) {
  std::ifstream status("/proc/thread-self/status");  // capabilities are per thread
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      // Skips the 7 characters of "CapEff:"; strtoull passes over the tab behind them and reads
      // the hexadecimal mask, in which bit n stands for capability n.
      unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      return (mask >> cap) & 1u;
    }
  }
  return false;
}

// Changes the effective set of the calling thread. The bits are collected in data and written by
// one capset at the end, so a capability that is not permitted leaves the thread as it was.
// Dropping leaves the permitted set alone, so the same capability can be enabled again later.
bool SetCaps(std::initializer_list<int> caps, bool enable) {
  __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &hdr, data) != 0) return false;
  for (int cap : caps) {
    // Version 3 of the interface spreads the capabilities over two 32-bit words: number 2 is bit 2
    // of data[0], number 33 would be bit 1 of data[1].
    uint32_t bit = 1u << (cap % 32);
    __user_cap_data_struct &d = data[cap / 32];
    if (enable) {
      if (!(d.permitted & bit)) return false;
      d.effective |= bit;
    } else {
      d.effective &= ~bit;
    }
  }
  return ::syscall(SYS_capset, &hdr, data) == 0;
}

uint32_t LogonTypeOf(const TLogindSession &s) {
  if (s.Class == u"user") return s.Remote ? LOGON_REMOTE_INTERACTIVE : LOGON_INTERACTIVE;
  // The prefix test also takes in variants such as "background-light" and "manager-early". Other
  // classes, for example "greeter", give LOGON_NONE.
  if (s.Class.startsWith(QStringLiteral("background")) || s.Class.startsWith(QStringLiteral("manager")))
    return LOGON_BATCH;
  return LOGON_NONE;
}

TSessionData ToSessionData(const TLogindSession &s) {
  TSessionData d;
  d.SessionId = s.Id;
  d.UserName = s.UserName;
  d.Domain = GetComputerNameStr();
  d.LogonType = LogonTypeOf(s);
  d.LogonTime = s.LogonTime.isValid() ? s.LogonTime : QDateTime::currentDateTime();
  return d;
}

}  // namespace

QString GetCurrentUserName() {
  // The effective user id decides, so a process started through pkexec gets the name of the
  // account it now runs as. USER serves when the account database has no entry.
  if (passwd *pw = ::getpwuid(::geteuid())) return QString::fromLocal8Bit(pw->pw_name);
  return qEnvironmentVariable("USER");
}

QString GetComputerNameStr() {
  utsname u;
  if (::uname(&u) != 0) return {};
  QString name = QString::fromLocal8Bit(u.nodename);
  // "pc1.lan" gives "pc1"; a name without a dot is kept whole.
  return name.left(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
}

QString GetDomainUserName() { return GetComputerNameStr() + u'\\' + GetCurrentUserName(); }

QString GetUserProfileDir() {
  QString home = qEnvironmentVariable("HOME");
  if (!home.isEmpty()) return home;
  if (passwd *pw = ::getpwuid(::geteuid())) return FileNameFromBytes(QByteArray(pw->pw_dir));
  return QStringLiteral("/");
}

QString GetWinTempDir() {
  QString t = QDir::tempPath();
  return t.endsWith(u'/') ? t : t + u'/';
}

void SetSyslogSocket(const QString &path) {
  std::lock_guard lock(gMutex);
  gLogSocket = path;
}

bool SyslogListens() {
  struct stat st;
  return sys::Stat(FileNameToBytes(LogSocket()).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

uint32_t WriteSyslog(const QString &ident, TSyslogLevel level, uint32_t eventId, const QStringList &strings) {
  const int severity = int(level);
  const int facility = 1;  // user-level messages

  QByteArray path = FileNameToBytes(LogSocket());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The comparison with >= keeps one byte free for the terminating zero, which the zeroed addr
  // supplies.
  if (size_t(path.size()) >= sizeof addr.sun_path) return ERROR_SUCCESS;
  memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return LastError();
  if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    // No system log listens: nothing is written, and that is no failure.
    sys::Close(fd);
    return ERROR_SUCCESS;
  }
  QString text = QStringLiteral("event %1").arg(eventId & 0xFFFF);
  if (!strings.isEmpty()) text += QStringLiteral(": ") + strings.join(QStringLiteral(" - "));
  // Line breaks inside the strings become blanks, so one call gives one line in the log.
  text.replace(u'\n', u' ').replace(u'\r', u' ');
  QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MMM d hh:mm:ss"));
  // The classic syslog stamp pads the day to two places. "Jan 5 10:00:00" has a blank at index 5
  // and gets a second one at index 4; "Jan 15 10:00:00" has a digit there and stays.
  if (stamp.indexOf(u' ') == 3 && stamp.at(5) == u' ') stamp.insert(4, u' ');  // "Jan  5"
  // The leading number is facility * 8 + severity, so an Error entry starts with <11> (1 * 8 + 3)
  // and an Info entry with <14>.
  QByteArray msg = "<" + QByteArray::number(facility * 8 + severity) + ">" + stamp.toUtf8() + " " +
                   (ident.isEmpty() ? QByteArray("Arcavel") : ident.toUtf8()) + "[" +
                   QByteArray::number(::getpid()) + "]: " + text.toUtf8();
  uint32_t rc = ERROR_SUCCESS;
  // MSG_NOSIGNAL turns a vanished receiver into an error code instead of a SIGPIPE. The error is
  // fetched before Close, which could overwrite it.
  if (::send(fd, msg.constData(), size_t(msg.size()), MSG_NOSIGNAL) < 0) rc = LastError();
  sys::Close(fd);
  return rc;
}

bool IsAdminUser() {
  if (::geteuid() == 0) return true;
  // A size of 0 asks for the number of groups; the second call fills the list. Should that one
  // fail, n is -1 and the loop below finds no match.
  int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  n = ::getgroups(n, groups.data());
  for (const char *name : {"sudo", "wheel", "admin"}) {
    group *g = ::getgrnam(name);
    if (!g) continue;
    for (int i = 0; i < n; ++i)
      if (groups[size_t(i)] == g->gr_gid) return true;
  }
  return false;
}

bool IsElevated() { return ::geteuid() == 0; }

bool HasBackupCapability() { return HasCap(CAP_DAC_READ_SEARCH); }

bool SetPrivilege(const QString &name, bool enable) {
  if (name == u"SeBackupPrivilege") return SetCaps({CAP_DAC_READ_SEARCH}, enable);
  if (name == u"SeRestorePrivilege") return SetCaps({CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER}, enable);
  // Nothing is switched for these two names, whether enable is set or not.
  if (name == u"SeCreateSymbolicLinkPrivilege" || name == u"SeShutdownPrivilege") return true;
  return false;
}

bool GetCurrentSessionData(TSessionData &data) {
  TLogindSession s;
  if (!TLogindClient().SessionOfProcess(uint32_t(::getpid()), s)) return false;
  uint32_t type = LogonTypeOf(s);
  // logind calls a session "active" while it is in the foreground; one that is logged in but
  // switched away is "online" and gives false. data is written after this test, so it stays
  // untouched on failure.
  if ((type != LOGON_INTERACTIVE && type != LOGON_REMOTE_INTERACTIVE) || s.State != u"active") return false;
  data = ToSessionData(s);
  return true;
}

QDateTime GetSessionLogonTime() {
  TSessionData d;
  return GetCurrentSessionData(d) ? d.LogonTime : QDateTime::currentDateTime();
}

uint32_t GetUserLogonType(const QString &userName) {
  std::vector<TLogindSession> sessions;
  if (!TLogindClient().ListSessions(sessions)) return LOGON_NONE;
  // The first session with a matching name decides, even when its class gives LOGON_NONE and a
  // later one would give more.
  for (const TLogindSession &s : sessions)
    if (s.UserName.compare(userName, Qt::CaseInsensitive) == 0) return LogonTypeOf(s);
  return LOGON_NONE;
}

bool IsBatchLogon(const QString &userName) { return GetUserLogonType(userName) == LOGON_BATCH; }

// Appends to list without clearing it, so the caller passes an empty one for a plain result. When
// logind cannot be asked, list stays as it was.
bool GetLogonSessions(TSessionList &list) {
  std::vector<TLogindSession> sessions;
  if (!TLogindClient().ListSessions(sessions)) return false;
  for (const TLogindSession &s : sessions) {
    uint32_t type = LogonTypeOf(s);
    if ((type == LOGON_INTERACTIVE || type == LOGON_REMOTE_INTERACTIVE) && s.State != u"closing")
      list.push_back(ToSessionData(s));
  }
  return true;
}

int32_t CountLogonSessions() {
  TSessionList list;
  if (!GetLogonSessions(list)) return -1;
  return int32_t(list.size());
}

// The lock lasts as long as the descriptor from logind stays open, so gInhibitFd must be kept
// until UnblockShutdown. A second call while it is held returns true and keeps the first lock with
// its first reason.
bool BlockShutdown(const QString &reason) {
  std::lock_guard lock(gMutex);
  if (gInhibitFd >= 0) return true;
  gInhibitFd = TLogindClient().Inhibit(QStringLiteral("shutdown:sleep"), QStringLiteral("Arcavel"), reason,
                                       QStringLiteral("block"));
  return gInhibitFd >= 0;
}

// Calls are not counted: one call releases the lock however often BlockShutdown was called. False
// means that no lock was held.
bool UnblockShutdown() {
  std::lock_guard lock(gMutex);
  if (gInhibitFd < 0) return false;
  sys::Close(gInhibitFd);
  gInhibitFd = -1;
  return true;
}

bool HasLogind() { return TLogindClient().IsAvailable(); }

bool HasProgram(const QString &name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

bool CanElevate() { return HasProgram(QStringLiteral("pkexec")); }

}  // namespace arcavel
