#include "app/ui/MainWindow.h"

#include "app/JobBatch.h"
#include "app/ParallelRuns.h"
#include "app/ui/LinkLabel.h"
#include "app/ui/ToolsMenus.h"
#include "app/ui/ToolsPage.h"
#include "app/ui/WindowHost.h"
#include "backup/ui/ProgressDisplay.h"
#include "backup/ui/ProgressWindow.h"
#include "backup/RunStarter.h"
#include "base/BackgroundJob.h"
#include "base/Drives.h"
#include "base/PathUtils.h"
#include "base/ProgramPaths.h"
#include "base/UnicodeIniFile.h"
#include "base/SafeFormat.h"
#include "base/SystemFunctions.h"
#include "controls/Looks.h"
#include "controls/LanguageMenu.h"
#include "controls/MessageBox.h"
#include "controls/QtPrompts.h"
#include "controls/SelectDialog.h"
#include "controls/TextInputDialogs.h"
#include "model/ui/TextViewer.h"
#include "controls/WindowPlacement.h"
#include "editor/EditSession.h"
#include "editor/TaskDefaults.h"
#include "editor/TypeLists.h"
#include "editor/ui/EditorFileDialogs.h"
#include "editor/ui/TaskEditor.h"
#include "jobs/ui/RestoreDialog.h"
#include "jobs/ui/JobRunner.h"
#include "model/Destinations.h"
#include "model/PreferencesFile.h"
#include "model/RunningLock.h"
#include "model/TaskFile.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "model/ui/HelpWindow.h"
#include "model/ui/LogDialog.h"
#include "schedule/ui/SchedulePage.h"
#include "model/ui/PreferencesDialog.h"
#include "model/ui/SettingsExport.h"
#include "schedule/ScheduleList.h"
#include "platform/Exception.h"
#include "platform/StagingFolder.h"
#include "platform/Translate.h"
#include "schedule/ScheduleEngine.h"
#include "base/FileUtils.h"
#include "base/SysErrorText.h"
#include "platform/PathQueries.h"

#include <QAction>
#include <QApplication>
#include <QPen>
#include <QPixmap>
#include <QPainter>
#include <QDialog>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QKeyEvent>
#include <QStackedWidget>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace arcavel {

namespace {

// Colours of the destination state line (BGR) by state, light and dark look.
QColor StateColour(int state) {
  // Darker than the old window's green and red: on the panel's grey they keep 4.5:1.
  static const uint32_t light[] = {0x006000, 0xFF0000, 0x0000C0};
  static const uint32_t dark[] = {0x90EE90, 0xE6D8AD, 0x7AA0FF};
  const int s = std::clamp(state, 0, 2);
  return ColorFromBgr(IsDarkLook() ? dark[s] : light[s]);
}

QLabel *WrapLabel(QWidget *parent) {
  auto *l = new QLabel(parent);
  l->setWordWrap(true);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

QString FolderOrTaskFolder(const QString &currentTask) {
  const QString dir = QFileInfo(currentTask).absolutePath();
  return !currentTask.isEmpty() && PathIsFolder(dir) ? dir : TaskFolder;
}

}  // namespace

class TMainWindow::TRelayDisplay : public IRunDisplay {
 public:
  explicit TRelayDisplay(IRunDisplay *inner) : inner_(inner) {}
  void Begin(const std::shared_ptr<TLaunchedRun> &run, const QString &taskName) override {
    {
      std::lock_guard<std::mutex> l(mutex_);
      current_ = run;
    }
    inUse_ = true;
    inner_->Begin(run, taskName);
  }
  int End(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end, int wait) override {
    const int code = inner_->End(run, end, wait);
    inUse_ = false;
    return code;
  }
  // A run shows in the progress window, up to the end of its final status.
  bool InUse() const { return inUse_.load(); }
  std::shared_ptr<TLaunchedRun> Current() {
    std::lock_guard<std::mutex> l(mutex_);
    return current_;
  }

 private:
  IRunDisplay *inner_;
  std::mutex mutex_;
  std::shared_ptr<TLaunchedRun> current_;
  std::atomic<bool> inUse_{false};
};

struct TMainWindow::TEditorLayoutKeep {
  TEditorLayout Layout;
  TPresetTypeLists TypeLists;  // the editor's preconfigured type lists
};

TMainWindow::TMainWindow(TPreferences &prefs, const QString &iniName, QWidget *parent)
    : QWidget(parent), prefs_(prefs), iniName_(iniName), list_(prefs.TaskLists[tlBackup]) {
  setObjectName(QStringLiteral("MainWindow"));
  if (prefs_.IniName.isEmpty()) prefs_.IniName = iniName;
  ProgramFile = QCoreApplication::applicationFilePath();
  host_ = std::make_unique<TWindowHost>();
  Prompts = std::make_shared<TQtPrompts>(iaPrompt);
  // The editor's layout lives in the preferences file beside the window's own keys; a failure
  // to write it is reported with the preferences (SaveOnQuit).
  editorLayout_ = std::make_unique<TEditorLayoutKeep>();
  if (!prefs_.IniName.isEmpty() && PathIsFile(prefs_.IniName)) {
    try {
      const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(prefs_.IniName);
      editorLayout_->Layout.Load(ini);
      editorLayout_->TypeLists.Load(ini);
    } catch (const Exception &) {
      // An unreadable file leaves the designed layout.
    }
  }
  prefs_.SaveOtherSections = [keep = editorLayout_.get()](TUnicodeIniFile &ini) {
    keep->Layout.Save(ini);
    keep->TypeLists.Save(ini);
  };

  Dialogs.OpenTaskFiles = [this] {
    return QFileDialog::getOpenFileNames(this, _("Select backup task"), FolderOrTaskFolder(currentTask_),
                                         SafeFormat(_("Backup tasks (*.%s)"), {QStringLiteral("buj")}) +
                                             QStringLiteral(";;") + _("all") + QStringLiteral(" (*)"));
  };
  Dialogs.FilesToDelete = [this] {
    const QString filter = SafeFormat(_("Backup tasks (*.%s)"), {QStringLiteral("buj")}) + QStringLiteral(";;") +
                           SafeFormat(_("Restore tasks (*.%s)"), {QStringLiteral("rsj")}) + QStringLiteral(";;") +
                           SafeFormat(_("Cleanup tasks (*.%s)"), {QStringLiteral("cuj")}) + QStringLiteral(";;") +
                           SafeFormat(_("Verify tasks (*.%s)"), {QStringLiteral("vfj")}) + QStringLiteral(";;") +
                           _("all") + QStringLiteral(" (*)");
    return QFileDialog::getOpenFileNames(this, _("Delete selected tasks"), FolderOrTaskFolder(currentTask_), filter);
  };
  Dialogs.ViewLog = [](const QString &log) {
    ShowTextViewer(WindowCaption(_("Show log file"), QString()), log, _("Previous section"), _("Next section"),
                   QStringLiteral("Arcavel -"), _("Previous error"), _("Next error"), QStringLiteral("  *** "),
                   SafeFormat(_("Log files|*.%s|all|*.*"), {QStringLiteral("log")}), QPoint(-1, -1), 0, stShow,
                   kAllShowDlgButtons, TPrinterSettings{}, 0);
  };
  Dialogs.EditNote = [this](const QString &title, QString &commaText) {
    return EditCommaText(BottomLeftPos(description_), title, _("Description for backup task:"), commaText);
  };
  Dialogs.InputLine = [this](const QString &title, QString &text) {
    return InputText(TopLeftPos(listWidget_), title, _("Description:"), false, text);
  };
  Dialogs.EditLog = [this](bool ftp, int &mode, QString &name) {
    return EditLogSettings(BottomLeftPos(log_), ftp ? lkFtpBackup : lkBackup, mode, name);
  };
  SpaceQuery = [](const QString &path) {
    const QString dir = AddPathDelimiter(path);
    const int64_t total = GetDiskSize(dir);
    return std::pair<int64_t, int64_t>(total > 0 ? GetFreeDiskSpace(dir) : 0, total);
  };

  // Navigation column beside the pages.
  auto *outer = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  outer->addLayout(row, 1);
  navColumn_ = new QWidget(this);
  auto *nav = new QVBoxLayout(navColumn_);
  nav->setContentsMargins(0, 0, 0, 0);
  nav->addStretch(1);
  keepRunning_ = new QCheckBox(navColumn_);
  keepRunning_->setObjectName(QStringLiteral("cbSysTray"));
  keepRunning_->setChecked(prefs_.SysTray);
  connect(keepRunning_, &QCheckBox::clicked, this, &TMainWindow::SetKeepRunning);
  menuButton_ = new QToolButton(navColumn_);
  menuButton_->setObjectName(QStringLiteral("sbMenu"));
  menuButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  menuButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  nav->addWidget(menuButton_);
  utilsButton_ = new QToolButton(navColumn_);
  utilsButton_->setObjectName(QStringLiteral("sbUtils"));
  utilsButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  utilsButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  nav->addWidget(utilsButton_);
  quit_ = new QToolButton(navColumn_);
  quit_->setObjectName(QStringLiteral("sbExit"));
  quit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  nav->addWidget(quit_);
  connect(quit_, &QToolButton::clicked, this, &QWidget::close);
  navGroup_ = new QButtonGroup(this);
  navGroup_->setExclusive(true);
  connect(navGroup_, &QButtonGroup::idClicked, this, &TMainWindow::NavigationClicked);
  row->addWidget(navColumn_);

  auto *right = new QVBoxLayout;
  pageTitle_ = new QLabel(this);
  QFont bold = pageTitle_->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  pageTitle_->setFont(bold);
  right->addWidget(pageTitle_);
  pages_ = new QStackedWidget(this);
  right->addWidget(pages_, 1);
  row->addLayout(right, 1);

  auto *status = new QStatusBar(this);
  status->setSizeGripEnabled(false);
  versionLabel_ = new QLabel(status);
  userLabel_ = new QLabel(status);
  status->addWidget(versionLabel_);
  status->addWidget(userLabel_);
  // "Keep running in background" at the right of the status line, the administrator lamp
  // beside the window's edge.
  keepRunning_->setParent(status);
  status->addPermanentWidget(keepRunning_);
  adminLamp_ = new QLabel(status);
  adminLamp_->setObjectName(QStringLiteral("lmpAdmin"));
  status->addPermanentWidget(adminLamp_);
  AdminUser = IsAdminUser;
  Elevated = IsElevated;
  outer->addWidget(status);

  AddPage(N_("Backups"), N_("Data backups"), MakeBackupPage(), 0);
  AddSchedulingPages();
  BuildMenu();
  AddTools();
  SetTexts();
  BindKeys();
  // A change of language reaches this window (and every other one) as LanguageChange.
  InstallWindowRetranslation();

  // The status sink follows a run twice a second; the run never waits for it.
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(500);
  connect(progressTimer_, &QTimer::timeout, this, &TMainWindow::TellProgress);

  currentTask_ = prefs_.CurrentTasks[tlBackup].isEmpty() ? QString() : TBackupListModel::FullPath(prefs_.CurrentTasks[tlBackup]);
  RebuildList();
  const std::pair<int, const char *> navNames[] = {
      {0, "sbBackup"}, {schedulePageIndex_, "sbAuto"}, {schedulerPageIndex_, "sbTaskScheduler"}, {toolsPage_, "sbTools"}};
  for (const auto &[page, name] : navNames)
    if (QAbstractButton *b = navGroup_->button(page)) b->setObjectName(QLatin1String(name));
  SelectMainPage(0);
  // Sized for its largest page, so that going through the pages does not widen the window, and
  // opened at the size its contents ask for (not a screen share smaller than that): the narrower
  // minimum of a longer language then fits without widening the window at the switch.
  RefreshLayouts(this);
  defaultSize_ = sizeHint();
  const QScreen *screen = QGuiApplication::primaryScreen();
  resize(screen ? defaultSize_.boundedTo(screen->availableGeometry().size()) : defaultSize_);
}

TMainWindow::~TMainWindow() {
  qApp->removeEventFilter(this);
  if (controller_.joinable()) {
    // A run still going at the end: cancel it and let its questions be answered (after the
    // application quit, they get the headless answer) until it has ended.
    if (batch_ && batch_->Control) batch_->Control->Cancel(true);
    // The run's end arrives as its queued RunFinished (which joins the controller and ends this
    // wait); a final status that waits for the user is closed when it shows, as its Close
    // button would.
    QEventLoop windDown;
    endWait_ = &windDown;
    const auto closeFinal = [this] {
      if (TProgressWindow *w = ProgressWindow(); w && w->InFinalStatus() && w->CancelButton()->isEnabled())
        w->CancelButton()->click();
    };
    QMetaObject::Connection finalShown;
    if (TProgressWindow *w = ProgressWindow())
      finalShown = connect(w, &TProgressWindow::FinalShown, this, closeFinal, Qt::QueuedConnection);
    closeFinal();
    if (controller_.joinable()) windDown.exec();
    endWait_ = nullptr;
    disconnect(finalShown);
    if (controller_.joinable()) controller_.join();
  }
}

QWidget *TMainWindow::MakeBackupPage() {
  auto *page = new QWidget(this);
  auto *grid = new QHBoxLayout(page);
  grid->setContentsMargins(0, 0, 0, 0);

  // The list and its buttons.
  auto *left = new QVBoxLayout;
  auto *head = new QHBoxLayout;
  listHeading_ = new QLabel(page);
  head->addWidget(listHeading_, 1);
  errorSign_ = new QToolButton(page);
  connect(errorSign_, &QToolButton::clicked, this, &TMainWindow::ErrorSignClicked);
  head->addWidget(errorSign_);
  left->addLayout(head);
  listWidget_ = new QListWidget(page);
  listWidget_->setObjectName(QStringLiteral("lbMyBackups"));
  listWidget_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  listWidget_->setMinimumWidth(240);
  left->addWidget(listWidget_, 1);
  connect(listWidget_, &QListWidget::itemClicked, this, [this] { ListClicked(); });
  connect(listWidget_, &QListWidget::currentRowChanged, this, [this] { ListClicked(); });
  connect(listWidget_, &QListWidget::itemDoubleClicked, this, [this] { ListDoubleClicked(); });
  auto *buttons = new QGridLayout;
  auto add = [&](int r, int c, auto slot, int columns = 1) {
    auto *b = new QPushButton(page);
    buttons->addWidget(b, r, c, 1, columns);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  open_ = add(0, 0, [this] { OpenTasks(); });
  new_ = add(0, 1, [this] { NewBackupTask(); });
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
  name_ = new QLabel(box);
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  info->addWidget(name_);
  description_ = new QPlainTextEdit(box);
  description_->setReadOnly(true);
  description_->setMaximumHeight(description_->fontMetrics().lineSpacing() * 4 + 12);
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
  connect(log_, &TLinkLabel::Clicked, this, &TMainWindow::EditTaskLogSettings);
  lastBackup_ = WrapLabel(box);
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
  AddScheduleButtons(box, buttonGrid);
  actions->addLayout(buttonGrid);
  connect(shortcut_, &QPushButton::clicked, this, &TMainWindow::CreateTaskShortcut);
  connect(taskScheduler_, &QPushButton::clicked, this, &TMainWindow::ScheduleSelectedTasks);
  actions->addStretch(1);
  info->addLayout(actions);
  connect(start_, &QPushButton::clicked, this, &TMainWindow::StartSelected);
  connect(viewLog_, &QPushButton::clicked, this, [this] { ShowLog(currentTask_); });
  grid->addWidget(box, 2);
  return page;
}

int TMainWindow::AddPage(const char *caption, const char *title, QWidget *page, int helpTopic) {
  const int index = pages_->addWidget(page);
  pageInfo_.push_back({caption, title, helpTopic});
  auto *b = new QToolButton(navColumn_);
  b->setText(Translate(caption));
  b->setCheckable(true);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  navGroup_->addButton(b, index);
  // Page buttons sit above the stretch; the menu and quit buttons below it.
  static_cast<QVBoxLayout *>(navColumn_->layout())->insertWidget(index, b);
  return index;
}

int TMainWindow::CurrentPage() const { return pages_->currentIndex(); }

void TMainWindow::SelectMainPage(int page) {
  if (page < 0 || page >= pages_->count()) return;
  pages_->setCurrentIndex(page);
  if (QAbstractButton *b = navGroup_->button(page)) b->setChecked(true);
  ShowPageTitle();
  if (page == 0) {
    ShowErrorSign();
    SelectCurrentTask();
  }
  if (page == toolsPage_) ShowToolsPage(-1);
}

void TMainWindow::NavigationClicked(int page) {
  if (page == schedulePageIndex_) ShowAutoBackups(AutoTaskIndexOf(prefs_, currentTask_));
  else if (page == schedulerPageIndex_) ShowTaskSchedulerPage();
  else if (page == toolsPage_) ShowToolsPage(-1);
  else SelectMainPage(page);
}

void TMainWindow::ShowPageTitle() {
  const int page = CurrentPage();
  const QString title = page >= 0 && page < int(pageInfo_.size()) ? Translate(pageInfo_[size_t(page)].Title) : QString();
  pageTitle_->setText(title);
  if (helpContext_) helpContext_->setText(title);
}

void TMainWindow::ShowErrorSign() { errorSign_->setVisible(prefs_.ErrorCount > 0); }

void TMainWindow::ErrorSignClicked() {
  // 0 "Yes" (the error log), 1 "Ignore"; both reset the count.
  const TPromptAnswer choice = Prompts->SelectButton(
      ProgramDisplayName(), _("Errors have occurred during backups!\r\nDo you want to display the error log?"),
      mdtConfirm, {_("Yes"), _("Ignore")});
  const int r = choice.Result;
  if (r < 0) return;
  prefs_.ErrorCount = 0;
  ShowErrorSign();
  if (r == 0) {
    const TEngineSettings engine = EngineSettingsFromPreferences(prefs_, prefs_.IniName, false, -1);
    QString dir = engine.Log.LogDir;
    if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
    const QString log = dir + QStringLiteral("ArcavelErrors.log");
    if (PathIsFile(log)) Dialogs.ViewLog(log);
    else Prompts->Error(_("Log file not found: ") + QStringLiteral("\r\n") + log);
  }
}

QString TMainWindow::ContextHelpTopic() const {
  const int page = CurrentPage();
  return HelpTopicPage(page >= 0 && page < int(pageInfo_.size()) ? pageInfo_[size_t(page)].HelpTopic : 0);
}

void TMainWindow::OpenHelpTopic(const QString &topic) {
  if (HelpOpener) HelpOpener(topic);
  else OpenHelp(topic);
}

void TMainWindow::BuildMenu() {
  mainMenu_ = new QMenu(this);
  // Captions come from SetTexts; here only the structure, in the order of MainMenuCaptions.
  auto group = [this] {
    menuGroups_.push_back(mainMenu_->addMenu(QString()));
    menuEntries_.emplace_back();
    return menuGroups_.back();
  };
  auto entry = [this](auto slot) {
    QAction *a = menuGroups_.back()->addAction(QString(), this, slot);
    menuEntries_.back().push_back(a);
    return a;
  };
  auto separator = [this] {
    menuGroups_.back()->addSeparator();
    menuEntries_.back().push_back(nullptr);
  };
  // Actions
  group();
  entry([this] { NavigationClicked(0); });
  entry([this] { NavigationClicked(schedulePageIndex_); });
  entry([this] { NavigationClicked(schedulerPageIndex_); });
  entry([this] { StartSelected(); });
  entry([this] { ShowLog(currentTask_); });
  separator();
  closeEntry_ = entry([this] { close(); });
  entry([this] { DeleteTaskFiles(); });
  // View
  group();
  entry([this] { SetDefaultLayout(true, false); });
  entry([this] { SetDefaultLayout(false, true); });
  // Tasks and preferences
  group();
  entry([this] { ExportSettingsWithQuestions(prefs_, SettingsExportUi()); });
  entry([this] { ImportPreferences(); });
  // Preferences: the nine pages of the preferences dialog.
  group();
  for (int page = 0; page < 9; ++page) entry([this, page] { EditPreferences(page); });
  // Language: one radio item per language of the list.
  languageMenu_ = group();
  languages_ = std::make_unique<TLanguageList>(ProgramDataFolder(), QStringLiteral("Language.cfg"));
  languageItems_ = new TLanguageMenu(*languages_, this);
  languageItems_->SetMenu(languageMenu_);
  UseLanguageMenu(*languageItems_);
  changeLanguage_ = languageItems_->OnLanguageItemClick;
  languageItems_->OnLanguageItemClick = [this](QMenu *, const TLangCodeString &code) { SetLanguageClick(code); };
  languageItems_->LoadLanguageNames(CurrentLanguageCode().isEmpty() ? LanguageFromLocale() : CurrentLanguageCode());
  languageItems_->SetSelectedLanguageCode(CurrentLanguageCode());
  // Help
  group();
  helpContext_ = entry([this] { OpenHelpTopic(ContextHelpTopic()); });
  entry([this] { OpenHelpTopic(QString()); });
  entry([this] { OpenHelpTopic(QStringLiteral("arcavel-info#license")); });
  entry([this] { ShowVersionInfo(); });
  AddHelpEntries(menuGroups_.back());
  connect(menuButton_, &QToolButton::clicked, this,
          [this] { mainMenu_->popup(menuButton_->mapToGlobal(QPoint(menuButton_->width(), menuButton_->height()))); });
}

void TMainWindow::SetTexts() {
  setWindowTitle(WindowCaption(_("Control Panel"), QString()));
  // The main menu.
  const std::vector<TMenuGroup> groups = MainMenuCaptions();
  for (size_t g = 0; g < groups.size() && g < menuGroups_.size(); ++g) {
    menuGroups_[g]->setTitle(groups[g].Caption);
    for (size_t e = 0; e < menuEntries_[g].size() && e < size_t(groups[g].Entries.size()); ++e)
      if (QAction *a = menuEntries_[g][e]) a->setText(groups[g].Entries[qsizetype(e)]);
  }
  // The navigation column, the page title and the help entry named after it.
  for (size_t page = 0; page < pageInfo_.size(); ++page)
    if (QAbstractButton *b = navGroup_->button(int(page))) b->setText(Translate(pageInfo_[page].Caption));
  for (const auto &[action, msgid] : toolsActions_) action->setText(Translate(msgid));
  menuButton_->setText(_("Open menu"));
  utilsButton_->setText(_("Utilities"));
  utilsButton_->setToolTip(_("Run utility program"));
  ShowPageTitle();
  // The backup page.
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
  keepRunning_->setText(_("Keep running in background"));
  UpdateExitButton();
  addSchedule_->setText(_("Add time schedule"));
  editSchedule_->setText(_("Edit time schedule"));
  // The status line.
  versionLabel_->setText(ProgramVersionText(4));
  userLabel_->setText(UserNameText());
  UpdateAdminLamp();
}

void TMainWindow::SetLanguageClick(const TLangCodeString &langCode) {
  if (langCode == CurrentLanguageCode()) return;
  // Switches the catalogs (every open window retranslates on LanguageChange), stores the
  // choice and reloads the names of the language list in the new language.
  if (changeLanguage_) changeLanguage_(languageMenu_, langCode);
}

void TMainWindow::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) {
    SetTexts();
    // The shown page again: its texts, and on the backup page the description read anew.
    SelectMainPage(CurrentPage());
  }
  QWidget::changeEvent(event);
}

TSettingsExportUi TMainWindow::SettingsExportUi() const {
  TSettingsExportUi ui = DefaultSettingsExportUi(kCentreOnMainWindow, Prompts.get());
  if (Dialogs.ChooseExportFolder) ui.ChooseFolder = Dialogs.ChooseExportFolder;
  if (Dialogs.ChooseSettingsArchive) ui.ChooseArchive = Dialogs.ChooseSettingsArchive;
  return ui;
}

void TMainWindow::ImportPreferences() {
  if (!ImportSettingsWithQuestions(prefs_, SettingsExportUi())) return;
  RebuildList();
  SelectCurrentTask();
}

void TMainWindow::EditPreferences(int page) {
  TEditSettingsHooks hooks;
  hooks.Prompts = Prompts.get();
  // The task folder, the list colours or the tool-tip switch may have changed.
  hooks.Applied = [this] {
    SetShowHints(this, prefs_.Settings.ViewSettings.ShowToolTips);
    RebuildList();
    SelectCurrentTask();
  };
  hooks.Close = [this] { QuitProgram(); };
  EditSettings(page, prefs_, hooks);
}

// --- The list ---

void TMainWindow::RebuildList(const std::vector<int> &select, int current) {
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
      if (view.ComBgCol != view.ComFgCol) {
        item->setBackground(ColorFromBgr(uint32_t(view.ComBgCol)));
        item->setForeground(ColorFromBgr(uint32_t(view.ComFgCol)));
      }
    } else {
      item->setToolTip(list_.FullPathAt(i));
    }
  }
  if (current >= 0 && current < list_.Count()) listWidget_->setCurrentRow(current, QItemSelectionModel::NoUpdate);
  for (int i : select)
    if (i >= 0 && i < list_.Count()) listWidget_->item(i)->setSelected(true);
}

std::vector<int> TMainWindow::SelectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex &ix : listWidget_->selectionModel()->selectedRows()) rows.push_back(ix.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool TMainWindow::SelectCurrentTask() {
  int row = list_.IndexOfTask(currentTask_);
  if (row < 0) row = list_.FirstTask();
  {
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

void TMainWindow::SetCurrentTask(const QString &fullPath) {
  if (fullPath.isEmpty() || !PathIsFile(fullPath)) return;
  list_.InsertTaskName(fullPath, 0);
  currentTask_ = fullPath;
  RebuildList();
  SelectCurrentTask();
}

void TMainWindow::ListClicked() {
  const int row = listWidget_->currentRow();
  ShowBackupTaskInfo(row >= 0 && row < list_.Count() && !list_.IsComment(row) ? list_.At(row).Text : QString());
}

void TMainWindow::ListDoubleClicked() {
  const int row = listWidget_->currentRow();
  if (row < 0 || row >= list_.Count()) return;
  if (!list_.IsComment(row)) {
    // A task entry: shown, then edited as by the Edit button.
    ShowBackupTaskInfo(list_.At(row).Text);
    if (edit_->isEnabled()) edit_->click();
    return;
  }
  QString text = list_.At(row).Text;
  if (Dialogs.InputLine(_("Edit comment"), text)) {
    list_.SetComment(row, text);
    RebuildList({row}, row);
  }
}

void TMainWindow::MountsChanged() {
  // The state line tells whether the destination's drive is there and how much room it has.
  if (isVisible() && !currentTask_.isEmpty()) ShowBackupTaskInfo(currentTask_);
}

bool TMainWindow::ShowBackupTaskInfo(const QString &entryText) {
  // A free-space answer still on its way belongs to the task shown before.
  if (volJob_) volJob_->Cancel();
  volJob_.reset();
  const QString path = entryText.isEmpty() ? QString() : TBackupListModel::FullPath(entryText);
  info_ = ReadBackupTaskInfo(path, prefs_.AutoTasks);
  if (info_.Ok || info_.ReadError) currentTask_ = path;
  else currentTask_.clear();
  schedules_->clear();
  QPalette pal = state_->palette();
  if (info_.Ok) {
    ShowNote();
    name_->setToolTip(currentTask_);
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
    if (info_.AskFreeSpace) AskFreeSpace(info_.Destination);
  } else {
    name_->setText(info_.ReadError ? _("Error reading backup task!") : QString());
    name_->setToolTip(QString());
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
      item->setData(Qt::UserRole, s.Slot);
    }
    schedules_->setCurrentRow(0);
    schedules_->setEnabled(true);
  } else {
    if (info_.Ok) schedules_->addItem(_("No schedule configured for this task"));
    schedules_->setEnabled(false);
  }
  start_->setEnabled(info_.Ok || currentTask_.isEmpty());
  viewLog_->setEnabled(info_.Ok);
  shortcut_->setEnabled(info_.Ok);
  ShowSchedulerButton();
  edit_->setEnabled(!info_.ReadError);
  UpdateScheduleButtons();
  return info_.Ok;
}

bool TMainWindow::eventFilter(QObject *watched, QEvent *event) {
  // The keyboard table: keys typed in this window (never in a popup or another window of it)
  // reach the window before its controls.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this &&
      HandleKey(static_cast<QKeyEvent *>(event)))
    return true;
  if (watched == description_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    EditDescription();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TMainWindow::EditDescription() {
  if (!info_.Ok) return;
  QString note = info_.Note;
  if (!Dialogs.EditNote(_("Backup task") + QStringLiteral(": ") + info_.Name, note)) return;
  try {
    TUnicodeIniFile ini(currentTask_, false, false);
    // Double quotes are stored as "#", as the task file has always kept them.
    ini.WriteString(QStringLiteral("Global"), QStringLiteral("Note"), EncodeHashQuotes(note));
    ini.UpdateFile();
  } catch (const Exception &e) {
    Prompts->Error(e.Message());
    return;
  }
  info_.Note = note;
  info_.NoteLines = NoteLinesOf(note);
  ShowNote();
}

void TMainWindow::ShowNote() {
  name_->setText(info_.Name);
  description_->setPlainText(info_.NoteLines.join(u'\n'));
  description_->moveCursor(QTextCursor::Start);
}

void TMainWindow::AskFreeSpace(const QString &path) {
  // A share that does not answer keeps only the job's thread waiting.
  using TSpace = std::pair<int64_t, int64_t>;
  volJob_ = RunBackgroundJob<TSpace>(
      this, [path, query = SpaceQuery](const TBackgroundJob &) { return query(path); },
      [this](TSpace space) {
        volJob_.reset();
        const auto [freeBytes, total] = space;
        state_->setText(ServerSpaceText(total > 0, total > 0 ? freeBytes : 0, total));
      });
}

void TMainWindow::OpenTasks() {
  const QStringList files = Dialogs.OpenTaskFiles();
  if (files.isEmpty()) return;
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

void TMainWindow::InsertComment() {
  QString text = QStringLiteral("==> ");
  if (!Dialogs.InputLine(_("Insert comment line"), text)) return;
  const int at = list_.InsertComment(text, listWidget_->currentRow());
  RebuildList({}, at);
  SelectCurrentTask();
}

void TMainWindow::SortList() {
  if (list_.Count() == 0 || !Prompts->Confirm(_("Sort tasks alphabetically?"))) return;
  list_.SortBlocks();
  RebuildList();
  SelectCurrentTask();
}

void TMainWindow::MoveSelection(bool up) {
  if (list_.Count() == 0) return;
  std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  const std::vector<int> moved = up ? list_.MoveUp(rows) : list_.MoveDown(rows);
  RebuildList(moved, moved.front());
}

void TMainWindow::RemoveSelected() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty() || !Prompts->Confirm(_("Remove selected items from list?"))) return;
  const int next = list_.Remove(rows);
  currentTask_ = next >= 0 ? list_.FullPathAt(next) : QString();
  RebuildList();
  SelectCurrentTask();
}

void TMainWindow::RemoveAll() {
  if (list_.Count() == 0) return;
  // Only "Yes" with the box ticked empties the list.
  TPromptRequest r;
  r.Kind = TPromptKind::Choice;
  r.Type = mdtConfirm;
  r.Caption = _("My backup tasks");
  r.Text = _("Remove all items from list?") + QStringLiteral("\r\n") + _("Are you sure you wish to do this?");
  r.Buttons = {_("Yes")};
  r.Option = _("Check to confirm this action");
  const TPromptAnswer choice = Prompts->Ask(r);
  if (choice.Result != 0 || !choice.OptionTicked) return;
  list_.Clear();
  currentTask_.clear();
  RebuildList();
  SelectCurrentTask();
}

// --- Runs ---

TProgressWindow *TMainWindow::ProgressWindow() const {
  auto *display = dynamic_cast<TProgressDisplay *>(host_->Display(true, prefs_.Settings.ViewSettings.AutoWaitTime));
  return display ? display->Window() : nullptr;
}

bool TMainWindow::IsRunning() const { return running_.load() || (runTasks_ && !runTasks_->Finished()); }

QWidget *TMainWindow::RunWindow() const {
  // Only while a run shows in it: a check of the schedules that starts nothing leaves it alone.
  return running_.load() && relay_ && relay_->InUse() ? ProgressWindow() : nullptr;
}

void TMainWindow::StartSelected() {
  if (currentTask_.isEmpty()) {
    NewBackupTask();
    return;
  }
  const std::vector<int> rows = SelectedRows();
  if (runTasks_ && runTasks_->Finished()) runTasks_.reset();
  if (runTasks_ || rows.size() > 1) {
    TPromptRequest r;
    r.Kind = TPromptKind::Choice;
    r.Type = mdtConfirm;
    r.Caption = start_->text();
    r.Text = SafeFormat(_("%u backup tasks selected\r\nChoose how to run the backups:"), {int(rows.size())});
    r.Buttons = {_("In sequence"), _("In parallel")};
    r.Option = _("Status window") + QStringLiteral(": ") + _("Close automatically");
    // 0 in sequence, 1 in parallel; the box closes the status window automatically.
    const TPromptAnswer choice = Prompts->Ask(r);
    if (choice.Result < 0) return;
    const bool closeAutomatically = choice.OptionTicked;
    const QStringList args = SequenceChildArgs(closeAutomatically, prefs_.IniName);
    QStringList tasks;
    for (const QString &t : list_.TaskPaths(rows))
      if (PathIsFile(t)) tasks << t;
    if (choice.Result == 1) {
      if (!runTasks_)
        runTasks_ = std::make_unique<TRunTasks>(ProgramFile, args, [](const QString &e) {
          QMetaObject::invokeMethod(qApp, [e] { ErrorDialog(e); }, Qt::QueuedConnection);
        });
      runTasks_->SetPaused(true);
      for (const QString &t : tasks) runTasks_->AddTask(t);
      runTasks_->SetPaused(false);
    } else if (!tasks.isEmpty()) {
      QProcess::startDetached(ProgramFile, args + tasks);
    }
    return;
  }
  if (!PathIsFile(currentTask_)) {
    Prompts->Error(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {currentTask_}));
    return;
  }
  // One task starts as from the editor: its checks and questions, then a copy runs.
  if (IsRunning() || !MayStartByHand(currentTask_)) return;
  TQtEditorDialogs ownDialogs(this);
  TEditSession session(*Prompts, EditorDialogs ? *EditorDialogs : ownDialogs, TaskDefaultsOf(prefs_));
  session.AutoTasks = &prefs_.AutoTasks;
  QString error;
  if (!session.Open(currentTask_, &error)) {
    Prompts->Error(error);
    return;
  }
  TBackupTask run;
  if (session.PrepareStart(run)) StartTaskCopy(session.TaskName(), run);
}

bool TMainWindow::MayStartByHand(const QString &taskPath) {
  if (taskPath.isEmpty() || !CheckSchedule(prefs_, taskPath)) return true;
  Prompts->Error(
      _("This backup task is in use as automatic task for alternating schedules!\r\nStarting manually is not allowed!"));
  return false;
}

bool TMainWindow::StartTaskCopy(const QString &taskPath, const TBackupTask &run) {
  if (IsRunning()) {
    Prompts->Error(_("A backup is currently running."));
    return false;
  }
  QString path = taskPath;
  if (path.isEmpty()) {
    // An unsaved task runs from a file of its own in the staging folder, which takes the
    // statistics and goes when the run has ended.
    unsavedTask_ = std::make_unique<TStagingFile>();
    TBackupTask copy = run;
    QString error;
    if (unsavedTask_->Create(QStringLiteral("task"), QStringLiteral(".buj")) != 0 ||
        !SaveTaskFile(unsavedTask_->Path(), copy, {}, &error)) {
      Prompts->Error(error.isEmpty() ? _("Error saving task") : error);
      unsavedTask_.reset();
      return false;
    }
    path = unsavedTask_->Path();
  }
  auto copy = std::make_shared<const TBackupTask>(run);
  StartInProcess({path}, [copy](const TBackupRequest &, TBackupTask &task, QString &) {
    task = *copy;
    return true;
  });
  return true;
}

TTaskEditor *TMainWindow::EditBackupTask(const QString &taskFile) {
  auto *editor = new TTaskEditor(*Prompts, TaskDefaultsOf(prefs_), EditorDialogs, this);
  ConnectEditor(editor);
  if (!taskFile.isEmpty()) {
    const QString full = TBackupListModel::FullPath(taskFile);
    if (!editor->OpenTask(full)) {
      delete editor;
      return nullptr;
    }
  }
  editor->open();
  return editor;
}

TTaskEditor *TMainWindow::NewBackupTask() {
  auto *editor = new TTaskEditor(*Prompts, TaskDefaultsOf(prefs_), EditorDialogs, this);
  ConnectEditor(editor);
  if (!currentTask_.isEmpty()) {
    // A new task keeps the destination of the task shown before.
    editor->Destination()->setText(info_.Destination);
    editor->StoreTask();
  }
  // With the wizard preferred it comes first; cancelled, no editor opens.
  if (editor->UseWizard && editor->RunNewTaskWizard() == mrCancel) {
    delete editor;
    return nullptr;
  }
  editor->open();
  return editor;
}

void TMainWindow::ConnectEditor(TTaskEditor *editor) {
  editor->setAttribute(Qt::WA_DeleteOnClose);
  editor->Layout = editorLayout_->Layout;
  editor->SetTypeLists(&editorLayout_->TypeLists);
  editor->Session().AutoTasks = &prefs_.AutoTasks;
  editor->UseWizard = prefs_.Settings.OtherSettings.UseWizard;
  editor->Wizard.CompMode = prefs_.Settings.CopySettings.CompMode;
  editor->Wizard.MinPwdLength = prefs_.Settings.OtherSettings.MinPwdLength;
  editor->AutoTasks = &prefs_.AutoTasks;
  editor->WizardDialogs = WizardDialogs;
  ConnectEditorSchedules(editor);
  editor->StartRun = [this](const QString &path, const TBackupTask &run) { return StartTaskCopy(path, run); };
  editor->MayStart = [this](const QString &path) { return MayStartByHand(path); };
  connect(editor, &TTaskEditor::TaskSaved, this, [this](const QString &file) {
    if (list_.IndexOfTask(file) < 0) list_.InsertTaskName(file, 0);
    currentTask_ = file;
    RebuildList();
    ShowBackupTaskInfo(file);
  });
  connect(editor, &QDialog::finished, this, [this, editor] {
    editorLayout_->Layout = editor->Layout;
    if (!currentTask_.isEmpty()) ShowBackupTaskInfo(currentTask_);
  });
}

void TMainWindow::OfferFirstTask() {
  // A question opened after the program was told to end would hold its end up.
  if (offered_ || quitting_ || !isVisible() || !OfferNewTask || list_.Count() > 0) return;
  offered_ = true;
  if (Prompts->Confirm(_("No backup task has been configured yet.\r\nDo you want to create a new backup task now?")))
    NewBackupTask();
}

bool TMainWindow::RunTasks(const QStringList &taskFiles) {
  if (IsRunning() || taskFiles.isEmpty()) return false;
  StartInProcess(taskFiles);
  return true;
}

bool TMainWindow::RunSchedules(int check) {
  if (IsRunning()) return false;
  scheduleCheck_ = check;
  StartInProcess({});
  return true;
}

void TMainWindow::StartInProcess(const QStringList &tasks, TTaskLoader loader) {
  if (controller_.joinable()) controller_.join();  // ended: its last act was to post RunFinished
  const TInteraction mode = StartMode;
  TRunEnvironment env;
  env.Engine = EngineSettingsFromPreferences(prefs_, prefs_.IniName, false, -1);
  env.Prompts = host_->MakePrompts(mode);
  env.LogHooks = host_->LogHooks();
  env.Loader = std::move(loader);
  // A run that ended with errors raises the counter behind the error sign.
  env.LogHooks.RaiseErrorCount = [this] {
    QMetaObject::invokeMethod(this, [this] {
      ++prefs_.ErrorCount;
      ShowErrorSign();
    }, Qt::QueuedConnection);
  };
  starter_ = std::make_unique<TRunStarter>(env);
  batch_ = std::make_unique<TBatchContext>();
  batch_->Cmd.CmdTasks = tasks;
  batch_->Cmd.InterActiveMode = mode;
  batch_->Cmd.ForceTask = true;
  batch_->Program = ProgramFile;
  batch_->IniName = prefs_.IniName;
  batch_->TaskFolder = prefs_.TaskFolder.isEmpty() ? TaskFolder : prefs_.TaskFolder;
  batch_->Prompts = env.Prompts.get();
  batch_->Starter = starter_.get();
  batch_->Control = std::make_shared<TRunControl>();
  // Schedule references move the schedules' cycles on the controller thread: it works on a
  // copy, which RunFinished takes back on this thread.
  schedulePrefs_ = std::make_unique<TPreferences>(prefs_);
  runStartSchedules_ = prefs_.AutoTasks;
  batch_->Prefs = schedulePrefs_.get();
  relay_ = std::make_unique<TRelayDisplay>(host_->Display(true, prefs_.Settings.ViewSettings.AutoWaitTime));
  batch_->Display = relay_.get();
  batch_->AutoWaitTime = prefs_.Settings.ViewSettings.AutoWaitTime;
  batch_->ScheduleCheck = std::exchange(scheduleCheck_, -1);
  scheduledRun_ = batch_->ScheduleCheck >= 0 || (!tasks.isEmpty() && tasks.first().startsWith(u'#'));
  if (batch_->ScheduleCheck == scLogoff) batch_->LogonTime = GetSessionLogonTime();
  running_ = true;
  start_->setEnabled(false);
  if (sink_ && !tasks.isEmpty()) {
    sink_->RunStarted(BaseNameOfPath(tasks.first()));
    sink_->RunProgress(-1, BaseNameOfPath(tasks.first()));
  }
  progressTimer_->start();
  controller_ = std::thread([this] {
    batch_->Result = RunBackupBatch(*batch_);
    QMetaObject::invokeMethod(this, [this] { RunFinished(); }, Qt::QueuedConnection);
    running_ = false;
  });
}

void TMainWindow::TellProgress() {
  const std::shared_ptr<TLaunchedRun> run = relay_ ? relay_->Current() : nullptr;
  if (!sink_ || !run) return;
  const TProgressSnapshot s = run->Progress().Snapshot();
  if (s.Phase == TRunPhase::Idle) return;
  sink_->RunProgress(s.TotalPercent, s.Title);
}

void TMainWindow::RunFinished() {
  progressTimer_->stop();
  if (controller_.joinable()) controller_.join();
  // The window's end waits for this.
  if (endWait_) QMetaObject::invokeMethod(endWait_, &QEventLoop::quit, Qt::QueuedConnection);
  const int code = batch_ ? batch_->Exit.Code() : 0;
  TakeRunSchedules();
  unsavedTask_.reset();
  // Open editors show the statistics the run wrote.
  for (TTaskEditor *editor : findChildren<TTaskEditor *>()) editor->TakeRunStatistics();
  if (afterRun_) QTimer::singleShot(0, this, std::exchange(afterRun_, {}));
  if (sink_ && batch_ && batch_->ScheduleCheck >= 0)
    sink_->SchedulesChecked(batch_->ScheduleCheck, batch_->Result, batch_->ScheduleRuns);
  else if (sink_)
    sink_->RunEnded(code == 0, code == 0 ? _("Backup completed") : TaskErrorText(code));
  ShowBackupTaskInfo(currentTask_.isEmpty() ? QString() : currentTask_);
  // An after-run action picked in the final status of a run started here; scheduled checks
  // follow their schedules' own end.
  if (batch_ && batch_->ScheduleCheck < 0 && batch_->ChosenAction != brOK && PerformAction)
    QTimer::singleShot(0, this, [this, action = int(batch_->ChosenAction)] { PerformAction(action); });
  if (batch_ && batch_->ScheduleCheck == scLogoff) {
    // The error of the logoff run is told at the next logon.
    prefs_.LastError = batch_->ScheduleLastError;
    try {
      prefs_.SaveLastError();
    } catch (const Exception &) {
      // Not written: the next logon cannot tell it, nothing else is lost.
    }
  }
}

void TMainWindow::ShowLog(const QString &taskFile) {
  // A log named on the command line ("showlog") comes as the log itself.
  const bool isLog = taskFile.endsWith(QStringLiteral(".log"), Qt::CaseInsensitive);
  // A task may come as its list entry (the icon's menu passes the stored current task).
  ShowLogFile(taskFile.isEmpty() ? prefs_.DefaultLogFile
              : isLog            ? taskFile
                                 : GetTaskLogName(TBackupListModel::FullPath(taskFile)));
}

void TMainWindow::ShowLogFile(const QString &logName) {
  QString log = logName.isEmpty() ? prefs_.DefaultLogFile : logName;
  if (!PathIsFile(log)) {
    const TPromptAnswer a =
        Prompts->SelectButton(_("View log"),
                              _("Log file not found: ") + QStringLiteral("\r\n") + log + QStringLiteral("\r\n") +
                                  _("Show other log file?"),
                              mdtConfirm, {_("Select"), _("Default")});
    if (a.Result == 0) {
      const QString dir = PathIsFolder(ParentDir(log)) ? ParentDir(log) : GetLogDir();
      log = toolsMenus_ && toolsMenus_->Dialogs.SelectLogFile ? toolsMenus_->Dialogs.SelectLogFile(dir) : QString();
      if (log.isEmpty()) return;
    } else if (a.Result == 1) {
      log = prefs_.DefaultLogFile;
      if (!PathIsFile(log)) {
        Prompts->Error(_("Log file not found: ") + QStringLiteral("\r\n") + log);
        return;
      }
    } else {
      return;
    }
  }
  Dialogs.ViewLog(log);
}

// --- Deleting task files ---

void TMainWindow::DeleteTaskFiles() {
  if (RunningLockExists(QFileInfo(prefs_.IniName).absolutePath())) {
    Prompts->Error(_("A backup is currently running.\r\nDeleting a task is not possible!"));
    return;
  }
  QStringList files = Dialogs.FilesToDelete();
  if (files.isEmpty()) return;
  // Tasks that schedules run stay: their schedules must go first. Paths compare exactly.
  QStringList scheduled;
  for (qsizetype i = files.size() - 1; i >= 0; --i) {
    if (QFileInfo(files[i]).suffix().compare(QStringLiteral("buj"), Qt::CaseInsensitive) != 0) continue;
    if (!SchedulesOfTask(prefs_.AutoTasks, files[i]).empty()) {
      scheduled.prepend(files[i]);
      files.removeAt(i);
    }
  }
  if (!scheduled.isEmpty())
    Prompts->Error(_("The following selected backup tasks have associated time schedules\r\nand cannot be deleted:\r\n") +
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
    const bool open = kind && kind->List == tlBackup && file == currentTask_;
    const QString question = open ? SafeFormat(_("Delete currently opened %s:\r\n\"%s\"?"), {kindText, file})
                                  : SafeFormat(_("Delete %s\r\n\"%s\"?"), {kindText, file});
    if (!Prompts->Confirm(question)) continue;
    // The user's task file, whatever the bytes of its name.
    if (const uint32_t rc = DeleteFileChecked(file, true); rc != 0) {
      Prompts->Error(SystemErrorText(rc) + QStringLiteral("\r\n") + file);
      continue;
    }
    if (!kind) continue;
    if (kind->List == tlBackup) {
      changed |= list_.RemoveTask(file);
    } else {
      const QString extension = QLatin1String(kind->Ext);
      auto &entries = prefs_.TaskLists[size_t(kind->List)];
      entries.removeIf([&](const TTaskListEntry &e) { return !e.Comment && ExpandTaskFileName(e.Text, extension) == file; });
    }
  }
  if (changed) RebuildList();
  if (CurrentPage() == 0) SelectCurrentTask();
}

// --- Life cycle ---

void TMainWindow::EditTask(const QString &taskFile) {
  if (const int kind = ToolKindOfExtension(ExtractExt(taskFile)); kind >= 0 && tools_) {
    if (tools_->OpenTaskFile(TToolKind(kind), taskFile)) ShowToolsPage(kind);
    return;
  }
  SelectTask(taskFile);
  EditBackupTask(taskFile);
}

void TMainWindow::EditTaskThen(const QString &taskFile, std::function<void()> closed) {
  TTaskEditor *editor = taskFile.endsWith(QStringLiteral(".rsj")) ? nullptr : EditBackupTask(taskFile);
  if (!editor) {
    if (taskFile.endsWith(QStringLiteral(".rsj"))) OpenRestoreTask(taskFile);
    if (closed) closed();
    return;
  }
  // A run started from the editor ends before the program does.
  connect(editor, &QDialog::finished, this, [this, closed = std::move(closed)] {
    if (!closed) return;
    if (IsRunning())
      afterRun_ = closed;
    else
      QTimer::singleShot(0, this, closed);
  });
}

TRestoreDialog *TMainWindow::OpenRestoreTask(const QString &taskFile) {
  TRestoreDefaults defaults;
  FillJobDefaults(defaults, prefs_, 16);
  auto *dlg = new TRestoreDialog(this);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->Init(iniName_, defaults);
  QString error;
  if (!taskFile.isEmpty() && !dlg->LoadTask(taskFile, &error)) {
    delete dlg;
    Prompts->Error(error);
    return nullptr;
  }
  dlg->Runner = JobRunner();
  dlg->open();
  return dlg;
}

TJobRunner *TMainWindow::JobRunner() {
  if (!jobRunner_) {
    jobRunner_ = std::make_unique<TJobRunner>();
    // The settings of each run come from the preferences as they are when it starts.
    jobRunner_->Refresh = [this](TJobWindowSettings &settings) {
      const TEngineSettings engine = EngineSettingsFromPreferences(prefs_, iniName_, false, -1);
      settings.Log = engine.Log;
      settings.Mail = engine.Mail;
      settings.BufferSize = uint32_t(std::max(0, prefs_.Settings.CopySettings.BufferSize));
      settings.AutoWaitTime = prefs_.Settings.ViewSettings.AutoWaitTime;
    };
    // The notification icon follows these runs as it follows backups.
    const auto letterOf = [](TRunKind kind) {
      return kind == TRunKind::Verify ? u'V' : kind == TRunKind::Restore ? u'R' : u'C';
    };
    connect(jobRunner_.get(), &TJobRunner::RunStarted, this,
            [this, letterOf](const std::shared_ptr<TLaunchedRun> &run, const QString &taskPath) {
              if (!sink_ || !run) return;
              const QChar letter = letterOf(run->Kind());
              const QString kind = letter == u'V' ? _("Verify task") : letter == u'R' ? _("Restore task") : _("Cleanup task");
              sink_->JobStarted(letter, kind, BaseNameOfPath(taskPath));
            });
    connect(jobRunner_.get(), &TJobRunner::RunEnded, this,
            [this, letterOf](const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end) {
              if (sink_ && run) sink_->JobEnded(letterOf(run->Kind()), end.Result != brError);
            });
  }
  return jobRunner_.get();
}

void TMainWindow::SelectTask(const QString &taskFile) {
  if (taskFile.isEmpty()) return;
  const QString full = TBackupListModel::FullPath(taskFile);
  if (list_.IndexOfTask(full) < 0) list_.InsertTaskName(full, 0);
  currentTask_ = full;
  RebuildList();
  SelectMainPage(0);
}

void TMainWindow::ShowWindow() {
  // Minimised, hidden or behind other windows: it comes back in front, on the screen.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
  // A question of the program that is open blocks this window: it comes along and stays in front.
  BringOpenQuestionForward(this);
}

void TMainWindow::SetTrayAvailable(bool available) {
  trayAvailable_ = available;
  if (schedulePage_) schedulePage_->SetTrayAvailable(available);
}

void TMainWindow::HideWindow() {
  KeepPosition();
  // The program stays, hidden, so that its timed schedules run (the schedule timer waits while
  // the window is shown). Without a notification icon a second start of the program (the
  // application menu, the logon start) is the way back: the user is told so once.
  if (!trayAvailable_ && !backgroundTold_ && Prompts) {
    backgroundTold_ = true;
    Prompts->Info(
        _("Arcavel keeps running in the background, so that its schedules run. There is no notification area "
          "here: start Arcavel again (from the application menu or the command line) to bring this window back."));
  }
  hide();
}

void TMainWindow::UpdateAdminLamp() {
  // Shown to administrators only; lit while the program runs with their rights.
  const bool admin = AdminUser && AdminUser();
  const bool lit = admin && Elevated && Elevated();
  adminLamp_->setVisible(admin);
  if (!admin) return;
  const qreal ratio = devicePixelRatioF();
  const int side = fontMetrics().height() * 2 / 3;
  QPixmap lamp(QSize(side, side) * ratio);
  lamp.setDevicePixelRatio(ratio);
  lamp.fill(Qt::transparent);
  QPainter painter(&lamp);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
  painter.setBrush(lit ? QColor(0xf0, 0xb4, 0x00) : QColor(0x9a, 0x9a, 0x9a));
  painter.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
  painter.end();
  adminLamp_->setPixmap(lamp);
  adminLamp_->setToolTip(lit ? _("The program runs with administrator rights.")
                             : _("The program runs without administrator rights."));
}

void TMainWindow::showEvent(QShowEvent *event) {
  UpdateAdminLamp();
  if (!positioned_) {
    positioned_ = true;
    RestorePosition();
    SetShowHints(this, prefs_.Settings.ViewSettings.ShowToolTips);
    // The question comes once the window is on screen.
    QTimer::singleShot(0, this, [this] { OfferFirstTask(); });
    if (toolsMenus_) toolsMenus_->DeleteOldLogsAtStart();
  }
  QWidget::showEvent(event);
}

void TMainWindow::RestorePosition() {
  // A first start has no stored place: the window keeps the size its contents ask for.
  if (prefs_.FormPos.w > 0 && prefs_.FormPos.h > 0) RestoreFormPos(prefs_.FormPos, this);
  // A place stored on a screen that has gone is moved into the work area of one that is there.
  FitFormIntoWorkArea(this);
}

void TMainWindow::KeepPosition() {
  if (positioned_) SaveFormPos(prefs_.FormPos, this);
}

void TMainWindow::closeEvent(QCloseEvent *event) {
  // Quitting closes every window on its way out: that close is not the user's.
  if (quitting_) {
    event->accept();
    return;
  }
  // "Keep running in background": closing hides the window and the program stays for its
  // schedules (a second start or the notification icon brings the window back); otherwise the
  // program ends.
  event->ignore();
  if (prefs_.SysTray) HideWindow();
  else QuitProgram();
}

void TMainWindow::SaveOnQuit() {
  KeepPosition();
  prefs_.CurrentTasks[tlBackup] = currentTask_.isEmpty() ? QString() : TBackupListModel::StoredName(currentTask_);
  try {
    prefs_.SaveToIni();
  } catch (const Exception &e) {
    Prompts->Error(e.Message());
  }
}

void TMainWindow::QuitProgram() {
  quitting_ = true;
  SaveOnQuit();
  if (batch_ && batch_->Control && running_.load()) batch_->Control->Cancel(true);
  if (runTasks_) runTasks_->Cancel();
  hide();
  // An open question (a message box without a cancel button refuses to close) would keep the
  // application from quitting: it is answered "no" first.
  for (int i = 0; i < 16; ++i) {
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal) break;
    if (auto *dialog = qobject_cast<QDialog *>(modal))
      dialog->reject();
    else
      modal->hide();
  }
  if (EndProgram) EndProgram();
}

bool BringOpenQuestionForward(const QWidget *except) {
  QWidget *question = QApplication::activeModalWidget();
  if (!question || question == except) return false;
  question->raise();
  question->activateWindow();
  return true;
}

std::unique_ptr<IMainWindowControl> MakeMainWindow(TPreferences &prefs, const QString &iniName) {
  auto w = std::make_unique<TMainWindow>(prefs, iniName);
  w->OfferNewTask = true;
  return w;
}

}  // namespace arcavel
