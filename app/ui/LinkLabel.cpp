/*
 * Makes a label clickable: the mouse and keyboard handlers emit the same signal and pass other
 * events on to QLabel.
 */
#include "app/ui/LinkLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace arcavel {

TLinkLabel::TLinkLabel(QWidget *parent) : QLabel(parent) {
  // A QLabel takes no focus by default, and without focus no key would arrive.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setWordWrap(true);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent *event) {
  // A press released outside the label is no click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    event->accept();
    emit Clicked();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent *event) {
  if (event->modifiers() == Qt::NoModifier &&
      (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
    event->accept();
    emit Clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

}  // namespace arcavel
