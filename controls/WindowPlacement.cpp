#include "controls/WindowPlacement.h"


#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace arcavel {

namespace {

QRect WorkAreaAt(QPoint p) {
  QScreen *screen = QGuiApplication::screenAt(p);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Whether a window manager has taken the X screen (it names itself on the root window);
// false on other platforms.
bool WindowManagerRuns() {
  auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return false;
  xcb_connection_t *c = x11->connection();
  const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (!screen) return false;
  const char name[] = "_NET_SUPPORTING_WM_CHECK";
  xcb_intern_atom_reply_t *atom =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(sizeof(name) - 1), name), nullptr);
  if (!atom) return false;
  const xcb_atom_t check = atom->atom;
  std::free(atom);
  if (check == XCB_ATOM_NONE) return false;
  xcb_get_property_reply_t *reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, screen->root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
  const bool runs = reply && xcb_get_property_value_length(reply) > 0;
  std::free(reply);
  return runs;
}

QPoint CentreIn(const QRect &area, QSize size) {
  return {area.left() + (area.width() - size.width()) / 2, area.top() + (area.height() - size.height()) / 2};
}

}  // namespace

QPoint FitIntoWorkArea(const QRect &workArea, QPoint topLeft, QSize size) {
  int left = topLeft.x(), top = topLeft.y();
  const int right = workArea.left() + workArea.width(), bottom = workArea.top() + workArea.height();
  if (left + size.width() > right) left = right - size.width() - 20;
  if (left < workArea.left()) left = workArea.left() + 20;
  if (top + size.height() > bottom) top = bottom - size.height() - 30;
  if (top < workArea.top()) top = workArea.top() + 20;
  return {left, top};
}

QPoint FitIntoWorkArea(QPoint topLeft, QSize size) { return FitIntoWorkArea(WorkAreaAt(topLeft), topLeft, size); }

void FitFormIntoWorkArea(QWidget *form) {
  const QRect frame = form->frameGeometry();
  form->move(FitIntoWorkArea(frame.topLeft(), frame.size()));
}

QMargins FrameMarginsOf(const QWidget *window, bool *estimated) {
  if (estimated) *estimated = false;
  const QRect frame = window->frameGeometry(), inner = window->geometry();
  const QMargins known(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                       frame.bottom() - inner.bottom());
  if (!known.isNull() || !WindowManagerRuns()) return known;
  // Not framed yet: a title bar of about two lines of text and thin borders.
  if (estimated) *estimated = true;
  const int title = window->fontMetrics().height() * 2;
  return {4, title, 4, 4};
}

QRect FitFrameInto(const QRect &area, QPoint topLeft, QSize size, const QMargins &margins, QSize minSize) {
  const int extraW = margins.left() + margins.right(), extraH = margins.top() + margins.bottom();
  QSize inner(std::min(size.width(), std::max(minSize.width(), area.width() - extraW)),
              std::min(size.height(), std::max(minSize.height(), area.height() - extraH)));
  QRect frame(topLeft, QSize(inner.width() + extraW, inner.height() + extraH));
  if (frame.right() > area.right()) frame.moveRight(area.right());
  if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
  if (frame.left() < area.left()) frame.moveLeft(area.left());
  if (frame.top() < area.top()) frame.moveTop(area.top());
  return frame;
}

void KeepInsideScreen(QWidget *window) {
  if (!window || !window->isWindow()) return;
  QScreen *screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  bool estimated = false;
  const QMargins margins = FrameMarginsOf(window, &estimated);
  const QRect inner = window->geometry();
  const QPoint frameTopLeft(inner.left() - margins.left(), inner.top() - margins.top());
  const QRect fitted = FitFrameInto(area, frameTopLeft, inner.size(), margins, window->minimumSize());
  const QSize size(fitted.width() - margins.left() - margins.right(), fitted.height() - margins.top() - margins.bottom());
  if (size != inner.size()) window->resize(size);
  if (fitted.topLeft() == frameTopLeft) return;
  // move() places the frame's corner of a top-level window; but a native window made before it
  // was moved keeps its corner where the client is asked to be, and with a frame not known yet
  // Qt asks for the frame's corner: the frame would stand off the screen by its title bar. The
  // window's own corner goes inside the estimated frame instead; once framed it is checked again.
  if (estimated && window->windowHandle())
    window->windowHandle()->setPosition(fitted.topLeft() + QPoint(margins.left(), margins.top()));
  else
    window->move(fitted.topLeft());
}

QPoint PositionFor(QPoint pos, bool above, const QRect &geometry, const QRect &workArea) {
  int x = pos.x() < 0 ? geometry.left() : pos.x();
  int y = pos.y() < 0 ? geometry.top() : pos.y();
  if (above) y -= geometry.height();
  return FitIntoWorkArea(workArea, {x, y}, geometry.size());
}

void PositionForm(QWidget *form, QPoint pos, bool above) {
  const QSize size = form->frameGeometry().size().expandedTo(form->sizeHint());
  if (pos == kCentreOnMainWindow) {
    // The window that opened the form, also when none is active (no window manager).
    if (QWidget *main = OpenerOf(form)) {
      form->move(CentreIn(main->frameGeometry(), size));
      return;
    }
    pos = kCentreOnScreen;
  }
  if (pos == kCentreOnScreen) {
    QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    form->move(CentreIn(screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768), size));
    return;
  }
  form->move(PositionFor(pos, above, QRect(form->pos(), size), WorkAreaAt(pos)));
}

QPoint TopLeftPos(const QWidget *c, QPoint offset) { return c->mapToGlobal(QPoint(0, 0)) + offset; }
QPoint TopRightPos(const QWidget *c, QPoint offset) { return c->mapToGlobal(QPoint(c->width(), 0)) + offset; }
QPoint BottomLeftPos(const QWidget *c, QPoint offset) { return c->mapToGlobal(QPoint(0, c->height())) + offset; }
QPoint BottomRightPos(const QWidget *c, QPoint offset) {
  return c->mapToGlobal(QPoint(c->width(), c->height())) + offset;
}

QPoint StoredFormPoint(const TFormPos &pos, int screenCount) {
  return screenCount <= 1 ? QPoint(pos.xprim, pos.yprim) : QPoint(pos.xmult, pos.ymult);
}

QRect RestoredFormRect(TFormPos &pos, QPoint point, const QRect &workArea) {
  int x = point.x(), y = point.y();
  const int right = workArea.left() + workArea.width(), bottom = workArea.top() + workArea.height();
  if (pos.w > workArea.width() - 100) pos.w = workArea.width() - 50;
  if (x + pos.w > right) x = right - pos.w - 50;
  if (x <= workArea.left()) x = workArea.left() + 50;
  if (pos.h > workArea.height() - 100) pos.h = workArea.height() - 100;
  if (y + pos.h > bottom) y = bottom - pos.h - 50;
  if (y <= workArea.top()) y = workArea.top() + 50;
  return {x, y, pos.w, pos.h};
}

namespace {

int LogicalDpi(const QScreen *screen) { return screen ? int(std::lround(screen->logicalDotsPerInch())) : 96; }

}  // namespace

void RestoreFormPos(TFormPos &pos, QWidget *form) {
  const QList<QScreen *> screens = QGuiApplication::screens();
  const QPoint point = StoredFormPoint(pos, int(screens.size()));
  QScreen *screen = screens.size() <= 1 ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const QRect r = RestoredFormRect(pos, point, area);
  form->move(r.topLeft());
  form->resize(r.size());
  if (LogicalDpi(screen) != pos.dpi) {
    pos.w = form->width();
    pos.h = form->height();
  }
  pos.wdiff = form->width() - pos.w;
}

void SaveFormPos(TFormPos &pos, const QWidget *form) {
  if (!form->isVisible()) return;
  const QPoint p = form->pos();
  if (QGuiApplication::screens().size() <= 1) {
    pos.xprim = p.x();
    pos.yprim = p.y();
  } else {
    pos.xmult = p.x();
    pos.ymult = p.y();
  }
  // A window pushed past its screen (by a long text) is never stored so: the next start would
  // open it off the screen again.
  const QScreen *screen = form->screen();
  const QSize area = screen ? screen->availableGeometry().size() : QSize(form->width(), form->height());
  pos.w = std::min(form->width(), area.width());
  pos.h = std::min(form->height(), area.height());
}

namespace {

// Swallows the tool-tip events of the widgets it watches.
class TToolTipBlocker : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::ToolTip; }
};

TToolTipBlocker *Blocker() {
  static TToolTipBlocker *blocker = new TToolTipBlocker(qApp);
  return blocker;
}

}  // namespace

void SetShowHints(QWidget *container, bool show) {
  if (!container) return;
  QList<QWidget *> widgets = container->findChildren<QWidget *>();
  widgets.prepend(container);
  for (QWidget *w : widgets) {
    // Installed once at most: a second install would only move it to the front.
    w->removeEventFilter(Blocker());
    if (!show) w->installEventFilter(Blocker());
  }
}

QWidget *QuestionParent() {
  QWidget *active = QApplication::activeWindow();
  // A dialog that waits over the active window asks, not the window below it: a window manager
  // may leave the focus on the program window when a question over the dialog has closed.
  if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible() && modal != active) {
    bool below = !active;
    for (QWidget *p = modal->parentWidget(); p && !below; p = p->parentWidget()) below = p->window() == active;
    if (below) return modal;
  }
  if (active && active->windowType() != Qt::SplashScreen) return active;
  // Nothing active yet (the start screen has just gone and the window manager has not activated
  // the program window): the question opens over the program's shown window, not in a corner.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && IsPlacedWindow(w) && w->windowType() != Qt::SplashScreen && !w->isModal()) return w;
  return nullptr;
}

bool IsPlacedWindow(const QWidget *w) {
  const Qt::WindowType type = w->windowType();
  return type == Qt::Window || type == Qt::Dialog;
}

QWidget *OpenerOf(const QWidget *window) {
  const auto usable = [window](const QWidget *w) {
    return w && w != window && w->isVisible() && IsPlacedWindow(w) && w->windowType() != Qt::SplashScreen;
  };
  // The nearest shown window among the parents (a wizard's editor may not show yet).
  for (QWidget *p = window->parentWidget(); p; p = p->parentWidget())
    if (usable(p->window())) return p->window();
  if (QWidget *active = QApplication::activeWindow(); usable(active)) return active;
  // Nothing active (no window manager activates a window): the program's shown window.
  for (QWidget *w : QApplication::topLevelWidgets())
    if (usable(w) && !w->isModal()) return w;
  return nullptr;
}

}  // namespace arcavel
