/*
 * Paints both round indicators from the state the base class holds: its setters and a change of
 * the enabled state request a repaint, and paintEvent then picks the colour from on_.
 */
#include "controls/Indicators.h"

#include "controls/Looks.h"

#include <QEvent>
#include <QPainter>

namespace arcavel {

TCustomIndicator::TCustomIndicator(uint32_t colorOff, uint32_t colorOn, bool on, QWidget *parent)
    : QWidget(parent), colorOff_(colorOff), colorOn_(colorOn), on_(on) {
  resize(16, 16);
}

void TCustomIndicator::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) update();
}

void TLamp::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ColorFromBgr(0x808080), 1));
  p.setBrush(ColorFromBgr(on_ ? colorOn_ : colorOff_));
  const int h = height();
  p.drawEllipse(QRectF(0.5, 0.5, h - 2, h - 2));
}

QColor TSpotIndicator::DotColor() const {
  if (!isEnabled()) return palette().color(QPalette::Button);
  return ColorFromBgr(on_ ? colorOn_ : colorOff_);
}

void TSpotIndicator::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int h = height();  // the circle stays in the left square part
  const QRectF outer(0.5, 0.5, h - 1, h - 1);
  p.setPen(QPen(ColorFromBgr(0x808080), 1));
  p.setBrush(Qt::white);
  p.drawEllipse(outer);
  // The lower right half of the ring in silver: the sunken look.
  p.setPen(QPen(ColorFromBgr(0xC0C0C0), 1));
  // Angles count in sixteenths of a degree, counter-clockwise from three o'clock: from -135 (lower
  // left) by 180 to 45 (upper right).
  p.drawPie(outer, -135 * 16, 180 * 16);
  p.drawEllipse(QRectF(1.5, 1.5, h - 3, h - 3));
  p.setPen(QPen(ColorFromBgr(0x808080), 1));
  p.setBrush(DotColor());
  // With the default border of 2 and a height of 16 the inset is 3, leaving a dot 10 wide.
  const double inset = border_ + 1;
  p.drawEllipse(QRectF(inset, inset, h - 2 * inset, h - 2 * inset));
}

}  // namespace arcavel
