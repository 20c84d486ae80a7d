/*
 * Builds the task editor window and carries out its commands on the one task held by an edit
 * session. When a page reports a change, Changed collects the pages into the session's task and
 * ApplyRules adjusts the options that depend on each other. Panels that alter the task themselves
 * report to Edited instead, which reloads the pages from the task. Both paths share busy_, which
 * silences the signals that loading the controls sets off. Commands such as Save, Start and Open
 * call StoreTask first, because the session asks, saves and compares with its own task and not
 * with the controls. Names the session registers while saving are passed on through TaskSaved.
 */
#include "editor/ui/TaskEditor.h"

#include "controls/ElidedLabel.h"
#include "controls/QtPrompts.h"

#include "base/HistoryIni.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/UnicodeIniFile.h"
#include "base/UserPrompts.h"
#include "controls/ListDialogs.h"
#include "controls/TextInputDialogs.h"
#include "model/ui/TextViewer.h"
#include "controls/WindowPlacement.h"
#include "editor/LogView.h"
#include "editor/MailProfiles.h"
#include "editor/DestinationRules.h"
#include "editor/OptionRules.h"
#include "editor/ui/BackupWizard.h"
#include "editor/ui/EditorFileDialogs.h"
#include "editor/ui/DestinationPanel.h"
#include "editor/ui/MethodPage.h"
#include "editor/ui/OptionsListPanel.h"
#include "editor/ui/SourcesPage.h"
#include "editor/TaskSwitches.h"
#include "editor/ui/SwitchesPanel.h"
#include "editor/ui/TypeListsPanel.h"
#include "editor/ui/ProfileDialog.h"
#include "model/DateTimeText.h"
#include "model/Destinations.h"
#include "model/TaskFile.h"
#include "model/TaskSummaries.h"
#include "editor/OptionsList.h"
#include "model/TaskTexts.h"
#include "model/ui/LogDialog.h"
#include "model/ui/SecCopyDialogs.h"
#include "platform/Snapshot.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QApplication>
#include <QScreen>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMenu>
#include <QToolButton>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace arcavel {

namespace {

const QString kLayoutSection = QStringLiteral("MainWindow");
const QString kRecentSection = QStringLiteral("RecentBuTasks");
const QString kDestSection = QStringLiteral("BDestination");
const QString kHistoryPrefix = QStringLiteral("History");
// Holds for loading, saving and the trimming in OpenTask, so that the three agree on how many
// recent tasks are kept.
constexpr int kRecentCount = 25;
// Appended to both shares on saving and cut off by PerMilleValue on loading; the two sides must
// use the same sign.
constexpr QChar kPerMille = u'\u2030';

bool SnapshotsAvailable(const TBackupTask &t) {
  if (t.Dirs.empty()) return false;
  try {
    (void)TVolumeSnapshot::Locate(t.Dirs.front().SPath);
    return true;
  } catch (const Exception &) {
    return false;
  }
}

// The folder tree; a dragged folder carries the tree's mark, so that the source list adds it
// as the tree's add button does.
class TFolderTreeModel : public QFileSystemModel {
 public:
  using QFileSystemModel::QFileSystemModel;
  QMimeData *mimeData(const QModelIndexList &indexes) const override {
    QMimeData *data = QFileSystemModel::mimeData(indexes);
    // The base class has already put the file URLs into the data; the mark is an additional format
    // beside them. It carries the path of the first dragged folder as UTF-8, so a drop target
    // reading the mark gets one folder even if several were dragged.
    if (data && !indexes.isEmpty()) data->setData(QLatin1String(kFolderTreeDrag), filePath(indexes.first()).toUtf8());
    return data;
  }
};

}  // namespace

// Text after the sign is ignored and blanks are trimmed: " 250 ‰" gives 250, and "300" without the
// sign gives 300. The range is not checked here; showEvent decides which shares it applies.
int PerMilleValue(const QString &text) {
  QString t = text;
  const qsizetype at = t.indexOf(kPerMille);
  if (at >= 0) t.truncate(at);
  bool ok = false;
  const int v = t.trimmed().toInt(&ok);
  return ok ? v : 0;
}

// Missing keys become 0, which stands for "nothing stored": showEvent then keeps the window's own
// size and the designed split.
void TEditorLayout::Load(const TMemIniFile &ini) {
  Width = ini.ReadInteger(kLayoutSection, QStringLiteral("Width"), 0);
  Height = ini.ReadInteger(kLayoutSection, QStringLiteral("Height"), 0);
  AutoWidth = PerMilleValue(ini.ReadString(kLayoutSection, QStringLiteral("AutoWidth"), QString()));
  SelectionsHeight = PerMilleValue(ini.ReadString(kLayoutSection, QStringLiteral("SelectionsHeight"), QString()));
  LoadHistory(ini, kRecentSection, kHistoryPrefix, RecentTasks, false, kRecentCount);
  LoadHistory(ini, kDestSection, kHistoryPrefix, Destinations, false);
}

// A width or height of 0 is not written, so what the settings already hold for it stays. The
// shares are written even when 0; "0‰" reads back as 0 and so gives the designed split again.
void TEditorLayout::Save(TUnicodeIniFile &ini) const {
  if (Width > 0) ini.WriteInteger(kLayoutSection, QStringLiteral("Width"), Width);
  if (Height > 0) ini.WriteInteger(kLayoutSection, QStringLiteral("Height"), Height);
  ini.WriteString(kLayoutSection, QStringLiteral("AutoWidth"), QString::number(AutoWidth) + kPerMille);
  ini.WriteString(kLayoutSection, QStringLiteral("SelectionsHeight"), QString::number(SelectionsHeight) + kPerMille);
  SaveHistory(ini, kRecentSection, kHistoryPrefix, true, RecentTasks, false, kRecentCount);
  SaveHistory(ini, kDestSection, kHistoryPrefix, true, Destinations, false);
}

// The order matters: the session needs the dialogs, the panels are bound to the session's task,
// and the first NewTask loads the pages and so comes after they are built.
TTaskEditor::TTaskEditor(IUserPrompts &prompts, const TTaskDefaults &defaults, ITaskEditorDialogs *dialogs,
                         QWidget *parent)
    : QDialog(parent), prompts_(prompts) {
  setObjectName(QStringLiteral("TaskEditor"));
  setWindowTitle(_("Configure backup task"));
  // Without dialogs from the caller the window makes its own and owns them through ownDialogs_.
  // Dialogs passed in stay the caller's and must outlive the window, since dialogs_ and the
  // session keep using them.
  if (!dialogs) {
    ownDialogs_ = std::make_unique<TQtEditorDialogs>(this);
    dialogs = ownDialogs_.get();
  }
  dialogs_ = dialogs;
  session_ = std::make_unique<TEditSession>(prompts, *dialogs, defaults);

  auto *v = new QVBoxLayout(this);
  auto *head = new QHBoxLayout;
  // A long task name is shortened, never widening the window past the screen.
  taskLine_ = new TElidedLabel(this, Qt::ElideRight);
  QFont bold = taskLine_->font();
  bold.setBold(true);
  taskLine_->setFont(bold);
  head->addWidget(taskLine_, 1);
  BuildTaskMenu(head);
  new_ = new QPushButton(_("New"), this);
  newMail_ = new QPushButton(_("New for mail client ..."), this);
  open_ = new QPushButton(_("Open ..."), this);
  save_ = new QPushButton(_("Save"), this);
  saveAs_ = new QPushButton(_("Save as ..."), this);
  for (QPushButton *b : {new_, newMail_, open_, save_, saveAs_}) head->addWidget(b);
  v->addLayout(head);

  auto *destRow = new QHBoxLayout;
  destination_ = new TDestinationPanel(prompts, *dialogs, this);
  destination_->Defaults = defaults;
  // The explicit return type makes the lambda hand out the session's task itself; without it the
  // lambda would return a copy.
  destination_->Task = [this]() -> const TBackupTask & { return session_->Task; };
  dest_ = destination_->Edit();
  destRow->addWidget(destination_, 1);
  logLine_ = new QPushButton(this);
  logLine_->setObjectName(QStringLiteral("TaskLogLine"));
  logLine_->setFlat(true);
  logLine_->setCursor(Qt::PointingHandCursor);
  logLine_->setToolTip(_("Log settings"));
  connect(logLine_, &QPushButton::clicked, this, &TTaskEditor::ShowLogSettings);
  destRow->addWidget(logLine_);
  start_ = new QPushButton(_("Start backup"), this);
  destRow->addWidget(start_);
  v->addLayout(destRow);

  split_ = new QSplitter(Qt::Horizontal, this);
  pages_ = new QTabWidget(split_);
  sources_ = new TSourcesPage(prompts, *dialogs, pages_);
  method_ = new TMethodPage(pages_);
  method_->SetNoCompressDefault(defaults.NoCompress);
  pages_->addTab(sources_, _("Directories to be backed up"));
  pages_->addTab(method_, _("Task settings"));
  auto *otherPage = new QWidget(pages_);
  auto *ov = new QVBoxLayout(otherPage);
  switches_ = new TSwitchesPanel(prompts, otherPage);
  // The panel keeps this address, as options_ does below. The session must therefore change its
  // Task in place, and session_ must not be replaced while the panels are in use.
  switches_->Bind(&session_->Task);
  switches_->TaskCaption = [this] {
    const QString name = session_->TaskName();
    return name.isEmpty() ? _("New backup task") : _("Backup task") + QStringLiteral(": ") + BaseNameOfPath(name);
  };
  switches_->EditBakSec = [](TBackupTask &t) {
    return EditBakSecSettings(BakSecOptions(t), SecCopiesByDrive(t), t.BakSec);
  };
  switches_->EditSyncSec = [](TBackupTask &t) { return EditSyncSecSettings(t.BuFtp, SecCopiesByDrive(t), t.SyncSec); };
  options_ = new TOptionsListPanel(prompts, otherPage);
  options_->SetDefaults(defaults);
  options_->SetPrefsLogMode(defaults.LogMode);
  options_->Bind(&session_->Task);
  ov->addWidget(switches_);
  auto *misc = new QGroupBox(_("Miscellaneous"), otherPage);
  auto *mv = new QVBoxLayout(misc);
  mv->addWidget(options_);
  ov->addWidget(misc, 1);
  pages_->addTab(otherPage, _("Other options"));
  tools_ = new QTabWidget(split_);
  auto *toolPanel = new QWidget(tools_);
  auto *tv = new QVBoxLayout(toolPanel);
  auto *fsModel = new TFolderTreeModel(toolPanel);
  // Folders alone are listed, hidden ones included, without the "." and ".." entries.
  fsModel->setFilter(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  fsModel->setRootPath(QStringLiteral("/"));
  tree_ = new QTreeView(toolPanel);
  tree_->setModel(fsModel);
  // Column 0 holds the names; size, type and date are hidden.
  for (int c = 1; c < fsModel->columnCount(); ++c) tree_->hideColumn(c);
  tree_->setHeaderHidden(true);
  tree_->setDragEnabled(true);
  // Lines of the source list dropped here are removed; nothing else is dropped on the tree.
  tree_->setAcceptDrops(true);
  // Drag and drop events of an item view arrive at its viewport, so the filter is set there and
  // not on the tree.
  tree_->viewport()->installEventFilter(this);
  tv->addWidget(tree_, 1);
  // The line break is taken out after the translation, because the text with the break is the key
  // the translation is looked up by.
  auto *addButton = new QPushButton(_("Add directory\r\nto task").replace(QStringLiteral("\r\n"), QStringLiteral(" ")),
                                    toolPanel);
  addButton->setToolTip(_("Add to task"));
  tv->addWidget(addButton);
  tools_->addTab(toolPanel, _("Directories"));
  typeLists_ = new TTypeListsPanel(prompts, tools_);
  typeLists_->Entry = [this] { return sources_->SelectedEntry(); };
  typeLists_->StartFolder = TaskFolder;
  tools_->addTab(typeLists_, _("File types"));
  split_->addWidget(pages_);
  split_->addWidget(tools_);
  // These factors give the designed split of about three to one; showEvent replaces it when a
  // usable share was stored.
  split_->setStretchFactor(0, 3);
  split_->setStretchFactor(1, 1);
  v->addWidget(split_, 1);

  auto *foot = new QHBoxLayout;
  auto *showLog = new QPushButton(_("Show log"), this);
  auto *deleteLog = new QPushButton(_("Delete log"), this);
  showLog->setObjectName(QStringLiteral("ShowLogButton"));
  deleteLog->setObjectName(QStringLiteral("DeleteLogButton"));
  foot->addWidget(showLog);
  foot->addWidget(deleteLog);
  shortcut_ = new QPushButton(_("Shortcut"), this);
  shortcut_->setToolTip(_("Create desktop shortcut for current task"));
  timeSchedule_ = new QPushButton(_("Time schedule"), this);
  timeSchedule_->setToolTip(_("Configure backup time schedules"));
  scheduler_ = new QPushButton(_("Task Scheduler"), this);
  scheduler_->setToolTip(_("Add task to the scheduled tasks (systemd timers)"));
  for (QPushButton *b : {shortcut_, timeSchedule_, scheduler_}) foot->addWidget(b);
  connect(shortcut_, &QPushButton::clicked, this, &TTaskEditor::CreateShortcut);
  connect(timeSchedule_, &QPushButton::clicked, this, &TTaskEditor::TimeScheduleCommand);
  connect(scheduler_, &QPushButton::clicked, this, &TTaskEditor::SchedulerCommand);
  foot->addStretch(1);
  connect(showLog, &QPushButton::clicked, this, &TTaskEditor::ShowLog);
  connect(deleteLog, &QPushButton::clicked, this, [this] {
    // DeleteTaskLog works on a copy of the name; the task takes it over only when the deletion
    // reports success.
    QString last = session_->Task.LastLogFile;
    if (DeleteTaskLog(last, DefaultLogFile, prompts_)) session_->Task.LastLogFile = last;
  });
  BuildHelpMenu(foot);
  close_ = new QPushButton(_("Close"), this);
  foot->addWidget(close_);
  v->addLayout(foot);

  connect(new_, &QPushButton::clicked, this, &TTaskEditor::NewTaskCommand);
  connect(newMail_, &QPushButton::clicked, this, &TTaskEditor::NewMailTaskCommand);
  // The window is stored before the save question, so that the question covers the latest input.
  // Cancelling either the question or the chooser leaves the shown task as it is. The chooser
  // starts in the folder of the open task, or in TaskFolder for a task without a file.
  connect(open_, &QPushButton::clicked, this, [this] {
    StoreTask();
    if (session_->QuerySaveChanges() == qaCancelled) return;
    const QString start = session_->TaskName().isEmpty() ? TaskFolder : QFileInfo(session_->TaskName()).absolutePath();
    QString file;
    if (dialogs_->SelectOpenName(_("Select backup task"), start, file) && !file.isEmpty()) OpenTask(file);
  });
  connect(save_, &QPushButton::clicked, this, &TTaskEditor::Save);
  connect(saveAs_, &QPushButton::clicked, this, &TTaskEditor::SaveAs);
  connect(start_, &QPushButton::clicked, this, &TTaskEditor::Start);
  connect(close_, &QPushButton::clicked, this, &TTaskEditor::reject);
  connect(destination_, &TDestinationPanel::Changed, this, &TTaskEditor::Changed);
  connect(destination_, &TDestinationPanel::KindSwitched, this, [this] { pages_->setCurrentIndex(0); });
  connect(switches_, &TSwitchesPanel::TaskEdited, this, &TTaskEditor::Edited);
  connect(options_, &TOptionsListPanel::TaskEdited, this, &TTaskEditor::Edited);
  sources_->TreeAddButton = addButton;
  connect(addButton, &QPushButton::clicked, this, [this, fsModel] {
    const QModelIndex i = tree_->currentIndex();
    if (!i.isValid()) return;
    sources_->SetDestMode(session_->Task.DestMode);
    sources_->AddDirectory(fsModel->filePath(i));
    pages_->setCurrentIndex(0);
  });
  // The choosers of "Add directory ..." and "Add files ..." start at the tree's folder.
  sources_->StartFolder = [this, fsModel] {
    const QModelIndex i = tree_->currentIndex();
    return i.isValid() ? fsModel->filePath(i) : QString();
  };
  // Gives the sources page a copy of the task as the window shows it now, with destination and
  // method read from their controls. The session's own task is left alone, so asking for it does
  // not count as an edit.
  sources_->TaskOfWindow = [this] {
    TBackupTask t = session_->Task;
    t.Destination = dest_->text();
    method_->Store(t);
    return t;
  };
  connect(sources_, &TSourcesPage::Changed, this, &TTaskEditor::Changed);
  connect(sources_, &TSourcesPage::EntryShown, typeLists_, &TTypeListsPanel::ShowList);
  connect(tools_, &QTabWidget::currentChanged, typeLists_, &TTypeListsPanel::ShowList);
  connect(typeLists_, &TTypeListsPanel::EntryChanged, this, [this] { sources_->EntryChanged(true); });
  connect(method_, &TMethodPage::Changed, this, &TTaskEditor::Changed);
  connect(method_, &TMethodPage::DeleteSourceClicked, this, &TTaskEditor::DeleteSourceClicked);
  BuildNavigationMenu();
  BuildDestinationHistory();
  NewTask();
  // The window's keys are seen before its controls see them.
  qApp->installEventFilter(this);
}

// The application's event filter needs no removal here: Qt drops a filter object when it is
// destroyed.
TTaskEditor::~TTaskEditor() = default;

void TTaskEditor::SetTypeLists(TPresetTypeLists *lists) { typeLists_->Bind(lists); }

void TTaskEditor::UpdateView() {
  pages_->setCurrentIndex(0);
  sources_->UpdateView();
  // The folder tree follows the disk by itself (its model watches the folders it shows).
  if (tree_->currentIndex().isValid()) tree_->scrollTo(tree_->currentIndex());
}

// Discards the session's task without a question; a caller that may hold unsaved input puts the
// save question first, as NewTaskCommand does.
void TTaskEditor::NewTask() {
  session_->Reset();
  ShowTask();
}

void TTaskEditor::NewTaskCommand() {
  StoreTask();
  if (session_->QuerySaveChanges() == qaCancelled) return;
  if (!UseWizard) {
    NewTask();
    return;
  }
  RunNewTaskWizard();
}

int TTaskEditor::RunNewTaskWizard() {
  TQtWizardDialogs ownDialogs(this);
  TWizardSettings settings = Wizard;
  // The program's schedules, when set, take the place of those in the wizard's settings.
  if (AutoTasks) settings.AutoTasks = AutoTasks;
  TBackupWizard wizard(prompts_, WizardDialogs ? *WizardDialogs : ownDialogs, settings, this);
  TWizardResult r;
  // The wizard starts with the destination of the session's task, not of the field, so the pages
  // have to be stored before this is called.
  r.TargetDir = session_->Task.Destination;
  r.FtpTarget = session_->Task.BuFtp;
  ReadFtpParams(session_->Task.Ftp, session_->Task.Proxy, r.FtpSettings);
  const int answer = wizard.Execute(r);
  if (answer == mrNo) NewTask();
  // With mrNo the empty task is already shown by the line above. Answers other than mrYes and
  // mrNo, such as a closed window, count as cancelled.
  if (answer != mrYes) return answer == mrNo ? mrNo : mrCancel;
  QString error;
  // A task that cannot be written is reported and treated like a cancelled wizard: the window goes
  // on showing the task it had.
  if (!StoreWizardTask(r, session_->Defaults(), AutoTasks, std::floor(NowValue()), &error)) {
    prompts_.Error(error);
    return mrCancel;
  }
  if (OpenTask(r.NewTaskName)) emit TaskSaved(r.NewTaskName);
  return mrYes;
}

void TTaskEditor::NewMailTaskCommand() {
  StoreTask();
  if (session_->QuerySaveChanges() == qaCancelled) return;
  QString name = session_->TaskName();
  // The name goes in as the current task file and comes back as that of the new task. A false
  // result ends the command before the window's task is touched.
  if (!NewMailProfileTask(QDir::homePath(), dest_->text(), session_->Task.DriveId, session_->Defaults(), prompts_,
                          *dialogs_, ChooseMailProfile, name))
    return;
  if (OpenTask(name)) emit TaskSaved(name);
}

// Puts no save question; callers do that before. The session opens the file first, so a file that
// cannot be read adds nothing to the recent tasks and leaves the pages unchanged.
bool TTaskEditor::OpenTask(const QString &fileName) {
  QString error;
  if (!session_->Open(fileName, &error)) {
    prompts_.Error(error);
    return false;
  }
  AddTaskToHistory(Layout.RecentTasks, fileName);
  while (Layout.RecentTasks.size() > kRecentCount) Layout.RecentTasks.removeLast();
  ShowTask();
  return true;
}

void TTaskEditor::OpenFromTaskFolder() {
  StoreTask();
  if (session_->QuerySaveChanges() == qaCancelled) return;
  QString file;
  if (dialogs_->SelectOpenName(_("Select backup task"), TaskFolder, file)) OpenTask(file);
}

// The stored name may lack the folder or the extension, so it is expanded before the check. A file
// that is gone is reported before the save question, which would be pointless then.
void TTaskEditor::OpenRecent(const QString &storedName) {
  const QString file = ExpandTaskFileName(storedName, QStringLiteral("buj"));
  if (!PathIsFile(file)) {
    prompts_.Error(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}));
    // The list holds the names as stored, so the entry is removed by storedName and not by the
    // expanded path.
    Layout.RecentTasks.removeAll(storedName);
    return;
  }
  StoreTask();
  if (session_->QuerySaveChanges() == qaCancelled) return;
  OpenTask(file);
}

// The pages are stored first because ShowTask loads them again from the task after a successful
// import.
void TTaskEditor::ImportCommand() {
  StoreTask();
  if (!session_->Import()) return;
  ShowTask();
}

void TTaskEditor::ExportCommand() {
  StoreTask();
  QList<TFlaggedItem> items;
  // The items follow the order of Dirs, so an item's position is also the index of its folder.
  for (const TExtensionList &dir : session_->Task.Dirs) items.append({dir.VPath, 0});
  if (!ShowSelectListItems(BottomLeftPos(start_), _("Select directories to be exported"),
                           _("A new backup task containing all selected directories will be created"),
                           _("Directories:"), items))
    return;
  std::vector<int> chosen;
  // Bit 1 of the flags marks a ticked item: with the first and third of three folders ticked,
  // chosen becomes {0, 2}.
  for (int i = 0; i < int(items.size()); ++i)
    if (items[i].Flags & 1) chosen.push_back(i);
  session_->Export(chosen);
}

void TTaskEditor::ResetCountCommand() {
  StoreTask();
  session_->ResetCount();
}

// Brings the destination field and the stored history together when the task is saved or the
// window closes. An FTP target or an empty field is not added, but the list as it stands is still
// copied to Layout.
void TTaskEditor::KeepDestination() {
  // The field's list is the history once the window was shown (it may have been edited there).
  ShowDestinationHistory();
  QStringList history = destination_->History();
  const QString d = dest_->text().trimmed();
  if (!d.isEmpty() && !session_->Task.BuFtp) {
    AddHistoryItem(history, d);
    destination_->SetHistory(history);
  }
  Layout.Destinations = history;
}

// The switches and the options list are left out on purpose: they are bound to the session's task
// and change it directly, so they have nothing to hand over.
void TTaskEditor::StoreTask() {
  TBackupTask &t = session_->Task;
  destination_->Store(t);
  sources_->Store(t);
  method_->Store(t);
}

void TTaskEditor::ShowTask() {
  // Filling the controls can send their change signals; without the flag Changed would store
  // half-loaded pages back into the task.
  busy_ = true;
  const TBackupTask &t = session_->Task;
  destination_->Load(t);
  sources_->Load(t);
  method_->Load(t);
  switches_->Load(t);
  options_->Load(t);
  // Cleared before ApplyRules, which sets and clears the same flag itself; called inside the busy
  // stretch, it would end that stretch too early.
  busy_ = false;
  ApplyRules();
  UpdateTaskLine();
}

// Works out which options are possible for the target, the sources and the method, corrects the
// task accordingly and then shows the corrected values. The rules run before the two Load calls,
// since otherwise the controls would show values the task no longer has.
void TTaskEditor::ApplyRules() {
  TBackupTask &t = session_->Task;
  TCheckEnv env;
  // An FTP target or an empty destination has no file system to ask, so it counts as not
  // available. The source is judged by the first folder.
  const TFileSystem target = t.BuFtp || t.Destination.isEmpty() ? fsNotAvail : GetFileSystem(t.Destination);
  const TFileSystem source = t.Dirs.empty() ? fsNotAvail : GetFileSystem(t.Dirs.front().SPath);
  const TOptionStates states =
      OptionStates(OptionInputOf(t, target, source, HasSingleSourceDrive(t, env), SnapshotsAvailable(t)));
  ApplyOptionRules(t, states);
  busy_ = true;
  method_->Load(t);
  method_->ApplyStates(states);
  switches_->Load(t);
  switches_->ApplyStates(states);
  busy_ = false;
  sources_->SetDestMode(t.DestMode);
}

void TTaskEditor::Changed() {
  if (busy_) return;
  // Read before StoreTask, which overwrites the method with the one chosen on the page.
  const int before = session_->Task.DestMode;
  StoreTask();
  TBackupTask &t = session_->Task;
  // A method that the source folders do not fit falls back to the drive-separated one.
  if (t.DestMode != before) {
    // The drive check and its message come only when the method changed, not on each edit. The
    // fallback stays in the same family: a zip method becomes bmZipDriveFolders, another one
    // bmDriveFolders. ApplyRules below then shows it on the method page.
    TCheckEnv env;
    if (const QString e = SourceDrivesError(t, QString(), QString(), -1, env); !e.isEmpty()) {
      prompts_.Error(e);
      t.DestMode = IsZipMethod(t.DestMode) ? bmZipDriveFolders : bmDriveFolders;
    }
  }
  session_->SetChanged();
  ApplyRules();
  UpdateTaskLine();
}

void TTaskEditor::ShowLogSettings() {
  // Index 2 is "Other options", the third tab added in the constructor.
  pages_->setCurrentIndex(2);
  options_->ShowTopic(otLogSettings);
}

void TTaskEditor::ShowLog() {
  TBackupTask &t = session_->Task;
  int mode = t.TaskProtMode;
  // AskEnableLogging works on a copy of the mode, which the task takes over on true. The settings
  // dialog may then refine it; when that is cancelled, the mode just accepted and the old log name
  // stay.
  if (AskEnableLogging(mode, prompts_)) {
    QString name = t.TaskLogName;
    t.TaskProtMode = mode;
    if (EditLogSettings(TopRightPos(timeSchedule_), lkBackup, mode, name)) {
      t.TaskProtMode = mode;
      t.TaskLogName = name;
      // The log to show is now the one the task writes to.
      t.LastLogFile = name.isEmpty() ? DefaultLogFile : MakeLogFileName(name, session_->TaskName(), dest_->text(), true);
    }
    Edited();
  }
  const QString log =
      LogToShow(t.LastLogFile, DefaultLogFile, prompts_, [this] { return dialogs_->SelectLogFile(GetLogDir()); });
  if (log.isEmpty()) return;
  // Beside a visible editor the viewer opens as a window of its own; with the editor hidden it is
  // shown modally.
  ShowTextViewer(_("Show log file"), log, _("Previous section"), _("Next section"), QStringLiteral("Arcavel -"),
                 _("Previous error"), _("Next error"), QStringLiteral("  *** "),
                 SafeFormat(_("Log files|*.%s|all|*.*"), {QStringLiteral("log")}), QPoint(-1, -1), 0,
                 isVisible() ? stShow : stModal, kAllShowDlgButtons, TPrinterSettings{}, 0);
}

// Ticking "Delete source files after backup" on its page asks first: the deletion with its
// folder option, then giving up synchronisation when it is on. Accepted, the copies are
// verified; refused, the box is cleared again.
void TTaskEditor::DeleteSourceClicked(bool on) {
  if (busy_) return;
  StoreTask();
  TBackupTask &t = session_->Task;
  // The questions are put only while the method page is in front. The second one, about
  // synchronisation, comes only after the first was accepted, and the folder option is kept in
  // dirs until both are, so a refusal leaves no half-made choice.
  if (on && pages_->currentWidget() == method_) {
    int dirs = t.DelSourceDelDir;
    if (ConfirmDeleteAtSource(prompts_, windowTitle(), dirs) && ConfirmDeleteOverSync(t, prompts_)) {
      t.DelSourceDelDir = dirs;
    } else {
      t.DeleteFile = false;
      t.DelSourceDelDir = 0;
    }
  }
  Edited();
}

// A panel changed the task itself (after its questions): the pages show it again.
void TTaskEditor::Edited() {
  // Unlike Changed, this does not store the pages: the task already holds the newer values, and
  // storing could put older ones from the controls over them.
  if (busy_) return;
  session_->SetChanged();
  ShowTask();
}

void TTaskEditor::UpdateTaskLine() {
  const QString name = session_->TaskName();
  QString text;
  if (name.isEmpty()) {
    text = _("New backup task");
  } else {
    text = _("Backup task") + QStringLiteral(": ") + BaseNameOfPath(name);
  }
  // The constructor creates taskLine_ as a TElidedLabel, which makes the cast valid although the
  // member is a QLabel. The hint carries the full file name, the line itself the short one.
  static_cast<TElidedLabel *>(taskLine_)->SetHint(name.isEmpty() ? QString() : _("Backup task") + QStringLiteral(": ") + name);
  logLine_->setText(_("Log: ") + LogModeText(session_->Task.TaskProtMode));
  // The marks follow the name in this order: a changed task with synchronisation ends in " (S) *".
  if (session_->Task.SyncMode != 0) text += QStringLiteral(" (S)");
  if (session_->Status() == esChanged) text += QStringLiteral(" *");
  static_cast<TElidedLabel *>(taskLine_)->SetFullText(text);
  save_->setEnabled(session_->Status() != esSaved);
}

// Announces the names the session added since the caller noted the count: with 2 before and 4 now,
// entries 2 and 3 are sent.
void TTaskEditor::Registered(size_t before) {
  for (size_t i = before; i < session_->Registered.size(); ++i) emit TaskSaved(session_->Registered[i]);
}

void TTaskEditor::Save() {
  StoreTask();
  KeepDestination();
  const size_t before = session_->Registered.size();
  const bool ok = session_->Save();
  // When the session registered no new name, the current one is announced here; otherwise
  // Registered does it, so a saved file is not announced twice.
  if (ok && session_->Registered.size() == before) emit TaskSaved(session_->TaskName());
  Registered(before);
  ShowTask();
}

void TTaskEditor::SaveAs() {
  StoreTask();
  const size_t before = session_->Registered.size();
  // The result is not needed: what was written shows in the session's registered names, and the
  // pages are loaded again either way.
  session_->SaveAs(true);
  Registered(before);
  ShowTask();
}

void TTaskEditor::Start() {
  StoreTask();
  // Asked before PrepareStart, so a refused start leads to no further questions or saving.
  if (MayStart && !MayStart(session_->TaskName())) return;
  const size_t before = session_->Registered.size();
  TBackupTask run;
  const bool go = session_->PrepareStart(run);
  // Preparing may have saved the task even if the start is then given up, so the names are
  // announced and the pages refreshed before go is looked at.
  Registered(before);
  ShowTask();
  if (!go || !StartRun) return;
  StartRun(session_->TaskName(), run);
}

void TTaskEditor::TakeRunStatistics() {
  const QString name = session_->TaskName();
  if (name.isEmpty()) return;
  TBackupTask stored;
  TTaskLoadOptions options;
  options.Parts = tpOptions | tpFolders;
  // A file that cannot be read leaves the shown statistics as they are.
  if (LoadTaskFile(name, stored, options) != tlOK) return;
  // The window's unsaved input is stored now, since ShowTask at the end loads the pages from the
  // task and would otherwise drop it.
  StoreTask();
  TBackupTask &t = session_->Task;
  t.BackupCount = stored.BackupCount;
  t.LastBackupTime = stored.LastBackupTime;
  // Folders are matched by VPath and not by position, because they may have been added, removed or
  // moved in the editor. With A and B in the file and B and C in the window, B gets its figures
  // and C keeps its own.
  for (TExtensionList &dir : t.Dirs) {
    for (const TExtensionList &from : stored.Dirs) {
      if (from.VPath != dir.VPath) continue;
      dir.ICount = from.ICount;
      dir.IBytes = from.IBytes;
      dir.SyncCount = from.SyncCount;
      dir.MountPoint = from.MountPoint;
      break;
    }
  }
  // Comes after the figures are copied, so that they count as the file's state and not as an edit.
  session_->RecordMatchesFile();
  ShowTask();
}

bool TTaskEditor::MayClose() {
  StoreTask();
  const size_t before = session_->Registered.size();
  const TQuitAnswer a = session_->QuerySaveChanges(isVisible());
  // Done before the answer is looked at, so that a file written during the question is announced
  // whatever the outcome.
  Registered(before);
  if (a != qaCancelled) return true;
  UpdateTaskLine();
  return false;
}

void TTaskEditor::KeepLayout() {
  // Never wider or taller than the screen: a size kept so would open the editor off it again.
  const QSize area = screen() ? screen()->availableGeometry().size() : size();
  Layout.Width = std::min(width(), area.width());
  Layout.Height = std::min(height(), area.height());
  const QList<int> w = split_->sizes();
  // The share is that of the right-hand tool panel: widths of 750 and 250 give 250. A sum of 0, as
  // before the first layout, keeps the previous value and avoids a division by zero.
  if (w.size() == 2 && w[0] + w[1] > 0) Layout.AutoWidth = w[1] * 1000 / (w[0] + w[1]);
  const QList<int> h = sources_->Splitter()->sizes();
  // Here the share is that of the upper part: heights of 300 and 200 give 600.
  if (h.size() == 2 && h[0] + h[1] > 0) Layout.SelectionsHeight = h[0] * 1000 / (h[0] + h[1]);
}

void TTaskEditor::showEvent(QShowEvent *event) {
  // Sized for its largest page, so that going through the pages does not widen the window.
  RefreshLayouts(this);
  ShowDestinationHistory();
  // Needs both values; with one of them missing the size from the layouts stays.
  if (Layout.Width > 0 && Layout.Height > 0) resize(Layout.Width, Layout.Height);
  QDialog::showEvent(event);
  // Shares outside a fifth to four fifths give the designed split.
  const int w = split_->width();
  // Both parts are computed from the same product, so they add up to w: a width of 1200 and a
  // share of 250 give 900 for the pages and 300 for the tools.
  if (Layout.AutoWidth >= 200 && Layout.AutoWidth <= 800)
    split_->setSizes({w - w * Layout.AutoWidth / 1000, w * Layout.AutoWidth / 1000});
  const int h = sources_->Splitter()->height();
  // This share is held to 250 through 750. Its upper part comes first: a height of 600 and a share
  // of 400 give 240 and 360.
  if (Layout.SelectionsHeight >= 250 && Layout.SelectionsHeight <= 750)
    sources_->Splitter()->setSizes({h * Layout.SelectionsHeight / 1000, h - h * Layout.SelectionsHeight / 1000});
}

bool TTaskEditor::WindowOpenAbove() const {
  // A dialog or menu opened from the editor runs its own event loop inside one of the editor's
  // commands: closing (and so deleting) the editor now would pull the window and the command
  // from under that loop. A screen reader reaches Close past the modal window; it waits.
  QWidget *above = QApplication::activePopupWidget();
  // A popup is looked for first, as it may lie above a modal window. The editor itself can be the
  // active modal window, which does not block closing.
  if (!above) above = QApplication::activeModalWidget();
  if (!above || above == this) return false;
  above->raise();
  above->activateWindow();
  return true;
}

void TTaskEditor::reject() {
  // The open window is checked first, so that the save question is not put while another dialog
  // waits for its answer.
  if (WindowOpenAbove() || !MayClose()) return;
  // History and sizes are taken while the window is still open; a refused close has already
  // returned and leaves Layout untouched.
  KeepDestination();
  KeepLayout();
  QDialog::reject();
}

}  // namespace arcavel
