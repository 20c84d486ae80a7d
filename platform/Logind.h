#pragma once
// Client of the login manager (logind, "org.freedesktop.login1"): sessions of the machine,
// power and session actions, and inhibitor locks that hold off shutdown and sleep while a
// backup runs. It talks to the system bus; with ARCAVEL_LOGIND_BUS=session in the environment,
// or a connection handed in, it talks to another bus (tests run a fake service there).

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace arcavel {

struct TLogindSession {
  QString Id;  // "1", "c2", ...
  uint32_t Uid = 0;
  QString UserName;
  QString Seat;
  QString ObjectPath;
  QString Class;    // "user", "greeter", "background", "manager", ...
  QString Type;     // "x11", "wayland", "tty", "unspecified", ...
  QString State;    // "active", "online", "closing"
  QString Service;  // the PAM service that opened it ("sshd", "gdm-password", ...)
  bool Remote = false;
  QDateTime LogonTime;  // local time; invalid when logind did not tell
};

class TLogindClient {
 public:
  // The system bus, or the session bus when ARCAVEL_LOGIND_BUS is "session".
  TLogindClient();
  explicit TLogindClient(const QDBusConnection &bus);

  // True when the bus is connected and logind is registered on it.
  bool IsAvailable() const;

  // The answer of Can<action> ("PowerOff", "Reboot", "Suspend", "Hibernate", "HybridSleep"):
  // "yes", "no", "challenge" or "na"; empty when the call failed.
  QString Can(const QString &action) const;

  // Calls <action>(interactive) on the manager ("PowerOff", "Reboot", "Suspend", "Hibernate").
  // 0, or the system error code of logind's answer; errorText receives logind's message.
  uint32_t PowerAction(const QString &action, bool interactive, QString *errorText = nullptr) const;
  uint32_t TerminateSession(const QString &sessionId, QString *errorText = nullptr) const;
  uint32_t LockSession(const QString &sessionId, QString *errorText = nullptr) const;

  // All sessions with their properties; false when logind cannot be asked.
  bool ListSessions(std::vector<TLogindSession> &sessions) const;
  // The session a process belongs to; false when it belongs to none or logind cannot be asked.
  bool SessionOfProcess(uint32_t pid, TLogindSession &session) const;

  // Takes an inhibitor lock: what "shutdown:sleep" ..., mode "block" or "delay". The returned
  // descriptor holds the lock until it is closed; -1 when refused (error code in error).
  int Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode,
              uint32_t *error = nullptr, QString *errorText = nullptr) const;

  // The system error code of a D-Bus error name.
  static uint32_t ErrorCodeOf(const QString &dbusErrorName);

 private:
  bool ReadSession(const QString &path, TLogindSession &s) const;
  QDBusConnection bus_;
};

// The login manager's announcements of sleep and shutdown, with a delay lock that gives the
// program time to stop its schedule timer before the machine sleeps (or to save its
// preferences before it shuts down): the lock is taken at Start, let go once the announcement
// has been handled, and taken again on resume.
class TLogindSignals : public QObject {
  Q_OBJECT
 public:
  explicit TLogindSignals(QObject *parent = nullptr);
  TLogindSignals(const QDBusConnection &bus, QObject *parent);
  ~TLogindSignals() override;

  // Subscribes to the signals and takes the delay lock; false when the bus is not connected.
  bool Start(const QString &who, const QString &why);
  bool HoldsDelayLock() const { return lock_ >= 0; }

 signals:
  void PrepareForSleep(bool start);
  void PrepareForShutdown(bool start);

 private slots:
  void OnPrepareForSleep(bool start);
  void OnPrepareForShutdown(bool start);

 private:
  void TakeLock();
  void ReleaseLock();
  QDBusConnection bus_;
  QString who_, why_;
  int lock_ = -1;
};

}  // namespace arcavel
