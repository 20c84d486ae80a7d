#pragma once
// A virtual X display of a test's own: the server picks a free number and tells it once it
// listens, so that tests running side by side never share or wait for a display.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>

namespace arcavel::test {

class TOwnXServer {
 public:
  ~TOwnXServer() { Stop(); }

  // Starts Xvfb; false when it did not come up within the safety net.
  bool Start(int ms = 60000) {
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server_.waitForStarted(10000)) return false;
    QByteArray number;
    const QDeadlineTimer deadline(ms);
    while (!number.contains('\n') && server_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      server_.waitForReadyRead(100);
      number += server_.readAllStandardOutput();
    }
    bool ok = false;
    number.trimmed().toInt(&ok);
    if (!ok) return false;
    Display = ":" + QString::fromLatin1(number.trimmed());
    return true;
  }

  void Stop() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(10000)) server_.kill();
    server_.waitForFinished();
  }

  QString Display;  // ":N" once started

 private:
  QProcess server_;
};

}  // namespace arcavel::test
