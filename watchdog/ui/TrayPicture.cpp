/*
 * Turns the controller's state into one of three statuses and paints the matching icon.
 * TaskBarStatusOf reads the controller, Picture paints one status at one pixel size, and
 * TrayPicture gathers several sizes in one icon. Nothing is cached here, so a caller that
 * refreshes often should keep the icon until the status changes.
 */
#include "watchdog/ui/TrayPicture.h"

#include "watchdog/MonitorController.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace arcavel {

namespace {

// The colours of the countdown clock: green with nothing pending, crimson with files pending.
const QColor kShield(0x1d, 0x5e, 0x8c);
const QColor kShieldOff(0x5f, 0x63, 0x68);
const QColor kWait(0, 128, 0);
const QColor kRun(220, 20, 60);

QPixmap Picture(TTaskBarStatus status, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The shapes below use a 32 by 32 grid; at size 16 the factor is 0.5, so the badge's radius of 6
  // becomes 3 pixels.
  p.scale(size / 32.0, size / 32.0);
  const QColor shield = status == tbsOff ? kShieldOff : kShield;
  QPainterPath outline;
  outline.moveTo(16, 2);
  outline.lineTo(28, 6);
  outline.lineTo(28, 15);
  outline.cubicTo(28, 22, 23, 27, 16, 30);
  outline.cubicTo(9, 27, 4, 22, 4, 15);
  outline.lineTo(4, 6);
  outline.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(shield);
  p.drawPath(outline);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(16, 15), 7.5, 7.5);
  p.setPen(QPen(shield, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF{QPointF(16, 9.5), QPointF(16, 15), QPointF(20, 17.5)});
  if (status == tbsOff) return pm;
  // The badge: a check mark while all is copied, an arrow while files wait.
  p.setPen(QPen(Qt::white, 1.2));
  p.setBrush(status == tbsWait ? kWait : kRun);
  p.drawEllipse(QPointF(24, 25), 6, 6);
  p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  if (status == tbsWait) {
    p.drawPolyline(QPolygonF{QPointF(21.2, 25), QPointF(23.2, 27), QPointF(26.8, 23)});
  } else {
    p.drawLine(QPointF(21, 25), QPointF(27, 25));
    p.drawPolyline(QPolygonF{QPointF(24.5, 22.5), QPointF(27, 25), QPointF(24.5, 27.5)});
  }
  return pm;
}

}  // namespace

TTaskBarStatus TaskBarStatusOf(const TMonitorController &ctl) {
  // A stopping controller still counts as on, since its last pass may be copying; the off picture
  // appears after that has ended.
  if (!ctl.Running() && !ctl.Stopping()) return tbsOff;
  return ctl.FileCount() > 0 || ctl.RunsGoing() > 0 ? tbsRun : tbsWait;
}

QIcon TrayPicture(TTaskBarStatus status) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(Picture(status, size));
  return icon;
}

}  // namespace arcavel
