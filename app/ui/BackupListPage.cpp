/*
 * Shows the user's backup tasks as a list beside a panel that describes the current one, and
 * carries out the commands on both. The rows come from the model list_, and currentTask_ holds the
 * full path that most single-task commands act on. Changes to the list follow one path: alter
 * list_, set currentTask_ if needed, call RebuildList, which is silent, and then usually
 * SelectCurrentTask, which highlights the row and refreshes the panel. ShowBackupTaskInfo is the
 * one place that reads a task into info_ and sets the buttons from it. Dialogs, prompts and page
 * changes go through host_, schedule work through optional callbacks.
 */
#include "app/ui/BackupListPage.h"

#include "app/ui/LinkLabel.h"
#include "base/BackgroundJob.h"
#include "controls/ElidedLabel.h"
#include "base/FileUtils.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/SysErrorText.h"
#include "base/UnicodeIniFile.h"
#include "controls/Looks.h"
#include "editor/DesktopShortcuts.h"
#include "editor/ui/DesktopIconDialog.h"
#include "editor/ui/TaskEditor.h"
#include "backup/RunStarter.h"
#include "model/Destinations.h"
#include "model/PreferencesFile.h"
#include "model/RunningLock.h"
#include "model/TaskFile.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/Exception.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"
#include "schedule/ScheduleList.h"
#include "schedule/ui/SchedulerPage.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace arcavel {

namespace {

// Colours of the destination state line (BGR) by state, light and dark look.
QColor StateColour(int state) {
  // Darker than the old window's green and red: on the panel's grey they keep 4.5:1.
  static const uint32_t light[] = {0x006000, 0xFF0000, 0x0000C0};
  static const uint32_t dark[] = {0x90EE90, 0xE6D8AD, 0x7AA0FF};
  // States outside 0 to 2 take the nearest colour, so 5 is shown as 2 and the index stays within
  // both tables. The values are BGR: 0xFF0000 is blue, not red.
  const int s = std::clamp(state, 0, 2);
  return ColorFromBgr(IsDarkLook() ? dark[s] : light[s]);
}

// Word wrap lets long texts grow downwards instead of widening the page, and the mouse selection
// lets the user copy them.
QLabel *WrapLabel(QWidget *parent) {
  auto *l = new QLabel(parent);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

}  // namespace

// Builds and connects the widgets only. Captions come from SetTexts, the rows from RebuildList and
// the visibility of the error sign from ShowErrorSign, none of which is called here.
TBackupListPage::TBackupListPage(TPreferences &prefs, IPageHost &host, QWidget *parent)
    : QWidget(parent), prefs_(prefs), host_(host), list_(prefs.TaskLists[tlBackup]) {
  currentTask_ = prefs_.CurrentTasks[tlBackup].isEmpty() ? QString() : TBackupListModel::FullPath(prefs_.CurrentTasks[tlBackup]);
  QWidget *page = this;
  auto *grid = new QHBoxLayout(page);
  grid->setContentsMargins(0, 0, 0, 0);

  // The list and its buttons.
  auto *left = new QVBoxLayout;
  auto *head = new QHBoxLayout;
  listHeading_ = new QLabel(page);
  head->addWidget(listHeading_, 1);
  errorSign_ = new QToolButton(page);
  connect(errorSign_, &QToolButton::clicked, this, &TBackupListPage::ErrorSignClicked);
  head->addWidget(errorSign_);
  left->addLayout(head);
  listWidget_ = new QListWidget(page);
  listWidget_->setObjectName(QStringLiteral("lbMyBackups"));
  listWidget_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listWidget_->setMinimumWidth(240);
  left->addWidget(listWidget_, 1);
  // Both signals are needed: currentRowChanged covers the keyboard, while itemClicked also reports
  // a click on the row that is already current.
  connect(listWidget_, &QListWidget::itemClicked, this, [this] { ListClicked(); });
  connect(listWidget_, &QListWidget::currentRowChanged, this, [this] { ListClicked(); });
  connect(listWidget_, &QListWidget::itemDoubleClicked, this, [this] { ListDoubleClicked(); });
  auto *buttons = new QGridLayout;
  // Creates a button in the given grid cell and connects it. The captions are left to SetTexts, so
  // that they can be set again in another language.
  auto add = [&](int r, int c, auto slot, int columns = 1) {
    auto *b = new QPushButton(page);
    buttons->addWidget(b, r, c, 1, columns);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  open_ = add(0, 0, [this] { OpenTasks(); });
  new_ = add(0, 1, [this] { host_.NewBackupTask(); });
  edit_ = add(0, 2, [this] { EditTask(0); });
  open_->setObjectName(QStringLiteral("bbBuOpen"));
  new_->setObjectName(QStringLiteral("bbBuNew"));
  edit_->setObjectName(QStringLiteral("bbBuEdit"));
  // The comment button spans two columns: its longer texts (German) do not widen the page.
  insertComment_ = add(1, 0, [this] { InsertComment(); }, 2);
  sort_ = add(1, 2, [this] { SortList(); });
  up_ = add(2, 0, [this] { MoveSelection(true); });
  down_ = add(2, 1, [this] { MoveSelection(false); });
  remove_ = add(3, 0, [this] { RemoveSelected(); });
  removeAll_ = add(3, 1, [this] { RemoveAll(); });
  left->addLayout(buttons);
  grid->addLayout(left, 1);

  // The description of the current task.
  auto *box = new QGroupBox(page);
  infoBox_ = box;
  auto *info = new QVBoxLayout(box);
  // A long task name is shortened, never widening the window past the screen.
  name_ = new TElidedLabel(box, Qt::ElideRight);
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  info->addWidget(name_);
  description_ = new QPlainTextEdit(box);
  description_->setReadOnly(true);
  // Room for about four lines: a line spacing of 17 gives 17 * 4 + 12 = 80 pixels. Longer notes
  // scroll.
  description_->setMaximumHeight(description_->fontMetrics().lineSpacing() * 4 + 12);
  // Mouse events of a text edit arrive at its viewport, so a filter on the edit itself would miss
  // the double click that eventFilter waits for.
  description_->viewport()->installEventFilter(this);
  info->addWidget(description_);
  // The method sign opens the task's settings, the option signs its other options.
  auto *signs = new QHBoxLayout;
  modeFlag_ = new TLinkLabel(box);
  modeFlag_->setObjectName(QStringLiteral("imgMode"));
  optionFlags_ = new TLinkLabel(box);
  optionFlags_->setObjectName(QStringLiteral("imgOptions"));
  signs->addWidget(modeFlag_);
  signs->addWidget(optionFlags_, 1);
  info->addLayout(signs);
  connect(modeFlag_, &TLinkLabel::Clicked, this, [this] { EditTask(1); });
  connect(optionFlags_, &TLinkLabel::Clicked, this, [this] { EditTask(2); });
  auto *destRow = new QHBoxLayout;
  destinationLabel_ = new QLabel(box);
  destRow->addWidget(destinationLabel_);
  destination_ = new QLineEdit(box);
  destination_->setReadOnly(true);
  destRow->addWidget(destination_, 1);
  info->addLayout(destRow);
  // The state line lies on the panel's own colour: a long free-space text wraps within the panel
  // rather than onto a strip of another colour.
  state_ = WrapLabel(box);
  state_->setObjectName(QStringLiteral("pbInfo"));
  info->addWidget(state_);
  method_ = WrapLabel(box);
  sync_ = WrapLabel(box);
  log_ = new TLinkLabel(box);
  log_->setObjectName(QStringLiteral("paTaskLog"));
  connect(log_, &TLinkLabel::Clicked, this, &TBackupListPage::EditTaskLogSettings);
  lastBackup_ = WrapLabel(box);
  // The cast gives the braced list a single element type; with QLabel and TLinkLabel pointers
  // mixed, the loop would not compile.
  for (QLabel *l : {method_, sync_, static_cast<QLabel *>(log_), lastBackup_}) info->addWidget(l);
  schedules_ = new QListWidget(box);
  schedules_->setMaximumHeight(schedules_->fontMetrics().lineSpacing() * 3 + 8);
  info->addWidget(schedules_);
  info->addStretch(1);
  auto *actions = new QHBoxLayout;
  start_ = new QPushButton(box);
  start_->setObjectName(QStringLiteral("bbBuStart"));
  viewLog_ = new QPushButton(box);
  viewLog_->setObjectName(QStringLiteral("bbBuViewLog"));
  shortcut_ = new QPushButton(box);
  shortcut_->setObjectName(QStringLiteral("bbBuShortcut"));
  taskScheduler_ = new QPushButton(box);
  taskScheduler_->setObjectName(QStringLiteral("bbBuScheduler"));
  // Two rows, so that the window stays narrow in longer languages.
  auto *buttonGrid = new QGridLayout;
  buttonGrid->addWidget(start_, 0, 0);
  buttonGrid->addWidget(viewLog_, 0, 1);
  buttonGrid->addWidget(shortcut_, 1, 0);
  buttonGrid->addWidget(taskScheduler_, 1, 1);
  // Needs schedules_ to exist already, as it connects to that list, and fills row 2 of the grid
  // below the two rows used here.
  AddScheduleButtons(box, buttonGrid);
  actions->addLayout(buttonGrid);
  connect(shortcut_, &QPushButton::clicked, this, &TBackupListPage::CreateTaskShortcut);
  connect(taskScheduler_, &QPushButton::clicked, this, &TBackupListPage::ScheduleSelectedTasks);
  actions->addStretch(1);
  info->addLayout(actions);
  connect(start_, &QPushButton::clicked, this, [this] { host_.StartSelected(); });
  connect(viewLog_, &QPushButton::clicked, this, [this] { host_.ShowLog(currentTask_); });
  grid->addWidget(box, 2);
}

TBackupListPage::~TBackupListPage() = default;

void TBackupListPage::ShowErrorSign() { errorSign_->setVisible(prefs_.ErrorCount > 0); }

// Lets the user open or dismiss the report of failed backups. Closing the question without a
// choice gives a negative result and keeps both the count and the sign.
void TBackupListPage::ErrorSignClicked() {
  // 0 "Yes" (the error log), 1 "Ignore"; both reset the count.
  const TPromptAnswer choice = host_.PagePrompts().SelectButton(
      ProgramDisplayName(), _("Errors have occurred during backups!\r\nDo you want to display the error log?"),
      mdtConfirm, {_("Yes"), _("Ignore")});
  const int r = choice.Result;
  if (r < 0) return;
  prefs_.ErrorCount = 0;
  ShowErrorSign();
  if (r == 0) {
    const TEngineSettings engine = EngineSettingsFromPreferences(prefs_, prefs_.IniName, false, -1);
    QString dir = engine.Log.LogDir;
    // The separator is added only where it is lacking: "/a" and "/a/" both lead to
    // "/a/ArcavelErrors.log". An empty folder leaves the bare file name.
    if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
    const QString log = dir + QStringLiteral("ArcavelErrors.log");
    if (PathIsFile(log)) host_.PageDialogs().ViewLog(log);
    else host_.PagePrompts().Error(_("Log file not found: ") + QStringLiteral("\r\n") + log);
  }
}

// Refills the widget from list_, then restores the given selection and current row. Rows outside
// the list are ignored, so the current row may be -1 for none. The description panel is not
// touched; callers refresh it when the task shown may have changed.
void TBackupListPage::RebuildList(const std::vector<int> &select, int current) {
  // Without the block, clearing the rows would call ListClicked with no current row, and the panel
  // and currentTask_ would be reset in the middle of a rebuild.
  const QSignalBlocker block(listWidget_);
  listWidget_->clear();
  const auto &view = prefs_.Settings.ViewSettings;
  for (int i = 0; i < list_.Count(); ++i) {
    const TTaskListEntry &e = list_.At(i);
    auto *item = new QListWidgetItem(e.Text, listWidget_);
    if (e.Comment) {
      QFont f = item->font();
      f.setBold(true);
      item->setFont(f);
      // Equal text and background colours would make the comment unreadable, so the list's own
      // colours stay in that case.
      if (view.ComBgCol != view.ComFgCol) {
        item->setBackground(ColorFromBgr(uint32_t(view.ComBgCol)));
        item->setForeground(ColorFromBgr(uint32_t(view.ComFgCol)));
      }
    } else {
      item->setToolTip(list_.FullPathAt(i));
    }
  }
  // NoUpdate moves the current row without selecting it; what is selected is decided by the loop
  // below alone.
  if (current >= 0 && current < list_.Count()) listWidget_->setCurrentRow(current, QItemSelectionModel::NoUpdate);
  for (int i : select)
    if (i >= 0 && i < list_.Count()) listWidget_->item(i)->setSelected(true);
}

// The selection model gives no promise of row order, so the rows are sorted: clicking row 4 and
// then row 1 still gives 1, 4. The model's methods and the commands on several tasks thus work
// from top to bottom.
std::vector<int> TBackupListPage::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex &ix : listWidget_->selectionModel()->selectedRows()) rows.push_back(ix.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Highlights the row of currentTask_ and shows it. If that path is no longer in the list, the
// first task takes its place, and ShowBackupTaskInfo then updates currentTask_ to match. Returns
// false when the list holds no task at all.
bool TBackupListPage::SelectCurrentTask() {
  int row = list_.IndexOfTask(currentTask_);
  if (row < 0) row = list_.FirstTask();
  {
    // Silent, because setCurrentRow would otherwise reach ListClicked and read the task file a
    // second time. The block ends before the panel is filled.
    const QSignalBlocker block(listWidget_);
    listWidget_->clearSelection();
    if (row >= 0) {
      listWidget_->setCurrentRow(row);
      listWidget_->item(row)->setSelected(true);
    }
  }
  ShowBackupTaskInfo(row >= 0 ? list_.At(row).Text : QString());
  return row >= 0;
}

// An empty path or one that is not a file changes nothing, so the previous task stays current.
void TBackupListPage::SetCurrentTask(const QString &fullPath) {
  if (fullPath.isEmpty() || !PathIsFile(fullPath)) return;
  list_.InsertTaskName(fullPath, 0);
  currentTask_ = fullPath;
  RebuildList();
  SelectCurrentTask();
}

// A comment row, like no row at all, is passed on as an empty text, since it has no task file to
// describe.
void TBackupListPage::ListClicked() {
  const int row = listWidget_->currentRow();
  ShowBackupTaskInfo(row >= 0 && row < list_.Count() && !list_.IsComment(row) ? list_.At(row).Text : QString());
}

void TBackupListPage::ListDoubleClicked() {
  const int row = listWidget_->currentRow();
  if (row < 0 || row >= list_.Count()) return;
  if (!list_.IsComment(row)) {
    // A task entry: shown, then edited as by the Edit button.
    ShowBackupTaskInfo(list_.At(row).Text);
    // Goes through the button, so a double click does just what Edit does. The button's state was
    // set by the call above: a task that could not be read is not opened.
    if (edit_->isEnabled()) edit_->click();
    return;
  }
  QString text = list_.At(row).Text;
  if (host_.PageDialogs().InputLine(_("Edit comment"), text)) {
    list_.SetComment(row, text);
    RebuildList({row}, row);
  }
}

// Reads the task and brings the whole panel into line with it. The entry may be a short list text
// or a full path. currentTask_, info_, the schedule lines and the enabled buttons change together
// here, so later commands can rely on info_.Ok. Returns that flag.
bool TBackupListPage::ShowBackupTaskInfo(const QString &entryText) {
  // A free-space answer still on its way belongs to the task shown before.
  if (volJob_) volJob_->Cancel();
  volJob_.reset();
  const QString path = entryText.isEmpty() ? QString() : TBackupListModel::FullPath(entryText);
  info_ = ReadBackupTaskInfo(path, prefs_.AutoTasks);
  // A task that exists but cannot be read stays current, so the panel can report the error;
  // anything else without a result leaves no current task.
  if (info_.Ok || info_.ReadError) currentTask_ = path;
  else currentTask_.clear();
  schedules_->clear();
  // A copy of the palette is coloured in either branch and set once below, so the colour of the
  // previous task's state never remains.
  QPalette pal = state_->palette();
  if (info_.Ok) {
    ShowNote();
    static_cast<TElidedLabel *>(name_)->SetHint(currentTask_);
    modeFlag_->setText(info_.MethodIcon >= 0 ? info_.MethodHint : QString());
    modeFlag_->setVisible(info_.MethodIcon >= 0);
    QStringList flags;
    if (info_.ShowSec) flags << _("Security copies");
    if (info_.ShowMail) flags << _("Mail report");
    if (info_.ShowExec) flags << _("External programs");
    if (info_.ShowUser) flags << _("User account");
    optionFlags_->setText(flags.join(QStringLiteral(", ")));
    optionFlags_->setVisible(!flags.isEmpty());
    destination_->setText(info_.Destination);
    destination_->setToolTip(info_.DirSummary);
    state_->setText(info_.StateText);
    pal.setColor(QPalette::WindowText, StateColour(info_.DestState));
    method_->setText(info_.MethodText);
    method_->setToolTip(info_.DirSummary);
    sync_->setText(info_.SyncText);
    log_->setText(info_.LogText);
    lastBackup_->setText(info_.LastBackup);
    viewLog_->setToolTip(info_.ViewLogHint);
    // The panel appears at once with the state text from info_; the answer about free space
    // replaces that text when it arrives.
    if (info_.AskFreeSpace) AskFreeSpace(info_.Destination);
  } else {
    static_cast<TElidedLabel *>(name_)->SetHint(QString());
    static_cast<TElidedLabel *>(name_)->SetFullText(info_.ReadError ? _("Error reading backup task!") : QString());
    description_->clear();
    for (TLinkLabel *l : {modeFlag_, optionFlags_}) {
      l->clear();
      l->hide();
    }
    destination_->clear();
    destination_->setToolTip(QString());
    state_->clear();
    pal.setColor(QPalette::WindowText, StateColour(0));
    for (QLabel *l : {method_, sync_, static_cast<QLabel *>(log_)}) l->clear();
    if (!info_.ReadError) lastBackup_->clear();
  }
  state_->setPalette(pal);
  if (info_.Ok && !info_.Schedules.empty()) {
    for (const TTaskScheduleLine &s : info_.Schedules) {
      auto *item = new QListWidgetItem(s.Text, schedules_);
      // The slot number is kept with the line because the row in this short list says nothing
      // about the position in AutoTasks. EditScheduleOfTask reads it back.
      item->setData(Qt::UserRole, s.Slot);
    }
    schedules_->setCurrentRow(0);
    schedules_->setEnabled(true);
  } else {
    // This line carries no slot number, and the list is disabled. UpdateScheduleButtons takes the
    // enabled state as the sign that there are schedules, so it must run after this block.
    if (info_.Ok) schedules_->addItem(_("No schedule configured for this task"));
    schedules_->setEnabled(false);
  }
  start_->setEnabled(info_.Ok);
  viewLog_->setEnabled(info_.Ok);
  shortcut_->setEnabled(info_.Ok);
  ShowSchedulerButton();
  // Edit stays available with no task at all, as EditTask then starts a new one. Only a read error
  // blocks it.
  edit_->setEnabled(!info_.ReadError);
  UpdateScheduleButtons();
  return info_.Ok;
}

// Edits the note on a copy and writes it to the task file first. info_ and the panel change only
// after the write succeeded, so after an error they still show the previous note. The rest of the
// task is not read again.
void TBackupListPage::EditDescription() {
  if (!info_.Ok) return;
  QString note = info_.Note;
  if (!host_.PageDialogs().EditNote(_("Backup task") + QStringLiteral(": ") + info_.Name, note)) return;
  try {
    TUnicodeIniFile ini(currentTask_, false, false);
    // Double quotes are stored as "#", as the task file has always kept them.
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("Note"), EncodeHashQuotes(note));
    ini.UpdateFile();
  } catch (const Exception &e) {
    host_.PagePrompts().Error(e.Message());
    return;
  }
  info_.Note = note;
  info_.NoteLines = NoteLinesOf(note);
  ShowNote();
}

void TBackupListPage::ShowNote() {
  static_cast<TElidedLabel *>(name_)->SetFullText(info_.Name);
  description_->setPlainText(info_.NoteLines.join(u'\n'));
  // Puts the view back to the first line, which matters for notes longer than the visible lines.
  description_->moveCursor(QTextCursor::Start);
}

// Runs the host's query as a background job, with path and query copied into it, so neither
// depends on this page's later state. ShowBackupTaskInfo cancels the job held in volJob_ before it
// shows another task.
void TBackupListPage::AskFreeSpace(const QString &path) {
  // A share that does not answer keeps only the job's thread waiting.
  using TSpace = std::pair<int64_t, int64_t>;
  volJob_ = RunBackgroundJob<TSpace>(
      this, [path, query = host_.FreeSpaceQuery()](const TBackgroundJob &) { return query(path); },
      [this](TSpace space) {
        volJob_.reset();
        const auto [freeBytes, total] = space;
        // A total of 0 counts as no answer; the free figure is then passed as 0 whatever the query
        // returned.
        state_->setText(ServerSpaceText(total > 0, total > 0 ? freeBytes : 0, total));
      });
}

void TBackupListPage::OpenTasks() {
  const QStringList files = host_.PageDialogs().OpenTaskFiles();
  if (files.isEmpty()) return;
  // A single file goes in at the current row, several go to the top of the list. With A, B, C
  // chosen, C is inserted first and A last, which gives A, B, C. The first file becomes the
  // current task in both cases.
  if (files.size() == 1) {
    list_.InsertTaskName(files.first(), listWidget_->currentRow());
  } else {
    // Each goes to the top in turn, so the list shows them in the dialog's order.
    for (auto it = files.rbegin(); it != files.rend(); ++it) list_.InsertTaskName(*it, -1);
  }
  currentTask_ = files.first();
  RebuildList();
  SelectCurrentTask();
}

void TBackupListPage::InsertComment() {
  QString text = QStringLiteral("==> ");
  if (!host_.PageDialogs().InputLine(_("Insert comment line"), text)) return;
  const int at = list_.InsertComment(text, listWidget_->currentRow());
  // The new comment is made the current row only for a moment: SelectCurrentTask moves back to the
  // current task, unless the list has no task.
  RebuildList({}, at);
  SelectCurrentTask();
}

void TBackupListPage::SortList() {
  if (list_.Count() == 0 || !host_.PagePrompts().Confirm(_("Sort tasks alphabetically?"))) return;
  list_.SortBlocks();
  RebuildList();
  // Sorting changes row numbers but not paths, so the current task is found again by currentTask_.
  SelectCurrentTask();
}

void TBackupListPage::MoveSelection(bool up) {
  if (list_.Count() == 0) return;
  std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  const std::vector<int> moved = up ? list_.MoveUp(rows) : list_.MoveDown(rows);
  // The moved rows stay selected, so the button can be pressed again for the same group.
  // SelectCurrentTask is left out on purpose of that: it would reduce the selection to one row.
  // The task shown does not change.
  RebuildList(moved, moved.front());
}

void TBackupListPage::RemoveSelected() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty() || !host_.PagePrompts().Confirm(_("Remove selected items from list?"))) return;
  const int next = list_.Remove(rows);
  // The entry the model names as next becomes current; a negative index means none. If the path is
  // not found as a task, SelectCurrentTask falls back to the first one.
  currentTask_ = next >= 0 ? list_.FullPathAt(next) : QString();
  RebuildList();
  SelectCurrentTask();
}

void TBackupListPage::RemoveAll() {
  if (list_.Count() == 0) return;
  // Only "Yes" with the box ticked empties the list.
  TPromptRequest r;
  r.Kind = TPromptKind::Choice;
  r.Type = mdtConfirm;
  r.Caption = _("My backup tasks");
  r.Text = _("Remove all items from list?") + QStringLiteral("\r\n") + _("Are you sure you wish to do this?");
  r.Buttons = {_("Yes")};
  r.Option = _("Check to confirm this action");
  const TPromptAnswer choice = host_.PagePrompts().Ask(r);
  // "Yes" is the only button and has index 0, so any other result means the question was closed.
  if (choice.Result != 0 || !choice.OptionTicked) return;
  list_.Clear();
  currentTask_.clear();
  RebuildList();
  SelectCurrentTask();
}

// Deletes chosen task files from disk and drops them from the lists. The order matters: a running
// backup stops everything, scheduled tasks are sorted out next, and then each remaining file is
// confirmed and deleted by itself. Declining or failing on one file goes on with the next, and a
// list entry is removed only after its file was deleted.
void TBackupListPage::DeleteTaskFiles() {
  if (RunningLockExists(QFileInfo(prefs_.IniName).absolutePath())) {
    host_.PagePrompts().Error(_("A backup is currently running.\r\nDeleting a task is not possible!"));
    return;
  }
  QStringList files = host_.PageDialogs().FilesToDelete();
  if (files.isEmpty()) return;
  // Tasks that schedules run stay: their schedules must go first. Paths compare exactly.
  QStringList scheduled;
  // Runs backwards so that removeAt does not shift entries still to be visited. Prepending
  // restores the dialog's order: for A and C scheduled, C is met first and the message lists A, C.
  for (qsizetype i = files.size() - 1; i >= 0; --i) {
    if (QFileInfo(files[i]).suffix().compare(QStringLiteral("buj"), Qt::CaseInsensitive) != 0) continue;
    if (!SchedulesOfTask(prefs_.AutoTasks, files[i]).empty()) {
      scheduled.prepend(files[i]);
      files.removeAt(i);
    }
  }
  // The message does not end the command; files without schedules are still offered for deletion.
  if (!scheduled.isEmpty())
    host_.PagePrompts().Error(_("The following selected backup tasks have associated time schedules\r\nand cannot be deleted:\r\n") +
                   scheduled.join(QStringLiteral("\r\n")));
  struct TKind {
    const char *Ext;
    QString Text;
    int List;
  };
  const TKind kinds[] = {{"buj", _("Backup task"), tlBackup},
                         {"rsj", _("Restore task"), tlRestore},
                         {"cuj", _("Cleanup task"), tlCleanup},
                         {"vfj", _("Verify task"), tlVerify}};
  bool changed = false;
  for (const QString &file : files) {
    const QString ext = ExtractExt(file);
    const TKind *kind = nullptr;
    for (const TKind &k : kinds)
      if (ext.compare(QLatin1String(k.Ext), Qt::CaseInsensitive) == 0) kind = &k;
    const QString kindText = kind ? kind->Text : _("File");
    // The open task of its kind; full paths compare without case, as the dialog may spell them.
    QString openTask;
    // The page knows only its own open task. For the other kinds it asks OpenTaskOf, and without
    // that callback no task counts as open.
    if (kind) openTask = kind->List == tlBackup ? currentTask_ : (OpenTaskOf ? OpenTaskOf(kind->List) : QString());
    const bool open = !openTask.isEmpty() && file.compare(openTask, Qt::CaseInsensitive) == 0;
    const QString question = open ? SafeFormat(_("Delete currently opened %s:\r\n\"%s\"?"), {kindText, file})
                                  : SafeFormat(_("Delete %s\r\n\"%s\"?"), {kindText, file});
    if (!host_.PagePrompts().Confirm(question)) continue;
    // The user's task file, whatever the bytes of its name.
    if (const uint32_t rc = DeleteFileChecked(file, true); rc != 0) {
      host_.PagePrompts().Error(SystemErrorText(rc) + QStringLiteral("\r\n") + file);
      continue;
    }
    // A file of another type is deleted too, but it belongs to no task list.
    if (!kind) continue;
    if (kind->List == tlBackup) {
      changed |= list_.RemoveTask(file);
    } else {
      const QString extension = QLatin1String(kind->Ext);
      auto &entries = prefs_.TaskLists[size_t(kind->List)];
      // The lists of the other kinds are edited directly in the preferences. Their entries may be
      // short names, so each is expanded to a full path before it is compared; comments are kept.
      // ToolListChanged then reports which list was edited.
      entries.removeIf([&](const TTaskListEntry &e) { return !e.Comment && ExpandTaskFileName(e.Text, extension) == file; });
      if (ToolListChanged) ToolListChanged(kind->List);
    }
  }
  if (changed) RebuildList();
  // If the deleted task was the current one, this moves on to the first task left. It is done only
  // while the host shows page 0.
  if (host_.CurrentPage() == 0) SelectCurrentTask();
}

// Opens the current task at the given editor page, or starts a new task when there is none. The
// host may return no editor, and a page number outside the editor's range leaves its first choice
// of page.
void TBackupListPage::EditTask(int page) {
  if (currentTask_.isEmpty()) {
    host_.NewBackupTask();
    return;
  }
  if (TTaskEditor *editor = host_.EditBackupTask(currentTask_))
    if (page >= 0 && page < editor->Pages()->count()) editor->Pages()->setCurrentIndex(page);
}

// Does nothing for an unreadable task, a negative log mode or a missing EditLog callback. The
// dialog works on copies, so a cancel leaves info_ as it was.
void TBackupListPage::EditTaskLogSettings() {
  if (!info_.Ok || info_.LogMode < 0 || !host_.PageDialogs().EditLog) return;
  int mode = info_.LogMode;
  QString name = info_.LogName;
  if (!host_.PageDialogs().EditLog(info_.Ftp, mode, name)) return;
  try {
    TUnicodeIniFile ini(currentTask_, false, false);
    ini.WriteInteger(QStringLiteral("Global"), QStringLiteral("LogFile"), mode);
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("LogName"), name);
    ini.UpdateFile();
  } catch (const Exception &e) {
    host_.PagePrompts().Error(e.Message());
    return;
  }
  // Reads the file again instead of patching info_, because the log text on the panel is derived
  // from the settings just written.
  ShowBackupTaskInfo(currentTask_);
}

// With at most one task selected the current task is used, which also covers a selection of
// comments only. With several, all of them go into one shortcut named after the current task.
void TBackupListPage::CreateTaskShortcut() {
  if (currentTask_.isEmpty()) return;
  TBackupShortcutRequest r;
  const QStringList selected = list_.TaskPaths(SelectedRows());
  if (selected.size() <= 1) {
    r.TaskFiles = QStringList{currentTask_};
    // The schedules in use are offered in place of the task.
    QStringList schedules;
    // Slots without a task are skipped but keep their number: with slots 1 and 3 in use the result
    // is "1: A","3: B". The quotes hold each name together in the comma-separated text.
    for (int i = 0; i < kAutoTaskCount; ++i)
      if (!prefs_.AutoTasks[size_t(i)].TaskPath.isEmpty())
        schedules << u'"' + QString::number(i + 1) + QStringLiteral(": ") + prefs_.AutoTasks[size_t(i)].TaskName + u'"';
    r.AutoTasks = schedules.join(u',');
  } else {
    r.TaskFiles = selected;
    r.LinkName = TaskShortcutName(currentTask_);
  }
  // The host's launcher folder comes first; the desktop is used when it is empty.
  r.Folder = host_.LauncherFolder().isEmpty() ? GetDesktopDir() : host_.LauncherFolder();
  r.Program = host_.RunningProgram();
  r.TaskFolder = prefs_.TaskFolder.isEmpty() ? TaskFolder : prefs_.TaskFolder;
  CreateBackupShortcut(r, host_.PagePrompts(), this);
}

void TBackupListPage::ScheduleSelectedTasks() {
  if (currentTask_.isEmpty() || !ScheduleTasks) return;
  QStringList tasks;
  for (const QString &t : list_.TaskPaths(SelectedRows())) tasks << t;
  if (tasks.size() <= 1) tasks = QStringList{currentTask_};
  // Paths with a space or comma are quoted so that each stays one item: /a b.buj becomes "/a
  // b.buj", while /ab.buj stays as it is.
  for (QString &t : tasks)
    if (t.contains(u' ') || t.contains(u',')) t = u'"' + t + u'"';
  ScheduleTasks(tasks);
}

void TBackupListPage::AddScheduleButtons(QWidget *box, QGridLayout *actions) {
  addSchedule_ = new QPushButton(box);
  addSchedule_->setObjectName(QStringLiteral("bbBuAddSchedule"));
  editSchedule_ = new QPushButton(box);
  editSchedule_->setObjectName(QStringLiteral("bbBuEditSchedule"));
  actions->addWidget(addSchedule_, 2, 0);
  actions->addWidget(editSchedule_, 2, 1);
  connect(addSchedule_, &QPushButton::clicked, this, &TBackupListPage::AddScheduleOfTask);
  connect(editSchedule_, &QPushButton::clicked, this, &TBackupListPage::EditScheduleOfTask);
  connect(schedules_, &QListWidget::itemDoubleClicked, this, &TBackupListPage::EditScheduleOfTask);
}

void TBackupListPage::UpdateScheduleButtons() {
  addSchedule_->setEnabled(info_.Ok);
  // The list is enabled only when it holds real schedules, so Edit is off for the placeholder
  // line.
  editSchedule_->setEnabled(info_.Ok && schedules_->isEnabled());
}

void TBackupListPage::AddScheduleOfTask() {
  if (!info_.Ok || currentTask_.isEmpty()) return;
  // A negative slot stands for no new schedule, also when no callback is set; the schedule view is
  // then not opened.
  const int slot = AddSchedule ? AddSchedule(currentTask_) : -1;
  if (slot >= 0 && ShowSchedule) ShowSchedule(slot);
}

void TBackupListPage::EditScheduleOfTask() {
  const QListWidgetItem *item = schedules_->currentItem();
  // Stored slot numbers start at 1, AutoTasks at 0: slot 3 gives index 2. A line without a number
  // reads as 0 and becomes -1, which the next check rejects.
  const int slot = item ? item->data(Qt::UserRole).toInt() - 1 : -1;
  if (!info_.Ok || slot < 0 || slot >= kAutoTaskCount) return;
  TAutoTask &t = prefs_.AutoTasks[size_t(slot)];
  // If the slot holds a different path from the task shown, it is bound to this task before the
  // editor opens, and SchedulesChanged reports that the preferences were altered.
  if (t.TaskPath != currentTask_) {
    t.TaskPath = currentTask_;
    t.TaskName = BaseNameOfPath(currentTask_);
    if (SchedulesChanged) SchedulesChanged();
  }
  if (ShowSchedule) ShowSchedule(slot);
}

void TBackupListPage::ShowSchedulerButton() {
  // Once the service manager did not answer, the button says why instead of leading there.
  const bool refused = SchedulerRefused && SchedulerRefused();
  taskScheduler_->setEnabled(info_.Ok && !refused);
  taskScheduler_->setToolTip(refused ? TSchedulerPage::UnavailableText() : _("Run the selected tasks as a scheduled task"));
}


// Sets the fixed captions only, so it can be called again after a change of language. Texts about
// the current task are produced by ShowBackupTaskInfo and need that call to change.
void TBackupListPage::SetTexts() {
  listHeading_->setText(_("My backup tasks"));
  errorSign_->setText(_("Errors have occurred"));
  errorSign_->setToolTip(_("Errors have occurred"));
  open_->setText(_("Open"));
  new_->setText(_("New"));
  edit_->setText(_("Edit"));
  insertComment_->setText(_("Insert comments"));
  sort_->setText(_("Sort"));
  up_->setText(_("Up"));
  down_->setText(_("Down"));
  remove_->setText(_("Remove"));
  removeAll_->setText(_("Remove all"));
  infoBox_->setTitle(_("Selected backup task:"));
  destinationLabel_->setText(_("Destination") + u':');
  start_->setText(_("Start backup"));
  viewLog_->setText(_("Show log"));
  shortcut_->setText(_("Shortcut"));
  shortcut_->setToolTip(_("Create desktop shortcut"));
  taskScheduler_->setText(_("Task Scheduler"));
  taskScheduler_->setToolTip(_("Run the selected tasks as a scheduled task"));
  modeFlag_->setToolTip(_("Task settings"));
  optionFlags_->setToolTip(_("Other options"));
  log_->setToolTip(_("Edit log settings ..."));
  addSchedule_->setText(_("Add time schedule"));
  editSchedule_->setText(_("Edit time schedule"));
}

// Makes the path the current task and adds it to the list if it is not there yet. The panel keeps
// its contents until SelectCurrentTask or ShowBackupTaskInfo runs.
void TBackupListPage::SelectTask(const QString &fullPath) {
  if (list_.IndexOfTask(fullPath) < 0) list_.InsertTaskName(fullPath, 0);
  currentTask_ = fullPath;
  RebuildList();
}

void TBackupListPage::TaskSaved(const QString &file) {
  if (list_.IndexOfTask(file) < 0) list_.InsertTaskName(file, 0);
  currentTask_ = file;
  RebuildList();
  // Reads the file again even if the task was already shown, since saving may have changed what
  // the panel displays.
  ShowBackupTaskInfo(file);
}

bool TBackupListPage::eventFilter(QObject *watched, QEvent *event) {
  if (watched == description_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    EditDescription();
    // The event ends here, so the double click opens the note editor without also selecting a word
    // in the text.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace arcavel
