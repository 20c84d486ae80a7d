#include "controls/ScreenWindows.h"

#include "controls/WindowPlacement.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace arcavel {

namespace {

// Marks a window this filter has placed: a window shown again stays where it was.
constexpr const char *kPlacedProperty = "arcavelPlaced";
// Marks the application that has the filter.
constexpr const char *kInstalledProperty = "arcavelScreenWindows";

template <class T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

// Gives an X window the installed colormap of its screen when it shows the screen's own visual
// (a window of another visual, one with alpha, keeps the colormap it needs).
void UseScreenColormap(QWidget *window) {
  auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !window->testAttribute(Qt::WA_WState_Created)) return;
  xcb_connection_t *c = x11->connection();
  const auto id = static_cast<xcb_window_t>(window->internalWinId());
  if (!c || id == 0) return;
  const xcb_get_window_attributes_cookie_t attributesCookie = xcb_get_window_attributes(c, id);
  const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(c, id);
  TReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(c, attributesCookie, nullptr),
                                                       &std::free);
  TReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr), &std::free);
  if (!attributes || !geometry) return;
  for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
    const xcb_screen_t *screen = it.data;
    if (screen->root != geometry->root) continue;
    if (attributes->visual == screen->root_visual && attributes->colormap != screen->default_colormap) {
      const uint32_t colormap = screen->default_colormap;
      xcb_change_window_attributes(c, id, XCB_CW_COLORMAP, &colormap);
      xcb_flush(c);
    }
    return;
  }
}


// Centres a window that nothing placed over the window that opened it, inside that screen's
// work area.
void CentreOverOpener(QWidget *window) {
  if (window->property(kPlacedProperty).toBool()) return;
  window->setProperty(kPlacedProperty, true);
  if (window->testAttribute(Qt::WA_Moved) || !IsPlacedWindow(window)) return;
  QWidget *opener = OpenerOf(window);
  if (!opener) return;
  const QRect over = opener->frameGeometry();
  const QSize size = window->frameGeometry().size().expandedTo(window->size());
  QPoint topLeft(over.left() + (over.width() - size.width()) / 2, over.top() + (over.height() - size.height()) / 2);
  if (const QScreen *screen = opener->screen()) {
    const QRect area = screen->availableGeometry();
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - size.width())));
    topLeft.setY(std::max(area.top(), std::min(topLeft.y(), area.bottom() + 1 - size.height())));
  }
  window->move(topLeft);
}

// Marks a window whose place is checked again once its frame is known.
constexpr const char *kFrameCheckProperty = "arcavelFrameCheck";

// Checks the place of a window again once the window manager's frame is known. On a busy
// machine the frame arrives after the move that placed the window, with no event of its own (a
// window placed by its client corner does not move when it is framed): the window is looked at
// every 50 ms for five seconds, then every half second for two minutes, then the estimate stands.
void CheckOnceFramed(QWidget *window) {
  constexpr const char *kTimerName = "arcavelFrameCheckTimer";
  if (window->findChild<QTimer *>(QLatin1String(kTimerName), Qt::FindDirectChildrenOnly)) return;
  auto *timer = new QTimer(window);
  timer->setObjectName(QLatin1String(kTimerName));
  timer->setInterval(50);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, window, [window, timer, tries] {
    bool estimated = true;
    FrameMarginsOf(window, &estimated);
    constexpr int kQuickTries = 100, kAllTries = kQuickTries + 240;
    if (estimated && window->isVisible()) {
      if (++*tries == kQuickTries) timer->setInterval(500);
      if (*tries < kAllTries) return;
    }
    timer->stop();
    timer->deleteLater();
    if (!estimated && window->property(kFrameCheckProperty).toBool()) {
      window->setProperty(kFrameCheckProperty, false);
      KeepInsideScreen(window);
    }
  });
  timer->start();
}

// Every program window, frame included, inside the available geometry of its screen. The
// offscreen platform's nominal screen shows nothing: windows there keep their designed size.
void FitIntoScreen(QWidget *window) {
  if (!IsPlacedWindow(window) || QGuiApplication::platformName() == QLatin1String("offscreen")) return;
  KeepInsideScreen(window);
  bool estimated = false;
  FrameMarginsOf(window, &estimated);
  window->setProperty(kFrameCheckProperty, estimated);
  if (estimated) CheckOnceFramed(window);
}

// Marks an accessible name this filter gave (it follows the tool tip).
constexpr const char *kNamedProperty = "arcavelNamedByTip";

// A button that shows only an icon is named by its tool tip, so that a screen reader has
// something to say.
void NameIconButton(QAbstractButton *b) {
  const bool ours = b->property(kNamedProperty).toBool();
  if (!b->text().isEmpty()) {
    // A caption came later: a screen reader speaks it (the tool tip stays its description).
    if (ours) {
      b->setAccessibleName(QString());
      b->setProperty(kNamedProperty, false);
    }
    return;
  }
  if (!b->accessibleName().isEmpty() && !ours) return;
  const QString tip = b->toolTip();
  if (tip.isEmpty() && !ours) return;
  b->setAccessibleName(tip);
  b->setProperty(kNamedProperty, !tip.isEmpty());
}

class TScreenWindows : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    // Paint follows a new caption (setText repaints), Show the captions set before.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Polish || type == QEvent::ToolTipChange || type == QEvent::Show || type == QEvent::Paint) &&
        watched->isWidgetType())
      if (auto *b = qobject_cast<QAbstractButton *>(watched)) NameIconButton(b);
    // Show reaches a window after its native window exists and before it is mapped.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto *w = static_cast<QWidget *>(watched);
      if (w->isWindow()) {
        UseScreenColormap(w);
        CentreOverOpener(w);
        FitIntoScreen(w);
      }
    }
    // The frame a window manager adds is known only after the window was mapped: the first
    // move or resize that reports it checks the place again.
    if ((type == QEvent::Move || type == QEvent::Resize) && watched->isWidgetType()) {
      auto *w = static_cast<QWidget *>(watched);
      if (w->isWindow() && w->property(kFrameCheckProperty).toBool()) {
        bool estimated = true;
        FrameMarginsOf(w, &estimated);
        if (!estimated) {
          w->setProperty(kFrameCheckProperty, false);
          KeepInsideScreen(w);
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace


void InstallScreenWindows() {
  auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
  if (!app || app->property(kInstalledProperty).toBool()) return;
  app->setProperty(kInstalledProperty, true);
  app->installEventFilter(new TScreenWindows(app));
}

}  // namespace arcavel
