#pragma once
// The countdown clock of the watchdog window: a round face on which the elapsed part of the
// period, clockwise from twelve o'clock, shows in the fore colour and the rest in the back
// colour; after each full turn the two colours change places until Reset.

#include <QColor>
#include <QWidget>

namespace arcavel {

class TClkProgress : public QWidget {
  Q_OBJECT
 public:
  explicit TClkProgress(QWidget *parent = nullptr);

  // Position units of a full turn (the monitoring run uses seconds).
  void SetInterval(int interval);
  int Interval() const { return interval_; }
  // In position units; shown in degrees.
  void SetPosition(int position);
  int Position() const;
  void Reset();
  void SetForeColor(const QColor &c);
  void SetBackColor(const QColor &c);
  QColor ForeColor() const { return fore_; }
  QColor BackColor() const { return back_; }
  bool Toggle() const { return toggle_; }
  QSize sizeHint() const override { return {31, 31}; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  int interval_ = 360;
  int degrees_ = 0;
  bool toggle_ = true;
  QColor fore_ = Qt::black, back_ = Qt::white;
};

}  // namespace arcavel
