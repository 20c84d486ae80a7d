#include "platform/DisplayProbe.h"

#include "platform/FileCalls.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include <xcb/xcb.h>

namespace arcavel {
namespace {

// The probe's connection while it is held (see EndDisplayProbe).
xcb_connection_t *gHeld = nullptr;

// The local socket of an X display ":N" or "unix:N" ("N.S" too); empty for any other display.
QByteArray LocalSocketPath(const QByteArray &display) {
  QByteArray rest;
  if (display.startsWith(':'))
    rest = display.mid(1);
  else if (display.startsWith("unix:"))
    rest = display.mid(5);
  else
    return {};
  const qsizetype dot = rest.indexOf('.');
  if (dot >= 0) rest.truncate(dot);
  bool ok = false;
  rest.toUInt(&ok);
  return ok ? "/tmp/.X11-unix/X" + rest : QByteArray();
}

// Whether a Unix socket at Path (in the abstract namespace too, where X servers listen first)
// accepts a connection.
bool UnixSocketAnswers(const QByteArray &path, bool abstract) {
  sockaddr_un addr{};
  const size_t offset = abstract ? 1 : 0;
  if (size_t(path.size()) + offset >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + offset, path.constData(), size_t(path.size()));
  const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()) + (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), length) == 0;
  sys::Close(fd);
  return ok;
}

// One connection attempt; a connection that came up is kept in gHeld.
bool X11Connects(const QByteArray &display) {
  // xcb checks the server and its authorisation, as the window toolkit will.
  int screen = 0;
  xcb_connection_t *c = xcb_connect(display.constData(), &screen);
  const bool ok = c && xcb_connection_has_error(c) == 0;
  if (ok)
    gHeld = c;
  else if (c)
    xcb_disconnect(c);
  return ok;
}

bool X11Reachable(const QByteArray &display) {
  if (display.isEmpty()) return false;
  if (X11Connects(display)) return true;
  // A server that listens but closed the connection is likely resetting (its last client has
  // just gone): ask again, for a few seconds at most. Nothing listening ends the probe at once.
  const QByteArray socket = LocalSocketPath(display);
  if (socket.isEmpty()) return false;
  QElapsedTimer clock;
  clock.start();
  for (int waitMs = 50; clock.elapsed() < 5000; waitMs = std::min(waitMs * 2, 500)) {
    if (!UnixSocketAnswers(socket, true) && !UnixSocketAnswers(socket, false)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    if (X11Connects(display)) return true;
  }
  return false;
}

bool WaylandReachable(const QByteArray &name) {
  if (name.isEmpty()) return false;
  QByteArray path = name;
  if (!path.startsWith('/')) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return false;
    path = runtime + '/' + name;
  }
  sockaddr_un addr{};
  if (size_t(path.size()) >= sizeof(addr.sun_path)) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr)) == 0;
  sys::Close(fd);
  return ok;
}

bool Probe() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  const QByteArray display = qgetenv("DISPLAY");
  const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
  if (display.isEmpty() && wayland.isEmpty()) return false;
  // The offscreen and minimal platforms need no server.
  if (platform.startsWith("offscreen") || platform.startsWith("minimal")) return true;
  if (platform.startsWith("wayland")) return WaylandReachable(wayland);
  if (platform.startsWith("xcb")) return X11Reachable(display);
  return X11Reachable(display) || WaylandReachable(wayland);
}

}  // namespace

bool DisplayReachable() {
  static const bool reachable = Probe();
  return reachable;
}

void EndDisplayProbe() {
  static_cast<void>(DisplayReachable());
  if (gHeld) xcb_disconnect(gHeld);
  gHeld = nullptr;
}

}  // namespace arcavel
