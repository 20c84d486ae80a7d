#pragma once
// Whether a window can be shown at all. A DISPLAY or WAYLAND_DISPLAY that names a server which
// does not answer (a stale variable after a remote log-in, a stopped virtual display) must give a
// headless run, not a program that aborts while the window toolkit starts.

namespace arcavel {

// True when the offscreen platform is asked for, or an X server or Wayland compositor named by
// the environment accepts a connection. Probed once per process. An X server whose socket
// answers but which closes the probe's connection (it resets when its last client has gone, and
// a busy machine makes that take a while) is asked again for a few seconds before the run goes
// headless. The probe's X connection stays open until EndDisplayProbe, so that the program's own
// probe cannot be the last client whose leaving resets the server under the toolkit's connection.
bool DisplayReachable();

// Closes the probe's X connection: once the window toolkit is connected, or the run is headless.
void EndDisplayProbe();

}  // namespace arcavel
