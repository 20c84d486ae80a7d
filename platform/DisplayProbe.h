#pragma once
// Whether a window can be shown at all. A DISPLAY or WAYLAND_DISPLAY that names a server which
// does not answer (a stale variable after a remote log-in, a stopped virtual display) must give a
// headless run, not a program that aborts while the window toolkit starts.

namespace arcavel {

// True when the offscreen platform is asked for, or an X server or Wayland compositor named by
// the environment accepts a connection. Probed once per process.
bool DisplayReachable();

}  // namespace arcavel
