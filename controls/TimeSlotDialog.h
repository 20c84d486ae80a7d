#pragma once
// The dialog "Select time slot for backup": which files a run takes by their time stamps.

#include "base/TimePeriod.h"
#include "controls/DialogBase.h"

#include <QDate>
#include <QTime>

class QButtonGroup;
class QDateEdit;
class QDateTimeEdit;
class QGridLayout;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace arcavel {

class TRangeEdit;
class TNumUpDown;

// Days since 1899-12-30 with the time of day as fraction, to and from Qt's types. Times are
// taken in whole minutes.
QDate DateOfDays(double dateTime);
QTime TimeOfDays(double dateTime);
double DaysOfDate(const QDate &date);
double DayFractionOfTime(const QTime &time);

class TTimeSlotDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TTimeSlotDialog(QWidget *parent = nullptr);

  // Fills the dialog from TimeSlot (modes without an option of their own check "All").
  void Load(const TTimePeriod &timeSlot);
  // The time slot as the dialog shows it, based on Base for the fields it does not show.
  TTimePeriod Result(const TTimePeriod &base) const;
  // True on OK with TimeSlot rewritten; false on Cancel with only Mode changed (tmOff).
  bool Execute(TTimePeriod &timeSlot);

  QRadioButton *Option(TTimeMode mode) const;
  QDateTimeEdit *FromDate() const { return fromDate_; }
  QDateEdit *ToDate() const { return toDate_; }
  TRangeEdit *DaysEdit() const { return days_; }
  QButtonGroup *TimestampGroup() const { return refGroup_; }
  QPushButton *OkButton() const { return ok_; }
  QPushButton *CancelButton() const { return cancel_; }

 protected:
  void Retranslate() override;

 private:
  void ShowFields();
  TTimeMode CheckedMode() const;

  QGroupBox *slotBox_;
  QGroupBox *refBox_;
  QGridLayout *grid_;
  QButtonGroup *modeGroup_;
  QButtonGroup *refGroup_;
  QRadioButton *options_[7];
  QRadioButton *refs_[3];
  QDateTimeEdit *fromDate_;
  QDateEdit *toDate_;
  QLabel *lbFrom_, *lbTo_, *lbDays_;
  TRangeEdit *days_;
  TNumUpDown *udDays_;
  QWidget *daysBox_;
  QPushButton *ok_, *cancel_;
  bool syncing_ = false;
};

// Shows the dialog for TimeSlot; see TTimeSlotDialog::Execute.
bool SelectTimeSlot(TTimePeriod &timeSlot);

}  // namespace arcavel
