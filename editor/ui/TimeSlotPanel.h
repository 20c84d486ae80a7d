#pragma once
// The group "Time slot" of the sub-page "Files": which files of the shown folder a run takes
// by their time stamps. Mode and time stamp act at once; the dates and the day count take
// effect with "Apply settings".

#include "model/ExtensionList.h"

#include <QGroupBox>

class QButtonGroup;
class QComboBox;
class QDateTimeEdit;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;

namespace arcavel {

class TTimeSlotPanel : public QGroupBox {
  Q_OBJECT
 public:
  explicit TTimeSlotPanel(QWidget *parent = nullptr);
  // Shows the period of Entry (null: nothing to edit); Previous is the folder one line above,
  // whose period "Copy" takes.
  void ShowEntry(TExtensionList *entry, const TExtensionList *previous);
  // The task's last backup (0: none yet), shown for "Since last backup".
  void SetLastBackup(double value);

  QComboBox *TimeSlotBox() const { return mode_; }
  QButtonGroup *TimestampGroup() const { return refs_; }
  QDateTimeEdit *FromDate() const { return from_; }
  QDateTimeEdit *ToDate() const { return to_; }
  QSpinBox *DaysEdit() const { return days_; }
  QLabel *SinceLabel() const { return since_; }
  QPushButton *ApplyButton() const { return apply_; }
  QPushButton *CopyButton() const { return copy_; }

 signals:
  // The entry's period changed.
  void Changed();

 private:
  void ShowPeriod();
  void Arrange();
  void ModeChosen(int index);
  void ApplySettings();
  void FromDateChanged();
  void ToDateChanged();
  void CopyFromPrevious();

  TExtensionList *entry_ = nullptr;
  const TExtensionList *previous_ = nullptr;
  double lastBackup_ = 0;
  QGridLayout *grid_;
  QComboBox *mode_;
  QWidget *refBox_;
  QButtonGroup *refs_;
  QLabel *lbFrom_, *lbTo_, *lbDays_, *since_;
  QDateTimeEdit *from_, *to_;
  QSpinBox *days_;
  QPushButton *apply_, *copy_;
  bool busy_ = false;
};

}  // namespace arcavel
