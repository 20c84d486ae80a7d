/*
 * Draws a round countdown face and keeps its state in whole degrees, so a position given in
 * interval units is rounded on the way in and converted back on the way out. SetInterval has to
 * come before SetPosition, which divides by the interval. A setter that changes the picture asks
 * for a repaint, and paintEvent then works from the degrees, the toggle and the two colours.
 */
#include "watchdog/ui/ClockProgress.h"

#include <QPainter>

#include <cmath>

namespace arcavel {

TClkProgress::TClkProgress(QWidget *parent) : QWidget(parent) { setFixedSize(31, 31); }

void TClkProgress::SetInterval(int interval) {
  interval_ = interval > 0 ? interval : 360;
  update();
}

int TClkProgress::Position() const { return int(std::lround(double(degrees_) * interval_ / 360.0)); }

void TClkProgress::SetPosition(int position) {
  int deg = int(std::lround(double(position) * 360.0 / interval_));
  if (deg >= 360) {
    // A full turn: the colours change places.
    deg %= 360;
    toggle_ = !toggle_;
  }
  if (deg == degrees_) return;
  degrees_ = std::max(0, deg);
  update();
}

void TClkProgress::Reset() {
  degrees_ = 0;
  toggle_ = true;
  update();
}

void TClkProgress::SetForeColor(const QColor &c) {
  fore_ = c;
  update();
}

void TClkProgress::SetBackColor(const QColor &c) {
  back_ = c;
  update();
}

void TClkProgress::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int h = std::min(width(), height());
  p.setPen(palette().color(QPalette::Mid));
  p.setBrush(palette().color(QPalette::Button));
  p.drawEllipse(QRect(0, 0, h - 1, h - 1));
  const int d = (h % 2 == 0) ? h - 1 : h - 2;
  const QRect face(1, 1, d - 1, d - 1);
  p.setPen(Qt::NoPen);
  const QColor elapsed = toggle_ ? fore_ : back_, rest = toggle_ ? back_ : fore_;
  p.setBrush(degrees_ > 0 ? elapsed : rest);
  p.drawEllipse(face);
  if (degrees_ > 0) {
    // The part still to come: from the hand, clockwise, back to twelve o'clock. Qt counts
    // angles counter-clockwise from three o'clock in 1/16 degree.
    p.setBrush(rest);
    // At 90 degrees the pie starts at 0, three o'clock, and spans -270 * 16 = -4320, which runs
    // clockwise to the top.
    p.drawPie(face, (90 - degrees_) * 16, -(360 - degrees_) * 16);
  }
}

}  // namespace arcavel
