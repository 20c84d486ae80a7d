// The display probe on a virtual display of its own. An X server resets when its last client
// leaves and closes whatever connects in that moment: a probe that connects then must ask
// again rather than send the run headless, and the toolkit's connection, made right after the
// probe, must not be the one closed because the probe was the last client to leave.

#include "platform/DisplayProbe.h"
#include "tests/support/Requires.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <xcb/xcb.h>

namespace arcavel {
namespace {

// Xvfb on a free number, which it prints once it listens; ended when the object goes.
class TVirtualDisplay {
 public:
  ~TVirtualDisplay() {
    if (server_.state() == QProcess::NotRunning) return;
    server_.terminate();
    if (!server_.waitForFinished(30000)) server_.kill();
    server_.waitForFinished();
  }
  QByteArray Start() {
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                           QStringLiteral("tcp")});
    if (!server_.waitForStarted(30000)) return {};
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && server_.state() != QProcess::NotRunning && clock.elapsed() < 120000) {
      server_.waitForReadyRead(100);
      number += server_.readAllStandardOutput();
    }
    bool ok = false;
    number.trimmed().toInt(&ok);
    return ok ? ":" + number.trimmed() : QByteArray();
  }

 private:
  QProcess server_;
};

// In a child process of its own (the probe runs once per process): another client connects and
// leaves, so the server resets; then the probe, and the toolkit's connection after it, which
// must keep answering once the probe's is closed. Exit code 0: all held; 1: the probe said no
// display; 2: the toolkit could not connect; 3: the toolkit's connection broke.
int ProbeAfterTheLastClientLeft(const QByteArray &display) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int screen = 0;
    xcb_connection_t *other = xcb_connect(display.constData(), &screen);
    xcb_disconnect(other);
    if (!DisplayReachable()) ::_exit(1);
    xcb_connection_t *toolkit = xcb_connect(display.constData(), &screen);
    if (xcb_connection_has_error(toolkit)) ::_exit(2);
    EndDisplayProbe();
    for (int i = 0; i < 50; ++i) {
      xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(toolkit, xcb_get_input_focus(toolkit), nullptr);
      if (!reply) ::_exit(3);
      std::free(reply);
    }
    xcb_disconnect(toolkit);
    ::_exit(0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(DisplayProbe, AServerResettingAfterItsLastClientIsFoundAndKeepsTheToolkitsConnection) {
  REQUIRE_TOOL("Xvfb");
  TVirtualDisplay x;
  const QByteArray display = x.Start();
  ASSERT_FALSE(display.isEmpty());
  qputenv("DISPLAY", display);
  qputenv("QT_QPA_PLATFORM", "xcb");
  qunsetenv("WAYLAND_DISPLAY");
  // Ten times: a probe that gave up on a resetting server, or closed its connection before
  // the toolkit's came, failed about one time in three on an idle machine.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ProbeAfterTheLastClientLeft(display), 0) << "attempt " << i;
}

TEST(DisplayProbe, NoServerBehindTheDisplayIsNoDisplayAtOnce) {
  // A display number nobody serves: nothing listens, so the probe does not ask again.
  QByteArray display;
  for (int n = 4000; n < 4100 && display.isEmpty(); ++n)
    if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))) display = ":" + QByteArray::number(n);
  ASSERT_FALSE(display.isEmpty());
  qputenv("DISPLAY", display);
  qputenv("QT_QPA_PLATFORM", "xcb");
  qunsetenv("WAYLAND_DISPLAY");
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(DisplayReachable());
  EndDisplayProbe();
  // The retries of a listening server take up to five seconds; none here (a generous bound).
  EXPECT_LT(clock.elapsed(), 4000);
}

}  // namespace
}  // namespace arcavel
