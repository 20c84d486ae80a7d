/*
 * Shows the scheduled tasks that run the program and lets the user create, edit, run, delete,
 * export and import them. Listing runs as a background job whose answer refills the list, picks a
 * row and fills the detail fields; commands that change or run a task go through one queue and end
 * by showing the list again. Rows carry the client's task index, and the current row together with
 * currentTrigger_ decides what the schedule area shows. A null scheduler_ is the state "not
 * available": the notice appears and the buttons that need the service manager are off. Since the
 * client can be exchanged or dropped between a start and its answer, the callbacks and methods
 * test it again.
 */
#include "schedule/ui/SchedulerPage.h"

#include "base/BackgroundJob.h"
#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "controls/IconSets.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "platform/Clock.h"
#include "platform/SafeWrite.h"
#include "schedule/SchedulerPageModel.h"
#include "schedule/SystemdUnits.h"
#include "schedule/TaskWizardModel.h"
#include "schedule/ui/SchedulerCalls.h"
#include "schedule/ui/TaskWizard.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace arcavel {

namespace {
// The data role under which a row keeps the client's task index. The list is sorted by its
// columns, so a row's position says nothing about that index.
enum { kTaskRole = Qt::UserRole };
}

// Makes the widgets without texts. Retranslate, ClearTriggerDisplay and ShowAvailability touch
// nearly all of them, so they run at the very end, once each pointer is set.
TSchedulerPage::TSchedulerPage(TTaskScheduler *scheduler, TTaskWizard &wizard, QWidget *parent)
    : QWidget(parent), scheduler_(scheduler), wizard_(wizard) {
  auto *row = new QHBoxLayout(this);
  auto *left = new QVBoxLayout;
  heading_ = new QLabel(this);
  left->addWidget(heading_);
  notice_ = new QLabel(this);
  notice_->setWordWrap(true);
  notice_->setObjectName(QStringLiteral("laSchedNotice"));
  notice_->hide();
  left->addWidget(notice_);
  list_ = new QTreeWidget(this);
  list_->setColumnCount(3);
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setColumnWidth(0, 196);
  list_->setColumnWidth(1, 120);
  list_->setSortingEnabled(true);
  list_->sortByColumn(0, Qt::AscendingOrder);
  left->addWidget(list_, 1);
  triggerHeading_ = new QLabel(this);
  QFont bold = triggerHeading_->font();
  bold.setBold(true);
  triggerHeading_->setFont(bold);
  left->addWidget(triggerHeading_);
  triggerNumber_ = new QLabel(this);
  triggerNumber_->setFont(bold);
  triggerText_ = new QLabel(this);
  triggerText_->setWordWrap(true);
  left->addWidget(triggerNumber_);
  left->addWidget(triggerText_);
  // Two rows of two: in one row the German texts would widen the program window.
  auto *triggerButtons = new QGridLayout;
  prev_ = new QPushButton(this);
  next_ = new QPushButton(this);
  newTrigger_ = new QPushButton(this);
  remTrigger_ = new QPushButton(this);
  triggerButtons->addWidget(prev_, 0, 0);
  triggerButtons->addWidget(next_, 0, 1);
  triggerButtons->addWidget(newTrigger_, 1, 0);
  triggerButtons->addWidget(remTrigger_, 1, 1);
  // The empty third column takes the spare width, which keeps the four buttons together at the
  // left.
  triggerButtons->setColumnStretch(2, 1);
  left->addLayout(triggerButtons);
  row->addLayout(left, 3);

  auto *right = new QVBoxLayout;
  auto *form = new QFormLayout;
  buTaskLabel_ = new QLabel(this);
  createdLabel_ = new QLabel(this);
  accountLabel_ = new QLabel(this);
  statusLabel_ = new QLabel(this);
  buTask_ = new QLineEdit(this);
  created_ = new QLineEdit(this);
  account_ = new QLineEdit(this);
  status_ = new QLineEdit(this);
  for (QLineEdit *e : {buTask_, created_, account_, status_}) e->setReadOnly(true);
  form->addRow(buTaskLabel_, buTask_);
  form->addRow(createdLabel_, created_);
  form->addRow(accountLabel_, account_);
  form->addRow(statusLabel_, status_);
  right->addLayout(form);
  create_ = new QPushButton(this);
  edit_ = new QPushButton(this);
  run_ = new QPushButton(this);
  editTask_ = new QPushButton(this);
  delete_ = new QPushButton(this);
  refresh_ = new QPushButton(SetIcon(QStringLiteral("dialogs"), QStringLiteral("refresh"), 16), QString(), this);
  export_ = new QPushButton(this);
  export_->setObjectName(QStringLiteral("btnExpSched"));
  import_ = new QPushButton(this);
  import_->setObjectName(QStringLiteral("btnImpSched"));
  create_->setObjectName(QStringLiteral("btnCreateSched"));
  for (QPushButton *b : {create_, edit_, run_, editTask_, delete_, refresh_, export_, import_}) right->addWidget(b);
  right->addStretch();
  row->addLayout(right, 2);

  // Filling and preselecting happen with the list's signals blocked, so this answers a selection
  // made by the user and starts at the first schedule. The item is null when no row is current.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
    if (item) ShowSchedTask(item->data(0, kTaskRole).toInt(), 0);
  });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { EditScheduledTask(currentTrigger_); });
  connect(prev_, &QPushButton::clicked, this, &TSchedulerPage::PreviousTrigger);
  connect(next_, &QPushButton::clicked, this, &TSchedulerPage::NextTrigger);
  // The -1 stands in place of a schedule's index and asks the wizard for an additional one.
  connect(newTrigger_, &QPushButton::clicked, this, [this] { EditScheduledTask(-1); });
  connect(remTrigger_, &QPushButton::clicked, this, &TSchedulerPage::RemoveTrigger);
  connect(create_, &QPushButton::clicked, this, [this] {
    // Without a service manager no task can be made (the button is off): no file is asked for.
    if (!scheduler_) return;
    const QStringList files = ChooseTaskFiles ? ChooseTaskFiles() : QStringList();
    // Several task files travel as one comma-separated string; TaskFilesLabel and EditBackupTask
    // take the part before the first comma as the first file.
    if (!files.isEmpty()) NewScheduledTask(files.join(u','));
  });
  connect(edit_, &QPushButton::clicked, this, [this] { EditScheduledTask(currentTrigger_); });
  connect(run_, &QPushButton::clicked, this, &TSchedulerPage::RunSelectedTask);
  connect(editTask_, &QPushButton::clicked, this, &TSchedulerPage::EditBackupTask);
  connect(delete_, &QPushButton::clicked, this, &TSchedulerPage::DeleteScheduledTask);
  connect(export_, &QPushButton::clicked, this, &TSchedulerPage::ExportTask);
  connect(import_, &QPushButton::clicked, this, &TSchedulerPage::ImportTask);
  connect(refresh_, &QPushButton::clicked, this, [this] { RefreshSchedTaskList(SelectedTask(), 0); });
  Retranslate();
  ClearTriggerDisplay();
  ShowAvailability();
}

// Sets the fixed texts, at construction and again after a change of language. Rows and schedule
// texts come from the client's data and keep their wording until they are next filled.
void TSchedulerPage::Retranslate() {
  heading_->setText(Loading() ? _("Reading the scheduled tasks ...") : _("Scheduled tasks that use Arcavel"));
  list_->setHeaderLabels({_("Name"), _("Last run time"), _("Next run time")});
  prev_->setText(_("Previous schedule"));
  next_->setText(_("Next schedule"));
  newTrigger_->setText(_("Add new schedule"));
  remTrigger_->setText(_("Delete schedule"));
  createdLabel_->setText(_("Created:"));
  accountLabel_->setText(_("User account:"));
  statusLabel_->setText(_("Status:"));
  create_->setText(_("New backup as scheduled task"));
  edit_->setText(_("Edit scheduled task"));
  run_->setText(_("Run selected task immediately"));
  editTask_->setText(_("Edit backup task"));
  delete_->setText(_("Delete scheduled task"));
  refresh_->setText(_("Update view"));
  export_->setText(_("Export"));
  import_->setText(_("Import"));
  // isVisible is false while the page itself is hidden, even if the notice is due; the test of
  // scheduler_ covers that case.
  if (notice_->isVisible() || !scheduler_) notice_->setText(UnavailableText());
  create_->setToolTip(scheduler_ ? QString() : UnavailableText());
  buTaskLabel_->setText(TaskFilesLabel(buTask_->text()));
}

// The label of the task-file field names the kind of the first task file shown.
QString TSchedulerPage::TaskFilesLabel(const QString &taskFiles) {
  // For "a,b" the kind is taken from "a"; an empty field gets the plain "Backup task" with its
  // colon.
  return (taskFiles.isEmpty() ? _("Backup task") : TaskKindText(taskFiles.section(u',', 0, 0))) + u':';
}

void TSchedulerPage::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QWidget::changeEvent(event);
}

// The result is an index into the client's tasks, not a row number. It dates from the last filling
// of the list, so callers compare it with TaskCount before they use it.
int TSchedulerPage::SelectedTask() const {
  const QTreeWidgetItem *item = list_->currentItem();
  return item ? item->data(0, kTaskRole).toInt() : -1;
}

// Refreshes in the calling thread and returns when the list is filled, unlike
// RefreshSchedTaskList. No row is selected afterwards and the detail fields stay as they were.
int TSchedulerPage::UpdateSchedTaskList() {
  if (scheduler_) scheduler_->Refresh();
  return FillList();
}

// Rebuilds the rows from what the client already holds, without asking the service manager.
// Returns -1 without a client and 0 for an empty list; ShowList treats both as nothing to show.
int TSchedulerPage::FillList() {
  // Clearing and inserting can change the current item, which would run ShowSchedTask on a
  // half-filled list. The blocker holds until the return.
  const QSignalBlocker block(list_);
  list_->clear();
  if (!scheduler_) return -1;
  for (const TSchedulerRow &r : SchedulerRows(scheduler_->Tasks(), OwnProgram)) {
    auto *item = new QTreeWidgetItem(list_, QStringList{r.Name, r.LastRun, r.NextRun});
    item->setData(0, kTaskRole, r.TaskIndex);
    item->setIcon(0, SetIcon(QStringLiteral("dialogs"), r.LastResult != 0 ? QStringLiteral("error") : QStringLiteral("ok"), 16));
    if (r.LastResult != 0) item->setToolTip(0, r.ResultText);
  }
  // The last run's column is at least as wide as its texts ("Not yet run" is long in German).
  list_->resizeColumnToContents(1);
  // A measured width of 90 becomes 120, while one of 150 stays.
  list_->setColumnWidth(1, std::max(120, list_->columnWidth(1)));
  return list_->topLevelItemCount();
}

// Without a client ShowList runs at once and empties the fields. Otherwise the old rows stay,
// disabled, until the answer comes, and taskNr and trgNr wait in the callback.
void TSchedulerPage::RefreshSchedTaskList(int taskNr, int trgNr) {
  if (!scheduler_) {
    ShowList(taskNr, trgNr);
    return;
  }
  // A listing under way is overtaken: its answer is dropped.
  if (listing_) listing_->Cancel();
  // Noted before the job starts, because the callback must know whether this listing was the one
  // that also asked for availability.
  const bool asks = !scheduler_->Checked();
  SetLoading(true);
  listing_ = RunBackgroundJob<TSchedulerListing>(
      this, [job = scheduler_->ListingJob(asks)](const TBackgroundJob &) { return job(); },
      [this, taskNr, trgNr, asks, client = scheduler_](TSchedulerListing listing) {
        // The loading state ends before the client is compared, so an answer dropped for a changed
        // client does not leave the list disabled.
        listing_.reset();
        SetLoading(false);
        if (scheduler_ != client) return;  // the page was handed another client meanwhile
        const bool available = scheduler_->TakeListing(std::move(listing)) == kSchedOk;
        if (asks && AvailabilityKnown) AvailabilityKnown(available);
        // A failure counts as "not available" just for the listing that asked. Once the client has
        // been checked, a failed listing keeps it, and the page goes on with the tasks it holds.
        // With scheduler_ null, the ShowList below clears the fields.
        if (asks && !available) {
          scheduler_ = nullptr;
          ShowAvailability();
          TellUnavailable();
        }
        ShowList(taskNr, trgNr);
      });
}

void TSchedulerPage::SetLoading(bool loading) {
  list_->setEnabled(!loading);
  heading_->setText(loading ? _("Reading the scheduled tasks ...") : _("Scheduled tasks that use Arcavel"));
}

// Refills the list, makes the row of taskNr current and shows its schedule trgNr. Callers may pass
// an index that no longer exists, or -1.
void TSchedulerPage::ShowList(int taskNr, int trgNr) {
  triggerHeading_->clear();
  if (FillList() <= 0) {
    ClearTriggerDisplay();
    export_->setEnabled(false);
    buTask_->clear();
    created_->clear();
    account_->clear();
    status_->clear();
    return;
  }
  // The first row is the fallback when no row carries taskNr, as after a deletion or with -1.
  QTreeWidgetItem *pick = list_->topLevelItem(0);
  for (int i = 0; i < list_->topLevelItemCount(); ++i)
    if (list_->topLevelItem(i)->data(0, kTaskRole).toInt() == taskNr) pick = list_->topLevelItem(i);
  {
    // Unblocked, the selection handler would show schedule 0 first. The call below passes the
    // wanted trgNr instead, and needs the row to be current already, since ShowTrigger reads the
    // selection.
    const QSignalBlocker block(list_);
    list_->setCurrentItem(pick);
  }
  ShowSchedTask(pick->data(0, kTaskRole).toInt(), trgNr);
}

// Put together at each call, so that the text follows the current language.
QString TSchedulerPage::UnavailableText() {
  return _("Scheduled tasks are not available on this computer!") + QStringLiteral("\r\n") +
         _("They run as timers of your user service manager, and \"systemctl --user\" finds none for this session "
           "(no systemd user session, as in a container or a login that does not start one).") +
         QStringLiteral("\r\n") +
         _("Log in to a desktop session that runs systemd, or keep a user manager for your account with "
           "\"loginctl enable-linger\" and log in again. The backup schedules of the page \"Schedules\" work "
           "without it.");
}

// Brings the notice and the buttons in line with scheduler_, and so has to run after each change
// of that pointer.
void TSchedulerPage::ShowAvailability() {
  const bool available = scheduler_ != nullptr;
  notice_->setText(available ? QString() : UnavailableText());
  notice_->setVisible(!available);
  for (QPushButton *b : {create_, edit_, run_, delete_, refresh_, import_, newTrigger_}) b->setEnabled(available);
  // The command that makes a task says why it is off.
  create_->setToolTip(available ? QString() : UnavailableText());
  if (!available) {
    // These two depend on the shown task as well, so a client coming back does not turn them on;
    // ShowSchedTask does.
    export_->setEnabled(false);
    editTask_->setEnabled(false);
  }
}

// exchange sets the flag and returns its former value, so the first call passes and later ones
// leave.
void TSchedulerPage::TellUnavailable() {
  // The note on the page stays; the message comes once, not at every visit.
  if (std::exchange(unavailableTold_, true)) return;
  prompts_.Get().Error(UnavailableText());
}

// The old selection is read before the new listing replaces the rows, so a returning user finds
// the same task, with its first schedule.
void TSchedulerPage::PageShown() {
  triggerHeading_->clear();
  ClearTriggerDisplay();
  ShowAvailability();
  if (!scheduler_) {
    TellUnavailable();
    return;
  }
  RefreshSchedTaskList(SelectedTask(), 0);
}

// Refreshes in the calling thread, so the index fits the tasks as they are at this moment. The
// namespace is spelled out below because the member's name hides the free function.
int TSchedulerPage::GetSchedIndex(const QString &taskFile) {
  if (!scheduler_) return -1;
  scheduler_->Refresh();
  return arcavel::GetSchedIndex(scheduler_->Tasks(), OwnProgram, taskFile);
}

// Empties the schedule area and leaves the heading, currentTrigger_ and maxTrigger_ alone.
void TSchedulerPage::ClearTriggerDisplay() {
  triggerNumber_->clear();
  triggerText_->clear();
  prev_->setEnabled(false);
  next_->setEnabled(false);
  remTrigger_->setEnabled(false);
}

// Fills the fields from a panel computed from the client's data. An index out of range changes
// nothing.
void TSchedulerPage::ShowSchedTask(int taskIndex, int trigger) {
  if (!scheduler_ || taskIndex < 0 || taskIndex >= scheduler_->TaskCount()) return;
  const TSchedulerPanel p = SchedulerPanel(scheduler_->Tasks()[size_t(taskIndex)], OwnProgram, TaskFolder, trigger);
  triggerHeading_->setText(p.Heading);
  buTask_->setText(p.TaskFiles);
  buTaskLabel_->setText(TaskFilesLabel(p.TaskFiles));
  editTask_->setEnabled(!p.TaskFiles.isEmpty());
  created_->setText(p.Created);
  account_->setText(p.UserAccount);
  status_->setText(p.Status);
  ClearTriggerDisplay();
  maxTrigger_ = p.TriggerCount;
  // The panel's own choice is kept, not the requested trigger, and it is set before ShowTrigger,
  // which reads it. A task without schedules keeps the cleared display.
  currentTrigger_ = p.Current;
  if (maxTrigger_ > 0) ShowTrigger();
  export_->setEnabled(true);
}

// Computes the panel anew for the current row and currentTrigger_, so the stepping methods need
// only move the number and call this.
void TSchedulerPage::ShowTrigger() {
  const int task = SelectedTask();
  if (!scheduler_ || task < 0 || task >= scheduler_->TaskCount()) return;
  const TSchedulerPanel p = SchedulerPanel(scheduler_->Tasks()[size_t(task)], OwnProgram, TaskFolder, currentTrigger_);
  triggerNumber_->setText(p.TriggerNumber);
  triggerText_->setText(p.TriggerText);
  prev_->setEnabled(p.CanPrevious);
  next_->setEnabled(p.CanNext);
  remTrigger_->setEnabled(p.CanRemove);
}

void TSchedulerPage::PreviousTrigger() {
  if (SelectedTask() < 0 || currentTrigger_ <= 0) return;
  --currentTrigger_;
  ShowTrigger();
}

// With three schedules the index goes 0, 1, 2 and stops, as 2 is maxTrigger_ - 1. With none, 0 is
// already past the limit of -1.
void TSchedulerPage::NextTrigger() {
  if (SelectedTask() < 0 || currentTrigger_ >= maxTrigger_ - 1) return;
  ++currentTrigger_;
  ShowTrigger();
}

// Runs the wizard. An index of -1 makes a new task, 0 lets the user select one, and a higher
// number is the client's index plus one. A negative answer from Prepare means the form still has
// to be shown; an answer of 0 or more ends the call with a fresh listing.
int TSchedulerPage::RunWizard(int index, int trgIndex, const QString &tasks, bool retry) {
  int taskNr = -1, trgNr = 0;
  int r = wizard_.Prepare(index, trgIndex, akBackup, TaskFolder, tasks, taskNr, trgNr, retry);
  if (r < 0 && !wizard_.ShowForm()) r = mrCancel;
  if (r >= 0) {
    RefreshSchedTaskList(taskNr, trgNr);
    return r;
  }
  // Done: the service manager registers the task beside the window, which answers meanwhile.
  Register(wizard_.Confirmed(), [this, index, trgIndex, tasks, entries = wizard_.State()] {
    // A refused account: the form again with these entries (the user may have used the wizard
    // for another task since), unless it is open now.
    if (wizard_.isVisible()) return;
    // The entries were copied when the form was confirmed, so they outlast other use of the
    // wizard; passing true marks the new run as a repeat.
    wizard_.LoadState(entries);
    RunWizard(index, trgIndex, tasks, true);
  });
  // This tells that the form was confirmed. The registration is queued and may still fail, which
  // its callback reports.
  return mrOk;
}

// Queues the registration and returns at once. The registration is copied into the action, so the
// caller's object may go out of scope.
void TSchedulerPage::Register(const TTaskWizard::TRegistration &registration, std::function<void()> retry) {
  TSchedulerCalls *calls = Calls();
  if (!calls) {
    prompts_.Get().Error(UnavailableText());
    return;
  }
  // The action writes the index on the job's thread and the callback reads it afterwards on the
  // window's. It is shared because this method has returned by then.
  auto taskNr = std::make_shared<int>(-1);
  const int trigger = registration.Trigger;
  calls->Queue([registration, taskNr](TTaskScheduler &c) { return TTaskWizard::Register(c, registration, *taskNr); },
                 [this, taskNr, trigger, retry = std::move(retry)](bool ok, const QString &error) {
                   // The registration listed the tasks afresh (also when it failed).
                   if (ok) {
                     // A newly added schedule has trigger -1, which becomes 0 here; 2 stays 2.
                     ShowList(*taskNr, std::max(trigger, 0));
                     return;
                   }
                   // The queue has just brought the command's state back into the client, so its
                   // error code is fetched before anything else is done with it.
                   const uint32_t code = scheduler_ ? scheduler_->ErrorCode() : 0;
                   ShowList(SelectedTask(), 0);
                   // The wizard judges the failure, and just mrRetry opens the form again.
                   // RemoveTrigger passes an empty retry and so ends here.
                   if (wizard_.RegisterFailed(code, error) == mrRetry && retry) retry();
                 });
}

// True means that the wizard was not cancelled; the task itself may still be on its way to the
// service manager.
bool TSchedulerPage::NewScheduledTask(const QString &taskFiles) { return RunWizard(-1, 0, taskFiles, false) != mrCancel; }

// The wizard counts from 1: selected task 4 is passed as 5, and no selection (-1) becomes 0, which
// opens its selection of tasks.
void TSchedulerPage::EditScheduledTask(int trigger) {
  RunWizard(SelectedTask() + 1, trigger, CurrentTask ? CurrentTask() : QString(), false);
}

void TSchedulerPage::EditScheduledTaskOf(const QString &taskFile) { RunWizard(0, 0, taskFile, false); }

bool TSchedulerPage::Busy() const { return Loading() || (calls_ && calls_->Busy()); }

// Gives the queue for the present client, made at first need, or null without a client. A queue
// holds a reference to its client, so it cannot be turned to another one.
TSchedulerCalls *TSchedulerPage::Calls() {
  // The commands go to the client the page has now; one handed over later gets its own queue.
  if (calls_ && callsClient_ != scheduler_) {
    // Deleted later, since this can be reached from the old queue's own callback, when a refused
    // registration is tried again.
    calls_->deleteLater();
    calls_ = nullptr;
  }
  if (!calls_ && scheduler_) {
    calls_ = new TSchedulerCalls(*scheduler_, this);
    callsClient_ = scheduler_;
  }
  return calls_;
}

void TSchedulerPage::DeleteScheduledTask() {
  const int task = SelectedTask();
  if (task >= 0 && scheduler_ && task < scheduler_->TaskCount()) {
    if (!prompts_.Get().Confirm(_("Delete selected task?"))) return;
    // The name goes into the command, not the index: commands queued before this one may change
    // the client's tasks and shift the indexes.
    const QString name = scheduler_->Tasks()[size_t(task)].TaskName;
    Calls()->Queue([name](TTaskScheduler &c) { return c.DeleteTask(name); },
                   [this, task](bool ok, const QString &error) {
                     if (!ok) prompts_.Get().Error(error);
                     // The same index now belongs to a neighbouring task or to none, in which case
                     // the first row is shown.
                     RefreshSchedTaskList(task, 0);
                   });
    return;
  }
  // Without a selection the selection dialog offers the tasks, where they can be deleted.
  RunWizard(0, 0, CurrentTask ? CurrentTask() : QString(), false);
}

void TSchedulerPage::RunSelectedTask() {
  const int task = SelectedTask();
  if (task < 0 || !scheduler_ || task >= scheduler_->TaskCount()) return;
  const QString name = scheduler_->Tasks()[size_t(task)].TaskName;
  Calls()->Queue(
      [name](TTaskScheduler &c) {
        // The index is looked up when the command's turn comes. A task that is gone by then gives
        // -1 and is reported as not started.
        const int index = c.IndexOfTask(name);
        return index >= 0 && c.Run(index);
      },
      [this, task, name](bool ok, const QString &) {
        if (!ok) prompts_.Get().Error(_("Could not start task: ") + name);
        RefreshSchedTaskList(task, currentTrigger_);
      });
}

// A schedule is deleted by registering the task again without it. WithoutTrigger fills that
// registration, with the task counted from 1; if it returns false nothing is queued.
void TSchedulerPage::RemoveTrigger() {
  const int task = SelectedTask();
  if (task < 0 || !prompts_.Get().Confirm(_("Delete selected schedule?"))) return;
  TTaskWizard::TRegistration without;
  if (!wizard_.WithoutTrigger(task + 1, currentTrigger_, without)) return;
  // A refused account is reported; asking again without a change would only repeat it.
  Register(without, {});
}

// Opens the first of the shown task files, without its quotes. An absolute path is used as it is;
// "daily" with the TaskFolder "/home/u/tasks" becomes "/home/u/tasks/daily", and a slash already
// at the folder's end is not doubled.
void TSchedulerPage::EditBackupTask() {
  const QString item = buTask_->text().section(u',', 0, 0).remove(u'"');
  if (item.isEmpty() || !EditTaskFile) return;
  EditTaskFile(item.startsWith(u'/') ? item : TaskFolder + (TaskFolder.endsWith(u'/') ? QString() : QStringLiteral("/")) + item);
}

void TSchedulerPage::ExportTask() {
  const int task = SelectedTask();
  if (!scheduler_ || task < 0 || task >= scheduler_->TaskCount() || !ChooseExportFile) return;
  const TTimerTask &reg = scheduler_->Tasks()[size_t(task)];
  QFile unit(reg.Path);
  if (!unit.open(QIODevice::ReadOnly)) {
    prompts_.Get().Error(SafeFormat(_("Could not read \"%s\"!"), {reg.Path}));
    return;
  }
  // The text is read before the file dialog opens, and reg is not used after that call, so tasks
  // listed anew meanwhile do not matter to the export.
  const QByteArray text = unit.readAll();
  const QString file = ChooseExportFile(ServiceUnitName(reg.TaskName));
  if (file.isEmpty()) return;
  TSafeFileWriter w;
  // The first nonzero code skips the remaining steps, so Commit is reached only after the whole
  // text was written, and the message names the step that failed.
  uint32_t e = w.Open(file, 0644);
  if (e == 0) e = w.Write(text.constData(), text.size());
  if (e == 0) e = w.Commit();
  if (e != 0) prompts_.Get().Error(SafeFormat(_("Error writing to \"%s\""), {file}) + QStringLiteral("\r\n") + SystemErrorText(e));
}

namespace {

// The lines of a unit text that start programs ("Exec...="), without the guard's condition.
QStringList ExecLines(const QString &unitText) {
  // Keeps the lines in their order, without surrounding blanks, so a comparison of two results
  // notices an added, lacking or moved command but no change of indentation.
  QStringList lines;
  for (const QString &raw : unitText.split(u'\n')) {
    const QString line = raw.trimmed();
    if (line.startsWith(QStringLiteral("Exec")) && !line.startsWith(QStringLiteral("ExecCondition="))) lines << line;
  }
  return lines;
}

}  // namespace

// Reads a unit file, checks that it matches what this program would write, asks for a name and
// queues the registration. Up to the queue each failure or cancellation returns with nothing
// changed.
void TSchedulerPage::ImportTask() {
  if (!scheduler_) {
    prompts_.Get().Error(UnavailableText());
    return;
  }
  const QString file = ChooseImportFile ? ChooseImportFile() : QString();
  if (file.isEmpty()) return;
  QFile in(file);
  // A unit file is small; anything larger is not one.
  if (!in.open(QIODevice::ReadOnly) || in.size() > (1 << 20)) {
    prompts_.Get().Error(SafeFormat(_("Could not read \"%s\"!"), {file}));
    return;
  }
  const QString text = QString::fromUtf8(in.readAll());
  QString name;
  std::optional<TTaskDefinition> def = ParseServiceUnit(text, &name);
  if (!def || name.isEmpty()) {
    prompts_.Get().Error(SafeFormat(_("\"%s\" is no scheduled task of Arcavel!"), {file}));
    return;
  }
  // Registering writes the unit anew from its definition: a unit whose programs are not this
  // program, or whose start lines say something else than its definition, was not written
  // here and is refused rather than trusted.
  const QString program = wizard_.RunningProgram;
  // At least one action must run OwnProgram, and a single taExec action with another file name is
  // enough to refuse. Quotes and folders are left out of this comparison.
  bool own = def->IndexOfApp(OwnProgram) >= 0;
  for (const TTaskAction &a : def->Actions)
    if (a.ActionType == taExec && QFileInfo(QString(a.ExecPath).remove(u'"')).fileName() != OwnProgram) own = false;
  // The unit is generated again from the parsed definition, and its start lines must equal those
  // of the file, in number and order too.
  if (!own || ExecLines(text) != ExecLines(ServiceUnitText(name, *def, program, Clock().NowLocal()))) {
    prompts_.Get().Error(SafeFormat(_("The scheduled task in \"%s\" starts another program than Arcavel and is not imported!"), {file}));
    return;
  }
  // Repeats until the name is valid and either free or confirmed for replacement. Declining the
  // replacement asks for a name again; cancelling the question ends the import.
  for (;;) {
    if (!wizard_.AskName || !wizard_.AskName(_("Import Scheduled Task from file"), name)) return;
    if (!ValidTaskName(name)) {
      prompts_.Get().Error(SafeFormat(_("\"%s\" contains invalid characters (%s)!"), {name, QStringLiteral("/")}));
      continue;
    }
    // The tasks as the page's listing found them: the window does not wait for a new one.
    if (scheduler_->IndexOfTask(name) < 0 || prompts_.Get().Confirm(SafeFormat(_("Task \"%s\" already exists - replace?"), {name})))
      break;
  }
  // Registering (unit files, reload, timers) goes beside the window.
  auto index = std::make_shared<int>(-1);
  // Name and definition are copied into the action, because it runs after this method has
  // returned.
  Calls()->Queue(
      [index, name, definition = *def](TTaskScheduler &c) {
        *index = c.RegisterTask(name, definition, definition.UserId);
        if (*index < 0) c.Refresh();
        return *index >= 0;
      },
      [this, index](bool ok, const QString &error) {
        if (!ok)
          prompts_.Get().Error(_("Could not create or modify scheduled task!") + QStringLiteral("\r\n") + error);
        // After a failure the index is negative and matches no row, so the list comes back with
        // its first task shown.
        RefreshSchedTaskList(*index, 0);
      });
}

}  // namespace arcavel
