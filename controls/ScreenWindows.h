#pragma once
// What every top-level window of a program gets from the display, in one place (an
// application-wide event filter), not window by window:
// - On X11 the window uses the screen's installed colormap. The toolkit gives its windows a
//   colormap of their own that nobody installs without a window manager that does so; the frame
//   buffer is right, but every reader that goes through the window's colormap (xwd -root,
//   magnifiers, screen sharing that reads window by window) shows such a window black wherever
//   it lies over another window of the program.
// - A button that shows only an icon is named by its tool tip for screen readers.
// - A window that nothing placed (a dialog, the editor, a progress window) opens centred over the
//   window that opened it instead of at the screen's top-left corner, where a display without a
//   window manager leaves it.

class QWidget;

namespace arcavel {

// Installs the filter on the application (once; a no-op without a QApplication).
void InstallScreenWindows();


}  // namespace arcavel
