#pragma once
// The "Age of files" box of the verify and restore dialogs: all files, before or since a date,
// older or newer than a period in days, weeks, months or years, or only one date. Age modes as
// the tasks store them (0 all, 1 before, 2 since, 3..10 older/newer by unit, 11 only this date).

#include <QDate>

#include <functional>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QWidget;

namespace arcavel {

class TAgeOfFilesBox {
 public:
  // Builds the box (owned by the caller's layout); the buttons stand in one column or, with
  // grid, in two columns of three. modeChosen: the user chose a button or a unit (the new
  // mode); changed: the user changed the date or the count. Both are called from owner's
  // thread with owner as the context.
  QGroupBox *Build(QWidget *owner, bool grid, std::function<void(int mode)> modeChosen, std::function<void()> changed);

  // Shows a mode (out of range: all) and returns it.
  int ShowMode(int mode);
  int Mode() const { return mode_; }
  // Shows the count (kept within 1..999) and the date (invalid: today).
  void ShowValues(int count, const QDate &date);
  int Count() const;
  QDate Date() const;

 private:
  int mode_ = 0;
  QRadioButton *buttons_[6] = {};  // all, before, since, older, newer, only this date
  QStackedWidget *pages_ = nullptr;
  QDateEdit *date_ = nullptr;
  QSpinBox *count_ = nullptr;
  QComboBox *units_ = nullptr;
};

}  // namespace arcavel
