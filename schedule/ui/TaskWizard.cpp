/*
 * Edits one scheduled task on three pages and registers the result. Prepare picks the task by
 * index, through SelectTask or as a new one through NewTask, fills name_, task_ and trigger_ and
 * loads the widgets; its -1 means the form can be shown. Once the user is done, Confirmed reads
 * the widgets through State and merges them into task_, and Register hands the task to the client.
 * Execute runs these steps modally, while OpenOver shows the form without waiting. Starter tasks
 * skip the first page and keep their arguments in starterArgs_.
 */
#include "schedule/ui/TaskWizard.h"
#include "base/ProcessExec.h"
#include "base/CommaText.h"
#include "schedule/ui/StarterOptionsDialog.h"

#include "base/SafeFormat.h"
#include "base/SystemFunctions.h"
#include "base/PathUtils.h"
#include "controls/CheckBoxes.h"
#include "controls/FolderDialog.h"
#include "controls/TextInputDialogs.h"
#include "controls/TypedTime.h"
#include "controls/WindowPlacement.h"
#include "model/TaskTexts.h"
#include "platform/Clock.h"
#include "platform/Translate.h"
#include "schedule/ui/AdvancedScheduleDialog.h"
#include "schedule/ui/SelectTaskDialog.h"
#include "platform/PathQueries.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

namespace arcavel {

namespace {

// The position is the value stored in Options.Prompt, and OptionsChanged tests for 1 and 3, so the
// order must stay. The tables for the end action, log mode and priority are bound to their values
// in the same way.
const char *const kPrompts[] = {N_("Wait for prompt"), N_("Close automatically"), N_("Not visible"),
                                N_("Wait only on errors"), N_("Not visible except on errors")};
const char *const kWizardEnds[] = {N_("None"), N_("Standby"), N_("Hibernate"), N_("Logoff"), N_("Shutdown"), N_("Restart")};
const char *const kLogs[] = {N_("As in task"), N_("Short"), N_("Long"), N_("Verbose")};
const char *const kWizardPriorities[] = {N_("Normal"), N_("Low"), N_("High")};
// The position is cast to TWizardCycle and also selects the page in steps_, so table, enumeration
// and pages must agree in order.
const char *const kCycles[] = {N_("Daily"), N_("Weekly"), N_("Monthly"), N_("One time only"), N_("On logon")};
// Day i is bit i of WeekDays, with Monday as bit 0: Monday and Wednesday give 1 + 4 = 5.
const char *const kWizardDays[] = {N_("Monday"), N_("Tuesday"), N_("Wednesday"), N_("Thursday"),
                             N_("Friday"), N_("Saturday"), N_("Sunday")};
const char *const kMonths[] = {N_("Jan"), N_("Feb"), N_("Mar"), N_("Apr"), N_("May"), N_("Jun"),
                               N_("Jul"), N_("Aug"), N_("Sep"), N_("Oct"), N_("Nov"), N_("Dec")};
const char *const kWeeks[] = {N_("First"), N_("Second"), N_("Third"), N_("Fourth"), N_("Last")};

// Refills a box in the current language and keeps the choice, which clear() would lose. A box
// without a choice starts at its first item. The signals are not blocked, so handlers can see
// index -1 in between and must cope with it.
void Fill(QComboBox *box, std::initializer_list<const char *> items) {
  const int keep = box->currentIndex();
  box->clear();
  for (const char *i : items) box->addItem(_(i));
  box->setCurrentIndex(keep < 0 ? 0 : keep);
}

// The unit is kept as item data, so reading it does not depend on the translated text.
QComboBox *UnitCombo(QWidget *parent) {
  auto *box = new QComboBox(parent);
  for (TDurationUnit u : {duHours, duMinutes, duSeconds}) box->addItem(DurationUnitText(u), int(u));
  return box;
}

// Zero seconds means no delay: the box is clear, but the fallback still fills number and unit, so
// there is something to start from once the box is ticked.
void ShowDelay(QCheckBox *on, QSpinBox *value, QComboBox *unit, uint32_t seconds, uint32_t fallback) {
  on->setChecked(seconds != 0);
  const TScaledDuration d = DelayScale(seconds ? seconds : fallback);
  unit->setCurrentIndex(std::max(0, unit->findData(int(d.Unit))));
  // The range must be set before the value, since setValue would cut the value to the old range.
  value->setRange(1, d.Maximum);
  value->setValue(d.Value);
}

// The reverse of ShowDelay; an unticked box gives 0 whatever the number beside it says.
uint32_t ReadDelay(const QCheckBox *on, const QSpinBox *value, const QComboBox *unit) {
  if (!on->isChecked()) return 0;
  return ScaledSeconds({TDurationUnit(unit->currentData().toInt()), value->value(), value->maximum()});
}

// Unchecking the last checked box of a row checks its first box again (Monday, January).
void KeepOneChecked(QCheckBox *box, QCheckBox *const *row, int count) {
  // The lambda keeps the pointer to the row, so the row must live as long as its boxes; the
  // callers pass member arrays. Unticking Thursday as the last day ticks Monday, and unticking
  // Monday as the last one ticks it again.
  QObject::connect(box, &QCheckBox::toggled, box, [row, count](bool on) {
    if (on) return;
    for (int i = 0; i < count; ++i)
      if (row[i]->isChecked()) return;
    row[0]->setChecked(true);
  });
}

}  // namespace

TTaskWizard::TTaskWizard(QWidget *parent) : TDialogBase(parent) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  RunningProgram = QCoreApplication::applicationFilePath();
  AskName = [](const QString &title, QString &name) {
    // Asked before the form shows: over the window whose command asked.
    return InputText(kCentreOnMainWindow, title, _("Name of new scheduled task:"), false, name);
  };
  // Without a client the answer is mrNo, the same as when no task is found.
  SelectTask = [this](const QString &title, int &task, int &trigger) {
    return scheduler_ ? SelectSchedTask(title, *scheduler_, FileNameOfPath(RunningProgram), task, trigger,
                                        &prompts_.Get(), this)
                      : int(mrNo);
  };
  // The false leaves out the choice to lock the screen.
  EditStarter = [this](const QString &caption, const QString &label, const QString &configs, QString &name,
                       QString &options, const QString &okCaption) {
    return EditStarterOptions(this, caption, label, false, configs, name, options, okCaption);
  };
  auto *col = new QVBoxLayout(this);
  auto *top = new QHBoxLayout;
  nameLabel_ = new QLabel(this);
  jobName_ = new QLineEdit(this);
  jobName_->setReadOnly(true);
  top->addWidget(nameLabel_);
  top->addWidget(jobName_, 1);
  col->addLayout(top);
  pages_ = new QStackedWidget(this);
  auto *settings = new QWidget(pages_);
  auto *schedule = new QWidget(pages_);
  auto *user = new QWidget(pages_);
  BuildSettingsPage(settings);
  BuildSchedulePage(schedule);
  BuildUserPage(user);
  // The order gives the page numbers that ShowPage, Next and Back count with: 0 settings, 1
  // schedule, 2 user.
  pages_->addWidget(settings);
  pages_->addWidget(schedule);
  pages_->addWidget(user);
  col->addWidget(pages_, 1);
  back_ = new QPushButton(this);
  next_ = new QPushButton(this);
  cancel_ = AddResultButton("cancel", mrCancel);
  next_->setDefault(true);
  col->addLayout(ButtonRow({back_, next_, cancel_}));
  connect(back_, &QPushButton::clicked, this, &TTaskWizard::Back);
  connect(next_, &QPushButton::clicked, this, &TTaskWizard::Next);
  // Comes before LoadState because it fills the combo boxes; in an empty box setCurrentIndex would
  // have no effect. All pages must exist by now, since the signals raised while filling lead to
  // State, which reads widgets of each page.
  Retranslate();
  LoadState(TWizardState());
  ShowPage(0);
}

TTaskWizard::~TTaskWizard() = default;

void TTaskWizard::BuildSettingsPage(QWidget *page) {
  auto *form = new QGridLayout(page);
  int row = 0;
  // Adds one row of the form: it creates the label in the member passed by reference and lets the
  // field take two columns when no button follows it.
  const auto line = [&](QLabel *&label, QWidget *field, QWidget *extra = nullptr) {
    label = new QLabel(page);
    label->setBuddy(field);
    form->addWidget(label, row, 0);
    form->addWidget(field, row, 1, 1, extra ? 1 : 2);
    if (extra) form->addWidget(extra, row, 2);
    ++row;
  };
  tasks_ = new QLineEdit(page);
  addTask_ = new QPushButton(page);
  line(tasksLabel_, tasks_, addTask_);
  options_ = new QLineEdit(page);
  options_->setReadOnly(true);
  line(optionsLabel_, options_);
  userOptions_ = new QLineEdit(page);
  line(userOptionsLabel_, userOptions_);
  workDir_ = new QLineEdit(page);
  browseWorkDir_ = new QPushButton(QStringLiteral("..."), page);
  line(workDirLabel_, workDir_, browseWorkDir_);
  iniFile_ = new QLineEdit(page);
  line(iniLabel_, iniFile_);
  prompt_ = new QComboBox(page);
  line(promptLabel_, prompt_);
  wait_ = new QSpinBox(page);
  wait_->setRange(1, 99);
  line(waitLabel_, wait_);
  end_ = new QComboBox(page);
  errorAction_ = new QPushButton(page);
  line(endLabel_, end_, errorAction_);
  log_ = new QComboBox(page);
  line(logLabel_, log_);
  priority_ = new QComboBox(page);
  line(priorityLabel_, priority_);
  hide_ = new QCheckBox(page);
  parallel_ = new QCheckBox(page);
  form->addWidget(hide_, row++, 1, 1, 2);
  form->addWidget(parallel_, row++, 1, 1, 2);
  form->setColumnStretch(1, 1);
  form->setRowStretch(row, 1);

  // Each field that feeds the start options renews the read-only parameter line. The task field
  // and the user's own parameters are not part of that line.
  for (QComboBox *box : {prompt_, end_, log_, priority_})
    connect(box, &QComboBox::currentIndexChanged, this, &TTaskWizard::OptionsChanged);
  for (QCheckBox *box : {hide_, parallel_}) connect(box, &QCheckBox::toggled, this, &TTaskWizard::OptionsChanged);
  connect(wait_, &QSpinBox::valueChanged, this, &TTaskWizard::OptionsChanged);
  connect(iniFile_, &QLineEdit::textChanged, this, &TTaskWizard::OptionsChanged);
  connect(addTask_, &QPushButton::clicked, this, &TTaskWizard::AddTaskFiles);
  connect(errorAction_, &QPushButton::clicked, this, &TTaskWizard::ErrorActionClicked);
  connect(browseWorkDir_, &QPushButton::clicked, this, [this] {
    // Browsing starts in the folder already entered, or in that of the program when the field is
    // empty.
    const QString start = workDir_->text().isEmpty() ? QFileInfo(RunningProgram).absolutePath() : workDir_->text();
    QString dir = start;
    if (BrowseDirectory(_("Select backup directory"), true, false, QString(), dir) && !dir.isEmpty())
      workDir_->setText(RemovePathDelimiters(dir));
  });
}

void TTaskWizard::BuildSchedulePage(QWidget *page) {
  auto *col = new QVBoxLayout(page);
  heading_ = new QLabel(page);
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  col->addWidget(heading_);
  auto *top = new QGridLayout;
  cycleLabel_ = new QLabel(page);
  cycle_ = new QComboBox(page);
  enabled_ = new QCheckBox(page);
  startLabel_ = new QLabel(page);
  start_ = new QDateTimeEdit(page);
  TypeOverFullSections(start_);
  start_->setCalendarPopup(true);
  start_->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
  top->addWidget(cycleLabel_, 0, 0);
  top->addWidget(cycle_, 0, 1);
  top->addWidget(enabled_, 0, 2);
  top->addWidget(startLabel_, 1, 0);
  top->addWidget(start_, 1, 1);
  top->setColumnStretch(3, 1);
  col->addLayout(top);

  // The pages are added in the order of kCycles, because CycleChanged uses the cycle's index as
  // the page number.
  steps_ = new QStackedWidget(page);
  // Daily.
  auto *daily = new QWidget(steps_);
  auto *dg = new QGridLayout(daily);
  everyDay_ = new QRadioButton(daily);
  skipDays_ = new QRadioButton(daily);
  days_ = new QSpinBox(daily);
  // Starts at 2 because an interval of 1 is what "Every day" stands for.
  days_->setRange(2, 99);
  auto *dayGroup = new QButtonGroup(daily);
  dayGroup->addButton(everyDay_);
  dayGroup->addButton(skipDays_);
  dg->addWidget(everyDay_, 0, 0);
  dg->addWidget(skipDays_, 1, 0);
  dg->addWidget(days_, 1, 1);
  dg->setColumnStretch(2, 1);
  dg->setRowStretch(2, 1);
  connect(skipDays_, &QRadioButton::toggled, days_, &QSpinBox::setEnabled);
  steps_->addWidget(daily);
  // Weekly.
  auto *weekly = new QWidget(steps_);
  auto *wg = new QGridLayout(weekly);
  everyWeeks_ = new QLabel(weekly);
  weeks_ = new QSpinBox(weekly);
  weeks_->setRange(1, 99);
  weeksLabel_ = new QLabel(weekly);
  wg->addWidget(everyWeeks_, 0, 0);
  wg->addWidget(weeks_, 0, 1);
  wg->addWidget(weeksLabel_, 0, 2);
  for (int i = 0; i < 7; ++i) {
    weekDays_[i] = new QCheckBox(weekly);
    // Four boxes to a row below the interval: Saturday, number 5, lands in row 2, column 1.
    wg->addWidget(weekDays_[i], 1 + i / 4, i % 4);
    KeepOneChecked(weekDays_[i], weekDays_, 7);
  }
  wg->setRowStretch(3, 1);
  steps_->addWidget(weekly);
  // Monthly.
  auto *monthly = new QWidget(steps_);
  auto *mg = new QGridLayout(monthly);
  byDays_ = new QRadioButton(monthly);
  byWeekday_ = new QRadioButton(monthly);
  auto *monthGroup = new QButtonGroup(monthly);
  monthGroup->addButton(byDays_);
  monthGroup->addButton(byWeekday_);
  monthDays_ = new TCheckComboBox(monthly);
  // Items 0 to 30 are the days 1 to 31, so the "Last" entry added next gets index 31, the one
  // Retranslate names.
  for (int d = 1; d <= 31; ++d) monthDays_->AddChecked(QString::number(d), false);
  monthDays_->AddChecked(QString(), false);  // "Last", named in Retranslate
  monthWeeks_ = new TCheckComboBox(monthly);
  for (int i = 0; i < 5; ++i) monthWeeks_->AddChecked(QString(), false);
  monthWeekDays_ = new TCheckComboBox(monthly);
  for (int i = 0; i < 7; ++i) monthWeekDays_->AddChecked(QString(), false);
  mg->addWidget(byDays_, 0, 0);
  mg->addWidget(monthDays_, 0, 1, 1, 2);
  mg->addWidget(byWeekday_, 1, 0);
  mg->addWidget(monthWeeks_, 1, 1);
  mg->addWidget(monthWeekDays_, 1, 2);
  monthsLabel_ = new QLabel(monthly);
  mg->addWidget(monthsLabel_, 2, 0);
  auto *monthBoxes = new QGridLayout;
  for (int i = 0; i < 12; ++i) {
    months_[i] = new QCheckBox(monthly);
    monthBoxes->addWidget(months_[i], i / 6, i % 6);
    KeepOneChecked(months_[i], months_, 12);
  }
  mg->addLayout(monthBoxes, 3, 0, 1, 3);
  mg->setRowStretch(4, 1);
  const auto monthMode = [this] {
    monthDays_->setEnabled(byDays_->isChecked());
    monthWeeks_->setEnabled(byWeekday_->isChecked());
    monthWeekDays_->setEnabled(byWeekday_->isChecked());
  };
  // One connection is enough: the two buttons exclude each other, so choosing either one toggles
  // byDays_.
  connect(byDays_, &QRadioButton::toggled, this, monthMode);
  steps_->addWidget(monthly);
  // One time only.
  auto *once = new QWidget(steps_);
  auto *og = new QGridLayout(once);
  randomOn_ = new QCheckBox(once);
  random_ = new QSpinBox(once);
  randomUnit_ = UnitCombo(once);
  og->addWidget(randomOn_, 0, 0);
  og->addWidget(random_, 0, 1);
  og->addWidget(randomUnit_, 0, 2);
  og->setColumnStretch(3, 1);
  og->setRowStretch(1, 1);
  steps_->addWidget(once);
  // On logon.
  auto *logon = new QWidget(steps_);
  auto *lg = new QGridLayout(logon);
  userLabel_ = new QLabel(logon);
  activate_ = new QCheckBox(logon);
  delayOn_ = new QCheckBox(logon);
  delay_ = new QSpinBox(logon);
  delayUnit_ = UnitCombo(logon);
  lg->addWidget(userLabel_, 0, 0, 1, 3);
  lg->addWidget(activate_, 1, 0, 1, 3);
  lg->addWidget(delayOn_, 2, 0);
  lg->addWidget(delay_, 2, 1);
  lg->addWidget(delayUnit_, 2, 2);
  lg->setColumnStretch(3, 1);
  lg->setRowStretch(3, 1);
  steps_->addWidget(logon);
  col->addWidget(steps_, 1);

  // Both delay rows, the random one and the one on logon, get the same behaviour.
  for (const auto &[onBox, valueBox, unitBox] : {std::tuple{randomOn_, random_, randomUnit_}, std::tuple{delayOn_, delay_, delayUnit_}}) {
    // Plain pointers: the lambda below keeps copies of them.
    QCheckBox *on = onBox;
    QSpinBox *value = valueBox;
    QComboBox *unit = unitBox;
    connect(on, &QCheckBox::toggled, value, &QSpinBox::setEnabled);
    connect(on, &QCheckBox::toggled, unit, &QComboBox::setEnabled);
    // activated comes only from the user's choice and not from setCurrentIndex, so the default set
    // here does not overwrite a delay that ShowDelay has just loaded.
    connect(unit, &QComboBox::activated, this, [value, unit] {
      const TScaledDuration d = DelayUnitDefault(TDurationUnit(unit->currentData().toInt()));
      value->setRange(1, d.Maximum);
      value->setValue(d.Value);
      value->setSingleStep(d.Unit == duHours ? 1 : 10);
      value->setToolTip(_("Number of ") + unit->currentText());
    });
  }
  // The start time counts for each cycle but the logon one, where it needs the "Activate:" box.
  // CycleChanged applies the same rule when the cycle changes.
  connect(activate_, &QCheckBox::toggled, this, [this] { start_->setEnabled(cycle_->currentIndex() != wcLogon || activate_->isChecked()); });
  auto *adv = new QHBoxLayout;
  adv->addStretch();
  advButtons_[0] = new QPushButton(page);
  adv->addWidget(advButtons_[0]);
  col->addLayout(adv);
  for (int i = 1; i < 5; ++i) advButtons_[i] = nullptr;
  // The dialog works on advanced_ itself, and State copies it from there.
  connect(advButtons_[0], &QPushButton::clicked, this, [this] { EditAdvancedSchedule(advanced_, this); });
  connect(cycle_, &QComboBox::currentIndexChanged, this, &TTaskWizard::CycleChanged);
}

void TTaskWizard::BuildUserPage(QWidget *page) {
  auto *form = new QFormLayout(page);
  descLabel_ = new QLabel(page);
  description_ = new QLineEdit(page);
  form->addRow(descLabel_, description_);
  accountLabel_ = new QLabel(page);
  loggedUser_ = new QRadioButton(page);
  anyUser_ = new QRadioButton(page);
  form->addRow(accountLabel_, loggedUser_);
  form->addRow(QString(), anyUser_);
  userNameLabel_ = new QLabel(page);
  user_ = new QLineEdit(page);
  user_->setEnabled(false);
  form->addRow(userNameLabel_, user_);
  // Keeps the name on the logon page equal to the one on the user page. The field is disabled, but
  // setText still emits the signal.
  connect(user_, &QLineEdit::textChanged, this, [this](const QString &u) { userLabel_->setText(u); });
}

void TTaskWizard::Retranslate() {
  setWindowTitle(_("Scheduled Task Wizard") + QStringLiteral(" (") + KindActionText(kind_) + u')');
  nameLabel_->setText(_("Name of scheduled task:"));
  tasksLabel_->setText(SafeFormat(_("Tasks (%s):"), {KindActionText(kind_)}));
  addTask_->setText(_("Add backup task"));
  optionsLabel_->setText(_("Command line parameters:"));
  options_->setToolTip(_("Fixed parameters"));
  userOptionsLabel_->setText(_("User defined parameters"));
  userOptions_->setToolTip(_("User defined parameters"));
  workDirLabel_->setText(_("Start in (optional):"));
  browseWorkDir_->setToolTip(_("Select backup directory"));
  iniLabel_->setText(_("Ini file:"));
  promptLabel_->setText(_("Status window"));
  waitLabel_->setText(_("Close after:"));
  endLabel_->setText(_("Subsequent action"));
  errorAction_->setText(_("Error handling"));
  logLabel_->setText(_("Log mode"));
  priorityLabel_->setText(_("Process priority"));
  hide_->setText(_("No splash screen"));
  parallel_->setText(_("Parallel processing of tasks"));
  Fill(prompt_, {kPrompts[0], kPrompts[1], kPrompts[2], kPrompts[3], kPrompts[4]});
  Fill(end_, {kWizardEnds[0], kWizardEnds[1], kWizardEnds[2], kWizardEnds[3], kWizardEnds[4], kWizardEnds[5]});
  Fill(log_, {kLogs[0], kLogs[1], kLogs[2], kLogs[3]});
  Fill(priority_, {kWizardPriorities[0], kWizardPriorities[1], kWizardPriorities[2]});
  cycleLabel_->setText(_("Perform this task:"));
  Fill(cycle_, {kCycles[0], kCycles[1], kCycles[2], kCycles[3], kCycles[4]});
  enabled_->setText(_("Schedule enabled"));
  startLabel_->setText(_("Start:"));
  everyDay_->setText(_("Every day"));
  skipDays_->setText(_("Every … days"));
  everyWeeks_->setText(_("Every"));
  weeksLabel_->setText(_("weeks"));
  for (int i = 0; i < 7; ++i) weekDays_[i]->setText(_(kWizardDays[i]));
  byDays_->setText(_("Days:"));
  byWeekday_->setText(_("On:"));
  // Item 31 follows the 31 numbered days, which need no translation.
  monthDays_->setItemText(31, _("Last"));
  for (int i = 0; i < 5; ++i) monthWeeks_->setItemText(i, _(kWeeks[i]));
  for (int i = 0; i < 7; ++i) monthWeekDays_->setItemText(i, _(kWizardDays[i]));
  monthsLabel_->setText(_("Months:"));
  for (int i = 0; i < 12; ++i) months_[i]->setText(_(kMonths[i]));
  randomOn_->setText(_("Delay task for up to (random delay):"));
  activate_->setText(_("Activate:"));
  delayOn_->setText(_("Delay task for:"));
  // Renamed in place, not refilled, so both the unit data and the current choice stay.
  for (QComboBox *unit : {randomUnit_, delayUnit_})
    for (int i = 0; i < unit->count(); ++i) unit->setItemText(i, DurationUnitText(TDurationUnit(unit->itemData(i).toInt())));
  advButtons_[0]->setText(_("Advanced settings ..."));
  descLabel_->setText(_("Description:"));
  accountLabel_->setText(_("Start this task:"));
  loggedUser_->setText(_("As logged-on user"));
  anyUser_->setText(_("Whether logged on or not"));
  userNameLabel_->setText(_("User name:"));
  back_->setText(_("Back"));
  // The last page ends the wizard, so its button must keep reading "Done" when the language
  // changes there.
  next_->setText(Page() == 2 ? _("Done") : _("Next"));
  UpdateHeading();
}

// trigger_ counts from 0 and the heading from 1; -1 stands for a schedule that does not exist yet.
void TTaskWizard::UpdateHeading() {
  if (trigger_ < 0) heading_->setText(_("New schedule"));
  else heading_->setText(OrdinalText(trigger_ + 1) + u' ' + _("Schedule"));
}

// Builds the parameter line anew from the whole state after each change, then enables the fields
// that depend on the chosen entries. It also runs while Retranslate refills the boxes.
void TTaskWizard::OptionsChanged() {
  TSchedStartOptions o = State().Options;
  o.Kind = kind_;
  options_->setText(BuildStartOptions(o, false).trimmed());
  const int end = end_->currentIndex();
  // Index 0 is "None": without an action afterwards there is nothing to disable on errors.
  errorAction_->setEnabled(end > 0);
  errorAction_->setToolTip(end > 0 ? SafeFormat(_("Disable %s on errors"), {end_->currentText()}) : QString());
  const int prompt = prompt_->currentIndex();
  // The waiting time matters only for "Close automatically" (1) and "Wait only on errors" (3).
  wait_->setEnabled(prompt == 1 || prompt == 3);
  waitLabel_->setEnabled(wait_->isEnabled());
}

void TTaskWizard::CycleChanged() {
  // The index is -1 for a moment while Fill empties the box; the first page stands in for it.
  const int c = std::max(0, cycle_->currentIndex());
  steps_->setCurrentIndex(c);
  start_->setEnabled(c != wcLogon || activate_->isChecked());
}

void TTaskWizard::ErrorActionClicked() {
  if (end_->currentIndex() <= 0) return;
  if (EditErrorActions(errorAction_->mapToGlobal(errorAction_->rect().bottomRight()), end_->currentText(), errActions_, this))
    OptionsChanged();
}

void TTaskWizard::AddTaskFiles() {
  const QStringList items = TaskFieldItems(tasks_->text());
  QString start = folder_;
  // An absolute first entry sets the folder the file dialog opens in; a relative one leaves it at
  // folder_.
  if (!items.isEmpty() && items.first().startsWith(u'/')) start = QFileInfo(items.first()).absolutePath();
  const QStringList files =
      QFileDialog::getOpenFileNames(this, _("Select tasks to be executed"), start, KindFileFilter(kind_));
  if (files.isEmpty()) return;
  QStringList all = items;
  // ProposeTask gives each file the form it has in the task field. The quotes are taken off
  // because TaskFieldText joins plain items into the field's text.
  for (const QString &f : files) all << ProposeTask(akBackup, f, folder_).TaskField.remove(u'"');
  tasks_->setText(TaskFieldText(all));
}

int TTaskWizard::Page() const { return pages_->currentIndex(); }

// Shows the form over the window that asked and returns at once; the outcome arrives through
// finished. The form may change its parent for this, and ReturnFromAsker undoes that when it
// closes.
void TTaskWizard::OpenOver(QWidget *asker) {
  // The first parent is remembered, so the form can go back to it from whichever window it was
  // opened over.
  if (!home_) home_ = parentWidget();
  QWidget *over = asker ? asker->window() : nullptr;
  // The form cannot belong to itself, and a hidden window would hide it too; in both cases it
  // opens under its present parent.
  if (over == this || (over && !over->isVisible())) over = nullptr;
  // The flags are passed again because setParent without them would turn the dialog into a plain
  // child widget.
  if (over && over != parentWidget()) setParent(over, windowFlags());
  asker_ = over;
  if (over) over->installEventFilter(this);
  // A single shot connection, as one is made at each opening; lasting ones would pile up and run
  // the return several times.
  connect(this, &QDialog::finished, this, &TTaskWizard::ReturnFromAsker, Qt::SingleShotConnection);
  open();
  activateWindow();
}

void TTaskWizard::ReturnFromAsker() {
  // asker_ is cleared first, and the QPointer is null if the window has been destroyed meanwhile,
  // so the steps below test it each time.
  const QPointer<QWidget> asker = std::exchange(asker_, nullptr);
  if (asker) asker->removeEventFilter(this);
  // Done even when the asker is gone from view, so that the form is not deleted with it as its
  // child.
  if (home_ && parentWidget() != home_) setParent(home_, windowFlags());
  if (asker && asker->isVisible()) {
    asker->raise();
    asker->activateWindow();
  }
}

// OpenOver installs this on the asking window. reject() emits finished, which leads to
// ReturnFromAsker; the event itself is passed on.
bool TTaskWizard::eventFilter(QObject *watched, QEvent *event) {
  // The window it belongs to goes (closed, or deleted with the program): the form goes first,
  // back to its own parent, and is not deleted with it.
  if (watched == asker_ && event->type() == QEvent::Hide && isVisible()) reject();
  return TDialogBase::eventFilter(watched, event);
}

void TTaskWizard::showEvent(QShowEvent *event) {
  // Over the window that asked, at the size it shows with.
  if (asker_) PositionForm(this, kCentreOnMainWindow);
  TDialogBase::showEvent(event);
  FocusFirstField();
}

// The first field of the shown page that takes an entry or a choice (the name above it is read
// only): a keyboard user starts there.
void TTaskWizard::FocusFirstField() {
  QWidget *page = pages_->currentWidget();
  // The focus chain is a ring, so the walk ends when it is back at the form. The page test leaves
  // out the buttons below and the fields of the other pages.
  for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (!page->isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(this))
      continue;
    if (auto *edit = qobject_cast<QLineEdit *>(w); edit && edit->isReadOnly()) continue;
    w->setFocus(Qt::TabFocusReason);
    return;
  }
}

void TTaskWizard::ShowPage(int page) {
  pages_->setCurrentIndex(page);
  back_->setEnabled(page > 0);
  next_->setText(page == 2 ? _("Done") : _("Next"));
}

// Leaves a page forward. Only the first page is checked: it needs at least one task, and a missing
// file is reported by name while the page stays.
void TTaskWizard::Next() {
  switch (Page()) {
    case 0: {
      if (tasks_->text().trimmed().isEmpty()) {
        prompts_.Get().Error(_("No tasks specified!"));
        return;
      }
      const QString missing = MissingTaskFile(kind_, tasks_->text(), folder_);
      if (!missing.isEmpty()) {
        prompts_.Get().Error(_("File not found:") + QStringLiteral("\r\n") + missing);
        return;
      }
      ShowPage(1);
      // Brings the cycle's page and the start field in line before the user sees them.
      CycleChanged();
      return;
    }
    case 1: ShowPage(2); return;
    // The last page ends the dialog; Execute goes on to Finish only for mrOk.
    default: done(mrOk);
  }
}

void TTaskWizard::Back() {
  // A starter task has no settings page to go back to.
  if (Page() > (kind_ == akStarter ? 1 : 0)) ShowPage(Page() - 1);
  // ShowPage enables the button on page 1, as 1 > 0, so it is switched off again for a starter
  // task.
  if (kind_ == akStarter && Page() == 1) back_->setEnabled(false);
}

// Reads all widgets into one value and changes nothing, so OptionsChanged can call it at any time.
// LoadState is its reverse. Combo boxes without a current item count as index 0.
TWizardState TTaskWizard::State() const {
  TWizardState s;
  s.Kind = kind_;
  s.TaskField = tasks_->text().trimmed();
  s.Options.Kind = kind_;
  s.Options.Hide = hide_->isChecked();
  s.Options.Parallel = parallel_->isChecked();
  s.Options.Prompt = std::max(0, prompt_->currentIndex());
  s.Options.Wait = wait_->value();
  // The error actions count only with an end action, but errActions_ keeps them, so they return
  // when an action is chosen again.
  s.Options.ErrActions = end_->currentIndex() > 0 ? errActions_ : 0;
  s.Options.Priority = std::max(0, priority_->currentIndex());
  s.Options.IniFile = iniFile_->text().trimmed();
  s.Options.LogMode = std::max(0, log_->currentIndex());
  s.Options.EndAction = std::max(0, end_->currentIndex());
  s.UserOptions = userOptions_->text().trimmed();
  s.WorkDir = workDir_->text().trimmed();
  TWizardSchedule &w = s.Schedule;
  w.Cycle = TWizardCycle(std::max(0, cycle_->currentIndex()));
  w.Enabled = enabled_->isChecked();
  w.Start = start_->dateTime();
  // "Every day" is stored as interval 1; the number beside the other button does not count then.
  w.DaysInterval = skipDays_->isChecked() ? days_->value() : 1;
  w.WeeksInterval = weeks_->value();
  w.WeekDays = 0;
  // WeekDays serves two controls, the boxes of the weekly page and the list of the monthly one,
  // and the cycle decides which is read.
  if (w.Cycle == wcMonthly) {
    w.WeekDays = const_cast<TCheckComboBox *>(monthWeekDays_)->Selected();
  } else {
    // Tuesday and Friday, for example, give 2 + 16 = 18.
    for (int i = 0; i < 7; ++i)
      if (weekDays_[i]->isChecked()) w.WeekDays |= 1u << i;
  }
  w.ByWeekday = byWeekday_->isChecked();
  w.MonthDays = const_cast<TCheckComboBox *>(monthDays_)->Selected();
  w.WeeksOfMonth = const_cast<TCheckComboBox *>(monthWeeks_)->Selected();
  w.Months = 0;
  // January is bit 0, so March and December give 4 + 2048 = 2052.
  for (int i = 0; i < 12; ++i)
    if (months_[i]->isChecked()) w.Months |= 1u << i;
  w.RandomDelay = ReadDelay(randomOn_, random_, randomUnit_);
  w.Delay = ReadDelay(delayOn_, delay_, delayUnit_);
  w.Activate = activate_->isChecked();
  s.Advanced = advanced_;
  s.Description = description_->text();
  s.AnyUser = anyUser_->isChecked();
  s.User = user_->text();
  return s;
}

// Puts a state into the widgets. Many setters emit signals that run OptionsChanged halfway
// through, so kind_ is set first and the dependent parts are brought up to date once more at the
// end.
void TTaskWizard::LoadState(const TWizardState &s) {
  kind_ = s.Kind;
  tasks_->setText(s.TaskField);
  hide_->setChecked(s.Options.Hide);
  parallel_->setChecked(s.Options.Parallel);
  prompt_->setCurrentIndex(s.Options.Prompt);
  wait_->setValue(s.Options.Wait);
  errActions_ = s.Options.ErrActions;
  priority_->setCurrentIndex(s.Options.Priority);
  iniFile_->setText(s.Options.IniFile);
  log_->setCurrentIndex(s.Options.LogMode);
  end_->setCurrentIndex(s.Options.EndAction);
  userOptions_->setText(s.UserOptions);
  workDir_->setText(s.WorkDir);
  const TWizardSchedule &w = s.Schedule;
  const QDateTime now = Clock().NowLocal();
  // Without a valid start the present minute is taken. The seconds are cut because the field does
  // not show them: 14:37:52 becomes 14:37.
  start_->setDateTime(w.Start.isValid() ? w.Start : QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())));
  enabled_->setChecked(w.Enabled);
  // Intervals 0 and 1 both mean every day. Each button of the pair is set, since the checked one
  // cannot be cleared directly and gives way when the other is checked.
  everyDay_->setChecked(w.DaysInterval <= 1);
  skipDays_->setChecked(w.DaysInterval > 1);
  days_->setValue(w.DaysInterval > 1 ? w.DaysInterval : 2);
  // Set directly, because toggled is not emitted when the button already had this state.
  days_->setEnabled(w.DaysInterval > 1);
  weeks_->setValue(w.WeeksInterval);
  // An empty set becomes Monday, the same fallback as KeepOneChecked.
  const uint32_t days = w.WeekDays ? w.WeekDays : 1u;
  // Set without the rule that keeps one box checked: it would see the row half filled.
  for (int i = 0; i < 7; ++i) {
    const QSignalBlocker block(weekDays_[i]);
    weekDays_[i]->setChecked((days & (1u << i)) != 0);
  }
  // The monthly list gets the same days as the weekly boxes, because State reads one or the other
  // depending on the cycle.
  monthWeekDays_->SetSelected(days);
  byDays_->setChecked(!w.ByWeekday);
  byWeekday_->setChecked(w.ByWeekday);
  // With no day stored the first entry is selected, so the list does not start empty; the weeks
  // below do the same.
  monthDays_->SetSelected(w.MonthDays ? w.MonthDays : 1u);
  monthWeeks_->SetSelected(w.WeeksOfMonth ? w.WeeksOfMonth : 1u);
  for (int i = 0; i < 12; ++i) {
    // Blocked for the same reason as the weekdays; an empty set becomes January.
    const QSignalBlocker block(months_[i]);
    months_[i]->setChecked(((w.Months ? w.Months : 1u) & (1u << i)) != 0);
  }
  ShowDelay(randomOn_, random_, randomUnit_, w.RandomDelay, 30);
  ShowDelay(delayOn_, delay_, delayUnit_, w.Delay, 30);
  // Set directly for both rows, since ShowDelay emits toggled only when the tick changes.
  random_->setEnabled(randomOn_->isChecked());
  randomUnit_->setEnabled(randomOn_->isChecked());
  delay_->setEnabled(delayOn_->isChecked());
  delayUnit_->setEnabled(delayOn_->isChecked());
  // Ticked for the other cycles, so a switch to "On logon" begins with the start time in use; a
  // logon schedule shows its stored choice.
  activate_->setChecked(w.Cycle != wcLogon || w.Activate);
  cycle_->setCurrentIndex(w.Cycle);
  advanced_ = s.Advanced;
  description_->setText(s.Description);
  anyUser_->setChecked(s.AnyUser);
  loggedUser_->setChecked(!s.AnyUser);
  user_->setText(s.User);
  userLabel_->setText(s.User);
  addTask_->setVisible(WizardKindSupported(kind_));
  errorAction_->setVisible(kind_ == akBackup);
  // Called directly, because setting an index the box already had emits nothing.
  CycleChanged();
  OptionsChanged();
  // The title and the task label name the kind, which may have changed.
  Retranslate();
}

// Asks for a name until it can be used. True leaves either a fresh definition with isNew_ set or
// an existing task with isNew_ cleared; false means the user cancelled, with the reason in result.
bool TTaskWizard::NewTask(const QString &tasks, int &taskNr, int &trgNr, int &result) {
  const TWizardProposal p = ProposeTask(kind_, tasks, folder_);
  QString name = p.Name;
  // The names as the last listing found them: the window does not wait for the service manager.
  for (;;) {
    // name goes in and out by reference, so after a refusal the user corrects the last entry
    // instead of starting over.
    if (!AskName(KindActionText(kind_), name)) {
      result = mrCancel;
      return false;
    }
    if (!ValidTaskName(name)) {
      prompts_.Get().Error(SafeFormat(_("\"%s\" contains invalid characters (%s)!"), {name, QStringLiteral("/")}));
      continue;
    }
    // A name in use would replace that task: the user edits it instead, or names another.
    const int existing = scheduler_->IndexOfTask(name);
    if (existing >= 0) {
      // Answering No asks for another name.
      if (!prompts_.Get().Confirm(SafeFormat(_("Task \"%s\" already exists - edit?"), {name}))) continue;
      taskNr = existing;
      name_ = scheduler_->Tasks()[size_t(existing)].TaskName;
      task_ = scheduler_->Tasks()[size_t(existing)].Definition;
      // An existing task opens at its first schedule, or at a new one when it has none.
      trigger_ = task_.Triggers.empty() ? -1 : 0;
      trgNr = trigger_;
      isNew_ = false;
      return true;
    }
    break;
  }
  name_ = name;
  task_ = TTaskDefinition();
  task_.Description = _("This task was created by Arcavel");
  task_.Author = GetCurrentUserName();
  task_.UserId = GetCurrentUserName();
  task_.Date = Clock().NowLocal();
  // The reference leads into task_, so the lines below write the definition itself.
  TTaskAction &a = task_.NewAction(taExec);
  a.ExecPath = RunningProgram;
  a.ExecArguments = TaskFieldText(TaskFieldItems(p.TaskField));
  trigger_ = -1;
  isNew_ = true;
  // The task field of the new task is the proposal.
  TWizardState s;
  s.Kind = kind_;
  s.TaskField = p.TaskField;
  s.Options.Hide = true;
  // Entry 1 is "Close automatically", one of the two for which the waiting time below is used.
  s.Options.Prompt = 1;
  s.Options.Wait = 3;
  s.Description = task_.Description;
  s.User = task_.UserId;
  // The -1 stands for no schedule yet, in line with trigger_.
  s.Advanced = AdvancedOf(task_, -1, Clock().NowLocal());
  LoadState(s);
  return true;
}

// Chooses the task and loads the form. An index above 0 is a position counted from 1, so 3 means
// Tasks()[2]; 0 asks the user and a negative one starts a new task. It returns -1 when the form
// can be shown, otherwise the result the caller should pass on.
int TTaskWizard::Prepare(int index, int trgIndex, TArcavelAction kind, const QString &taskFolder, const QString &tasks,
                         int &taskNr, int &trgNr, bool retry) {
  taskNr = 0;
  if (!IsAvailable()) {
    prompts_.Get().Error(_("Scheduled tasks are not available on this computer!"));
    return mrCancel;
  }
  // Starter tasks are edited only, after their start options.
  bool starter = kind == akStarter && index == 0;
  // A starter task passes only with index 0, since it cannot be created here.
  if (!WizardKindSupported(kind) && !starter) return mrCancel;
  starterArgs_.clear();
  oldName_.clear();
  // Must be read before the form is loaded again: on a retry these entries are put back.
  const TWizardState kept = State();
  // A retry counts only for a task given by its index.
  const bool keep = retry && index > 0;
  kind_ = kind;
  folder_ = taskFolder;
  errActions_ = 0;
  ShowPage(0);
  isNew_ = index < 0;
  int chosen = -1, chosenTrigger = -1;
  if (index > 0) {
    // The index is one of the listing the caller shows; a new listing could move it.
    if (index > scheduler_->TaskCount()) return mrCancel;
    chosen = index - 1;
    chosenTrigger = trgIndex;
  } else if (index == 0) {
    const int r = SelectTask(KindActionText(kind), chosen, chosenTrigger);
    // Nothing was chosen or a task was deleted, so the caller gets the answer as it is and can
    // renew its own list.
    if (r == mrYes) return mrYes;
    if (r == mrNo && starter) {
      prompts_.Get().Error(SafeFormat(_("No scheduled tasks using %s found!"), {QStringLiteral("ArcavelStarter")}));
      return mrNo;
    }
    if (r == mrNo) {
      if (!prompts_.Get().Confirm(SafeFormat(_("No scheduled tasks using %s found!\r\nCreate new task?"),
                                             {QStringLiteral("Arcavel")})))
        return mrCancel;
      isNew_ = true;
    } else if (r != mrOk) {
      // Even after a cancel the caller learns which task was shown last.
      taskNr = chosen;
      trgNr = 0;
      return mrCancel;
    }
  }
  // A task tagged as a starter task is edited through its start options, whoever opened it:
  // its arguments are no task files.
  if (!isNew_ && chosen >= 0 && chosen < scheduler_->TaskCount() &&
      scheduler_->Tasks()[size_t(chosen)].Definition.UserData.startsWith(KindTag(akStarter) + u'-', Qt::CaseInsensitive))
    starter = true;
  // The tag may have made this a starter task although the caller asked for another kind, so kind
  // and kind_ are set again.
  if (!isNew_ && starter) {
    kind = kind_ = akStarter;
    const TTimerTask &reg = scheduler_->Tasks()[size_t(chosen)];
    TTaskDefinition def = reg.Definition;
    const int action = def.IndexOfNextExecAction(0);
    QString name = reg.TaskName;
    QString args = action >= 0 ? def.Actions[size_t(action)].ExecArguments : QString();
    // The groups the task starts are offered too, so that none is lost when the program does
    // not know them.
    QStringList groups = CommaTextToList(StarterConfigs);
    // Items without a leading dash or slash are group names. With groups "A" and arguments "B -x",
    // the dialog offers A and B.
    for (const QString &item : SplitCommandLine(args))
      if (!item.startsWith(u'-') && !item.startsWith(u'/') && !groups.contains(item)) groups << item;
    // Without an exec action there are no arguments to edit, so the question is left out.
    if (action >= 0 &&
        !EditStarter(_("Edit scheduled task"), _("Name of task:"), ListToCommaText(groups), name, args, _("Next"))) {
      taskNr = chosen;
      trgNr = 0;
      return mrCancel;
    }
    // Kept so that Register can tell a renamed task and remove the old one. A blank name leaves
    // the task's name unchanged.
    oldName_ = reg.TaskName;
    name_ = name.trimmed().isEmpty() ? reg.TaskName : name.trimmed();
    starterArgs_ = args;
  }
  if (isNew_) {
    int result = mrCancel;
    if (!NewTask(tasks, taskNr, trgNr, result)) return result;
    // NewTask clears isNew_ when the user agrees to edit an existing task; that one is then loaded
    // below like any other.
    if (isNew_) {
      jobName_->setText(name_);
      UpdateHeading();
      return -1;
    }
    chosen = taskNr;
    chosenTrigger = trigger_;
  }
  const TTimerTask &reg = scheduler_->Tasks()[size_t(chosen)];
  task_ = reg.Definition;
  // A starter task already has its name from the start options, possibly a new one.
  if (!starter) name_ = reg.TaskName;
  // The schedule asked for may not exist: with two triggers 5 becomes 1, while -1 stays and means
  // a new schedule. The empty case is settled first, so a task without triggers gives -1.
  trigger_ = task_.Triggers.empty() ? -1 : std::clamp(chosenTrigger, -1, int(task_.Triggers.size()) - 1);
  taskNr = chosen;
  trgNr = trigger_;
  jobName_->setText(name_);
  TWizardState s;
  // False means the wizard cannot show this kind of trigger; the task is left as it is and the
  // form does not open.
  if (!WizardStateOf(task_, trigger_, folder_, Clock().NowLocal(), s)) {
    prompts_.Get().Error(SafeFormat(_("The trigger mode \"%s\" is not supported by Arcavel.\r\nPlease edit its units by hand!"),
                                    {TriggerTypeAsString(task_.Triggers[size_t(trigger_)].TriggerType)}));
    return mrCancel;
  }
  // A task of this program keeps the kind its start options name (a restore stays a restore,
  // whoever opens it); one without options of its own takes the caller's.
  if (starter || !KindOfDefinition(task_, folder_, s.Kind)) s.Kind = kind;
  if (keep) {
    // The entries of the refused call stay; only the definition is taken afresh.
    TWizardState again = kept;
    again.Kind = s.Kind;
    LoadState(again);
  } else {
    LoadState(s);
  }
  UpdateHeading();
  // A starter task has no settings page: its options were chosen before.
  if (starter) {
    ShowPage(1);
    CycleChanged();
    // Must follow ShowPage, which enables the button on page 1.
    back_->setEnabled(false);
  }
  // No modal result is meant by this; Execute takes a value of 0 or more as an end and a negative
  // one as leave to show the form.
  return -1;
}

// Reports the error and decides whether the caller may try again. Only the low 16 bits are
// compared, so 0x8007052E counts as 0x052E = 1326 and gives mrRetry; codes outside the listed ones
// give mrCancel.
int TTaskWizard::RegisterFailed(uint32_t code, const QString &message) {
  prompts_.Get().Error(_("Could not create or modify scheduled task!") + QStringLiteral("\r\n") + message);
  code &= 0xFFFF;
  return (code >= 1326 && code <= 1332) || code == 87 ? int(mrRetry) : int(mrCancel);
}

// Merges the widgets into task_ and returns all that the registration needs as one value, so
// Register does not have to read the form.
TTaskWizard::TRegistration TTaskWizard::Confirmed() {
  const TWizardState s = State();
  // A starter task keeps its tag and takes the arguments of its start options.
  const QString tag = task_.UserData;
  // trigger_ takes the index ApplyWizard returns, which is what the caller gets as its schedule
  // number.
  trigger_ = ApplyWizard(task_, trigger_, s, folder_, RunningProgram);
  if (kind_ == akStarter) {
    task_.UserData = tag;
    const int action = task_.IndexOfNextExecAction(0);
    // Written after ApplyWizard, so the arguments from the start options are the ones that remain.
    if (action >= 0) task_.Actions[size_t(action)].ExecArguments = starterArgs_;
  }
  TRegistration r;
  r.Name = name_;
  r.OldName = oldName_;
  r.User = s.User;
  r.Task = task_;
  r.Trigger = trigger_;
  r.Starter = kind_ == akStarter;
  return r;
}

// Works on its arguments alone, not on the form or the members. taskNr takes the index in the
// client's listing, or a negative value on failure.
bool TTaskWizard::Register(TTaskScheduler &client, const TRegistration &r, int &taskNr) {
  taskNr = client.RegisterTask(r.Name, r.Task, r.User);
  if (taskNr < 0) {
    // The listing as it is now; the client keeps the registration's error.
    client.Refresh();
    return false;
  }
  // A starter task renamed in its options replaces the one of the old name.
  if (r.Starter && !r.OldName.isEmpty() && r.OldName != r.Name) {
    // The new name is registered before the old one is deleted, so a failed registration leaves
    // the old task in place.
    client.DeleteTask(r.OldName);
    // The deletion can move the tasks, so the new one is looked up by name: at index 5 with the
    // old one at 2, it would now be at 4.
    for (int i = 0; i < client.TaskCount(); ++i)
      if (client.Tasks()[size_t(i)].TaskName == r.Name) taskNr = i;
  }
  return true;
}

// Registers what the form shows, after it has ended with mrOk. trgNr is set before the attempt, so
// it holds the schedule even when the registration fails.
int TTaskWizard::Finish(int &taskNr, int &trgNr) {
  const TRegistration r = Confirmed();
  trgNr = r.Trigger;
  if (!Register(*scheduler_, r, taskNr)) return RegisterFailed(scheduler_->ErrorCode(), scheduler_->ErrorMessage());
  return mrOk;
}

// Runs the wizard modally from choice to registration. The client is changed only in Finish, so a
// cancel in the form leaves the task as it was.
int TTaskWizard::Execute(int index, int trgIndex, TArcavelAction kind, const QString &taskFolder, const QString &tasks,
                         int &taskNr, int &trgNr, bool retry) {
  const int r = Prepare(index, trgIndex, kind, taskFolder, tasks, taskNr, trgNr, retry);
  if (r >= 0) return r;
  if (TDialogBase::Execute() != mrOk) return mrCancel;
  return Finish(taskNr, trgNr);
}

// Builds the registration of a task with one schedule removed. index counts from 1 and trgIndex
// from 0. The work is done on a copy in out, so the listed task keeps its schedule until the copy
// is registered.
bool TTaskWizard::WithoutTrigger(int index, int trgIndex, TRegistration &out) {
  if (!IsAvailable() || index < 1 || index > scheduler_->TaskCount()) return false;
  const TTimerTask &reg = scheduler_->Tasks()[size_t(index - 1)];
  // Starts from an empty value, so no old name is left over that Register would delete.
  out = TRegistration();
  out.Name = reg.TaskName;
  out.Task = reg.Definition;
  out.User = reg.Definition.UserId;
  // The range is checked first, so DeleteTrigger is called only with an index that exists; the
  // message counts from 1 like the headings.
  if (trgIndex < 0 || trgIndex >= int(out.Task.Triggers.size()) || !out.Task.DeleteTrigger(trgIndex)) {
    prompts_.Get().Error(SafeFormat(_("Error deleting schedule %u"), {unsigned(trgIndex + 1)}));
    return false;
  }
  return true;
}

// Removes a schedule by registering the whole task again under its own name without it.
int TTaskWizard::DeleteTrigger(int index, int trgIndex) {
  TRegistration r;
  if (!WithoutTrigger(index, trgIndex, r)) return mrCancel;
  int taskNr = -1;
  if (!Register(*scheduler_, r, taskNr)) return RegisterFailed(scheduler_->ErrorCode(), scheduler_->ErrorMessage());
  return mrOk;
}

}  // namespace arcavel
