#pragma once
// The borderless logo window shown while the program starts: the version, a second line and a
// start text, which appear a moment after the window itself.

#include <QWidget>

class QLabel;
class QTimer;

namespace arcavel {

class TStartScreen : public QWidget {
  Q_OBJECT
 public:
  explicit TStartScreen(QWidget *parent = nullptr);
  // Writes the three lines and shows the window without waiting; the lines appear at the
  // first tick of the timer (100 ms).
  void ShowMsg(const QString &version, const QString &second, const QString &hint);

  QLabel *VersionLabel() const { return version_; }
  QLabel *SecondLabel() const { return second_; }
  QLabel *HintLabel() const { return hint_; }
  QTimer *Timer() const { return timer_; }

 private:
  QLabel *logo_, *version_, *second_, *hint_;
  QTimer *timer_;
};

}  // namespace arcavel
