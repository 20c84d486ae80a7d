#pragma once
// A fake login manager (tests/fixtures/fake-logind.py) on a private session bus, for tests of
// inhibitor locks, power and session actions. Header-only: it needs Qt's D-Bus module, which
// only the test executables that use it link.

#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace arcavel::test {

class TFakeLogind {
 public:
  TFakeLogind() = default;
  ~TFakeLogind() { Stop(); }
  TFakeLogind(const TFakeLogind &) = delete;
  TFakeLogind &operator=(const TFakeLogind &) = delete;

  // Which of the fake's tools is missing here (the install lists hold them: a test fails with
  // it), or empty.
  static std::string Missing() {
    if (!HaveTool("dbus-daemon")) return "dbus-daemon missing";
    if (RunShell("/usr/bin/python3 -c 'import dbus, gi'") != 0) return "python3-dbus missing";
    return {};
  }

  // Starts a bus and the fake on it, which writes each call it gets as a line to callsFile;
  // the program's login-manager client is pointed at that bus. Fails the test (fatally) when
  // either does not come up within its bound; check with ASSERT_NO_FATAL_FAILURE.
  void Start(const QString &callsFile) {
    daemon_ = std::make_unique<QProcess>();
    daemon_->start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon_->waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    while (!daemon_->canReadLine() && t.elapsed() < 10000) daemon_->waitForReadyRead(200);
    const QByteArray address = daemon_->readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    qputenv("ARCAVEL_LOGIND_BUS", "session");
    fake_ = std::make_unique<QProcess>();
    fake_->setProcessChannelMode(QProcess::ForwardedChannels);
    fake_->start("/usr/bin/python3", {SourceDir() + "/tests/fixtures/fake-logind.py", callsFile});
    ASSERT_TRUE(fake_->waitForStarted(10000));
    t.restart();
    while (!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.login1").value()) {
      ASSERT_LT(t.elapsed(), 15000) << "fake logind did not come up";
      ASSERT_EQ(fake_->state(), QProcess::Running);
      QThread::msleep(50);
    }
  }

  // Ends the fake and the bus (bounded).
  void Stop() {
    for (auto *p : {fake_.get(), daemon_.get()}) {
      if (p && p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  // Calls one of the fake's own test methods (HeldInhibitors, Refuse, ...) and returns its
  // first answer.
  static QVariant Call(const QString &method, const QVariantList &args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                    "org.arcavel.Test", method);
    m.setArguments(args);
    QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return reply.arguments().value(0);
  }

 private:
  std::unique_ptr<QProcess> daemon_, fake_;
};

}  // namespace arcavel::test
