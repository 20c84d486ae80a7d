/*
 * Copies a settings record into controls, runs the dialog, and copies the controls back when it
 * ends with mrOk. Execute chains Load, the base class's Execute, and then Result or Mask, so a
 * cancelled dialog leaves the caller's record or mask as it was. The record holds durations in
 * minutes, while the user sees a number and a unit: RepeatScale and LimitScale split them for
 * ShowScale, and ScaleOf with ScaledMinutes joins them again. The two free functions wrap this
 * sequence in a dialog that lives for one call.
 */
#include "schedule/ui/AdvancedScheduleDialog.h"

#include "base/SafeFormat.h"
#include "controls/TypedTime.h"
#include "platform/Clock.h"
#include "platform/Translate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <utility>

namespace arcavel {

namespace {

// The unit itself is kept as item data, so selecting, reading back and translating an entry depend
// neither on its text nor on its position in the box.
QComboBox *UnitBox(QWidget *parent, std::initializer_list<TDurationUnit> units) {
  auto *box = new QComboBox(parent);
  for (TDurationUnit u : units) box->addItem(DurationUnitText(u), int(u));
  return box;
}

// findData returns -1 for a unit the box does not offer, such as days in the repetition boxes; the
// first entry is shown then, so the box never ends up without a selection.
void SelectUnit(QComboBox *box, TDurationUnit unit) {
  const int i = box->findData(int(unit));
  box->setCurrentIndex(i < 0 ? 0 : i);
}

}  // namespace

TAdvancedScheduleDialog::TAdvancedScheduleDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto *col = new QVBoxLayout(this);

  auto *end = new QHBoxLayout;
  expire_ = new QCheckBox(this);
  date_ = new QDateEdit(this);
  date_->setCalendarPopup(true);
  time_ = new QTimeEdit(this);
  TypeOverFullSections(time_);
  time_->setDisplayFormat(QStringLiteral("HH:mm"));
  end->addWidget(expire_);
  end->addWidget(date_);
  end->addWidget(time_);
  end->addStretch();
  col->addLayout(end);

  repeat_ = new QCheckBox(this);
  col->addWidget(repeat_);
  auto *rep = new QGridLayout;
  rep->setContentsMargins(20, 0, 0, 0);
  every_ = new QLabel(this);
  interval_ = new QSpinBox(this);
  interval_->setObjectName(QStringLiteral("interval"));
  intervalUnit_ = UnitBox(this, {duHours, duMinutes});
  forDuration_ = new QLabel(this);
  duration_ = new QSpinBox(this);
  durationUnit_ = UnitBox(this, {duHours, duMinutes});
  rep->addWidget(every_, 0, 0);
  rep->addWidget(interval_, 0, 1);
  rep->addWidget(intervalUnit_, 0, 2);
  rep->addWidget(forDuration_, 1, 0);
  rep->addWidget(duration_, 1, 1);
  rep->addWidget(durationUnit_, 1, 2);
  stopAtEnd_ = new QCheckBox(this);
  rep->addWidget(stopAtEnd_, 2, 0, 1, 3);
  rep->setColumnStretch(3, 1);
  col->addLayout(rep);

  auto *lim = new QHBoxLayout;
  limit_ = new QCheckBox(this);
  limitValue_ = new QSpinBox(this);
  limitUnit_ = UnitBox(this, {duDays, duHours, duMinutes});
  lim->addWidget(limit_);
  lim->addWidget(limitValue_);
  lim->addWidget(limitUnit_);
  lim->addStretch();
  col->addLayout(lim);

  reRun_ = new QCheckBox(this);
  col->addWidget(reRun_);
  conditions_ = new QGroupBox(this);
  auto *cond = new QVBoxLayout(conditions_);
  power_ = new QCheckBox(conditions_);
  network_ = new QCheckBox(conditions_);
  cond->addWidget(power_);
  cond->addWidget(network_);
  col->addWidget(conditions_);

  QPushButton *ok = AddResultButton("ok", mrOk);
  QPushButton *cancel = AddResultButton("cancel", mrCancel);
  ok->setDefault(true);
  col->addLayout(ButtonRow({ok, cancel}));

  for (QCheckBox *b : {expire_, repeat_, limit_}) connect(b, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  // activated fires for a choice made by the user, not for setCurrentIndex. ShowScale can
  // therefore select a unit while loading without this handler replacing the loaded number by the
  // unit's default.
  const auto unitChanged = [this](QSpinBox *value, QComboBox *unit, TScaledDuration (*def)(TDurationUnit)) {
    connect(unit, &QComboBox::activated, this, [this, value, unit, def] {
      const TScaledDuration d = def(TDurationUnit(unit->currentData().toInt()));
      ShowScale(value, unit, d);
      value->setSingleStep(d.Unit == duMinutes ? 10 : 1);
    });
  };
  unitChanged(interval_, intervalUnit_, &RepeatUnitDefault);
  unitChanged(duration_, durationUnit_, &RepeatUnitDefault);
  unitChanged(limitValue_, limitUnit_, &LimitUnitDefault);
  // Retranslate touches nearly every control, so it has to wait until all of them exist. Load then
  // gives the number fields their ranges, which nothing above has set.
  Retranslate();
  Load(TAdvancedSettings(), Clock().NowLocal());
}

void TAdvancedScheduleDialog::Retranslate() {
  setWindowTitle(_("Advanced Schedule Options"));
  expire_->setText(_("Expire:"));
  date_->setToolTip(_("Select date"));
  time_->setToolTip(_("Select time"));
  repeat_->setText(_("Repeat task:"));
  every_->setText(_("Every:"));
  forDuration_->setText(_("for a duration of:"));
  stopAtEnd_->setText(_("Stop all running tasks at end of repetition duration"));
  limit_->setText(_("Stop task if it runs longer than:"));
  reRun_->setText(_("Run task as soon as possible after a scheduled start is missed"));
  conditions_->setTitle(_("Conditions"));
  power_->setText(_("Start the task only if the computer is on AC power"));
  network_->setText(_("Start the task only if a network connection is available"));
  for (QComboBox *box : {intervalUnit_, durationUnit_, limitUnit_})
    for (int i = 0; i < box->count(); ++i) box->setItemText(i, DurationUnitText(TDurationUnit(box->itemData(i).toInt())));
  // These tooltips take their unit from the box's current text, so the entries must already have
  // been translated by the loop above.
  for (auto [value, unit] : std::initializer_list<std::pair<QSpinBox *, QComboBox *>>{
           {interval_, intervalUnit_}, {duration_, durationUnit_}, {limitValue_, limitUnit_}})
    value->setToolTip(_("Number of ") + unit->currentText());
}

// The order matters twice. The range goes before the value because a spin box clamps to the range
// it has: with Qt's default maximum of 99, a value of 120 would become 99. The unit goes before
// the tooltip, which quotes it. The minimum of 1 means that a value of 0 is shown as 1.
void TAdvancedScheduleDialog::ShowScale(QSpinBox *value, QComboBox *unit, const TScaledDuration &d) {
  SelectUnit(unit, d.Unit);
  value->setRange(1, d.Maximum);
  value->setValue(d.Value);
  value->setToolTip(_("Number of ") + unit->currentText());
}

// The reverse of ShowScale: the maximum that was put into the spin box's range is read back from
// there, so it needs no member of its own.
TScaledDuration TAdvancedScheduleDialog::ScaleOf(const QSpinBox *value, const QComboBox *unit) const {
  return {TDurationUnit(unit->currentData().toInt()), value->value(), value->maximum()};
}

void TAdvancedScheduleDialog::Load(const TAdvancedSettings &a, const QDateTime &now) {
  loaded_ = a;
  expire_->setChecked(a.UseEndDate);
  // Without a usable end date the fields propose noon about a year ahead. The length is chosen by
  // the current year: 10 January 2024 plus 366 days gives 10 January 2025, and 10 January 2025
  // plus 365 days gives 10 January 2026.
  QDateTime end = a.EndDate;
  if (!a.UseEndDate || !end.isValid())
    end = QDateTime(now.date().addDays(QDate::isLeapYear(now.date().year()) ? 366 : 365), QTime(12, 0));
  date_->setDate(end.date());
  time_->setTime(end.time());
  repeat_->setChecked(a.RepeatTask);
  ShowScale(interval_, intervalUnit_, RepeatScale(a.MinutesInterval));
  ShowScale(duration_, durationUnit_, RepeatScale(a.MinutesDuration));
  stopAtEnd_->setChecked(a.StopEndDuration);
  limit_->setChecked(a.UseLimit);
  ShowScale(limitValue_, limitUnit_, LimitScale(a.MinutesLimit));
  reRun_->setChecked(a.ReRun);
  power_->setChecked(a.PowerOnly);
  network_->setChecked(a.NetworkOnly);
  // setChecked emits toggled only when the state really changes, so a record that matches the
  // boxes' present state would not refresh the dependent controls without this call.
  UpdateEnabled();
}

// Disabling a control keeps its value. Result still reads the number fields when their check box
// is off, and ticking the box again brings back what was there.
void TAdvancedScheduleDialog::UpdateEnabled() {
  date_->setEnabled(expire_->isChecked());
  time_->setEnabled(expire_->isChecked());
  for (QWidget *w : std::initializer_list<QWidget *>{every_, interval_, intervalUnit_, forDuration_, duration_,
                                                     durationUnit_, stopAtEnd_})
    w->setEnabled(repeat_->isChecked());
  limitValue_->setEnabled(limit_->isChecked());
  limitUnit_->setEnabled(limit_->isChecked());
}

// Starts from a copy of base, so fields that have no control in this dialog pass through
// unchanged.
TAdvancedSettings TAdvancedScheduleDialog::Result(const TAdvancedSettings &base) const {
  TAdvancedSettings a = base;
  a.UseEndDate = expire_->isChecked();
  // With expiry off, the date in base stays and the proposal shown in the disabled fields is not
  // stored. Rebuilding the time from hour and minute sets seconds to zero, as the field displays
  // HH:mm.
  if (a.UseEndDate) a.EndDate = QDateTime(date_->date(), QTime(time_->time().hour(), time_->time().minute()));
  a.RepeatTask = repeat_->isChecked();
  a.MinutesInterval = ScaledMinutes(ScaleOf(interval_, intervalUnit_));
  a.MinutesDuration = ScaledMinutes(ScaleOf(duration_, durationUnit_));
  a.StopEndDuration = stopAtEnd_->isChecked();
  a.UseLimit = limit_->isChecked();
  a.MinutesLimit = ScaledMinutes(ScaleOf(limitValue_, limitUnit_));
  a.ReRun = reRun_->isChecked();
  a.PowerOnly = power_->isChecked();
  // StopBattery has no control here, but it may not stay set once the AC power condition is off.
  // With the condition on, the value from base is kept.
  if (!a.PowerOnly) a.StopBattery = false;
  a.NetworkOnly = network_->isChecked();
  return a;
}

// Loads afresh on every call, so values left over from an earlier cancelled run do not reappear.
// The same record serves as the base for Result.
bool TAdvancedScheduleDialog::Execute(TAdvancedSettings &adv) {
  Load(adv, Clock().NowLocal());
  if (TDialogBase::Execute() != mrOk) return false;
  adv = Result(adv);
  return true;
}

bool EditAdvancedSchedule(TAdvancedSettings &adv, QWidget *parent) {
  TAdvancedScheduleDialog dlg(parent);
  return dlg.Execute(adv);
}

TErrorActionDialog::TErrorActionDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto *col = new QVBoxLayout(this);
  group_ = new QGroupBox(this);
  auto *boxes = new QVBoxLayout(group_);
  // Box i stands for kErrorActionKinds[i]. Retranslate, Load and Mask all rely on this shared
  // index and on the count of five.
  for (int i = 0; i < 5; ++i) {
    boxes_[i] = new QCheckBox(group_);
    boxes->addWidget(boxes_[i]);
  }
  col->addWidget(group_);
  QPushButton *ok = AddResultButton("ok", mrOk);
  QPushButton *cancel = AddResultButton("cancel", mrCancel);
  ok->setDefault(true);
  col->addLayout(ButtonRow({ok, cancel}));
  Retranslate();
}

// The group title contains the action's caption, which is why it is kept in subAction_: the title
// can be rebuilt here without the caller passing it again.
void TErrorActionDialog::Retranslate() {
  setWindowTitle(_("Subsequent action"));
  group_->setTitle(SafeFormat(_("No %s on these errors"), {subAction_}));
  for (int i = 0; i < 5; ++i) boxes_[i]->setText(_(kErrorActionKinds[i].Caption));
}

// subAction_ must be set before Retranslate, which builds the title from it.
void TErrorActionDialog::Load(const QString &subAction, int mask) {
  subAction_ = subAction;
  Retranslate();
  for (int i = 0; i < 5; ++i) boxes_[i]->setChecked((mask & kErrorActionKinds[i].Bit) != 0);
}

// Built from zero, so bits of the loaded mask that belong to none of the five kinds are not
// carried over. Ticking the first and third box gives the Bit of entry 0 combined with that of
// entry 2.
int TErrorActionDialog::Mask() const {
  int mask = 0;
  for (int i = 0; i < 5; ++i)
    if (boxes_[i]->isChecked()) mask |= kErrorActionKinds[i].Bit;
  return mask;
}

bool TErrorActionDialog::Execute(QPoint pos, const QString &subAction, int &mask) {
  Load(subAction, mask);
  // The size is settled after Load, because the caption in the title and the translated texts
  // influence it.
  adjustSize();
  move(pos);
  if (TDialogBase::Execute() != mrOk) return false;
  mask = Mask();
  return true;
}

bool EditErrorActions(QPoint pos, const QString &subAction, int &mask, QWidget *parent) {
  TErrorActionDialog dlg(parent);
  return dlg.Execute(pos, subAction, mask);
}

}  // namespace arcavel
