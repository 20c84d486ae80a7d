#include "model/ui/ScheduleDialog.h"

#include "controls/NumberEdits.h"
#include "platform/Clock.h"
#include "platform/Translate.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace arcavel {
namespace {

const char *const kDayNames[7] = {N_("Monday"), N_("Tuesday"),  N_("Wednesday"), N_("Thursday"),
                                  N_("Friday"), N_("Saturday"), N_("Sunday")};

bool IsTwice(int mode) { return mode == smDiff2 || mode == smIncr2; }

// A number edit with its spin control in one row.
QWidget *EditRow(QWidget *parent, TRangeEdit *&edit, TNumUpDown *&spin, const char *name) {
  auto *row = new QWidget(parent);
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  edit = new TRangeEdit(row);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setFixedWidth(60);
  spin = new TNumUpDown(row);
  layout->addWidget(edit);
  layout->addSpacing(18);
  layout->addStretch();
  spin->SetAssociate(edit);
  return row;
}

}  // namespace

int TScheduleDialog::Today() { return Clock().NowLocal().date().dayOfWeek(); }

TScheduleDialog::TScheduleDialog(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  gbSched_ = new QGroupBox(this);
  auto *schedGrid = new QGridLayout(gbSched_);
  rgSched_ = new QButtonGroup(this);
  for (int i = 0; i < 4; ++i) {
    sched_[i] = new QRadioButton(gbSched_);
    rgSched_->addButton(sched_[i], i);
    schedGrid->addWidget(sched_[i], i / 2, i % 2);
  }
  sched_[0]->setChecked(true);

  rgZyk_ = new QGroupBox(this);
  auto *zykGrid = new QGridLayout(rgZyk_);
  lbAktZyk_ = new QLabel(rgZyk_);
  lbZyklus_ = new QLabel(rgZyk_);
  zykGrid->addWidget(lbAktZyk_, 0, 0);
  zykGrid->addWidget(EditRow(rgZyk_, reAktZyk_, udAktZyk_, "reAktZyk"), 0, 1);
  zykGrid->addWidget(lbZyklus_, 1, 0);
  zykGrid->addWidget(EditRow(rgZyk_, reZyklus_, udZyklus_, "reZyklus"), 1, 1);
  lbAktZyk_->setBuddy(reAktZyk_);
  lbZyklus_->setBuddy(reZyklus_);
  reZyklus_->SetRange(1, 31);
  reZyklus_->SetValue(1);
  reAktZyk_->SetRange(1, 1);
  reAktZyk_->SetValue(1);

  gbMode_ = new QGroupBox(this);
  auto *modeCol = new QVBoxLayout(gbMode_);
  rgMode_ = new QButtonGroup(this);
  for (int i = 0; i < 5; ++i) {
    modes_[i] = new QRadioButton(gbMode_);
    rgMode_->addButton(modes_[i], i);
    modeCol->addWidget(modes_[i]);
  }
  modes_[0]->setChecked(true);

  gbFull_ = new QGroupBox(this);
  auto *fullCol = new QVBoxLayout(gbFull_);
  cbFull_ = new QComboBox(gbFull_);
  for (int i = 0; i < 7; ++i) cbFull_->addItem(QString());
  fullCol->addWidget(cbFull_);
  gbStart_ = new QGroupBox(this);
  auto *startCol = new QVBoxLayout(gbStart_);
  rbImmediate_ = new QRadioButton(gbStart_);
  rbSched_ = new QRadioButton(gbStart_);
  rbImmediate_->setChecked(true);
  startCol->addWidget(rbImmediate_);
  startCol->addWidget(rbSched_);

  ok_ = AddResultButton("ok", mrOk);
  ok_->setDefault(true);
  cancel_ = AddResultButton("cancel", mrCancel);

  auto *top = new QHBoxLayout;
  auto *left = new QVBoxLayout;
  left->addWidget(gbSched_);
  left->addWidget(rgZyk_);
  left->addStretch();
  top->addLayout(left);
  top->addWidget(gbMode_);
  auto *bottom = new QHBoxLayout;
  bottom->addWidget(gbFull_);
  bottom->addWidget(gbStart_);
  auto *main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(bottom);
  main->addLayout(ButtonRow({ok_, cancel_}));
  main->setSizeConstraint(QLayout::SetFixedSize);
  gbFull_->hide();
  gbStart_->hide();

  connect(rgSched_, &QButtonGroup::idClicked, this, &TScheduleDialog::RecurrenceClicked);
  connect(rgMode_, &QButtonGroup::idClicked, this, &TScheduleDialog::ModeClicked);
  connect(reZyklus_, &QLineEdit::textChanged, this, [this] { StepsChanged(); });
  connect(cbFull_, &QComboBox::currentIndexChanged, this, [this] { SetStartText(); });
  Retranslate();
}

void TScheduleDialog::Retranslate() {
  setWindowTitle(_("Alternating schedule"));
  gbSched_->setTitle(_("Recurrence"));
  const char *sched[4] = {N_("None"), N_("Daily"), N_("Weekly"), N_("1 per week")};
  for (int i = 0; i < 4; ++i) sched_[i]->setText(_(sched[i]));
  rgZyk_->setTitle(_("Steps"));
  lbAktZyk_->setText(_("Current step:"));
  lbZyklus_->setText(_("Steps per cycle:"));
  gbMode_->setTitle(_("Backup mode"));
  const char *modes[5] = {N_("As defined in task"), N_("1x As defined in task + Differential"),
                          N_("1x As defined in task + Incremental"),
                          N_("2x As defined in task + Differential"),
                          N_("2x As defined in task + Incremental")};
  for (int i = 0; i < 5; ++i) modes_[i]->setText(_(modes[i]));
  gbFull_->setTitle(_("Full backup on"));
  // Each day after a blank, as the list always showed them.
  for (int i = 0; i < 7; ++i) cbFull_->setItemText(i, QStringLiteral(" ") + _(kDayNames[i]));
  gbStart_->setTitle(_("Start backup cycle"));
  rbImmediate_->setText(_("Immediately"));
  SetStartText();
}

void TScheduleDialog::SetStartText() {
  const int day = qBound(0, cbFull_->currentIndex(), 6);
  rbSched_->setText(_("On next ") + _(kDayNames[day]));
}

void TScheduleDialog::SetAktZykEnabled(bool on) {
  reAktZyk_->setEnabled(on);
  udAktZyk_->setEnabled(on);
}

void TScheduleDialog::ShowFullBox(bool on) {
  gbFull_->setVisible(on);
  gbStart_->setVisible(on);
}

void TScheduleDialog::Load(const TSchedule &sched) {
  loading_ = true;
  modes_[qBound(0, int(sched.SchedMode), 4)]->setChecked(true);
  reZyklus_->SetMaxValue(sched.StepMode == 1 ? 366 : 52);
  reZyklus_->SetValue(IsTwice(sched.SchedMode) ? sched.NumZyk / 2 : sched.NumZyk);
  reAktZyk_->SetRange(1, reZyklus_->Value());
  reAktZyk_->SetValue(1);
  lastMode_ = sched.StepMode;
  sched_[qBound(0, sched.StepMode, 3)]->setChecked(true);
  cbFull_->setCurrentIndex(qBound(0, sched.FullZyk, 6));
  const bool weekCycle = sched.NumZyk % 7 == 0;
  if (sched.StepMode <= 0) {
    SetAktZykEnabled(false);
    reZyklus_->setEnabled(false);
    udZyklus_->setEnabled(false);
    gbMode_->setEnabled(false);
  } else {
    const bool own = sched.StepMode > 1 || !weekCycle;
    SetAktZykEnabled(own);
    reAktZyk_->SetValue(own ? sched.AktZyk : Today());
    reZyklus_->setEnabled(true);
    udZyklus_->setEnabled(true);
    gbMode_->setEnabled(true);
  }
  ShowFullBox(sched.SchedMode != smNormal && weekCycle);
  SetStartText();
  fLastZyk_ = sched.LastZyk;
  loading_ = false;
}

void TScheduleDialog::RecurrenceClicked(int index) {
  if (index == lastMode_) return;
  loading_ = true;
  gbFull_->hide();
  fLastZyk_ = 1000;
  const bool normal = rgMode_->checkedId() == smNormal;
  if (index == 0) {
    SetAktZykEnabled(false);
    reZyklus_->setEnabled(false);
    udZyklus_->setEnabled(false);
    gbMode_->setEnabled(false);
    modes_[0]->setChecked(true);
  } else if (index == 1) {
    reZyklus_->setEnabled(true);
    udZyklus_->setEnabled(true);
    reZyklus_->SetMaxValue(366);
    reZyklus_->SetValue(7);
    reAktZyk_->SetRange(1, 7);
    reAktZyk_->SetValue(Today());
    SetAktZykEnabled(false);
    gbFull_->setVisible(!normal);
    gbMode_->setEnabled(true);
  } else {
    reZyklus_->setEnabled(true);
    udZyklus_->setEnabled(true);
    reZyklus_->SetMaxValue(52);
    reZyklus_->SetValue(4);
    reAktZyk_->SetRange(1, 4);
    reAktZyk_->SetValue(1);
    SetAktZykEnabled(true);
    gbMode_->setEnabled(true);
  }
  gbStart_->setVisible(!gbFull_->isHidden());
  lastMode_ = index;
  loading_ = false;
}

void TScheduleDialog::StepsChanged() {
  if (loading_) return;
  loading_ = true;
  const int64_t steps = std::max<int64_t>(1, reZyklus_->Value());
  reAktZyk_->SetRange(1, steps);
  if (rgSched_->checkedId() == 1 && steps % 7 == 0) {
    reAktZyk_->SetValue(Today());
    SetAktZykEnabled(false);
  } else {
    reAktZyk_->SetValue(1);
    SetAktZykEnabled(true);
  }
  ShowFullBox(rgMode_->checkedId() != smNormal && !reAktZyk_->isEnabled());
  loading_ = false;
}

void TScheduleDialog::ModeClicked(int index) {
  loading_ = true;
  reZyklus_->SetMaxValue(366);
  reZyklus_->SetValue(7);
  reAktZyk_->SetRange(1, 7);
  reAktZyk_->SetValue(Today());
  SetAktZykEnabled(false);
  ShowFullBox(index != smNormal);
  loading_ = false;
}

TSchedule TScheduleDialog::Result(const TSchedule &base) const {
  TSchedule s = base;
  s.StepMode = rgSched_->checkedId();
  s.SchedMode = TSchedMode(rgMode_->checkedId());
  s.NumZyk = int32_t(reZyklus_->Value()) * (IsTwice(s.SchedMode) ? 2 : 1);
  s.AktZyk = s.NumZyk % 7 != 0 ? int32_t(reAktZyk_->Value()) : Today();
  s.FullZyk = s.StepMode == 1 ? cbFull_->currentIndex() : 0;
  if (!gbFull_->isHidden() && rbImmediate_->isChecked()) {
    s.WeekZyk = 0;
    s.LastZyk = 0;
  } else {
    s.LastZyk = fLastZyk_;
  }
  return s;
}

bool TScheduleDialog::Execute(double nextTime, TSchedule &sched) {
  (void)nextTime;
  Load(sched);
  if (TDialogBase::Execute() != mrOk) return false;
  sched = Result(sched);
  return true;
}

bool ShowScheduleDialog(double nextTime, TSchedule &sched) {
  TScheduleDialog dialog(QApplication::activeWindow());
  return dialog.Execute(nextTime, sched);
}

}  // namespace arcavel
