#pragma once
// The dialog "Alternating schedule": the cycle of an automatic task's runs (full backup on one
// weekday, differential or incremental runs on the others, or a destination step per day or
// week), kept in the task's TSchedule record.

#include "controls/DialogBase.h"
#include "model/BuConsts.h"

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace arcavel {

class TRangeEdit;
class TNumUpDown;

class TScheduleDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TScheduleDialog(QWidget *parent = nullptr);

  // Shows Sched in the controls.
  void Load(const TSchedule &sched);
  // The record the dialog makes of Base with the controls' values (what OK stores).
  TSchedule Result(const TSchedule &base) const;
  // Shows the dialog for Sched; on OK writes the result into Sched and returns true, on Cancel
  // leaves it unchanged. NextTime is not used.
  bool Execute(double nextTime, TSchedule &sched);

  QButtonGroup *Recurrence() const { return rgSched_; }
  QButtonGroup *BackupMode() const { return rgMode_; }
  TRangeEdit *CurrentStep() const { return currentStep_; }
  TRangeEdit *StepsPerCycle() const { return stepsPerCycle_; }
  QComboBox *FullDay() const { return cbFull_; }
  QGroupBox *FullBox() const { return gbFull_; }
  QGroupBox *StartBox() const { return gbStart_; }
  QRadioButton *Immediately() const { return rbImmediate_; }
  QRadioButton *OnNextDay() const { return rbSched_; }
  QPushButton *OkButton() const { return ok_; }
  QPushButton *CancelButton() const { return cancel_; }

 protected:
  void Retranslate() override;

 private:
  void RecurrenceClicked(int index);
  void StepsChanged();
  void ModeClicked(int index);
  void SetCurrentStepEnabled(bool on);
  void ShowFullBox(bool on);
  void SetStartText();
  static int Today();

  QGroupBox *gbSched_;
  QButtonGroup *rgSched_;
  QRadioButton *sched_[4];
  QGroupBox *stepsGroup_;
  QLabel *currentStepLabel_, *stepsPerCycleLabel_;
  TRangeEdit *currentStep_;
  TNumUpDown *currentStepUpDown_;
  TRangeEdit *stepsPerCycle_;
  TNumUpDown *stepsPerCycleUpDown_;
  QGroupBox *gbMode_;
  QButtonGroup *rgMode_;
  QRadioButton *modes_[5];
  QGroupBox *gbFull_;
  QComboBox *cbFull_;
  QGroupBox *gbStart_;
  QRadioButton *rbImmediate_, *rbSched_;
  QPushButton *ok_, *cancel_;
  int lastMode_ = 0;
  int lastCycle_ = 0;
  bool loading_ = false;
};

// Creates the dialog, runs Execute and frees it: true when the user confirmed and Sched changed.
bool ShowScheduleDialog(double nextTime, TSchedule &sched);

}  // namespace arcavel
