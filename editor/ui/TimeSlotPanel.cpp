/*
 * Edits the time period of one folder entry in place. ShowPeriod loads the stored values into the
 * widgets, and Arrange then shows those the chosen mode needs. User changes travel the other way,
 * through ApplySettings or the smaller handlers, into entry_->TmPeriod, and Changed is emitted
 * after the write. While the code itself sets the pickers or radio buttons, busy_ is true, so that
 * their handlers neither write back nor answer each other. The panel holds a plain pointer to the
 * entry, which must stay alive until ShowEntry replaces it.
 */
#include "editor/ui/TimeSlotPanel.h"

#include "controls/TimeSlotDialog.h"
#include "model/DateTimeText.h"
#include "platform/Translate.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>

namespace arcavel {

namespace {

// The combo's items in the order of the modes they choose.
const char *const kModes[] = {N_("All"),        N_("All since"),      N_("All before"), N_("Time period"),
                              N_("Today from"), N_("Not older than"), N_("Older than"), N_("Since last backup")};
// The position here is the button's id and is cast straight to TTimeRef, so the order must match
// that enum.
const char *const kRefs[] = {N_("Modified"), N_("Created"), N_("Both")};

// An index outside the range, such as -1 for a combo with no choice, counts as tmAll.
TTimeMode ModeOfIndex(int index) { return index >= 1 && index <= int(tmUpdate) ? TTimeMode(index) : tmAll; }

// Rows of the grid: the pickers below the mode and the time stamp.
constexpr int kFirstRow = 2, kSecondRow = 3, kApplyColumn = 3;

}  // namespace

TTimeSlotPanel::TTimeSlotPanel(QWidget *parent) : QGroupBox(_("Time slot"), parent) {
  grid_ = new QGridLayout(this);
  mode_ = new QComboBox(this);
  for (const char *item : kModes) mode_->addItem(_(item));
  grid_->addWidget(mode_, 0, 0, 1, kApplyColumn + 1);
  refBox_ = new QWidget(this);
  auto *refRow = new QHBoxLayout(refBox_);
  refRow->setContentsMargins(0, 0, 0, 0);
  refRow->addWidget(new QLabel(_("Timestamp"), refBox_));
  refs_ = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    auto *b = new QRadioButton(_(kRefs[i]), refBox_);
    refs_->addButton(b, i);
    refRow->addWidget(b);
  }
  refRow->addStretch(1);
  grid_->addWidget(refBox_, 1, 0, 1, kApplyColumn + 1);
  lbFrom_ = new QLabel(_("from:"), this);
  since_ = new QLabel(this);
  from_ = new QDateTimeEdit(this);
  days_ = new QSpinBox(this);
  days_->setRange(1, 9999);
  lbDays_ = new QLabel(_("days"), this);
  lbTo_ = new QLabel(_("to:"), this);
  to_ = new QDateTimeEdit(this);
  to_->setCalendarPopup(true);
  to_->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  // Several widgets share a cell on purpose: since_ overlaps lbFrom_ and from_, and from_ overlaps
  // days_. Arrange must never show two of them together.
  grid_->addWidget(lbFrom_, kFirstRow, 0);
  grid_->addWidget(since_, kFirstRow, 0, 1, 2);
  grid_->addWidget(from_, kFirstRow, 1);
  grid_->addWidget(days_, kFirstRow, 1);
  grid_->addWidget(lbDays_, kFirstRow, 2);
  grid_->addWidget(lbTo_, kSecondRow, 0);
  grid_->addWidget(to_, kSecondRow, 1);
  apply_ = new QPushButton(_("Apply"), this);
  apply_->setToolTip(_("Apply settings"));
  grid_->addWidget(apply_, kFirstRow, kApplyColumn);
  copy_ = new QPushButton(_("Copy"), this);
  copy_->setToolTip(_("Copy settings from previous directory entry"));
  grid_->addWidget(copy_, kSecondRow + 1, 0);
  grid_->setColumnStretch(2, 1);

  // activated comes from a user's choice and not from setCurrentIndex, so ShowPeriod can set the
  // combo without reaching ModeChosen.
  connect(mode_, &QComboBox::activated, this, &TTimeSlotPanel::ModeChosen);
  // The state change, not the click: a screen reader ticks a choice without clicking it.
  connect(refs_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    // Changing the choice toggles two buttons, and the one going off is ignored here. busy_ covers
    // the button that ShowPeriod checks.
    if (!on || busy_ || !entry_ || entry_->TmPeriod.TmRef == TTimeRef(id)) return;
    entry_->TmPeriod.TmRef = TTimeRef(id);
    Arrange();
    emit Changed();
  });
  connect(apply_, &QPushButton::clicked, this, &TTimeSlotPanel::ApplySettings);
  connect(from_, &QDateTimeEdit::dateTimeChanged, this, &TTimeSlotPanel::FromDateChanged);
  connect(to_, &QDateTimeEdit::dateTimeChanged, this, &TTimeSlotPanel::ToDateChanged);
  connect(copy_, &QPushButton::clicked, this, &TTimeSlotPanel::CopyFromPrevious);
  ShowEntry(nullptr, nullptr);
}

void TTimeSlotPanel::ShowEntry(TExtensionList *entry, const TExtensionList *previous) {
  entry_ = entry;
  previous_ = previous;
  for (QWidget *w : std::initializer_list<QWidget *>{mode_, refBox_, from_, to_, days_, apply_})
    w->setEnabled(entry != nullptr);
  copy_->setEnabled(entry && previous && entry->SubDirMode != sdmFiles);
  ShowPeriod();
}

// Goes through Arrange rather than ShowPeriod, so dates typed but not yet applied stay in the
// pickers.
void TTimeSlotPanel::SetLastBackup(double value) {
  lastBackup_ = value;
  Arrange();
}

void TTimeSlotPanel::ShowPeriod() {
  // Without an entry a default period fills the disabled widgets.
  const TTimePeriod p = entry_ ? entry_->TmPeriod : TTimePeriod();
  busy_ = true;
  // An unset date (day 0) starts the pickers at today rather than in 1899.
  const QDate today = QDate::currentDate();
  // One picker carries two stored values: Dat1 as its date and DayTime as its time. Which of them
  // the user sees depends on the format Arrange sets.
  from_->setDateTime(QDateTime(p.Dat1 > 0 ? DateOfDays(p.Dat1) : today, TimeOfDays(p.DayTime)));
  to_->setDate(p.Dat2 > 0 ? DateOfDays(p.Dat2) : today);
  // Clamped for display: a stored 0 shows as 1, and the entry keeps its 0 until the settings are
  // applied.
  days_->setValue(std::clamp<int>(p.Days, 1, 9999));
  mode_->setCurrentIndex(p.Mode <= tmUpdate ? int(p.Mode) : 0);
  if (QAbstractButton *b = refs_->button(p.TmRef <= trBoth ? int(p.TmRef) : 0)) b->setChecked(true);
  busy_ = false;
  Arrange();
}

// Takes the mode from the combo, not from the entry, so the combo must be set before this is
// called.
void TTimeSlotPanel::Arrange() {
  const TTimeMode m = ModeOfIndex(mode_->currentIndex());
  const bool time = m == tmToday;
  // Changing the format or the range can alter the picker's value, which must not reach
  // FromDateChanged as a user's edit.
  busy_ = true;
  from_->setDisplayFormat(time ? QLocale().timeFormat(QLocale::ShortFormat) : QLocale().dateFormat(QLocale::ShortFormat));
  from_->setCalendarPopup(!time);
  // A format without date sections pins the date range to the shown day: undone for dates.
  if (!time) {
    from_->clearMinimumDate();
    from_->clearMaximumDate();
  }
  busy_ = false;
  const bool span = m == tmSpan, dayCount = m == tmLastDays || m == tmPrevDays;
  refBox_->setVisible(m != tmAll);
  from_->setVisible(m == tmNewer || span || time);
  to_->setVisible(m == tmOlder || span);
  lbFrom_->setVisible(span);
  lbTo_->setVisible(span);
  days_->setVisible(dayCount);
  lbDays_->setVisible(dayCount);
  since_->setVisible(m == tmUpdate);
  if (m == tmUpdate)
    since_->setText(lastBackup_ > 0
                        ? QLocale().toString(ValueToDateTime(lastBackup_), QLocale::ShortFormat)
                        : _("Not yet run"));
  // "Apply settings" sits beside the last picker shown.
  apply_->setVisible(m != tmAll && m != tmUpdate);
  // The button changes rows with the mode, so its old place in the grid is given up first.
  // isVisibleTo is used because isVisible would be false for to_ as long as the panel itself is
  // hidden.
  grid_->removeWidget(apply_);
  grid_->addWidget(apply_, to_->isVisibleTo(this) ? kSecondRow : kFirstRow, kApplyColumn);
}

void TTimeSlotPanel::ModeChosen(int index) {
  if (!entry_) return;
  const TTimeMode m = ModeOfIndex(index);
  // activated also fires when the same item is picked again, which changes nothing.
  if (m == entry_->TmPeriod.Mode) return;
  entry_->TmPeriod.Mode = m;
  // Stores the pickers' values along with the mode, so a date typed but not yet applied is taken
  // over too.
  ApplySettings();
}

void TTimeSlotPanel::ApplySettings() {
  if (!entry_) return;
  TTimePeriod &p = entry_->TmPeriod;
  // checkedId is -1 when no button is checked, which becomes reference 0.
  p.TmRef = TTimeRef(std::max(0, refs_->checkedId()));
  // The values are stored whatever the mode, including those of hidden pickers, so they are still
  // there when the user switches modes.
  p.Dat1 = DaysOfDate(from_->date());
  p.Dat2 = DaysOfDate(to_->date());
  p.DayTime = DayFractionOfTime(from_->time());
  p.Days = days_->value();
  Arrange();
  emit Changed();
}

// A time of day is stored at once. A date only drags the other picker along to keep from <= to:
// with "to" at 3 May, choosing 10 May here moves "to" to 10 May, and the entry waits for
// ApplySettings.
void TTimeSlotPanel::FromDateChanged() {
  if (busy_ || !entry_) return;
  if (entry_->TmPeriod.Mode == tmToday) {
    entry_->TmPeriod.DayTime = DayFractionOfTime(from_->time());
    emit Changed();
  } else if (from_->date() > to_->date()) {
    busy_ = true;
    to_->setDate(from_->date());
    busy_ = false;
  }
}

void TTimeSlotPanel::ToDateChanged() {
  if (busy_ || !entry_) return;
  if (to_->date() < from_->date()) {
    // busy_ stops FromDateChanged from answering this correction.
    busy_ = true;
    from_->setDate(to_->date());
    busy_ = false;
  }
}

void TTimeSlotPanel::CopyFromPrevious() {
  if (!entry_ || !previous_) return;
  entry_->TmPeriod = previous_->TmPeriod;
  // The pickers are reloaded as well, otherwise the next ApplySettings would write their old
  // values over the copied period.
  ShowPeriod();
  emit Changed();
}

}  // namespace arcavel
