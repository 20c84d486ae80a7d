/*
 * Shows the dialog for choosing a time slot and converts between day numbers and Qt's dates and
 * times. Execute runs Load, the modal loop and then Result, which reads the widgets back into a
 * TTimePeriod. The checked mode option decides which edits are visible: ShowFields puts them into
 * the grid beside that option and hides the rest. The flag syncing_ silences the handlers that
 * keep the two dates in order while code, not the user, changes the edits.
 */
#include "controls/TimeSlotDialog.h"
#include "controls/WindowPlacement.h"

#include "controls/NumberEdits.h"
#include "platform/Translate.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace arcavel {
namespace {

// Day number 0; 2.75 stands for 1900-01-01, 18:00.
const QDate kDayZero(1899, 12, 30);
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kTimeFormat = QStringLiteral("HH:mm");

// The options from top to bottom, and the mode of each.
constexpr TTimeMode kOptionModes[7] = {tmAll, tmNewer, tmOlder, tmSpan, tmToday, tmPrevDays, tmLastDays};

}  // namespace

// Rounds down, also below zero, so date and time split alike: -0.25 is 18:00 on the day before day
// zero.
QDate DateOfDays(double dateTime) { return kDayZero.addDays(qint64(std::floor(dateTime))); }

QTime TimeOfDays(double dateTime) {
  // The remainder turns a fraction that rounds up to 1440 minutes into 00:00, because QTime
  // accepts no hour 24. 0.5 gives 720 minutes, 12:00.
  const int minutes = int(std::lround((dateTime - std::floor(dateTime)) * 1440.0)) % 1440;
  return QTime(minutes / 60, minutes % 60);
}

double DaysOfDate(const QDate &date) { return double(kDayZero.daysTo(date)); }

// Seconds are dropped: 06:30:45 counts as 390 minutes, 390 / 1440.
double DayFractionOfTime(const QTime &time) { return (time.hour() * 60 + time.minute()) / 1440.0; }

TTimeSlotDialog::TTimeSlotDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  slotBox_ = new QGroupBox(this);
  grid_ = new QGridLayout(slotBox_);
  modeGroup_ = new QButtonGroup(this);
  for (int i = 0; i < 7; ++i) {
    options_[i] = new QRadioButton(slotBox_);
    // The button's id is its grid row and also its index in kOptionModes; ShowFields and
    // CheckedMode depend on that.
    modeGroup_->addButton(options_[i], i);
    grid_->addWidget(options_[i], i, 0);
  }
  // Checked before the handler is connected, so the constructor calls ShowFields itself at its
  // end.
  options_[0]->setChecked(true);
  // Tab order as users know it: "Not older than" before "Older than".
  fromDate_ = new QDateTimeEdit(slotBox_);
  fromDate_->setCalendarPopup(true);
  toDate_ = new QDateEdit(slotBox_);
  toDate_->setCalendarPopup(true);
  toDate_->setDisplayFormat(kDateFormat);
  lbFrom_ = new QLabel(slotBox_);
  lbTo_ = new QLabel(slotBox_);
  daysBox_ = new QWidget(slotBox_);
  auto *daysRow = new QHBoxLayout(daysBox_);
  daysRow->setContentsMargins(0, 0, 0, 0);
  days_ = new TRangeEdit(daysBox_);
  days_->setObjectName(QStringLiteral("reDays"));
  // Result clamps to the same limits; change both together.
  days_->SetRange(1, 9999);
  days_->SetValue(1);
  days_->setFixedWidth(70);
  udDays_ = new TNumUpDown(daysBox_);
  udDays_->setObjectName(QStringLiteral("udDays"));
  lbDays_ = new QLabel(daysBox_);
  daysRow->addWidget(days_);
  daysRow->addSpacing(16);
  daysRow->addWidget(lbDays_);
  daysRow->addStretch();
  udDays_->SetAssociate(days_);
  grid_->setColumnStretch(4, 1);

  refBox_ = new QGroupBox(this);
  auto *refRow = new QHBoxLayout(refBox_);
  refGroup_ = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    refs_[i] = new QRadioButton(refBox_);
    refGroup_->addButton(refs_[i], i);
    refRow->addWidget(refs_[i]);
  }
  refs_[0]->setChecked(true);

  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);
  auto *main = new QVBoxLayout(this);
  main->addWidget(slotBox_);
  main->addWidget(refBox_);
  main->addLayout(ButtonRow({ok_, cancel_}));
  // The dialog follows the size its layout wants, so it adapts when ShowFields swaps the edits,
  // and the user cannot resize it.
  main->setSizeConstraint(QLayout::SetFixedSize);

  setTabOrder(options_[4], options_[6]);
  setTabOrder(options_[6], options_[5]);
  // The state change, not the click: a screen reader ticks a choice without clicking it.
  connect(modeGroup_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    // Each change toggles two buttons, the old one off and the new one on; only the second
    // matters.
    if (on) ShowFields();
  });
  // Keeping the range ordered: the other date follows.
  connect(fromDate_, &QDateTimeEdit::dateChanged, this, [this](const QDate &d) {
    // With the time-only format the date is not on show, so it must not push the other one.
    if (syncing_ || fromDate_->displayFormat() != kDateFormat) return;
    // This triggers the handler of the other edit, which finds both dates equal and stops there.
    if (d > toDate_->date()) toDate_->setDate(d);
  });
  connect(toDate_, &QDateEdit::dateChanged, this, [this](const QDate &d) {
    if (syncing_) return;
    if (d < fromDate_->date()) fromDate_->setDate(d);
  });
  Retranslate();
  ShowFields();
}

void TTimeSlotDialog::Retranslate() {
  setWindowTitle(_("Select time slot for backup"));
  slotBox_->setTitle(_("Time slot"));
  // The order must match kOptionModes, or an option would select a different mode from the one it
  // names.
  const char *texts[7] = {N_("All"), N_("All since"), N_("All before"), N_("Time period"),
                          N_("Today from"), N_("Older than"), N_("Not older than")};
  for (int i = 0; i < 7; ++i) options_[i]->setText(_(texts[i]));
  fromDate_->setToolTip(_("Select date"));
  toDate_->setToolTip(_("Select date"));
  lbFrom_->setText(_("from:"));
  lbTo_->setText(_("to:"));
  days_->setToolTip(_("Number of days"));
  lbDays_->setText(_("days"));
  refBox_->setTitle(_("Timestamp"));
  refs_[0]->setText(_("Modified"));
  refs_[1]->setText(_("Created"));
  refs_[2]->setText(_("Both"));
  ok_->setText(_("OK"));
  cancel_->setText(_("Cancel"));
}

QRadioButton *TTimeSlotDialog::Option(TTimeMode mode) const {
  for (int i = 0; i < 7; ++i)
    if (kOptionModes[i] == mode) return options_[i];
  // Modes outside the table, such as tmOff, have no button; callers must expect null.
  return nullptr;
}

TTimeMode TTimeSlotDialog::CheckedMode() const {
  const int id = modeGroup_->checkedId();
  return id >= 0 ? kOptionModes[id] : tmAll;
}

// Starts from a clean state each time: all fields leave the grid and are hidden, then those of the
// checked mode are placed and shown. It may be called again for the same mode.
void TTimeSlotDialog::ShowFields() {
  for (QWidget *w : {static_cast<QWidget *>(fromDate_), static_cast<QWidget *>(toDate_),
                     static_cast<QWidget *>(lbFrom_), static_cast<QWidget *>(lbTo_), daysBox_}) {
    grid_->removeWidget(w);
    w->hide();
  }
  // Changing the format or the limits can alter the date and emit dateChanged.
  syncing_ = true;
  fromDate_->setDisplayFormat(kDateFormat);
  // A format without date sections had fixed the date range to the shown day.
  fromDate_->clearMinimumDate();
  fromDate_->clearMaximumDate();
  const int row = modeGroup_->checkedId() < 0 ? 0 : modeGroup_->checkedId();
  switch (CheckedMode()) {
    case tmNewer:
      grid_->addWidget(fromDate_, row, 2);
      fromDate_->show();
      break;
    case tmOlder:
      grid_->addWidget(toDate_, row, 2);
      toDate_->show();
      break;
    case tmSpan:
      grid_->addWidget(lbFrom_, row, 1);
      grid_->addWidget(fromDate_, row, 2);
      // The second line of the period uses the row of the option below it. Those cells are free,
      // because only one mode's fields are in the grid at a time.
      grid_->addWidget(lbTo_, row + 1, 1);
      grid_->addWidget(toDate_, row + 1, 2);
      for (QWidget *w : {static_cast<QWidget *>(fromDate_), static_cast<QWidget *>(toDate_),
                         static_cast<QWidget *>(lbFrom_), static_cast<QWidget *>(lbTo_)})
        w->show();
      break;
    case tmToday:
      fromDate_->setDisplayFormat(kTimeFormat);
      grid_->addWidget(fromDate_, row, 2);
      fromDate_->show();
      break;
    case tmLastDays:
    case tmPrevDays:
      // Spans columns 2 to 4, so the row of the days does not widen the column of the date edits.
      grid_->addWidget(daysBox_, row, 2, 1, 3);
      daysBox_->show();
      break;
    default: break;
  }
  syncing_ = false;
}

void TTimeSlotDialog::Load(const TTimePeriod &t) {
  // Without the flag, a stored period whose first date lies after its second would be altered
  // while it is being filled in.
  syncing_ = true;
  // An earlier time-only display may have left the date limited to one day, which would refuse the
  // new one.
  fromDate_->clearMinimumDate();
  fromDate_->clearMaximumDate();
  fromDate_->setDateTime(QDateTime(DateOfDays(t.Dat1), TimeOfDays(t.DayTime)));
  toDate_->setDate(DateOfDays(t.Dat2));
  syncing_ = false;
  days_->SetValue(t.Days);
  QRadioButton *option = Option(t.Mode);
  (option ? option : options_[0])->setChecked(true);
  // Values above trBoth have no button and fall back to the first.
  refs_[t.TmRef <= trBoth ? t.TmRef : 0]->setChecked(true);
  // Needed here, because checking an option that is already checked emits no signal.
  ShowFields();
}

TTimePeriod TTimeSlotDialog::Result(const TTimePeriod &base) const {
  TTimePeriod t = base;
  // Hidden edits are read as well, so the values of the other modes survive a change of mode.
  t.Dat1 = DaysOfDate(fromDate_->date());
  t.Dat2 = DaysOfDate(toDate_->date());
  t.DayTime = DayFractionOfTime(fromDate_->time());
  t.Days = int32_t(std::clamp<int64_t>(days_->Value(), 1, 9999));
  t.Mode = CheckedMode();
  const int ref = refGroup_->checkedId();
  t.TmRef = TTimeRef(ref < 0 ? 0 : ref);
  return t;
}

bool TTimeSlotDialog::Execute(TTimePeriod &timeSlot) {
  Load(timeSlot);
  const int result = exec();
  // Any result other than mrOk counts as Cancel.
  if (result == mrOk) {
    timeSlot = Result(timeSlot);
    return true;
  }
  timeSlot.Mode = tmOff;
  return false;
}

bool SelectTimeSlot(TTimePeriod &timeSlot) {
  TTimeSlotDialog dlg(QuestionParent());
  return dlg.Execute(timeSlot);
}

}  // namespace arcavel
