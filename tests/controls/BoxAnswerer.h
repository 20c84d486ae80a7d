#pragma once
// Answers the program's message boxes as they are shown (an application-wide event filter), so
// a window test can click through a question or an error without leaving a box open. The texts
// of the boxes shown are kept in order.

#include "controls/MessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <deque>

namespace arcavel::test {

class TBoxAnswerer : public QObject {
 public:
  // Answers: the modal results given to the boxes in order; boxes beyond them get mrCancel.
  explicit TBoxAnswerer(std::deque<int> answers = {}) : answers_(std::move(answers)) {
    qApp->installEventFilter(this);
  }
  ~TBoxAnswerer() override { qApp->removeEventFilter(this); }
  QStringList Texts;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::Show) {
      if (auto *box = qobject_cast<TMessageBox *>(watched)) {
        Texts << box->MessageLabel()->text();
        int result = mrCancel;
        if (!answers_.empty()) {
          result = answers_.front();
          answers_.pop_front();
        }
        QTimer::singleShot(0, box, [box, result] { box->done(result); });
      }
    }
    return false;
  }

 private:
  std::deque<int> answers_;
};

}  // namespace arcavel::test
