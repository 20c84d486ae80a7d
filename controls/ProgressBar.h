#pragma once
// The program's painted progress bar: a proportional bar, or a block that runs back and forth
// or round when the total is not known. Colours come from the palette, so it reads in the
// light and the dark look.

#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace arcavel {

enum TProgressStatus : uint8_t { psOn, psOff, psNudge };
enum class TNewProgressBarStyle : uint8_t { Normal, Reverse, Continuous };

// The inset of the bar inside the frame: Border + pen width, at most half the height - 1.
int BarInset(QSize size, int border, int penWidth = 1);
// The filled part of a proportional bar; none when Max = Min or Position is below Min. A
// Position above Max is drawn as computed (the control cuts it off).
std::optional<QRect> NormalBarRect(QSize size, int border, int position, int min, int max);
// The block of the moving styles at animation offset Offset (which the reverse style may wrap
// and turn: Offset and Forward are updated).
QRect ReverseBlockRect(QSize size, int border, int barWidth, int &offset, bool &forward);
QRect ContinuousBlockRect(QSize size, int border, int barWidth, int &offset);

class TNewProgressBar : public QWidget {
  Q_OBJECT
 public:
  explicit TNewProgressBar(QWidget *parent = nullptr);

  void Start() { SetStatus(psOn); }
  void Stop() { SetStatus(psOff); }
  // Stops or resumes the animation timer without changing the status.
  void Pause(bool paused);
  // In status psNudge: one animation step every Interval + 1 calls.
  void Nudge();
  void Reset();

  void SetStatus(TProgressStatus status);
  TProgressStatus Status() const { return status_; }
  void SetStyle(TNewProgressBarStyle style);
  TNewProgressBarStyle Style() const { return style_; }
  void SetInterval(int ms);
  int Interval() const { return interval_; }
  void SetPosition(int position) { SetValue(pos_, position); }
  int Position() const { return pos_; }
  void SetMin(int v) { SetValue(min_, v); }
  void SetMax(int v) { SetValue(max_, v); }
  void SetBarWidth(int v) { SetValue(barWidth_, v); }
  void SetBorder(int v) { SetValue(border_, v); }
  void SetIncrement(int v) { incr_ = v; }
  // The animation offset in pixels (for tests).
  int Offset() const { return offset_; }
  QSize sizeHint() const override { return {151, 11}; }

 signals:
  void Increment();

 protected:
  void paintEvent(QPaintEvent *) override;

 private:
  void Step();
  void SetValue(int &field, int value);

  QTimer timer_;
  TProgressStatus status_ = psOff;
  TNewProgressBarStyle style_ = TNewProgressBarStyle::Normal;
  int interval_ = 10;
  int offset_ = 0;
  int incr_ = 2;
  int nudges_ = 0;
  int barWidth_ = 50;
  int border_ = 1;
  int pos_ = 0, min_ = 0, max_ = 100;
  bool forward_ = true;
};

}  // namespace arcavel
