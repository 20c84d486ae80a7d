#include "platform/DisplayProbe.h"

#include "platform/FileCalls.h"

#include <QByteArray>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <xcb/xcb.h>

namespace arcavel {
namespace {

bool X11Reachable(const QByteArray &display) {
  if (display.isEmpty()) return false;
  // xcb checks the server and its authorisation, as the window toolkit will.
  int screen = 0;
  xcb_connection_t *c = xcb_connect(display.constData(), &screen);
  const bool ok = c && xcb_connection_has_error(c) == 0;
  if (c) xcb_disconnect(c);
  return ok;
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

}  // namespace arcavel
