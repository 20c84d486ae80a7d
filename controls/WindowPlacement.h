#pragma once
// Where windows open: pulled into the work area of their screen (the screen without panels),
// centred on the screen or on the main window, or beside a point. Qt scales for the screen's
// DPI, so margins are in device-independent pixels.

#include "base/FormPos.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace arcavel {

// The two reserved positions of PositionForm.
inline constexpr QPoint kCentreOnScreen{-1, 0};
inline constexpr QPoint kCentreOnMainWindow{-1, -1};

// The top-left corner that keeps a window of Size at TopLeft inside WorkArea: a window past
// the right or bottom edge moves in to 20 / 30 pixels from it, one left of or above the area
// to 20 pixels inside; a window larger than the area ends at the left and top margins.
QPoint FitIntoWorkArea(const QRect &workArea, QPoint topLeft, QSize size);
// The same on the work area of the screen nearest to TopLeft.
QPoint FitIntoWorkArea(QPoint topLeft, QSize size);
// Moves Form into the work area of its screen.
void FitFormIntoWorkArea(QWidget *form);

// The margins a window manager's frame adds around a top-level window: known once it was
// framed; before that an estimate (a title bar and thin borders, Estimated set) while a window
// manager runs; none on a bare display.
QMargins FrameMarginsOf(const QWidget *window, bool *estimated = nullptr);
// The frame rectangle (window plus Margins) of a window of Size at TopLeft (the frame's corner)
// moved and shrunk into Area: a frame larger than the area shrinks the window to fit (never below
// MinSize), then it moves in. Returns the window's new frame rectangle.
QRect FitFrameInto(const QRect &area, QPoint topLeft, QSize size, const QMargins &margins, QSize minSize);
// Keeps a top-level window, frame included, inside the available geometry of its screen (every
// program window goes through it when it shows, see ScreenWindows).
void KeepInsideScreen(QWidget *window);

// The window a question opened now belongs to: the active one, or the modal dialog that waits
// over it, but never the start screen, which goes away while a question over it may still be
// open (and would take it along).
QWidget *QuestionParent();

// Where a form of Geometry goes for Pos (not one of the reserved positions): a negative
// coordinate keeps the form's own, Above opens it above the point, then FitIntoWorkArea.
QPoint PositionFor(QPoint pos, bool above, const QRect &geometry, const QRect &workArea);
// Places Form: kCentreOnScreen, kCentreOnMainWindow (its parent window, else the active
// window, else the screen), or PositionFor on the work area of the point's screen.
void PositionForm(QWidget *form, QPoint pos, bool above = false);

// Corner points of a control in screen coordinates, plus an offset.
QPoint TopLeftPos(const QWidget *control, QPoint offset = {});
QPoint TopRightPos(const QWidget *control, QPoint offset = {});
QPoint BottomLeftPos(const QWidget *control, QPoint offset = {});
QPoint BottomRightPos(const QWidget *control, QPoint offset = {});

// A stored window position (TFormPos) survives a change of monitors and DPI: one position is
// kept for a single monitor and one for several, and a stored size that no longer fits the
// work area shrinks.
//
// The top-left point of a stored position: the single-monitor one with one screen, else the
// several-monitor one.
QPoint StoredFormPoint(const TFormPos &pos, int screenCount);
// The window's place and client size inside WorkArea for a stored position at Point: a width
// wider than the area - 100 becomes the area - 50, a height taller than the area - 100 becomes
// the area - 100; then it is moved in to 50 pixels from an edge it crosses. Pos keeps the
// shrunken size.
QRect RestoredFormRect(TFormPos &pos, QPoint point, const QRect &workArea);
// Places Form as stored (on the screen that holds the stored point, else the primary one);
// at another DPI the stored size becomes the form's size as it now is. wdiff: the client width
// after restoring minus the stored one.
void RestoreFormPos(TFormPos &pos, QWidget *form);
// Keeps a visible form's place (for one or for several monitors) and client size.
void SaveFormPos(TFormPos &pos, const QWidget *form);

// Tool tips of Container and every widget in it on or off (the preference "ShowHints").
void SetShowHints(QWidget *container, bool show);

// A window the program places itself (a window or a dialog, not a popup or a tool window).
bool IsPlacedWindow(const QWidget *w);
// The window a new window opens over: the nearest shown window among its parents, else the
// active window, else a shown window of the program that is not modal (never a splash screen,
// a popup nor the window itself); null when there is none.
QWidget *OpenerOf(const QWidget *window);

}  // namespace arcavel
