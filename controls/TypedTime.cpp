/*
 * Makes a typed digit replace a full section of a date or time edit. An event filter notes when
 * the cursor has been placed anew and selects the section under it before the first digit reaches
 * the edit.
 */
#include "controls/TypedTime.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace arcavel {

namespace {

class TTypedTime : public QObject {
 public:
  explicit TTypedTime(QDateTimeEdit *edit) : QObject(edit), edit_(edit) {
    edit->installEventFilter(this);
    // Mouse clicks land in the inner line edit, so it is watched too.
    if (QLineEdit *line = edit->findChild<QLineEdit *>()) line->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::MouseButtonPress: placed_ = true; break;
      case QEvent::KeyPress:
        if (watched == edit_) {
          const QString text = static_cast<QKeyEvent *>(event)->text();
          const bool digit = text.size() == 1 && text[0].isDigit();
          const QLineEdit *line = edit_->findChild<QLineEdit *>();
          // An existing selection stays as it is, since typing replaces it anyway.
          if (digit && placed_ && line && !line->hasSelectedText()) edit_->setSelectedSection(edit_->currentSection());
          placed_ = !digit;  // moving the cursor places it anew
        }
        break;
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QDateTimeEdit *edit_;
  bool placed_ = true;
};

}  // namespace

void TypeOverFullSections(QDateTimeEdit *edit) {
  // The edit owns the filter and deletes it with itself.
  if (edit) new TTypedTime(edit);
}

}  // namespace arcavel
