/*
 * Wraps logind's D-Bus interface in blocking calls and turns its announcements into Qt signals.
 * Manager requests share one builder, are sent synchronously, and those that return an error code
 * share one translation from D-Bus error names. Session queries first obtain an object path and
 * then read that object's properties. The signal side builds a temporary client on its own bus
 * connection to take a delay lock, which is just an open descriptor: holding it makes logind wait,
 * closing it lets logind proceed. Start must run before any announcement can arrive.
 */
#include "platform/Logind.h"

#include "platform/ErrorCodes.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QTimeZone>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>

namespace arcavel {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
constexpr int kTimeoutMs = 25000;  // logind may wait for an authorization prompt

// Reads the environment at each call, so the choice is fixed per object when it is constructed.
// Unset, or anything but exactly "session", gives the system bus.
QDBusConnection DefaultBus() {
  const char *which = std::getenv("ARCAVEL_LOGIND_BUS");
  if (which && QByteArray(which) == "session") return QDBusConnection::sessionBus();
  return QDBusConnection::systemBus();
}

// Builds a call without sending it. The interactive flag permits logind to have the user asked for
// authorization; without it an action that needs a prompt would be refused at once with
// InteractiveAuthorizationRequired.
QDBusMessage ManagerCall(const QString &method, const QVariantList &args = {}) {
  QDBusMessage m = QDBusMessage::createMethodCall(kService, kManagerPath, kManager, method);
  m.setArguments(args);
  m.setInteractiveAuthorizationAllowed(true);
  return m;
}

// Only an error message counts as failure. The error's name determines the code; its text is for
// people and falls back to the name when empty. On success errorText is left as it was.
uint32_t ResultOf(const QDBusMessage &reply, QString *errorText) {
  if (reply.type() != QDBusMessage::ErrorMessage) return ERROR_SUCCESS;
  if (errorText) *errorText = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  return TLogindClient::ErrorCodeOf(reply.errorName());
}

}  // namespace

TLogindClient::TLogindClient() : bus_(DefaultBus()) {}

TLogindClient::TLogindClient(const QDBusConnection &bus) : bus_(bus) {}

// Compares suffixes because the same kind of error comes under several prefixes:
// "org.freedesktop.DBus.Error.AccessDenied" ends with ".AccessDenied" and gives
// ERROR_ACCESS_DENIED. The leading dot makes the whole last part match. A name not listed becomes
// ERROR_GEN_FAILURE.
uint32_t TLogindClient::ErrorCodeOf(const QString &name) {
  if (name.endsWith(QStringLiteral(".AccessDenied")) ||
      name.endsWith(QStringLiteral(".InteractiveAuthorizationRequired")) ||
      name.endsWith(QStringLiteral(".AuthFailed")) ||
      name == QStringLiteral("org.freedesktop.login1.BlockedByInhibitorLock"))
    return ERROR_ACCESS_DENIED;
  if (name.endsWith(QStringLiteral(".ServiceUnknown")) || name.endsWith(QStringLiteral(".NameHasNoOwner")) ||
      name.endsWith(QStringLiteral(".Disconnected")) || name.endsWith(QStringLiteral(".UnknownMethod")) ||
      name.endsWith(QStringLiteral(".NotSupported")) ||
      name.endsWith(QStringLiteral(".SleepVerbNotSupported")))
    return ERROR_NOT_SUPPORTED;
  if (name.endsWith(QStringLiteral(".NoReply")) || name.endsWith(QStringLiteral(".Timeout")))
    return ERROR_TIMEOUT;
  if (name.endsWith(QStringLiteral(".OperationInProgress"))) return ERROR_BUSY;
  if (name.endsWith(QStringLiteral(".NoSuchSession"))) return ERROR_INVALID_PARAMETER;
  return ERROR_GEN_FAILURE;
}

// Asks the bus itself whether the name has an owner, so logind is not called and not started by
// the question. The interface pointer is null without a connection, hence the check before its
// use.
bool TLogindClient::IsAvailable() const {
  if (!bus_.isConnected() || !bus_.interface()) return false;
  return bus_.interface()->isServiceRegistered(kService).value();
}

// The action is appended to the method name: "Reboot" calls "CanReboot". It must therefore be
// spelled as logind spells it.
QString TLogindClient::Can(const QString &action) const {
  if (!bus_.isConnected()) return {};
  QDBusMessage reply = bus_.call(ManagerCall(QStringLiteral("Can") + action), QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return reply.arguments().constFirst().toString();
}

// Blocks the calling thread until logind answers or the timeout passes; a timeout comes back as an
// error reply and so passes through ErrorCodeOf too. Without a connection errorText is not set.
uint32_t TLogindClient::PowerAction(const QString &action, bool interactive, QString *errorText) const {
  if (!bus_.isConnected()) return ERROR_NOT_SUPPORTED;
  return ResultOf(bus_.call(ManagerCall(action, {interactive}), QDBus::Block, kTimeoutMs), errorText);
}

uint32_t TLogindClient::TerminateSession(const QString &id, QString *errorText) const {
  if (!bus_.isConnected()) return ERROR_NOT_SUPPORTED;
  return ResultOf(bus_.call(ManagerCall(QStringLiteral("TerminateSession"), {id}), QDBus::Block, kTimeoutMs),
                  errorText);
}

uint32_t TLogindClient::LockSession(const QString &id, QString *errorText) const {
  if (!bus_.isConnected()) return ERROR_NOT_SUPPORTED;
  return ResultOf(bus_.call(ManagerCall(QStringLiteral("LockSession"), {id}), QDBus::Block, kTimeoutMs),
                  errorText);
}

// Fetches all properties in one round trip. Nothing is written to s until a good reply is there,
// so a failed read leaves the caller's data unchanged.
bool TLogindClient::ReadSession(const QString &path, TLogindSession &s) const {
  QDBusMessage m = QDBusMessage::createMethodCall(
      kService, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
  m.setArguments({kSession});
  QDBusMessage reply = bus_.call(m, QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  QVariantMap props;
  reply.arguments().constFirst().value<QDBusArgument>() >> props;
  s.ObjectPath = path;
  s.Id = props.value(QStringLiteral("Id")).toString();
  s.UserName = props.value(QStringLiteral("Name")).toString();
  s.Class = props.value(QStringLiteral("Class")).toString();
  s.Type = props.value(QStringLiteral("Type")).toString();
  s.State = props.value(QStringLiteral("State")).toString();
  s.Service = props.value(QStringLiteral("Service")).toString();
  s.Remote = props.value(QStringLiteral("Remote")).toBool();
  // User is a structure of uid and object path, which Qt leaves undecoded as a QDBusArgument. Both
  // members must be read, in this order, before the structure is closed, although only the uid is
  // kept.
  QVariant user = props.value(QStringLiteral("User"));
  if (user.canConvert<QDBusArgument>()) {
    const QDBusArgument arg = user.value<QDBusArgument>();
    QDBusObjectPath userPath;
    arg.beginStructure();
    arg >> s.Uid >> userPath;
    arg.endStructure();
  }
  // Seat has the same shape, with the seat's name in front of its path.
  QVariant seat = props.value(QStringLiteral("Seat"));
  if (seat.canConvert<QDBusArgument>()) {
    const QDBusArgument arg = seat.value<QDBusArgument>();
    QDBusObjectPath seatPath;
    arg.beginStructure();
    arg >> s.Seat >> seatPath;
    arg.endStructure();
  }
  // Timestamp counts microseconds since the epoch, Qt wants milliseconds: 5000000 becomes 5000,
  // five seconds after the epoch. Zero or a missing property gives an invalid time instead of the
  // epoch.
  qulonglong usec = props.value(QStringLiteral("Timestamp")).toULongLong();
  s.LogonTime = usec ? QDateTime::fromMSecsSinceEpoch(qint64(usec / 1000), QTimeZone::utc()).toLocalTime()
                     : QDateTime();
  return true;
}

// The vector is emptied first, so on failure it holds no sessions from an earlier call.
bool TLogindClient::ListSessions(std::vector<TLogindSession> &sessions) const {
  sessions.clear();
  if (!bus_.isConnected()) return false;
  QDBusMessage reply = bus_.call(ManagerCall(QStringLiteral("ListSessions")), QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  const QDBusArgument arg = reply.arguments().constFirst().value<QDBusArgument>();
  arg.beginArray();
  while (!arg.atEnd()) {
    TLogindSession s;
    QDBusObjectPath path;
    arg.beginStructure();
    // The order and types follow the structure logind sends; changing either breaks the decoding.
    arg >> s.Id >> s.Uid >> s.UserName >> s.Seat >> path;
    arg.endStructure();
    s.ObjectPath = path.path();
    TLogindSession full;
    // A session can end between the list and this read. It is then still reported, with the list's
    // fields alone and Class, Type and State empty.
    if (ReadSession(s.ObjectPath, full)) {
      // The list's own fields stand when the properties lack them.
      if (full.Id.isEmpty()) full.Id = s.Id;
      if (full.UserName.isEmpty()) full.UserName = s.UserName;
      // 0 is both "not read" and root's uid. For a root session the list says 0 as well, so the
      // copy changes nothing.
      if (full.Uid == 0) full.Uid = s.Uid;
      if (full.Seat.isEmpty()) full.Seat = s.Seat;
      s = full;
    }
    sessions.push_back(s);
  }
  arg.endArray();
  return true;
}

bool TLogindClient::SessionOfProcess(uint32_t pid, TLogindSession &session) const {
  if (!bus_.isConnected()) return false;
  // fromValue keeps the pid an unsigned 32-bit value, the type the method's signature demands.
  QDBusMessage reply = bus_.call(ManagerCall(QStringLiteral("GetSessionByPID"), {QVariant::fromValue(pid)}),
                                 QDBus::Block, kTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
  return !path.isEmpty() && ReadSession(path, session);
}

// On success the caller owns the returned descriptor and must close it to end the lock.
int TLogindClient::Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode,
                           uint32_t *error, QString *errorText) const {
  if (error) *error = ERROR_NOT_SUPPORTED;
  if (!bus_.isConnected()) return -1;
  QDBusMessage reply =
      bus_.call(ManagerCall(QStringLiteral("Inhibit"), {what, who, why, mode}), QDBus::Block, kTimeoutMs);
  uint32_t rc = ResultOf(reply, errorText);
  // A reply without an argument carries no descriptor, so it counts as a failure and constFirst
  // below is never reached on an empty list.
  if (rc == ERROR_SUCCESS && reply.arguments().isEmpty()) rc = ERROR_GEN_FAILURE;
  if (rc != ERROR_SUCCESS) {
    if (error) *error = rc;
    return -1;
  }
  QDBusUnixFileDescriptor fd = reply.arguments().constFirst().value<QDBusUnixFileDescriptor>();
  // The message's descriptor closes with the message: keep a copy of our own.
  int own = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1;
  // Duplicating can fail, or the descriptor can be invalid; both give -1 with a general error and
  // no text.
  if (error) *error = own >= 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
  return own;
}

TLogindSignals::TLogindSignals(QObject *parent) : QObject(parent), bus_(DefaultBus()) {}

TLogindSignals::TLogindSignals(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus_(bus) {}

TLogindSignals::~TLogindSignals() { ReleaseLock(); }

// The names are stored because TakeLock needs them again after each resume. True means the bus is
// connected, not that the lock was granted; HoldsDelayLock tells that.
bool TLogindSignals::Start(const QString &who, const QString &why) {
  if (!bus_.isConnected()) return false;
  who_ = who;
  why_ = why;
  bus_.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForSleep"), this,
               SLOT(OnPrepareForSleep(bool)));
  bus_.connect(kService, kManagerPath, kManager, QStringLiteral("PrepareForShutdown"), this,
               SLOT(OnPrepareForShutdown(bool)));
  TakeLock();
  return true;
}

// Does nothing while a lock is held, since overwriting the descriptor would leak it and keep its
// lock until the process ends. A refusal leaves lock_ at -1, so a later call tries again.
void TLogindSignals::TakeLock() {
  if (lock_ >= 0) return;
  lock_ = TLogindClient(bus_).Inhibit(QStringLiteral("sleep:shutdown"), who_, why_, QStringLiteral("delay"));
}

// May be called repeatedly: -1 marks the descriptor as closed, so a number reused by another file
// is not closed by mistake.
void TLogindSignals::ReleaseLock() {
  if (lock_ >= 0) ::close(lock_);
  lock_ = -1;
}

// The order matters: directly connected receivers run to their end inside the emit, while the lock
// still holds the machine. Work a receiver queues for later is not waited for.
void TLogindSignals::OnPrepareForSleep(bool start) {
  emit PrepareForSleep(start);
  // The receivers have done what must happen before sleep: let the machine go.
  if (start)
    ReleaseLock();
  else
    TakeLock();
}

void TLogindSignals::OnPrepareForShutdown(bool start) {
  emit PrepareForShutdown(start);
  // The receivers have saved what they keep: the shutdown may go on.
  if (start) ReleaseLock();
}

}  // namespace arcavel
