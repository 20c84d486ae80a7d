#pragma once
// Two small dialogs of the scheduled-task wizard: the advanced options of a schedule (expiry,
// repetition, run-time limit, catch-up, AC power and network) and the error kinds after which
// the subsequent action (standby, shutdown ...) is not carried out.

#include "controls/DialogBase.h"
#include "schedule/AdvancedSettings.h"

#include <QPoint>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QSpinBox;
class QTimeEdit;

namespace arcavel {

class TAdvancedScheduleDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TAdvancedScheduleDialog(QWidget *parent = nullptr);

  void Load(const TAdvancedSettings &adv, const QDateTime &now);
  // The record with the controls' values (what OK stores).
  TAdvancedSettings Result(const TAdvancedSettings &base) const;
  // True on OK, adv changed only then.
  bool Execute(TAdvancedSettings &adv);

  QCheckBox *Expire() const { return expire_; }
  QCheckBox *Repeat() const { return repeat_; }
  QCheckBox *Limit() const { return limit_; }
  QCheckBox *Power() const { return power_; }
  QSpinBox *IntervalValue() const { return interval_; }
  QComboBox *IntervalUnit() const { return intervalUnit_; }
  QSpinBox *LimitValue() const { return limitValue_; }
  QComboBox *LimitUnit() const { return limitUnit_; }
  QDateEdit *ExpireDate() const { return date_; }
  QTimeEdit *ExpireTime() const { return time_; }

 protected:
  void Retranslate() override;

 private:
  void ShowScale(QSpinBox *value, QComboBox *unit, const TScaledDuration &d);
  TScaledDuration ScaleOf(const QSpinBox *value, const QComboBox *unit) const;
  void UpdateEnabled();

  QCheckBox *expire_, *repeat_, *stopAtEnd_, *limit_, *reRun_, *power_, *network_;
  QDateEdit *date_;
  QTimeEdit *time_;
  QSpinBox *interval_, *duration_, *limitValue_;
  QComboBox *intervalUnit_, *durationUnit_, *limitUnit_;
  QLabel *every_, *forDuration_;
  QGroupBox *conditions_;
  TAdvancedSettings loaded_;
};

bool EditAdvancedSchedule(TAdvancedSettings &adv, QWidget *parent = nullptr);

class TErrorActionDialog : public TDialogBase {
  Q_OBJECT
 public:
  explicit TErrorActionDialog(QWidget *parent = nullptr);
  // subAction: the caption of the chosen subsequent action.
  void Load(const QString &subAction, int mask);
  int Mask() const;
  // Placed at pos; true on OK, mask changed only then.
  bool Execute(QPoint pos, const QString &subAction, int &mask);
  QCheckBox *Box(int i) const { return boxes_[i]; }

 protected:
  void Retranslate() override;

 private:
  QGroupBox *group_;
  QCheckBox *boxes_[5];
  QString subAction_;
};

bool EditErrorActions(QPoint pos, const QString &subAction, int &mask, QWidget *parent = nullptr);

}  // namespace arcavel
