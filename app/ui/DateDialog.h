#pragma once
// The choice of a date for the deletion of old logs: a fixed date, or a number of days, weeks,
// months or years before today (the resulting date shown beside it).

#include "controls/DialogBase.h"
#include "model/BuConsts.h"

#include <QDateTime>
#include <QPoint>

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace arcavel {

class TSelectDateDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TSelectDateDialog(QWidget *parent = nullptr);
  // The moment relative dates count back from (tests fix it).
  std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

  void Load(const QString &title, const TDateSelection &sel);
  // Mode 0 and the picker's day (no time of day), or the unit + 1 and the number.
  TDateSelection Result(const TDateSelection &base) const;
  // On OK writes the choice into Sel and returns true.
  bool Execute(QPoint pos, const QString &title, TDateSelection &sel);

  QRadioButton *FixedButton() const { return fixed_; }
  QRadioButton *RelativeButton() const { return relative_; }
  QDateEdit *DatePicker() const { return date_; }
  QSpinBox *Number() const { return number_; }
  QComboBox *Unit() const { return unit_; }
  QLabel *ResultLabel() const { return result_; }
  QPushButton *OkButton() const { return ok_; }

 protected:
  void Retranslate() override;

 private:
  void ShowResult();
  QRadioButton *fixed_, *relative_;
  QStackedWidget *pages_;
  QDateEdit *date_;
  QSpinBox *number_;
  QComboBox *unit_;
  QLabel *result_, *selectLabel_;
  QPushButton *ok_, *cancel_;
};

// Creates the dialog, runs it and frees it.
bool SelectDate(QPoint pos, const QString &title, TDateSelection &sel, QWidget *parent = nullptr);

}  // namespace arcavel
