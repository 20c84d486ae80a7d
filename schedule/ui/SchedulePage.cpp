/*
 * Edits a fixed set of backup schedules kept in the preferences, one at a time, beside a list of
 * them all. ShowAutoTask copies record nr_ into the controls and StoreAutoTask copies them back,
 * so code that moves to another schedule stores first and shows afterwards. While showing_ is set,
 * the change handlers ignore signals caused by the page filling its own controls. After a change
 * to a record, UpdateSchedules rebuilds the list, and Changed recomputes the flags and notifies
 * the owner through optional callbacks. A timer keeps the times in the list current.
 */
#include "schedule/ui/SchedulePage.h"

#include "base/SafeFormat.h"
#include "controls/CheckBoxes.h"
#include "controls/IconSets.h"
#include "controls/TypedTime.h"
#include "model/BuConsts.h"
#include "model/DateTimeText.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "model/ui/ScheduleDialog.h"
#include "platform/Clock.h"
#include "platform/Translate.h"
#include "schedule/ScheduleList.h"
#include "schedule/ScheduleSteps.h"
#include "platform/PathQueries.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace arcavel {

namespace {

// The position in this table is used directly as a TAutoStart value, both when the user picks an
// entry and when a mode is shown, so the order must follow that enumeration. N_ marks the texts
// for translation; Retranslate translates them.
const char *const kKinds[] = {N_("Never"),           N_("Always on logon"), N_("Daily on logon"), N_("Daily at selected time"),
                              N_("Always on logoff"), N_("On first logon"),  N_("On first logoff"), N_("By request")};
const char *const kEnds[] = {N_("Wait for prompt"), N_("Close automatically"), N_("Not visible"),
                             N_("Wait only on errors"), N_("Not visible except on errors")};
// Parallel to kEnds: entry i of the status window box stands for kEndModes[i]. Both tables must be
// changed together, along with the literal counts of 5 and the clamp to 4 used further down.
const TInteraction kEndModes[] = {iaPrompt, iaDelay, iaQuiet, iaErrorPrompt, iaQuietError};
const char *const kPriorities[] = {N_("Normal"), N_("Very low"), N_("Low"), N_("High")};
// Parallel to kPriorities in the same way. The display order starts with the normal priority, so a
// box index cannot simply be cast to TThreadPriority.
const TThreadPriority kPriorityModes[] = {tpNormal, tpLowest, tpLower, tpHigher};

}  // namespace

// Keeps a reference to prefs and writes edits straight into it, so the preferences must outlive
// the page.
TSchedulePage::TSchedulePage(TPreferences &prefs, QWidget *parent) : QWidget(parent), prefs_(prefs) {
  auto *col = new QVBoxLayout(this);
  auto *numbers = new QHBoxLayout;
  buttons_ = new QButtonGroup(this);
  for (int i = 0; i < kAutoTaskCount; ++i) {
    auto *b = new QToolButton(this);
    b->setText(QString::number(i + 1));
    b->setCheckable(true);
    b->setAutoRaise(false);
    // The button id is the schedule's index from zero, while its label counts from one: the button
    // labelled 3 has id 2 and edits AutoTasks[2].
    buttons_->addButton(b, i);
    numbers->addWidget(b);
  }
  numbers->addStretch();
  col->addLayout(numbers);

  editor_ = new QGroupBox(this);
  auto *grid = new QGridLayout(editor_);
  taskName_ = new QLineEdit(editor_);
  taskName_->setReadOnly(true);
  taskName_->setFocusPolicy(Qt::ClickFocus);
  select_ = new QPushButton(editor_);
  remove_ = new QPushButton(editor_);
  editTask_ = new QPushButton(editor_);
  runNow_ = new QPushButton(editor_);
  auto *taskRow = new QHBoxLayout;
  taskRow->addWidget(taskName_, 1);
  for (QPushButton *b : {select_, remove_, editTask_, runNow_}) taskRow->addWidget(b);
  grid->addLayout(taskRow, 0, 0, 1, 4);
  kindLabel_ = new QLabel(editor_);
  startKind_ = new QComboBox(editor_);
  timeLabel_ = new QLabel(editor_);
  time_ = new QTimeEdit(editor_);
  time_->setDisplayFormat(QStringLiteral("HH:mm"));
  // A typed time counts once it is complete (Enter or leaving the field): a change per digit
  // rebuilt the schedule list, which showed the schedule again and threw the typing away.
  time_->setKeyboardTracking(false);
  TypeOverFullSections(time_);
  grid->addWidget(kindLabel_, 1, 0);
  grid->addWidget(startKind_, 1, 1);
  grid->addWidget(timeLabel_, 1, 2);
  grid->addWidget(time_, 1, 3);
  daysLabel_ = new QLabel(editor_);
  weekDays_ = new TCheckComboBox(editor_);
  // Creates seven entries without text; Retranslate fills in the names through SetItem and so
  // depends on them being there.
  for (int i = 0; i < 7; ++i) weekDays_->AddChecked(QString(), false);
  grid->addWidget(daysLabel_, 2, 0);
  grid->addWidget(weekDays_, 2, 1);
  runIfMissed_ = new QCheckBox(editor_);
  grid->addWidget(runIfMissed_, 3, 0, 1, 4);
  altBox_ = new QGroupBox(editor_);
  auto *altRow = new QHBoxLayout(altBox_);
  altInfo_ = new QLabel(altBox_);
  altInfo_->setWordWrap(true);
  altSettings_ = new QPushButton(altBox_);
  altRow->addWidget(altInfo_, 1);
  altRow->addWidget(altSettings_);
  grid->addWidget(altBox_, 4, 0, 1, 4);
  endLabel_ = new QLabel(editor_);
  autoEnd_ = new QComboBox(editor_);
  priorityLabel_ = new QLabel(editor_);
  priority_ = new QComboBox(editor_);
  grid->addWidget(endLabel_, 5, 0);
  grid->addWidget(autoEnd_, 5, 1);
  grid->addWidget(priorityLabel_, 5, 2);
  grid->addWidget(priority_, 5, 3);
  lastRunLabel_ = new QLabel(editor_);
  lastRun_ = new QLabel(editor_);
  lastStatus_ = new QLabel(editor_);
  logMode_ = new QLabel(editor_);
  showLog_ = new QPushButton(editor_);
  grid->addWidget(lastRunLabel_, 6, 0);
  grid->addWidget(lastRun_, 6, 1);
  grid->addWidget(lastStatus_, 6, 2, 1, 2);
  grid->addWidget(logMode_, 7, 0, 1, 2);
  grid->addWidget(showLog_, 7, 3);
  grid->setColumnStretch(1, 1);
  col->addWidget(editor_);

  list_ = new QTreeWidget(this);
  list_->setColumnCount(2);
  list_->setHeaderHidden(true);
  list_->setRootIsDecorated(false);
  list_->setColumnWidth(0, 120);
  col->addWidget(list_, 1);
  backgroundNote_ = new QLabel(this);
  backgroundNote_->setObjectName(QStringLiteral("laBackgroundNote"));
  backgroundNote_->setWordWrap(true);
  backgroundNote_->hide();
  col->addWidget(backgroundNote_);
  copyList_ = new QPushButton(this);
  auto *bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(copyList_);
  col->addLayout(bottom);

  // The number chosen, by a click or a screen reader's toggle; a click on the one shown acts
  // again. The page's own showing of a schedule chooses nothing.
  for (int id = 0; id < kAutoTaskCount; ++id)
    OnRadioChosen(buttons_->button(id), this, [this, id] {
      if (showing_) return;
      // Must come before ShowAutoTask, which moves nr_ and overwrites the controls; in the other
      // order, values not yet stored for the schedule being left would be lost.
      StoreAutoTask(nr_);
      Changed();
      ShowAutoTask(id);
      UpdateSchedules(id);
    });
  // activated reports choices by the user, so filling or setting the box in code does not lead
  // here. The false asks for confirmation where ChangeAutoStart requires it.
  connect(startKind_, &QComboBox::activated, this, [this](int i) { ChangeAutoStart(TAutoStart(i), false); });
  connect(time_, &QTimeEdit::timeChanged, this, &TSchedulePage::TimeChanged);
  // A weekday tick takes the same path as a new time, since both can move the next run.
  connect(weekDays_, &TCheckComboBox::CheckClicked, this, &TSchedulePage::TimeChanged);
  // toggled also fires when ShowAutoTask sets the box in code, which is why Edited checks showing_
  // first.
  connect(runIfMissed_, &QCheckBox::toggled, this, &TSchedulePage::Edited);
  connect(autoEnd_, &QComboBox::activated, this, &TSchedulePage::Edited);
  connect(priority_, &QComboBox::activated, this, &TSchedulePage::Edited);
  connect(select_, &QPushButton::clicked, this, &TSchedulePage::SelectTask);
  connect(remove_, &QPushButton::clicked, this, &TSchedulePage::RemoveSchedule);
  connect(editTask_, &QPushButton::clicked, this, [this] {
    if (EditTask && !prefs_.AutoTasks[size_t(nr_)].TaskPath.isEmpty()) EditTask(prefs_.AutoTasks[size_t(nr_)].TaskPath);
  });
  connect(runNow_, &QPushButton::clicked, this, &TSchedulePage::RunNow);
  connect(altSettings_, &QPushButton::clicked, this, [this] {
    // The dialog below works directly on NextTime and SchedProps of the stored record, so the
    // controls are written to it beforehand.
    StoreAutoTask(nr_);
    TAutoTask &t = prefs_.AutoTasks[size_t(nr_)];
    TScheduleDialog dlg(this);
    if (dlg.Execute(t.NextTime, t.SchedProps)) {
      altInfo_->setText(t.GetScheduleInfo());
      UpdateSchedules(nr_);
    }
    Changed();
  });
  connect(showLog_, &QPushButton::clicked, this, [this] {
    if (ShowLog && !prefs_.AutoTasks[size_t(nr_)].TaskPath.isEmpty()) ShowLog(prefs_.AutoTasks[size_t(nr_)].TaskPath);
  });
  connect(copyList_, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(ClipboardText()); });
  connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
    // A negative index marks a row that belongs to no schedule; clicking it changes nothing.
    const int index = ScheduleOfRow(item->data(0, Qt::UserRole).toInt());
    if (index < 0) return;
    // A click on a row of the schedule already shown skips the store, and ShowAutoTask then fills
    // the controls from the record again.
    if (index != nr_) StoreAutoTask(nr_);
    Changed();
    ShowAutoTask(index);
  });
  auto *clock = new QTimer(this);
  clock->setInterval(15000);
  connect(clock, &QTimer::timeout, this, &TSchedulePage::RefreshTimes);
  clock->start();
  // Retranslate fills the combo boxes, and ShowAutoTask then selects entries in them; in an empty
  // box the selection would have no effect.
  Retranslate();
  ShowAutoTask(0);
  UpdateSchedules(0);
}

// Compares the freshly computed rows with the second column on screen and rebuilds the list only
// on a difference. Most of the cost and the jump of the scroll position are thus avoided when a
// timer tick changes nothing. The text is joined as Text plus Extra, exactly as UpdateSchedules
// writes it; if the two differed, every tick would rebuild.
void TSchedulePage::RefreshTimes() {
  if (!isVisible()) return;
  const std::vector<TScheduleListRow> rows = ScheduleListRows(prefs_);
  bool same = int(rows.size()) == list_->topLevelItemCount();
  for (int i = 0; same && i < int(rows.size()); ++i)
    same = list_->topLevelItem(i)->text(1) == rows[size_t(i)].Text + rows[size_t(i)].Extra;
  if (!same) UpdateSchedules(nr_);
}

// Timer ticks are skipped while the page is hidden, so the list is brought up to date when it
// appears.
void TSchedulePage::showEvent(QShowEvent *event) {
  RefreshTimes();
  QWidget::showEvent(event);
}

// Goes through Retranslate because that is where the visibility of the background note is set from
// trayAvailable_.
void TSchedulePage::SetTrayAvailable(bool available) {
  trayAvailable_ = available;
  Retranslate();
}

void TSchedulePage::Retranslate() {
  for (int i = 0; i < kAutoTaskCount; ++i) {
    const TAutoTask &t = prefs_.AutoTasks[size_t(i)];
    buttons_->button(i)->setToolTip(t.TaskName);
  }
  taskName_->setToolTip(_("Name of automatic backup"));
  select_->setText(_("Select"));
  remove_->setText(_("Delete"));
  editTask_->setText(_("Edit"));
  runNow_->setText(_("Run now"));
  kindLabel_->setText(_("Start:"));
  // clear() loses the selection, so the index is saved and restored around it. On the first call
  // the box is still empty and the index is -1, which selects the first entry.
  const int kind = startKind_->currentIndex();
  startKind_->clear();
  for (const char *k : kKinds) startKind_->addItem(_(k));
  startKind_->setCurrentIndex(kind < 0 ? 0 : kind);
  startKind_->setToolTip(_("Time schedule for backup"));
  time_->setToolTip(_("Time of day"));
  daysLabel_->setText(_("on these days of the week"));
  // The weekdays in the interface language: the list shows the long names, the field the short.
  for (int i = 0; i < 7; ++i) weekDays_->SetItem(i, LongDayName(i + 1) + u'|' + ShortDayName(i + 1));
  weekDays_->SetHintPrefix(_("Selected days: "));
  runIfMissed_->setText(_("Run on next logon if scheduled start was missed"));
  backgroundNote_->setText(
      _("Timed schedules run while the window is in the background. There is no notification area here: with "
        "\"Keep running in background\", \"Standby\" hides the window and Arcavel keeps running; start Arcavel "
        "again (from the application menu or the command line) to bring the window back."));
  backgroundNote_->setVisible(!trayAvailable_);
  altBox_->setTitle(_("Alternating schedule"));
  altSettings_->setText(_("Settings"));
  endLabel_->setText(_("Status window"));
  const int end = autoEnd_->currentIndex();
  autoEnd_->clear();
  for (const char *e : kEnds) autoEnd_->addItem(_(e));
  // Unlike the other two boxes, this one starts at entry 1, closing automatically, when nothing
  // was selected before.
  autoEnd_->setCurrentIndex(end < 0 ? 1 : end);
  priorityLabel_->setText(_("Priority"));
  priority_->setToolTip(_("Process priority for automatic backup"));
  const int pri = priority_->currentIndex();
  priority_->clear();
  for (const char *p : kPriorities) priority_->addItem(_(p));
  priority_->setCurrentIndex(pri < 0 ? 0 : pri);
  lastRunLabel_->setText(_("Last backup:"));
  showLog_->setText(_("Show log"));
  copyList_->setText(_("Copy list"));
  copyList_->setToolTip(_("Copy list of schedules to clipboard"));
  editor_->setTitle(OrdinalText(nr_ + 1) + u' ' + _("Backup schedule"));
}

// Retranslate covers the fixed texts. Showing the schedule again and rebuilding the list renew
// those derived from the records, such as the last run, its status and the log mode.
void TSchedulePage::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) {
    Retranslate();
    ShowAutoTask(nr_);
    UpdateSchedules(nr_);
  }
  QWidget::changeEvent(event);
}

void TSchedulePage::ShowEditorFor(TAutoStart mode) {
  const bool timeShown = TimeShown(mode);
  time_->setVisible(timeShown);
  timeLabel_->setVisible(timeShown);
  // At logoff the time is a lower limit rather than a starting time, hence the different label.
  timeLabel_->setText(mode == asLogoff ? _("not before") : _("at"));
  const bool days = WeekdaysShown(mode);
  weekDays_->setVisible(days);
  daysLabel_->setVisible(days);
  runIfMissed_->setVisible(RunIfMissedShown(mode));
}

// An index out of range is ignored and leaves nr_ alone, so the other methods can use nr_ as an
// index. From here to the end showing_ is set, because setting the time and the check box emits
// the same signals as an edit by the user.
void TSchedulePage::ShowAutoTask(int nr) {
  if (nr < 0 || nr >= kAutoTaskCount) return;
  nr_ = nr;
  showing_ = true;
  if (QAbstractButton *b = buttons_->button(nr)) b->setChecked(true);
  editor_->setTitle(OrdinalText(nr + 1) + u' ' + _("Backup schedule"));
  const TAutoTask &t = prefs_.AutoTasks[size_t(nr)];
  taskName_->setText(t.TaskName);
  taskName_->setToolTip(t.TaskPath.isEmpty() ? _("Name of automatic backup") : t.TaskPath);
  // These buttons follow the task name, the same test with which RunNow and RemoveSchedule turn
  // away an empty slot.
  editTask_->setEnabled(!t.TaskName.isEmpty());
  runNow_->setEnabled(!t.TaskName.isEmpty());
  remove_->setEnabled(!t.TaskName.isEmpty());
  lastRun_->setText(t.LastTime > 0 ? FormatDateTimeText(t.LastTime) : _("Not yet run"));
  lastStatus_->setText(t.ErrStatus != 0 ? TaskErrorText(t.ErrStatus) : QString());
  logMode_->setText(_("Log: ") + LogModeText(t.TaskPath.isEmpty() ? 0 : GetTaskLogMode(t.TaskPath, prefs_.Settings.LogSettings.LogMode & 0x47)));
  const TScheduleEditor e = EditorOf(t);
  mode_ = e.Mode;
  startKind_->setCurrentIndex(e.Mode);
  time_->setTime(e.Time);
  weekDays_->SetSelected(e.WeekDays);
  runIfMissed_->setChecked(e.RunIfMissed);
  altInfo_->setText(t.GetScheduleInfo());
  // The loop searches for the box entry by mode. A value missing from kEndModes matches nothing
  // and leaves the previous selection standing.
  for (int i = 0; i < 5; ++i)
    if (kEndModes[i] == e.AutoEnd) autoEnd_->setCurrentIndex(i);
  for (int i = 0; i < 4; ++i)
    if (kPriorityModes[i] == e.Priority) priority_->setCurrentIndex(i);
  ShowEditorFor(e.Mode);
  showing_ = false;
}

void TSchedulePage::StoreAutoTask(int nr) {
  if (nr < 0 || nr >= kAutoTaskCount) return;
  TAutoTask &t = prefs_.AutoTasks[size_t(nr)];
  TScheduleEditor e;
  // Taken from mode_ and not from the box: while ChangeAutoStart is asking for confirmation, the
  // box already shows the new choice although it is not yet in force.
  e.Mode = mode_;
  e.Time = time_->time();
  // 0x7F keeps the seven low bits, as many as there are weekday entries.
  e.WeekDays = weekDays_->Selected() & 0x7F;
  e.RunIfMissed = runIfMissed_->isChecked();
  // currentIndex is -1 when nothing is selected; the clamp turns that into entry 0 instead of
  // reading outside the table.
  e.AutoEnd = kEndModes[std::clamp(autoEnd_->currentIndex(), 0, 4)];
  e.Priority = kPriorityModes[std::clamp(priority_->currentIndex(), 0, 3)];
  StoreEditor(t, e, Clock().NowLocal());
}

// The flags are recomputed before the callbacks run, so the owner sees them in step with the
// schedules. Either callback may be left unset.
void TSchedulePage::Changed() {
  UpdateScheduleFlags(prefs_);
  for (int i = 0; i < kAutoTaskCount; ++i) buttons_->button(i)->setToolTip(prefs_.AutoTasks[size_t(i)].TaskName);
  if (FlagsChanged) FlagsChanged();
  if (SchedulesChanged) SchedulesChanged();
}

// A free slot has no task to configure, so edits made there are not stored at this point.
void TSchedulePage::Edited() {
  if (showing_ || prefs_.AutoTasks[size_t(nr_)].IsFree()) return;
  StoreAutoTask(nr_);
  UpdateSchedules(nr_);
  Changed();
}

// For use after the preferences were changed from outside the page: the controls are refilled from
// the record, and values in them that were not stored are dropped.
void TSchedulePage::Reload() {
  ShowAutoTask(nr_);
  UpdateSchedules(nr_);
  for (int i = 0; i < kAutoTaskCount; ++i) buttons_->button(i)->setToolTip(prefs_.AutoTasks[size_t(i)].TaskName);
}

// Switches the shown schedule to another start mode; force skips both the question and the test
// for an unchanged mode. Once accepted, the mode goes into the controls, then into the record, and
// the next run is computed from it.
void TSchedulePage::ChangeAutoStart(TAutoStart mode, bool force) {
  if (showing_) return;
  const TAutoTask &t = prefs_.AutoTasks[size_t(nr_)];
  if (!force) {
    if (mode == mode_) return;
    // Giving a start mode to a schedule that had none needs no question. Going from asNone to
    // asLogoff passes silently, from asLogoff to asNone asks about disabling, and other switches
    // ask about changing.
    if (mode == asNone || mode_ != asNone) {
      const QString text = mode == asNone ? _("Do you really want to disable this automatic backup (%s)?")
                                          : _("Do you really want to change this automatic backup (%s)?");
      if (!prompts_.Get().Confirm(SafeFormat(text, {t.TaskName}))) {
        // The box already displays the refused choice; showing the record again puts the old mode
        // back.
        ShowAutoTask(nr_);
        return;
      }
    }
  }
  // Starts from the stored record and lets EditorForMode adapt it to the new mode and the current
  // time. The priority alone is taken from its control.
  TScheduleEditor e = EditorForMode(EditorOf(t), mode, Clock().NowLocal().time());
  e.Priority = kPriorityModes[std::clamp(priority_->currentIndex(), 0, 3)];
  mode_ = mode;
  // Without this guard, setting the time or the check box would call TimeChanged or Edited while
  // the controls are only half switched over.
  showing_ = true;
  startKind_->setCurrentIndex(mode);
  time_->setTime(e.Time);
  weekDays_->SetSelected(e.WeekDays);
  runIfMissed_->setChecked(e.RunIfMissed);
  for (int i = 0; i < 5; ++i)
    if (kEndModes[i] == e.AutoEnd) autoEnd_->setCurrentIndex(i);
  ShowEditorFor(mode);
  showing_ = false;
  // The time is what the user sets next.
  if (TimeShown(mode)) time_->setFocus();
  TAutoTask &task = prefs_.AutoTasks[size_t(nr_)];
  StoreEditor(task, e, Clock().NowLocal());
  // The next run is set after StoreEditor, so the time computed from the new mode is the one that
  // remains in the record.
  SetNextRunTime(task, EditorNextTime(e, Clock().NowLocal()));
  Changed();
  UpdateSchedules(nr_);
}

// Stores less than Edited does: the weekdays and the next run. The mode, time and days come from
// the page and the rest of the editor values from the record, and the next run is computed from
// that mix.
void TSchedulePage::TimeChanged() {
  if (showing_ || nr_ < 0) return;
  TScheduleEditor e = EditorOf(prefs_.AutoTasks[size_t(nr_)]);
  e.Mode = mode_;
  e.Time = time_->time();
  e.WeekDays = weekDays_->Selected() & 0x7F;
  TAutoTask &t = prefs_.AutoTasks[size_t(nr_)];
  // While the weekday box is hidden its content has no meaning for the mode, so the stored days
  // are left alone.
  if (WeekdaysShown(mode_)) t.WeekDay = e.WeekDays;
  SetNextRunTime(t, EditorNextTime(e, Clock().NowLocal()));
  UpdateSchedules(nr_);
  Changed();
}

// Rebuilds the whole list and selects the heading row of schedule selIndex. Selecting by code does
// not emit itemClicked, so this does not lead back into ShowAutoTask.
void TSchedulePage::UpdateSchedules(int selIndex) {
  list_->clear();
  QTreeWidgetItem *select = nullptr;
  for (const TScheduleListRow &r : ScheduleListRows(prefs_)) {
    auto *item = new QTreeWidgetItem(list_, QStringList{r.Caption, r.Text + r.Extra});
    item->setData(0, Qt::UserRole, r.Data);
    // A row without a caption but with positive data is a detail row: green when kRowActive is
    // set, red otherwise, with an error icon if kRowFailed is set. The remaining rows get a bold
    // first column.
    if (r.Caption.isEmpty() && r.Data > 0) {
      item->setForeground(1, (r.Data & kRowActive) ? QColor(0x00, 0x80, 0x00) : QColor(0xC0, 0x00, 0x00));
      if (r.Data & kRowFailed) item->setIcon(0, SetIcon(QStringLiteral("dialogs"), QStringLiteral("error"), 16));
    } else {
      QFont bold = item->font(0);
      bold.setBold(true);
      item->setFont(0, bold);
    }
    // Several rows can map to the same schedule, so the first one with a caption is taken and the
    // search stops there.
    if (!select && !r.Caption.isEmpty() && ScheduleOfRow(r.Data) == selIndex) select = item;
  }
  if (select) {
    list_->setCurrentItem(select);
    list_->scrollToItem(select);
  }
}

QString TSchedulePage::ClipboardText() const { return ScheduleListText(prefs_, ProgramVersionText(3)); }

// Returns the index of the new schedule, or -1 for an empty path, a refused question or a full
// table. noPrompt suppresses the question but not the message about the maximum.
int TSchedulePage::AddSchedule(const QString &taskFile, bool noPrompt) {
  if (taskFile.isEmpty()) return -1;
  int n = -1;
  if (noPrompt || prompts_.Get().Confirm(_("Add new schedule for this backup?"))) {
    n = GetFreeAutoTask(prefs_);
    if (n < 0) prompts_.Get().Error(_("The maximum number of 16 backup schedules is exceeded!"));
  }
  if (n < 0) return -1;
  TAutoTask &t = prefs_.AutoTasks[size_t(n)];
  // Assigning a new record replaces the whole slot, so nothing from its earlier use remains.
  t = TAutoTask(taskFile);
  ShowAutoTask(n);
  UpdateSchedules(n);
  Changed();
  return n;
}

void TSchedulePage::SelectTask() {
  TAutoTask &t = prefs_.AutoTasks[size_t(nr_)];
  if (!t.TaskName.isEmpty() && !prompts_.Get().Confirm(SafeFormat(_("Replace automatic task no. %u?"), {unsigned(nr_ + 1)})))
    return;
  // An unset ChooseTaskFile counts like a cancelled choice: the path is empty and the schedule
  // stays as it is.
  const QString file = ChooseTaskFile ? ChooseTaskFile() : QString();
  if (file.isEmpty()) return;
  // Keeps the timing and options currently in the controls. Only path and name are replaced below,
  // so the new task takes over the schedule of the old one.
  StoreAutoTask(nr_);
  t.TaskPath = file;
  t.TaskName = BaseNameOfPath(file);
  ShowAutoTask(nr_);
  UpdateSchedules(nr_);
  Changed();
}

void TSchedulePage::RemoveSchedule() {
  TAutoTask &t = prefs_.AutoTasks[size_t(nr_)];
  if (t.TaskName.isEmpty()) return;
  if (prompts_.Get().Confirm(SafeFormat(_("Do you really want to remove this automatic backup (%s)?"), {t.TaskName}))) {
    // The slot is emptied, not removed from the array, so the other schedules keep their numbers.
    t = TAutoTask();
    mode_ = asNone;
    ShowAutoTask(nr_);
  }
  UpdateSchedules(nr_);
  Changed();
}

void TSchedulePage::RunNow() {
  if (prefs_.AutoTasks[size_t(nr_)].TaskName.isEmpty() || !prompts_.Get().Confirm(_("Run unscheduled backup"))) return;
  // The edits are put into the record and announced before the run is requested, so the
  // preferences are current when RunSchedule is called.
  StoreAutoTask(nr_);
  Changed();
  // The schedule is passed by its displayed number with a leading #: index 2 becomes "#3".
  if (RunSchedule) RunSchedule(u'#' + QString::number(nr_ + 1));
}

}  // namespace arcavel
