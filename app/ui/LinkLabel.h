#pragma once
// A label that acts like a link: a click, or Enter or Space while it has the focus, emits
// Clicked. The backup page's log line and its method and option signs are such labels.

#include <QLabel>

namespace arcavel {

class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(QWidget *parent = nullptr);

 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
};

}  // namespace arcavel
