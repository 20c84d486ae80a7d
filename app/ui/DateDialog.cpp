/*
 * Lets the user pick a calendar day or a count of units back from now, and shows the day the
 * latter gives. Execute loads a selection into the controls, runs the dialog and, on OK, reads
 * them back through Result. The mode maps both ways: 0 is the fixed page, 1 to 4 are the unit
 * list's index plus one.
 */
#include "app/ui/DateDialog.h"

#include "controls/WindowPlacement.h"
#include "platform/Translate.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <cmath>

namespace arcavel {

namespace {
// Day 0 of the day numbers in TDateSelection::Date: 2.75 is cut to 2 whole days, which gives 1
// January 1900.
const QDate kDayZero(1899, 12, 30);
}

TSelectDateDialog::TSelectDateDialog(QWidget *parent) : TDialogBase(parent) {
  auto *outer = new QVBoxLayout(this);
  auto *choice = new QHBoxLayout;
  fixed_ = new QRadioButton(this);
  relative_ = new QRadioButton(this);
  choice->addWidget(fixed_);
  choice->addWidget(relative_);
  outer->addLayout(choice);
  pages_ = new QStackedWidget(this);
  auto *fixedPage = new QWidget(pages_);
  auto *fixedRow = new QHBoxLayout(fixedPage);
  selectLabel_ = new QLabel(fixedPage);
  date_ = new QDateEdit(fixedPage);
  date_->setCalendarPopup(true);
  selectLabel_->setBuddy(date_);
  fixedRow->addWidget(selectLabel_);
  fixedRow->addWidget(date_, 1);
  auto *relativePage = new QWidget(pages_);
  auto *relativeRow = new QHBoxLayout(relativePage);
  number_ = new QSpinBox(relativePage);
  number_->setRange(1, 999);
  unit_ = new QComboBox(relativePage);
  // Placeholders: Retranslate only sets the text of existing items. Their order must match the
  // cases in ShowResult.
  for (int i = 0; i < 4; ++i) unit_->addItem(QString());
  result_ = new QLabel(relativePage);
  relativeRow->addWidget(number_);
  relativeRow->addWidget(unit_);
  relativeRow->addWidget(result_, 1);
  pages_->addWidget(fixedPage);
  pages_->addWidget(relativePage);
  outer->addWidget(pages_);
  ok_ = new QPushButton(this);
  cancel_ = new QPushButton(this);
  ok_->setDefault(true);
  outer->addLayout(ButtonRow({ok_, cancel_}));
  connect(ok_, &QPushButton::clicked, this, [this] { EndWith(mrOk); });
  connect(cancel_, &QPushButton::clicked, this, [this] { EndWith(mrCancel); });
  // One connection is enough: the two buttons share a parent and exclude each other, so choosing
  // the relative one unchecks this one.
  connect(fixed_, &QRadioButton::toggled, this, [this](bool on) { pages_->setCurrentIndex(on ? 0 : 1); });
  connect(number_, &QSpinBox::valueChanged, this, &TSelectDateDialog::ShowResult);
  connect(unit_, &QComboBox::currentIndexChanged, this, [this] {
    number_->setToolTip(_("Number of ") + unit_->currentText());
    ShowResult();
  });
  Retranslate();
}

void TSelectDateDialog::Retranslate() {
  fixed_->setText(_("Fixed date"));
  relative_->setText(_("Relative date"));
  selectLabel_->setText(_("Select date:"));
  date_->setToolTip(_("Select date"));
  const char *units[] = {N_("day(s)"), N_("week(s)"), N_("month(s)"), N_("year(s)")};
  for (int i = 0; i < 4; ++i) unit_->setItemText(i, Translate(units[i]));
  // Changing an item's text does not emit currentIndexChanged, so the tool tip and the result are
  // renewed by hand.
  number_->setToolTip(_("Number of ") + unit_->currentText());
  ok_->setText(_("OK"));
  cancel_->setText(_("Cancel"));
  ShowResult();
}

void TSelectDateDialog::ShowResult() {
  const QDateTime now = Now();
  const int n = number_->value();
  QDateTime d;
  switch (unit_->currentIndex()) {
    case 0: d = now.addSecs(-qint64(n) * 86400); break;
    case 1: d = now.addDays(-7 * qint64(n)); break;
    // addMonths keeps to the length of the target month: one month before 31 March is the last day
    // of February.
    case 2: d = now.addMonths(-n); break;
    default: d = now.addMonths(-12 * n); break;
  }
  result_->setText(QStringLiteral("< ") + QLocale().toString(d.date(), QLocale::ShortFormat));
}

void TSelectDateDialog::Load(const QString &title, const TDateSelection &sel) {
  setWindowTitle(title);
  const bool fixed = sel.Mode <= 0 || sel.Mode > 4;
  fixed_->setChecked(fixed);
  relative_->setChecked(!fixed);
  // In a new dialog neither button is checked, so unchecking fixed_ emits no signal and the page
  // has to be set here.
  pages_->setCurrentIndex(fixed ? 0 : 1);
  if (!fixed) unit_->setCurrentIndex(sel.Mode - 1);
  number_->setValue(std::clamp(sel.Count, 1, 999));
  date_->setDate(kDayZero.addDays(qint64(std::floor(sel.Date))));
  ShowResult();
}

// Number and day are both stored whatever the mode, so the choice not in use is kept too.
TDateSelection TSelectDateDialog::Result(const TDateSelection &base) const {
  TDateSelection sel = base;
  sel.Mode = fixed_->isChecked() ? 0 : unit_->currentIndex() + 1;
  sel.Count = number_->value();
  sel.Date = double(kDayZero.daysTo(date_->date()));
  return sel;
}

// sel stays as it was unless OK ends the dialog. The point (-1, -1) means that no position is
// asked for.
bool TSelectDateDialog::Execute(QPoint pos, const QString &title, TDateSelection &sel) {
  Load(title, sel);
  if (pos != QPoint(-1, -1)) PositionForm(this, pos);
  if (TDialogBase::Execute() != mrOk) return false;
  sel = Result(sel);
  return true;
}

bool SelectDate(QPoint pos, const QString &title, TDateSelection &sel, QWidget *parent) {
  TSelectDateDialog dlg(parent);
  return dlg.Execute(pos, title, sel);
}

}  // namespace arcavel
