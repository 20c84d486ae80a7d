/*
 * Lists scheduled tasks and lets the user choose, run, stop, switch or delete one. Execute shows
 * what the client already holds, queues a refresh and starts the poll timer; Finish then turns the
 * way the dialog ended into the result and out values. User commands pass through Command, which
 * counts them in commands_ so that the controls stay disabled until the answer comes, while
 * refreshes are queued on calls_ directly. selected_ is an index into scheduler_.Tasks(), and
 * UpdateTaskList renews it by rebuilding the rows and finding the earlier name again.
 */
#include "schedule/ui/SelectTaskDialog.h"

#include "base/SafeFormat.h"
#include "controls/IconSets.h"
#include "platform/Translate.h"
#include "schedule/SchedulerPageModel.h"
#include "schedule/ui/SchedulerCalls.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace arcavel {

namespace {

// Column 0 carries the task's index in the client's listing, because filtering and sorting make
// the row number differ from it. The two time columns carry the QDateTime behind their text.
enum { kSelectTaskRole = Qt::UserRole, kTimeRole = Qt::UserRole + 1 };

// Rows that sort their time columns by the times, not by the texts.
class TTaskItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // sortItems compares the rows through this operator. Columns 2 and 3 compare the times stored
  // under kTimeRole, columns 0 and 1 the texts by the rules of the locale.
  bool operator<(const QTreeWidgetItem &other) const override {
    // An item outside a tree has no treeWidget(), so it compares by its name.
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column >= 2)
      return RunTimeLess(data(column, kTimeRole).toDateTime(), other.data(column, kTimeRole).toDateTime());
    return text(column).localeAwareCompare(other.text(column)) < 0;
  }
};

void SetShortText(QLineEdit *edit, const QString &text) {
  edit->setText(text);
  // setText leaves the cursor at the end, which would show the tail of a long path; position 0
  // shows its start.
  edit->setCursorPosition(0);
  // The tooltip appears only for a text that does not fit, with 8 pixels taken off for the frame
  // and margins: in a field 200 wide a text of 195 gets one, a text of 190 does not.
  edit->setToolTip(edit->fontMetrics().horizontalAdvance(text) > edit->width() - 8 ? text : QString());
}

}  // namespace

TSelectTaskDialog::TSelectTaskDialog(TTaskScheduler &scheduler, const QString &filter, QWidget *parent)
    : TDialogBase(parent), scheduler_(scheduler), filter_(filter) {
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto *col = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setColumnCount(4);
  list_->setRootIsDecorated(false);
  // The view measures one row and uses that height for all, which holds here as the rows have the
  // same 16 pixel icon and a single line.
  list_->setUniformRowHeights(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->header()->setSectionsClickable(true);
  // The shown indicator is also what sortColumn() reads, and TTaskItem compares by that column.
  list_->header()->setSortIndicatorShown(true);
  // The status and the two times are as wide as their texts and headings (never cut, whatever
  // the language); the name takes the rest.
  list_->header()->setStretchLastSection(false);
  list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int c = 1; c < 4; ++c) list_->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  list_->setMinimumHeight(120);
  col->addWidget(list_, 1);

  details_ = new QGroupBox(this);
  auto *grid = new QFormLayout(details_);
  // Pointers to the members, so that one loop can create the seven fields. Their order must match
  // the names in Retranslate: index 3 is comment_ here and "Description:" there.
  QLineEdit **edits[] = {&application_, &parameters_, &workDir_, &comment_, &creator_, &created_, &account_};
  for (int i = 0; i < 7; ++i) {
    *edits[i] = new QLineEdit(details_);
    (*edits[i])->setReadOnly(true);
    labels_[i] = new QLabel(details_);
    grid->addRow(labels_[i], *edits[i]);
  }
  // The eighth label belongs to the list of schedules, so it is made outside the loop; it takes
  // names[7].
  labels_[7] = new QLabel(details_);
  triggers_ = new QListWidget(details_);
  // Room for four lines: with a line spacing of 15 the list grows to at most 68 pixels.
  triggers_->setMaximumHeight(triggers_->fontMetrics().lineSpacing() * 4 + 8);
  grid->addRow(labels_[7], triggers_);
  enabled_ = new QCheckBox(details_);
  grid->addRow(QString(), enabled_);
  col->addWidget(details_);

  edit_ = new QPushButton(SetIcon(QStringLiteral("dialogs"), QStringLiteral("ok"), 16), QString(), this);
  delete_ = new QPushButton(SetIcon(QStringLiteral("dialogs"), QStringLiteral("doc-delete"), 16), QString(), this);
  run_ = new QPushButton(this);
  close_ = AddResultButton("close", mrCancel);
  edit_->setDefault(true);
  auto *row = new QHBoxLayout;
  row->addWidget(run_);
  row->addStretch();
  row->addWidget(edit_);
  row->addWidget(delete_);
  row->addWidget(close_);
  col->addLayout(row);

  calls_ = new TSchedulerCalls(scheduler_, this);
  // A command is under way: the commands wait for it (the list and Close answer meanwhile).
  calls_->BusyChanged = [this](bool) { ShowCommands(); };
  poll_ = new QTimer(this);
  // Only the interval is set here; Execute starts the timer and done stops it.
  poll_->setInterval(1000);
  connect(poll_, &QTimer::timeout, this, &TSelectTaskDialog::PollStatus);
  // UpdateTaskList blocks this signal while it rebuilds the rows and calls ShowTaskDetails itself.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) { ShowTaskDetails(item); });
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { done(mrOk); });
  connect(list_->header(), &QHeaderView::sectionClicked, this, &TSelectTaskDialog::SortBy);
  connect(edit_, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(delete_, &QPushButton::clicked, this, &TSelectTaskDialog::DeleteClicked);
  connect(run_, &QPushButton::clicked, this, &TSelectTaskDialog::RunClicked);
  // The state change, not the click: a screen reader ticks the box without clicking it.
  connect(enabled_, &QCheckBox::toggled, this, &TSelectTaskDialog::EnabledClicked);
  resize(700, 520);
  // Must come after all widgets exist, since it writes a text to nearly each of them.
  Retranslate();
}

void TSelectTaskDialog::Retranslate() {
  list_->setHeaderLabels({_("Name"), _("Status"), _("Last run time"), _("Next run time")});
  // The array holds the untranslated texts and _() is applied at each call, so a change of
  // language takes effect here.
  const char *names[] = {N_("Application:"), N_("Command line parameters:"), N_("Start in (optional):"),
                         N_("Description:"),  N_("Creator:"),                 N_("Created:"),
                         N_("User account:"), N_("Time schedule:")};
  for (int i = 0; i < 8; ++i) labels_[i]->setText(_(names[i]));
  enabled_->setText(_("Enabled"));
  edit_->setText(_("Edit task"));
  delete_->setText(_("Delete task"));
  close_->setText(_("Close"));
  const TTimerTask *t = Selected();
  details_->setTitle(_("Properties of task: ") + (t ? t->TaskName : QString()));
  // The text of the run button depends on the task's status, so with a task ShowStates sets it.
  if (t) ShowStates(*t);
  else run_->setText(_("Run task"));
}

// Gives null when nothing is selected or when a refresh left fewer tasks than selected_ needs, for
// example index 4 in a listing of 3. The pointer leads into the client's listing, so it must not
// be kept across a refresh; the commands copy the name instead.
const TTimerTask *TSelectTaskDialog::Selected() const {
  return selected_ >= 0 && selected_ < scheduler_.TaskCount() ? &scheduler_.Tasks()[size_t(selected_)] : nullptr;
}

bool TSelectTaskDialog::Busy() const { return calls_->Busy(); }

// Brings the command controls in line with commands_ and the selected task. It goes by commands_
// and not by calls_->Busy(), so a poll under way does not disable the buttons each second.
void TSelectTaskDialog::ShowCommands() {
  const TTimerTask *t = Selected();
  const bool commanding = commands_ > 0;
  delete_->setEnabled(t && !commanding);
  if (t) ShowStates(*t);
  // ShowStates has already switched both off when there is a task; this covers the case without
  // one.
  if (commanding) {
    run_->setEnabled(false);
    enabled_->setEnabled(false);
  }
}

// Queues a user command and runs then with its outcome. The counter goes up before the controls
// are updated, so the run, switch and delete handlers refuse a second command until this one has
// ended.
void TSelectTaskDialog::Command(TSchedulerCalls::Action action, std::function<void(bool ok, const QString &error)> then) {
  ++commands_;
  ShowCommands();
  calls_->Queue(std::move(action), [this, then = std::move(then)](bool ok, const QString &error) {
    // Counted down before then runs, because then usually rebuilds the list and ShowStates reads
    // commands_ to enable the controls.
    --commands_;
    then(ok, error);
    // ShowStates does not touch the delete button, so the controls are updated once more when the
    // answer has been handled.
    ShowCommands();
  });
}

// Rebuilds the rows from the client's current listing and keeps the selection by task name. With
// reload a refresh is queued as well; its answer calls this again with false, so the refresh does
// not repeat itself.
int TSelectTaskDialog::UpdateTaskList(bool reload) {
  // The client's listing is shown at once; a fresh one follows from beside the window.
  if (reload)
    calls_->Queue([](TTaskScheduler &c) { return c.Refresh() == kSchedOk; },
                  [this](bool, const QString &) { UpdateTaskList(false); });
  // Copied before clear() deletes the items.
  QString keep;
  if (list_->currentItem()) keep = list_->currentItem()->text(0);
  // Without the block, clearing and filling would run ShowTaskDetails for rows that are current
  // only in passing.
  const QSignalBlocker block(list_);
  list_->clear();
  lastStatus_.clear();
  // Holds the status of each task of the client, including those the filter leaves out, because
  // PollStatus compares it with the whole listing.
  for (const TTimerTask &t : scheduler_.Tasks()) lastStatus_.push_back(t.Status);
  QTreeWidgetItem *current = nullptr;
  for (const TSchedulerRow &r : SchedulerRows(scheduler_.Tasks(), filter_)) {
    auto *item = new TTaskItem(list_, QStringList{r.Name, r.Status, r.LastRun, r.NextRun});
    item->setData(0, kSelectTaskRole, r.TaskIndex);
    item->setData(2, kTimeRole, r.LastRunTime);
    item->setData(3, kTimeRole, r.NextRunTime);
    item->setIcon(0, SetIcon(QStringLiteral("dialogs"), r.LastResult != 0 ? QStringLiteral("error") : QStringLiteral("ok"), 16));
    if (r.LastResult != 0) item->setToolTip(0, r.ResultText);
    if (r.Name == keep) current = item;
  }
  // Sorted before a row is chosen, so the fallback below is the row the user sees at the top.
  Sort();
  const int count = list_->topLevelItemCount();
  if (count > 0) {
    // The earlier task may be gone, for instance after a deletion; the top row then becomes
    // current.
    list_->setCurrentItem(current ? current : list_->topLevelItem(0));
    ShowTaskDetails(list_->currentItem());
  } else {
    ShowTaskDetails(nullptr);
  }
  return count;
}

// Fills the details from the task behind the row and sets selected_. A null item sets selected_ to
// -1, which Selected, done and Finish take as no task.
void TSelectTaskDialog::ShowTaskDetails(QTreeWidgetItem *item) {
  if (!item) {
    selected_ = -1;
    return;
  }
  selected_ = item->data(0, kSelectTaskRole).toInt();
  const TTimerTask *t = Selected();
  if (!t) return;
  details_->setTitle(_("Properties of task: ") + t->TaskName);
  TTaskDefinition def = t->Definition;
  // A task can have several actions; the one found for filter_ is shown. A negative index falls
  // back to an empty action, which blanks the three fields instead of reading outside Actions.
  const int action = def.IndexOfApp(filter_);
  const TTaskAction none;
  const TTaskAction &a = action >= 0 ? def.Actions[size_t(action)] : none;
  SetShortText(application_, a.ExecPath);
  SetShortText(parameters_, a.ExecArguments);
  SetShortText(workDir_, a.ExecWorkingDirectory);
  SetShortText(comment_, def.Description);
  SetShortText(creator_, def.Author);
  SetShortText(created_, RunTimeToStr(def.Date));
  SetShortText(account_, def.UserId);
  triggers_->clear();
  // Row i is trigger i, and Finish returns the row number as the trigger index, so this list must
  // stay in the order of the definition. The shown number counts from 1.
  for (size_t i = 0; i < def.Triggers.size(); ++i)
    triggers_->addItem(QString::number(i + 1) + QStringLiteral(": ") + def.Triggers[i].TriggerString());
  ShowStates(*t);
}

// Derives the switch and the run button from the task's status. A running task, for example, shows
// a ticked but disabled switch and a button that reads "Stop task".
void TSelectTaskDialog::ShowStates(const TTimerTask &t) {
  enabled_->setEnabled(commands_ == 0 && (t.Status == tsReady || t.Status == tsDisabled));
  {
    // The task's state shown, no command of the user's.
    const QSignalBlocker quiet(enabled_);
    // An unblocked change would emit toggled and reach EnabledClicked as if the user had made it.
    enabled_->setChecked(t.Status != tsDisabled);
  }
  run_->setEnabled(commands_ == 0 && t.Status != tsDisabled);
  const bool running = t.Status == tsRunning;
  run_->setText(running ? _("Stop task") : _("Run task"));
  run_->setIcon(SetIcon(QStringLiteral("dialogs"), running ? QStringLiteral("error") : QStringLiteral("arrow-rev-green"), 16));
}

// One button starts or stops, depending on the status last listed. The direction is fixed before
// the question is asked, so the command does what the user confirmed.
void TSelectTaskDialog::RunClicked() {
  const TTimerTask *t = Selected();
  if (!t || commands_ > 0) return;
  // A copy, because the poll may refresh the listing while the question is open.
  const QString name = t->TaskName;
  const bool start = t->Status == tsReady;
  if (start) {
    if (!prompts_.Get().Confirm(_("Run selected task?"))) return;
  } else if (t->Status == tsRunning) {
    if (!prompts_.Get().Confirm(_("Stop selected task?"))) return;
  } else {
    return;
  }
  // By name: the listing the command runs on may have moved the task.
  Command(
      [name, start](TTaskScheduler &c) {
        // A negative index means the task is gone by now; ok is then false and the error is shown.
        const int index = c.IndexOfTask(name);
        const bool ok = index >= 0 && (start ? c.Run(index) : c.Stop(index));
        // Refreshed after a failure too, so that the rows show the state the task is really in.
        c.Refresh();
        return ok;
      },
      [this](bool ok, const QString &error) {
        if (!ok) prompts_.Get().Error(error);
        UpdateTaskList(false);
      });
}

void TSelectTaskDialog::EnabledClicked() {
  const TTimerTask *t = Selected();
  if (!t || commands_ > 0) return;
  const QString name = t->TaskName;
  // toggled arrives after the change, so this is already the state the user wants.
  const bool on = enabled_->isChecked();
  Command(
      [name, on](TTaskScheduler &c) {
        const int index = c.IndexOfTask(name);
        const bool ok = index >= 0 && c.SetEnabled(index, on);
        c.Refresh();
        return ok;
      },
      [this](bool ok, const QString &error) {
        if (!ok) prompts_.Get().Error(error);
        // After a failure this also puts the box back, since ShowStates sets it from the listed
        // status.
        UpdateTaskList(false);
      });
}

void TSelectTaskDialog::DeleteClicked() {
  const TTimerTask *t = Selected();
  // The checks run from left to right, so the question is asked only with a task selected and no
  // command waiting.
  if (!t || commands_ > 0 || !prompts_.Get().Confirm(_("Delete selected task?"))) return;
  const QString name = t->TaskName;
  Command(
      [name](TTaskScheduler &c) {
        const bool ok = c.DeleteTask(name);
        if (ok) c.Refresh();
        return ok;
      },
      [this](bool ok, const QString &error) {
        if (!ok) {
          prompts_.Get().Error(error);
          return;
        }
        // Finish returns mrYes from now on, however the dialog ends, so the caller learns that the
        // listing has changed.
        changed_ = true;
        // With the last listed task gone there is nothing left to choose.
        if (UpdateTaskList(false) == 0) done(mrYes);
      });
}

// Refreshes the client and rebuilds the rows only when the number of tasks or a status differs, so
// the list is not redrawn each second without need.
void TSelectTaskDialog::PollStatus() {
  // One poll at a time, and none while a command goes: its answer brings the states anyway.
  if (calls_->Busy()) return;
  calls_->Queue([](TTaskScheduler &c) { return c.Refresh() == kSchedOk; },
                [this](bool, const QString &) {
                  // Different sizes settle the question and skip the loop, so both lists can be
                  // read with the same index.
                  bool differs = lastStatus_.size() != scheduler_.Tasks().size();
                  for (size_t i = 0; !differs && i < lastStatus_.size(); ++i)
                    differs = lastStatus_[i] != scheduler_.Tasks()[i].Status;
                  if (differs) UpdateTaskList(false);
                });
}

// A second click on a column reverses it; another column starts ascending for the name and
// descending for the rest. From the start, clicks on 0, 2, 2, 0 give descending, descending,
// ascending, ascending.
void TSelectTaskDialog::SortBy(int column) {
  if (column == sortColumn_) descending_ = !descending_;
  else descending_ = column != 0;
  sortColumn_ = column;
  Sort();
}

// The tree's own automatic sorting is not switched on, so UpdateTaskList and SortBy must call this
// after a change.
void TSelectTaskDialog::Sort() {
  list_->sortItems(sortColumn_, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
  list_->header()->setSortIndicator(sortColumn_, descending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// Answering the question with No lets the dialog end with mrOk; Finish then returns mrYes, because
// selected_ is below zero.
void TSelectTaskDialog::done(int result) {
  // "Edit task" without a task: the user may pick one (once the listing has come).
  if (result == mrOk && !Selected() && prompts_.Get().Confirm(_("No task selected - rectify?"))) return;
  poll_->stop();
  TDialogBase::done(result);
}

// taskIndex is written in each case, trgIndex only for mrOk. A task with triggers but no current
// row gives 0, row 2 gives 2, and a task without triggers gives -1.
int TSelectTaskDialog::Finish(int modalResult, int &taskIndex, int &trgIndex) const {
  taskIndex = selected_;
  int result = modalResult;
  if (result == mrOk) {
    const TTimerTask *t = Selected();
    if (t && t->Definition.Triggers.empty()) trgIndex = -1;
    else trgIndex = triggers_->currentRow() < 0 ? 0 : triggers_->currentRow();
  }
  // Comes last and overrides mrOk as well as mrCancel; a trgIndex set above stays as it is.
  if (selected_ < 0 || changed_) result = mrYes;
  return result;
}

int TSelectTaskDialog::Execute(const QString &title, int &taskIndex, int &trgIndex) {
  setWindowTitle(_("Select Scheduled Task") + QStringLiteral(" (") + title + u')');
  selected_ = -1;
  changed_ = false;
  // What the client knows shows at once; the fresh listing follows. Without a task of the
  // program there is nothing to choose: the dialog ends with mrNo.
  UpdateTaskList(false);
  calls_->Queue([](TTaskScheduler &c) { return c.Refresh() == kSchedOk; },
                [this](bool, const QString &) {
                  // changed_ keeps a deletion made before this answer from ending in mrNo, where
                  // the caller expects mrYes.
                  if (UpdateTaskList(false) == 0 && !changed_) done(mrNo);
                });
  list_->setFocus();
  poll_->start();
  const int result = TDialogBase::Execute();
  poll_->stop();
  // Returns before Finish, so with mrNo both out values keep what the caller put in.
  if (result == mrNo) return mrNo;
  return Finish(result, taskIndex, trgIndex);
}

int SelectSchedTask(const QString &title, TTaskScheduler &scheduler, const QString &filter, int &taskIndex,
                    int &trgIndex, IUserPrompts *prompts, QWidget *parent) {
  TSelectTaskDialog dlg(scheduler, filter, parent);
  dlg.SetPrompts(prompts);
  return dlg.Execute(title, taskIndex, trgIndex);
}

}  // namespace arcavel
