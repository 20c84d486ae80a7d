/*
 * Paints a progress bar and drives its moving block. Free functions turn size, range and offset
 * into a rectangle, and the widget holds the state they work on. A timer tick or enough nudges
 * advance offset_ without a bound; the next paint wraps it, since the block functions take offset
 * and direction by reference. Setters only store a value and ask for a repaint.
 */
#include "controls/ProgressBar.h"

#include "controls/Looks.h"

#include <QPainter>

#include <algorithm>

namespace arcavel {

int BarInset(QSize size, int border, int penWidth) {
  int i = border + penWidth;
  if (i > size.height() / 2) i = size.height() / 2 - 1;
  return i;
}

// The product is taken in 64 bits so that a large range cannot overflow it. At 151 x 11 with
// border 1, position 50 of 0 to 100 gives i = 2, w = 50 * 147 / 100 = 73, so columns 2 to 74.
std::optional<QRect> NormalBarRect(QSize size, int border, int position, int min, int max) {
  if (max == min || position < min) return std::nullopt;
  const int i = BarInset(size, border);
  const int w = int((int64_t(position) - min) * (size.width() - 2 * i) / (int64_t(max) - min));
  if (w <= 0) return std::nullopt;
  return QRect(QPoint(i, i), QPoint(i + w - 1, size.height() - i - 1));
}

// At width 151, block 50 and border 1 the turn comes at offset 99: offset 98 draws at x = 100,
// then 100 becomes 0 and the way back starts at x = 99.
QRect ReverseBlockRect(QSize size, int border, int barWidth, int &offset, bool &forward) {
  const int i = BarInset(size, border);
  if (offset >= size.width() - barWidth - 2) offset = 0, forward = !forward;
  const int x = forward ? i + offset : size.width() - barWidth - i - offset;
  return QRect(x, i, barWidth, size.height() - 2 * i);
}

// Here the offset is the block's right edge, so the block grows in at the left and shrinks out at
// the right. At width 151 and block 50 it restarts at 5 on reaching 196.
QRect ContinuousBlockRect(QSize size, int border, int barWidth, int &offset) {
  const int i = BarInset(size, border);
  if (offset >= size.width() + barWidth - barWidth / 10) offset = barWidth / 10;
  const int right = std::min(size.width() - i, offset);
  const int left = offset - barWidth >= 2 ? offset - barWidth : i;
  return QRect(QPoint(left, i), QPoint(right - 1, size.height() - i - 1));
}

TNewProgressBar::TNewProgressBar(QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  timer_.setInterval(interval_);
  connect(&timer_, &QTimer::timeout, this, &TNewProgressBar::Step);
}

void TNewProgressBar::SetStatus(TProgressStatus status) {
  if (status == status_) return;
  status_ = status;
  if (status == psOn) timer_.start();
  else timer_.stop();
  if (status == psNudge) nudges_ = 0;
  update();
}

// SetStatus returns early while the status is still psOn, so a paused bar resumes through
// Pause(false), not Start.
void TNewProgressBar::Pause(bool paused) {
  if (paused) timer_.stop();
  else timer_.start();
}

void TNewProgressBar::Nudge() {
  if (status_ != psNudge) return;
  if (++nudges_ > interval_) {
    nudges_ = 0;
    Step();
  }
}

void TNewProgressBar::Reset() {
  switch (style_) {
    case TNewProgressBarStyle::Reverse: offset_ = 0, forward_ = true, SetStatus(psOn); break;
    case TNewProgressBarStyle::Continuous: offset_ = barWidth_ / 10, SetStatus(psOn); break;
    case TNewProgressBarStyle::Normal: pos_ = 0, SetStatus(psOff); break;
  }
  // SetStatus repaints only when the status changes, so the reset position needs its own repaint.
  update();
}

void TNewProgressBar::SetStyle(TNewProgressBarStyle style) {
  if (style == style_) return;
  style_ = style;
  Reset();
}

void TNewProgressBar::SetInterval(int ms) {
  interval_ = ms;
  timer_.setInterval(ms);
}

void TNewProgressBar::SetValue(int &field, int value) {
  if (field == value) return;
  field = value;
  update();
}

void TNewProgressBar::Step() {
  offset_ += incr_;
  emit Increment();
  update();
}

void TNewProgressBar::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const QPalette &pal = palette();
  // The bar's own colour (BGR $A07000) unless the palette's highlight stands out better.
  QColor bar = pal.color(QPalette::Highlight);
  const QColor back = pal.color(QPalette::Base);
  if (ColorDistance(bar, back) < 50) bar = ColorFromBgr(0xA07000);
  p.setPen(pal.color(QPalette::Mid));
  p.setBrush(back);
  // A one-pixel pen draws the right and bottom edges just outside the rectangle, hence the one
  // pixel less.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  std::optional<QRect> block;
  switch (style_) {
    case TNewProgressBarStyle::Normal: block = NormalBarRect(size(), border_, pos_, min_, max_); break;
    case TNewProgressBarStyle::Reverse: block = ReverseBlockRect(size(), border_, barWidth_, offset_, forward_); break;
    case TNewProgressBarStyle::Continuous: block = ContinuousBlockRect(size(), border_, barWidth_, offset_); break;
  }
  if (block) p.fillRect(*block, bar);
}

}  // namespace arcavel
