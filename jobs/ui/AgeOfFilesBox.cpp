/*
 * Builds the age box and translates between a stored age mode and what the user sees: a radio
 * button, a unit and one of three pages. A user's choice is passed out as a new mode through
 * modeChosen, while mode_ changes in ShowMode alone, so the owner has to call ShowMode for the
 * choice to take effect in the box. Build must come first, since the other methods use its widgets
 * unchecked.
 */
#include "jobs/ui/AgeOfFilesBox.h"

#include "controls/CheckBoxes.h"
#include "platform/Translate.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>

#include <algorithm>

namespace arcavel {

namespace {

// Age modes of the six radio buttons; the period buttons take the unit from the combo box.
constexpr int kAgeButtonMode[6] = {0, 1, 2, 3, 4, 11};

// From 3 to 10 an odd mode means older and an even one newer: 7 gives button 3, 8 gives button 4.
int AgeButtonOf(int mode) {
  if (mode == 0) return 0;
  if (mode == 1) return 1;
  if (mode == 2) return 2;
  if (mode == 11) return 5;
  return (mode % 2) ? 3 : 4;
}

}  // namespace

QGroupBox *TAgeOfFilesBox::Build(QWidget *owner, bool grid, std::function<void(int mode)> modeChosen,
                                 std::function<void()> changed) {
  auto *box = new QGroupBox(_("Age of files"));
  auto *ageLayout = new QVBoxLayout(box);
  const char *ageTexts[6] = {N_("All"), N_("All before"), N_("All since"), N_("All older than"), N_("All newer than"),
                             N_("Only this date")};
  QGridLayout *ageGrid = grid ? new QGridLayout : nullptr;
  QButtonGroup *ageGroup = grid ? new QButtonGroup(owner) : nullptr;
  for (int i = 0; i < 6; ++i) {
    buttons_[i] = new QRadioButton(_(ageTexts[i]));
    if (grid) {
      ageGroup->addButton(buttons_[i]);
      ageGrid->addWidget(buttons_[i], i % 3, i / 3);
    } else {
      ageLayout->addWidget(buttons_[i]);
    }
    // The choice, by a click or a screen reader's toggle; a click on the ticked one acts again.
    OnRadioChosen(buttons_[i], owner, [this, i, modeChosen] {
      int mode = kAgeButtonMode[i];
      // Newer than (i = 4) with weeks (index 1) gives 2 * 1 + 3 + 1 = 6.
      if (i == 3 || i == 4) mode = 2 * units_->currentIndex() + 3 + (i - 3);
      modeChosen(mode);
    });
  }
  if (grid) ageLayout->addLayout(ageGrid);
  pages_ = new QStackedWidget;
  pages_->addWidget(new QWidget);
  date_ = new QDateEdit;
  date_->setCalendarPopup(true);
  date_->setToolTip(_("Select date"));
  date_->setMaximumDate(QDate::currentDate().addDays(365));
  pages_->addWidget(date_);
  auto *periodPage = new QWidget;
  auto *periodLayout = new QHBoxLayout(periodPage);
  periodLayout->setContentsMargins(0, 0, 0, 0);
  count_ = new QSpinBox;
  count_->setRange(1, 999);
  units_ = new QComboBox;
  for (const char *u : {N_("days"), N_("weeks"), N_("months"), N_("years")}) units_->addItem(_(u));
  periodLayout->addWidget(count_);
  periodLayout->addWidget(units_, 1);
  pages_->addWidget(periodPage);
  ageLayout->addWidget(pages_);
  // The parity of mode_ keeps older or newer while the unit changes: from older by days (3) to
  // months (unit 2) gives 4 + 4 - 1 = 7. The activated signal comes from a user's pick, so
  // ShowMode setting the unit does not come back here.
  QObject::connect(units_, &QComboBox::activated, owner,
                   [this, modeChosen](int unit) { modeChosen(2 * unit + 4 - (mode_ % 2)); });
  // These signals also fire when ShowValues alters the count or the date.
  QObject::connect(count_, &QSpinBox::valueChanged, owner, [changed] { changed(); });
  QObject::connect(date_, &QDateEdit::dateChanged, owner, [changed] { changed(); });
  return box;
}

int TAgeOfFilesBox::ShowMode(int mode) {
  if (mode < 0 || mode > 11) mode = 0;
  mode_ = mode;
  const int button = AgeButtonOf(mode);
  {
    // Shown, not chosen: the buttons react to the user's choice only.
    const QSignalBlocker quiet(buttons_[button]);
    buttons_[button]->setChecked(true);
  }
  if (mode == 0) pages_->setCurrentIndex(0);
  else if (button == 3 || button == 4) {
    pages_->setCurrentIndex(2);
    // Drops the older/newer half of the mode: 8 gives (8 - 3) / 2 = 2, months.
    units_->setCurrentIndex((mode - 3) / 2);
    count_->setToolTip(_("Enter number of ") + units_->currentText());
  } else pages_->setCurrentIndex(1);
  pages_->setVisible(mode != 0);
  return mode;
}

void TAgeOfFilesBox::ShowValues(int count, const QDate &date) {
  count_->setValue(std::clamp(count, 1, 999));
  // The limit is raised before the date is set, since the date field would cut a later date to it.
  // An invalid date compares lower than the limit and leaves it at a year ahead.
  date_->setMaximumDate(std::max(QDate::currentDate().addDays(365), date));
  date_->setDate(date.isValid() ? date : QDate::currentDate());
}

int TAgeOfFilesBox::Count() const { return count_->value(); }

QDate TAgeOfFilesBox::Date() const { return date_->date(); }

}  // namespace arcavel
