#include "controls/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace arcavel {

namespace {

QRect WorkAreaAt(QPoint p) {
  QScreen *screen = QGuiApplication::screenAt(p);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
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

QPoint PositionFor(QPoint pos, bool above, const QRect &geometry, const QRect &workArea) {
  int x = pos.x() < 0 ? geometry.left() : pos.x();
  int y = pos.y() < 0 ? geometry.top() : pos.y();
  if (above) y -= geometry.height();
  return FitIntoWorkArea(workArea, {x, y}, geometry.size());
}

void PositionForm(QWidget *form, QPoint pos, bool above) {
  const QSize size = form->frameGeometry().size().expandedTo(form->sizeHint());
  if (pos == kCentreOnMainWindow) {
    QWidget *main = form->parentWidget() ? form->parentWidget()->window() : QApplication::activeWindow();
    if (main && main != form && main->isVisible()) {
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

}  // namespace arcavel
