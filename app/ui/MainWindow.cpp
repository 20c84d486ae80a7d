#include "app/ui/MainWindow.h"

#include "app/BackupListModel.h"
#include "app/JobBatch.h"
#include "app/ParallelRuns.h"
#include "app/ui/LinkLabel.h"
#include "app/OldLogs.h"
#include "app/ui/UpdateControl.h"
#include "base/ShellServices.h"
#include "schedule/ui/SchedulerPage.h"
#include "app/ui/AppListDialog.h"
#include "app/ui/DateDialog.h"
#include "controls/ListPopup.h"
#include "controls/FolderDialog.h"
#include "controls/StatusWindow.h"
#include "schedule/ui/TaskWizard.h"
#include "app/ui/ScheduledTasksControl.h"
#include "app/ui/SchedulesControl.h"
#include "app/ui/ToolsControl.h"
#include "app/ui/ToolsMenus.h"
#include "app/ui/ToolsPage.h"
#include "app/ui/WindowHost.h"
#include "backup/ui/ProgressDisplay.h"
#include "backup/ui/ProgressWindow.h"
#include "backup/RunStarter.h"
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
#include "model/Destinations.h"
#include "model/PreferencesFile.h"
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
#include "platform/PathQueries.h"

#include <QAction>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QAbstractButton>
#include <QKeySequence>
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
#include <QProcess>
#include <QPlainTextEdit>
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
#include <utility>

namespace arcavel {

namespace {

// The digit key behind a shifted digit (Ctrl+Shift+1 arrives as "!" or whatever the layout
// puts there): the key's position in the digit row (evdev key codes 10..19 under X11 and
// Wayland), else the symbols of the US layout.
int ShiftedDigit(const QKeyEvent *event) {
  const quint32 code = event->nativeScanCode();
  if (code >= 10 && code <= 19) return code == 19 ? Qt::Key_0 : int(Qt::Key_1 + (code - 10));
  switch (event->key()) {
    case Qt::Key_Exclam: return Qt::Key_1;
    case Qt::Key_At: return Qt::Key_2;
    case Qt::Key_NumberSign: return Qt::Key_3;
    case Qt::Key_Dollar: return Qt::Key_4;
    case Qt::Key_Percent: return Qt::Key_5;
    case Qt::Key_AsciiCircum: return Qt::Key_6;
    default: return event->key();
  }
}

// The portable text of a key event as the table writes it ("Ctrl+Shift+1", "Alt+Num+3", "Esc").
QString KeyText(const QKeyEvent *event) {
  Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier |
                                                     Qt::KeypadModifier);
  int key = event->key();
  if (mods & Qt::ShiftModifier) key = ShiftedDigit(event);
  // The keypad counts only for digits: Enter and the arrows are the same keys either way.
  if (key < Qt::Key_0 || key > Qt::Key_9) mods &= ~Qt::KeypadModifier;
  if (key == Qt::Key_Enter) key = Qt::Key_Return;
  return QKeySequence(QKeyCombination(mods, Qt::Key(key))).toString(QKeySequence::PortableText);
}

void ClickIfEnabled(QAbstractButton *b) {
  if (b && b->isEnabled() && b->isVisibleTo(b->window())) b->click();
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
    : QWidget(parent), prefs_(prefs), iniName_(iniName) {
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
  // The folder dialog keeps its history and place in the preferences file, section
  // "Directories" (it writes them back whenever it closes).
  if (!prefs_.IniName.isEmpty()) UseFolderDialogSettings(prefs_.IniName, QStringLiteral("Directories"));
  prefs_.SaveOtherSections = [keep = editorLayout_.get()](TUnicodeIniFile &ini) {
    keep->Layout.Save(ini);
    keep->TypeLists.Save(ini);
  };

  Dialogs.OpenTaskFiles = [this] {
    return QFileDialog::getOpenFileNames(this, _("Select backup task"), FolderOrTaskFolder(backup_->CurrentTask()),
                                         TaskFileFilter());
  };
  Dialogs.FilesToDelete = [this] {
    const QStringList filters{SafeFormat(_("Backup tasks (*.%s)"), {QStringLiteral("buj")}),
                              SafeFormat(_("Restore tasks (*.%s)"), {QStringLiteral("rsj")}),
                              SafeFormat(_("Cleanup tasks (*.%s)"), {QStringLiteral("cuj")}),
                              SafeFormat(_("Verify tasks (*.%s)"), {QStringLiteral("vfj")}),
                              _("all") + QStringLiteral(" (*)")};
    QFileDialog dialog(this, _("Delete selected tasks"), FolderOrTaskFolder(backup_->CurrentTask()));
    dialog.setObjectName(QStringLiteral("DeleteTaskFilesDialog"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters[DeleteFilterIndex() - 1]);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  };
  Dialogs.ViewLog = [](const QString &log) {
    ShowTextViewer(WindowCaption(_("Show log file"), QString()), log, _("Previous section"), _("Next section"),
                   QStringLiteral("Arcavel -"), _("Previous error"), _("Next error"), QStringLiteral("  *** "),
                   SafeFormat(_("Log files|*.%s|all|*.*"), {QStringLiteral("log")}), QPoint(-1, -1), 0, stShow,
                   kAllShowDlgButtons, TPrinterSettings{}, 0);
  };
  Dialogs.EditNote = [this](const QString &title, QString &commaText) {
    return EditCommaText(BottomLeftPos(backup_->Description()), title, _("Description for backup task:"), commaText);
  };
  Dialogs.InputLine = [this](const QString &title, QString &text) {
    return InputText(TopLeftPos(backup_->ListWidget()), title, _("Description:"), false, text);
  };
  Dialogs.EditLog = [this](bool ftp, int &mode, QString &name) {
    return EditLogSettings(BottomLeftPos(backup_->LogLine()), ftp ? lkFtpBackup : lkBackup, mode, name);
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
  // The state change, not the click: a screen reader ticks the box without clicking it.
  connect(keepRunning_, &QCheckBox::toggled, this, &TMainWindow::SetKeepRunning);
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
  // A screen reader's "Toggle" checks a page button without a click: the page follows the
  // button that went down. A click on the button already down shows its page again.
  connect(navGroup_, &QButtonGroup::idToggled, this, [this](int page, bool on) {
    if (!on || page == CurrentPage()) return;
    navSwitched_ = page;
    QTimer::singleShot(0, this, [this] { navSwitched_ = -1; });
    NavigationClicked(page);
  });
  connect(navGroup_, &QButtonGroup::idClicked, this, [this](int page) {
    if (std::exchange(navSwitched_, -1) == page) return;
    NavigationClicked(page);
  });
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

  backup_ = new TBackupListPage(prefs_, *this, this);
  AddPage(N_("Backups"), N_("Data backups"), backup_, 0);
  schedules_ = new TSchedulesControl(prefs_, *this, this);
  scheduled_ = new TScheduledTasksControl(prefs_, *this, this);
  connect(pages_, &QStackedWidget::currentChanged, this, [this](int page) {
    if (page != scheduled_->PageIndex()) return;
    // The client asks the user's service manager once, when its page is first shown; the page
    // asks beside the window, with its first listing.
    scheduled_->ConnectScheduler();
    // The heading names this page before its message (if any) is shown over it.
    ShowPageTitle();
    scheduled_->Page()->PageShown();
  });
  // The pages reach each other through the window.
  backup_->AddSchedule = [this](const QString &taskFile) { return schedules_->AddScheduleOf(taskFile); };
  backup_->ShowSchedule = [this](int index) { schedules_->ShowSchedulePage(index); };
  backup_->SchedulesChanged = [this] { schedules_->SaveSchedules(); };
  backup_->ScheduleTasks = [this](const QStringList &tasks) { scheduled_->NewScheduledTaskOf(tasks); };
  backup_->SchedulerRefused = [this] { return scheduled_->Refused(); };
  scheduled_->BackupTask = [this] { return backup_->CurrentTask(); };
  scheduled_->AvailabilityKnown = [this] { backup_->ShowSchedulerButton(); };
  BuildMenu();
  tools_ = new TToolsControl(prefs_, iniName_, *this, this, Prompts);
  tools_->BackupTask = [this] { return backup_->CurrentTask(); };
  tools_->ShowLogFile = [this](const QString &file) { ShowLogFile(file); };
  tools_->ScheduleJobTask = [this](int kind, const QString &file) { scheduled_->ScheduleJobTask(kind, file); };
  tools_->StatusSink = [this] { return sink_; };
  // Deleting task files: the open task of a tools list, and the sub-page shown again when it
  // lost one (the tray's lists follow).
  backup_->OpenTaskOf = [this](int listKind) {
    for (int k = 0; k < kToolKindCount; ++k)
      if (ToolKindInfo(TToolKind(k)).List == listKind) return tools_->Page()->CurrentTask(TToolKind(k));
    return QString();
  };
  backup_->ToolListChanged = [this](int listKind) {
    TToolsPage *page = tools_->Page();
    if (CurrentPage() == tools_->PageIndex() && ToolKindInfo(page->Shown()).List == listKind)
      page->ShowSubPage(page->Shown());
    else
      emit page->ListsChanged();
  };
  AddToolsMenus();
  // The three entries of the actions menu that lead to the sub-pages.
  tools_->AddMenuEntries(menuGroups_.empty() ? nullptr : menuGroups_.front());
  SetTexts();
  BindKeys();
  // A change of language reaches this window (and every other one) as LanguageChange.
  InstallWindowRetranslation();

  // The status sink follows a run twice a second; the run never waits for it.
  progressTimer_ = new QTimer(this);
  progressTimer_->setInterval(500);
  connect(progressTimer_, &QTimer::timeout, this, &TMainWindow::TellProgress);

  backup_->RebuildList();
  const std::pair<int, const char *> navNames[] = {
      {0, "sbBackup"}, {schedules_->PageIndex(), "sbAuto"}, {scheduled_->PageIndex(), "sbTaskScheduler"}, {tools_->PageIndex(), "sbTools"}};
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
    backup_->ShowErrorSign();
    backup_->SelectCurrentTask();
  }
  if (tools_ && page == tools_->PageIndex()) tools_->ShowPage(-1);
}

void TMainWindow::NavigationClicked(int page) {
  if (page == schedules_->PageIndex()) ShowAutoBackups(AutoTaskIndexOf(prefs_, backup_->CurrentTask()));
  else if (page == scheduled_->PageIndex()) ShowTaskSchedulerPage();
  else if (page == tools_->PageIndex()) tools_->ShowPage(-1);
  else SelectMainPage(page);
}

void TMainWindow::SetPageTitle(int page, const char *title, int helpTopic) {
  if (page < 0 || page >= int(pageInfo_.size())) return;
  pageInfo_[size_t(page)].Title = title;
  pageInfo_[size_t(page)].HelpTopic = helpTopic;
  if (CurrentPage() == page) ShowPageTitle();
}

void TMainWindow::ShowPageTitle() {
  const int page = CurrentPage();
  const QString title = page >= 0 && page < int(pageInfo_.size()) ? Translate(pageInfo_[size_t(page)].Title) : QString();
  pageTitle_->setText(title);
  if (helpContext_) helpContext_->setText(title);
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
  entry([this] { NavigationClicked(schedules_->PageIndex()); });
  entry([this] { NavigationClicked(scheduled_->PageIndex()); });
  entry([this] { StartSelected(); });
  entry([this] { ShowLog(backup_->CurrentTask()); });
  separator();
  closeEntry_ = entry([this] { close(); });
  entry([this] { backup_->DeleteTaskFiles(); });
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
  // The menu pops up beside the button, not as the button's own menu: screen readers reach it
  // through the button.
  LinkPopupToButton(menuButton_, [this]() -> QWidget * { return mainMenu_; });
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
  for (const auto &[action, msgid] : helpActions_) action->setText(Translate(msgid));
  tools_->SetTexts();
  menuButton_->setText(_("Open menu"));
  utilsButton_->setText(_("Utilities"));
  utilsButton_->setToolTip(_("Run utility program"));
  ShowPageTitle();
  backup_->SetTexts();
  keepRunning_->setText(_("Keep running in background"));
  UpdateExitButton();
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
  backup_->RebuildList();
  backup_->SelectCurrentTask();
}

void TMainWindow::EditPreferences(int page) {
  TEditSettingsHooks hooks;
  hooks.Prompts = Prompts.get();
  // The task folder, the list colours or the tool-tip switch may have changed.
  hooks.Applied = [this] {
    SetShowHints(this, prefs_.Settings.ViewSettings.ShowToolTips);
    backup_->RebuildList();
    backup_->SelectCurrentTask();
  };
  hooks.Close = [this] { QuitProgram(); };
  EditSettings(page, prefs_, hooks);
}

void TMainWindow::MountsChanged() {
  // The state line tells whether the destination's drive is there and how much room it has.
  if (isVisible() && !backup_->CurrentTask().isEmpty()) backup_->ShowBackupTaskInfo(backup_->CurrentTask());
}

bool TMainWindow::eventFilter(QObject *watched, QEvent *event) {
  // The keyboard table: keys typed in this window (never in a popup or another window of it)
  // reach the window before its controls.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this &&
      HandleKey(static_cast<QKeyEvent *>(event)))
    return true;
  return QWidget::eventFilter(watched, event);
}

// --- Runs ---

TProgressWindow *TMainWindow::ProgressWindow() const {
  auto *display = dynamic_cast<TProgressDisplay *>(host_->Display(true, prefs_.Settings.ViewSettings.AutoWaitTime));
  return display ? display->Window() : nullptr;
}

bool TMainWindow::IsRunning() const { return running_.load() || (runTasks_ && !runTasks_->Finished()); }

bool TMainWindow::RunUnfinished() const { return IsRunning() || controller_.joinable(); }

QWidget *TMainWindow::RunWindow() const {
  // Only while a run shows in it: a check of the schedules that starts nothing leaves it alone.
  return running_.load() && relay_ && relay_->InUse() ? ProgressWindow() : nullptr;
}

void TMainWindow::StartSelected() {
  const QString currentTask = backup_->CurrentTask();
  if (currentTask.isEmpty()) {
    NewBackupTask();
    return;
  }
  const std::vector<int> rows = backup_->SelectedRows();
  if (runTasks_ && runTasks_->Finished()) runTasks_.reset();
  if (runTasks_ || rows.size() > 1) {
    TPromptRequest r;
    r.Kind = TPromptKind::Choice;
    r.Type = mdtConfirm;
    r.Caption = backup_->StartButton()->text();
    r.Text = SafeFormat(_("%u backup tasks selected\r\nChoose how to run the backups:"), {int(rows.size())});
    r.Buttons = {_("In sequence"), _("In parallel")};
    r.Option = _("Status window") + QStringLiteral(": ") + _("Close automatically");
    // 0 in sequence, 1 in parallel; the box closes the status window automatically.
    const TPromptAnswer choice = Prompts->Ask(r);
    if (choice.Result < 0) return;
    const bool closeAutomatically = choice.OptionTicked;
    const QStringList args = SequenceChildArgs(closeAutomatically, prefs_.IniName);
    QStringList tasks;
    for (const QString &t : backup_->List().TaskPaths(rows))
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
  if (!PathIsFile(currentTask)) {
    Prompts->Error(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {currentTask}));
    return;
  }
  // One task starts as from the editor: its checks and questions, then a copy runs.
  if (IsRunning() || !MayStartByHand(currentTask)) return;
  TQtEditorDialogs ownDialogs(this);
  TEditSession session(*Prompts, EditorDialogs ? *EditorDialogs : ownDialogs, TaskDefaultsOf(prefs_));
  session.AutoTasks = &prefs_.AutoTasks;
  QString error;
  if (!session.Open(currentTask, &error)) {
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
  OpenEditor(editor);
  return editor;
}

void TMainWindow::OpenEditor(TTaskEditor *editor) {
  // Over the program window, a little below its corner (where "Set to default position" puts
  // it), kept inside the screen: the editor is larger than the program window, and centred on
  // it the screen's edges would pull it to the screen's corner.
  if (isVisible() && !isMinimized()) editor->move(pos() + QPoint(30, 30));
  editor->open();
}

TTaskEditor *TMainWindow::NewBackupTask() {
  auto *editor = new TTaskEditor(*Prompts, TaskDefaultsOf(prefs_), EditorDialogs, this);
  ConnectEditor(editor);
  if (!backup_->CurrentTask().isEmpty()) {
    // A new task keeps the destination of the task shown before.
    editor->Destination()->setText(backup_->ShownInfo().Destination);
    editor->StoreTask();
  }
  // With the wizard preferred it comes first; cancelled, no editor opens.
  if (editor->UseWizard && editor->RunNewTaskWizard() == mrCancel) {
    delete editor;
    return nullptr;
  }
  OpenEditor(editor);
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
  // The editor's schedule buttons reach the schedule pages, its verify button the tools page.
  schedules_->ConnectEditor(editor);
  scheduled_->ConnectEditor(editor);
  tools_->ConnectEditor(editor);
  editor->StartRun = [this](const QString &path, const TBackupTask &run) { return StartTaskCopy(path, run); };
  editor->MayStart = [this](const QString &path) { return MayStartByHand(path); };
  connect(editor, &TTaskEditor::TaskSaved, backup_, &TBackupListPage::TaskSaved);
  connect(editor, &QDialog::finished, this, [this, editor] {
    editorLayout_->Layout = editor->Layout;
    if (!backup_->CurrentTask().isEmpty()) backup_->ShowBackupTaskInfo(backup_->CurrentTask());
  });
}

void TMainWindow::OfferFirstTask() {
  // A question opened after the program was told to end would hold its end up.
  if (offered_ || quitting_ || !isVisible() || !OfferNewTask || backup_->List().Count() > 0) return;
  offered_ = true;
  if (Prompts->Confirm(_("No backup task has been configured yet.\r\nDo you want to create a new backup task now?")))
    NewBackupTask();
}

bool TMainWindow::RunTasks(const QStringList &taskFiles) {
  if (IsRunning() || taskFiles.isEmpty()) return false;
  StartInProcess(taskFiles);
  return true;
}

bool TMainWindow::RunCommandLineTasks(const QStringList &taskFiles, const TCmdLineOptions &cmd) {
  if (IsRunning() || taskFiles.isEmpty()) return false;
  StartInProcess(taskFiles, {}, &cmd);
  return true;
}

bool TMainWindow::RunSchedules(int check) {
  if (IsRunning()) return false;
  scheduleCheck_ = check;
  StartInProcess({});
  return true;
}

void TMainWindow::StartInProcess(const QStringList &tasks, TTaskLoader loader, const TCmdLineOptions *cmd) {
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
      backup_->ShowErrorSign();
    }, Qt::QueuedConnection);
  };
  starter_ = std::make_unique<TRunStarter>(env);
  batch_ = std::make_unique<TBatchContext>();
  if (cmd) {
    // What the command line says about the runs themselves; how they start is the window's.
    batch_->Cmd.CmdTimePeriod = cmd->CmdTimePeriod;
    batch_->Cmd.CmdBackupMode = cmd->CmdBackupMode;
    batch_->Cmd.SubDir = cmd->SubDir;
    batch_->Cmd.SourceDir = cmd->SourceDir;
    batch_->Cmd.AltZip = cmd->AltZip;
    batch_->Cmd.DelTemp = cmd->DelTemp;
    batch_->Cmd.StartOrigin = cmd->StartOrigin;
  }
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
  schedules_->KeepRunStart();
  batch_->Prefs = schedulePrefs_.get();
  // The schedules page shows each run as soon as it is recorded, not after the whole check.
  batch_->ScheduleRecorded = [this](int index, const TAutoTask &schedule) {
    QMetaObject::invokeMethod(this, [this, index, schedule] { schedules_->RunRecorded(index, schedule); },
                              Qt::QueuedConnection);
  };
  relay_ = std::make_unique<TRelayDisplay>(host_->Display(true, prefs_.Settings.ViewSettings.AutoWaitTime));
  batch_->Display = relay_.get();
  batch_->AutoWaitTime = prefs_.Settings.ViewSettings.AutoWaitTime;
  batch_->ScheduleCheck = std::exchange(scheduleCheck_, -1);
  scheduledRun_ = batch_->ScheduleCheck >= 0 || (!tasks.isEmpty() && tasks.first().startsWith(u'#'));
  if (batch_->ScheduleCheck == scLogoff) batch_->LogonTime = GetSessionLogonTime();
  running_ = true;
  backup_->StartButton()->setEnabled(false);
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
  schedules_->TakeRunSchedules(schedulePrefs_.get());
  unsavedTask_.reset();
  // Open editors show the statistics the run wrote.
  for (TTaskEditor *editor : findChildren<TTaskEditor *>()) editor->TakeRunStatistics();
  if (afterRun_) QTimer::singleShot(0, this, std::exchange(afterRun_, {}));
  if (sink_ && batch_ && batch_->ScheduleCheck >= 0)
    sink_->SchedulesChecked(batch_->ScheduleCheck, batch_->Result, batch_->ScheduleRuns);
  else if (sink_)
    sink_->RunEnded(code == 0, code == 0 ? _("Backup completed") : TaskErrorText(code));
  backup_->ShowBackupTaskInfo(backup_->CurrentTask().isEmpty() ? QString() : backup_->CurrentTask());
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

int TMainWindow::DeleteFilterIndex() const {
  // Backup tasks, unless the tools page is shown: then the kind of its sub-page.
  if (!tools_ || CurrentPage() != tools_->PageIndex()) return 1;
  switch (tools_->Page()->Shown()) {
    case tkRestore: return 2;
    case tkCleanup: return 3;
    case tkVerify: return 4;
  }
  return 5;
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

// --- Life cycle ---

void TMainWindow::EditTask(const QString &taskFile) {
  if (tools_->OpenTaskFile(taskFile)) return;
  SelectTask(taskFile);
  EditBackupTask(taskFile);
}

void TMainWindow::EditTaskThen(const QString &taskFile, std::function<void()> closed) {
  TTaskEditor *editor = taskFile.endsWith(QStringLiteral(".rsj")) ? nullptr : EditBackupTask(taskFile);
  if (!editor) {
    if (taskFile.endsWith(QStringLiteral(".rsj"))) tools_->OpenRestoreTask(taskFile);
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

void TMainWindow::SelectTask(const QString &taskFile) {
  if (taskFile.isEmpty()) return;
  const QString full = TBackupListModel::FullPath(taskFile);
  backup_->SelectTask(full);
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
  if (schedules_) schedules_->SetTrayAvailable(available);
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
  const QString &currentTask = backup_->CurrentTask();
  prefs_.CurrentTasks[tlBackup] = currentTask.isEmpty() ? QString() : TBackupListModel::StoredName(currentTask);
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

// --- Keys ---

void TMainWindow::BindKeys() { qApp->installEventFilter(this); }

bool TMainWindow::HandleKey(QKeyEvent *event) {
  if (QApplication::activePopupWidget()) return false;
  const QString key = KeyText(event);
  // Enter on the task's log line edits its log settings.
  if (key == QStringLiteral("Return")) {
    if (focusWidget() != backup_->LogLine()) return false;
    backup_->EditTaskLogSettings();
    return true;
  }
  const TKeyBinding *binding = CommandOfKey(key);
  if (!binding) return false;
  Run(binding->Command, binding->Arg);
  return true;
}

void TMainWindow::Run(TMainCommand command, int arg) {
  const bool backupPage = CurrentPage() == 0;
  TToolsPage *tools = tools_->Page();
  const bool toolsPage = CurrentPage() == tools_->PageIndex();
  const TToolKind shownTool = tools->Shown();
  const auto startTool = [&](TToolKind kind) {
    if (toolsPage && shownTool == kind) ClickIfEnabled(tools->StartButton(kind));
  };
  switch (command) {
    case TMainCommand::ShowSchedule: ShowAutoBackups(arg - 1); break;
    case TMainCommand::MoveUp:
    case TMainCommand::MoveDown: {
      const bool up = command == TMainCommand::MoveUp;
      if (backupPage) backup_->MoveSelection(up);
      else if (toolsPage) tools->Move(shownTool, up);
      break;
    }
    case TMainCommand::StartBackup:
      if (backupPage) ClickIfEnabled(backup_->StartButton());
      break;
    case TMainCommand::StartCleanup: startTool(tkCleanup); break;
    case TMainCommand::StartRestore: startTool(tkRestore); break;
    case TMainCommand::StartVerify: startTool(tkVerify); break;
    case TMainCommand::ShowTaskLog:
      if (backupPage) ClickIfEnabled(backup_->ViewLogButton());
      break;
    case TMainCommand::BackupsPage: SelectMainPage(0); break;
    case TMainCommand::ToolsPage: tools_->ShowPage(arg); break;
    case TMainCommand::EditEntry: EditSelectedEntry(); break;
    case TMainCommand::TaskSchedulerPage:
      ShowTaskSchedulerPage();
      scheduled_->FocusNewTask();
      break;
    case TMainCommand::ContextHelp: OpenHelpTopic(ContextHelpTopic()); break;
    case TMainCommand::HelpOverview: OpenHelpTopic(QString()); break;
    case TMainCommand::RefreshTaskScheduler: scheduled_->RefreshList(); break;
    case TMainCommand::OpenMainMenu: mainMenu_->popup(menuButton_->mapToGlobal(QPoint(menuButton_->width(), 0))); break;
    case TMainCommand::ShowHint: ShowHintOfFocus(); break;
    case TMainCommand::CloseWindow: close(); break;
  }
}

void TMainWindow::EditSelectedEntry() {
  if (CurrentPage() == 0) ClickIfEnabled(backup_->EditButton());
  else if (CurrentPage() == tools_->PageIndex()) ClickIfEnabled(tools_->Page()->EditButton(tools_->Page()->Shown()));
}

void TMainWindow::ShowHintOfFocus() {
  // The control that has (or last had) the focus in this window.
  QWidget *w = focusWidget();
  if (!w) return;
  QStringList lines;
  // A labelled edit: its label, its hint and its text; a list: its hint and the selected item.
  if (auto *edit = qobject_cast<QLineEdit *>(w)) {
    for (QLabel *l : findChildren<QLabel *>())
      if (l->buddy() == edit || (edit == backup_->DestinationEdit() && l == backup_->DestinationLabel())) lines << l->text();
    if (!edit->toolTip().isEmpty()) lines << edit->toolTip();
    lines << edit->text();
  } else if (auto *list = qobject_cast<QListWidget *>(w)) {
    if (!list->toolTip().isEmpty()) lines << list->toolTip();
    if (list->currentItem()) lines << list->currentItem()->text();
  } else {
    if (auto *b = qobject_cast<QAbstractButton *>(w); b && !b->text().isEmpty()) lines << b->text();
    else if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty()) lines << l->text();
    if (!w->toolTip().isEmpty()) lines << w->toolTip();
  }
  lines.removeAll(QString());
  if (lines.isEmpty()) return;
  Prompts->ShowMessage(mdtCustom, lines.join(QStringLiteral("\r\n")), mbYes, 0, windowTitle());
}

// --- Menu entries and the window's layout ---

void TMainWindow::SetKeepRunning(bool keep) {
  prefs_.SysTray = keep;
  if (keepRunning_->isChecked() != keep) keepRunning_->setChecked(keep);
  UpdateExitButton();
}

void TMainWindow::UpdateExitButton() {
  const bool keep = prefs_.SysTray;
  quit_->setText(keep ? _("Standby") : _("End"));
  quit_->setToolTip(keep ? _("Move Arcavel to background") : _("Close Arcavel"));
  // The menu entry of the window's end says the same.
  if (closeEntry_) closeEntry_->setText(keep ? _("Move Arcavel to background") : _("Close Arcavel"));
}

void TMainWindow::SetDefaultLayout(bool position, bool size) {
  if (size) resize(defaultSize_);
  if (position) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    move(area.topLeft() + QPoint(50, 50));
  }
  FitFormIntoWorkArea(this);
  for (TTaskEditor *editor : findChildren<TTaskEditor *>()) {
    if (editor->isMinimized()) editor->showNormal();
    if (position) editor->move(pos() + QPoint(30, 30));
    FitFormIntoWorkArea(editor);
  }
}

void TMainWindow::AddHelpEntries(QMenu *help) {
  const struct {
    const char *Caption;
    void (TMainWindow::*Slot)();
  } entries[] = {{N_("Changelog"), &TMainWindow::ShowChangelog},
                 {N_("References"), &TMainWindow::ShowReferences},
                 {N_("Homepage"), &TMainWindow::OpenHomepage},
                 {N_("Download"), &TMainWindow::OpenDownloadPage},
                 {N_("Donate"), &TMainWindow::OpenDonatePage}};
  for (const auto &e : entries) {
    QAction *a = help->addAction(Translate(e.Caption), this, e.Slot);
    helpActions_.push_back({a, e.Caption});
  }
  // Kept but not offered.
  helpActions_.back().first->setVisible(false);
}

void TMainWindow::ShowChangelog() {
  const QString file = ProgramDataFolder() + _("changelog-e.txt");
  if (!PathIsFile(file)) {
    Prompts->Error(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {file}));
    return;
  }
  if (Dialogs.ViewText) {
    Dialogs.ViewText(file);
    return;
  }
  ShowTextFile(WindowCaption(_("Show log file"), QString()), file, QPoint(-1, -1), stModal,
               ShowDlgButton(sbOpen) | ShowDlgButton(sbPrint), TPrinterSettings{}, false, 0);
}

void TMainWindow::ShowReferences() {
  Prompts->Info(_("Arcavel is built with Qt, zlib, OpenSSL, libcurl, SQLite, PCRE2, libacl, libattr and "
                  "libmtp.\r\nMany thanks to their authors and to everyone who contributes to them."));
}

// The program's web pages that the Help menu opens. Translatable texts, so that a translation
// may name a page in its language.
constexpr const char *kHomepageUrl = N_("https://www.arcavel.org/");
constexpr const char *kDownloadUrl = N_("https://www.arcavel.org/download/");
constexpr const char *kDonateUrl = N_("https://www.arcavel.org/donate/");

void TMainWindow::OpenWebPage(const char *urlText) {
  const QString url = Translate(urlText);
  if (OpenUrl) OpenUrl(url);
  else QDesktopServices::openUrl(QUrl(url));
}

void TMainWindow::OpenHomepage() { OpenWebPage(kHomepageUrl); }

void TMainWindow::OpenDownloadPage() { OpenWebPage(kDownloadUrl); }

void TMainWindow::OpenDonatePage() { OpenWebPage(kDonateUrl); }

QAction *TMainWindow::MenuAction(const QString &group, const QString &entry) const {
  for (QAction *g : mainMenu_->actions()) {
    if (!g->menu() || g->menu()->title() != group) continue;
    for (QAction *a : g->menu()->actions())
      if (a->text() == entry) return a;
  }
  return nullptr;
}

void TMainWindow::ShowBackupsPage() {
  ShowWindow();
  SelectMainPage(0);
}

void TMainWindow::ShowErrorLog() {
  if (toolsMenus_) toolsMenus_->ShowSideLog(kErrorLogName);
}

void TMainWindow::ShowVersionInfo() { Prompts->Info(ProgramVersionText(4) + QStringLiteral("\r\n") + OwnerLineText()); }

QList<QAction *> TMainWindow::UtilityEntries() const {
  // The fixed entries of the utilities menu (the companion programs), not the user's own.
  QList<QAction *> entries;
  if (!toolsMenus_) return entries;
  for (QAction *a : toolsMenus_->UtilitiesMenu()->actions()) {
    if (a->isSeparator()) break;
    entries << a;
  }
  return entries;
}

void TMainWindow::CheckForUpdate() {
  if (updates_) updates_->CheckForUpdate();
}

void TMainWindow::ResetProgram() {
  SetDefaultLayout(true, true);
  // The stored place too, for one and for several monitors.
  prefs_.FormPos.xprim = prefs_.FormPos.xmult = 50;
  prefs_.FormPos.yprim = prefs_.FormPos.ymult = 50;
  prefs_.FormPos.w = defaultSize_.width();
  prefs_.FormPos.h = defaultSize_.height();
  if (UpdateStartupFile) UpdateStartupFile();
  ShowWindow();
}

bool TMainWindow::AnyWindowVisible() const {
  if (isVisible()) return true;
  for (const QDialog *d : findChildren<QDialog *>())
    if (d->isVisible() && d->isWindow()) return true;
  return false;
}

// --- The Logs and Utilities menus, the update check ---

void TMainWindow::AddToolsMenus() {
  toolsMenus_ = new TToolsMenus(*this, this, *backup_, prefs_, tools_->Page(), tools_->PageIndex(), mainMenu_);
  toolsMenus_->Dialogs.ViewLog = [this](const QString &file) { Dialogs.ViewLog(file); };
  toolsMenus_->Dialogs.SelectDate = [this](const QString &title, TDateSelection &sel) {
    return SelectDate(BottomLeftPos(backup_->InfoBox()), title, sel, this);
  };
  toolsMenus_->Dialogs.EditAppList = [this](TAppList &apps) {
    TAppListDialog dlg(this);
    dlg.Prompts = Prompts;
    return dlg.Execute(BottomRightPos(utilsButton_), _("Edit list of utility programs"), GetProgramFilesPath(), apps);
  };
  connect(utilsButton_, &QToolButton::clicked, this, [this] {
    toolsMenus_->UtilitiesMenu()->popup(utilsButton_->mapToGlobal(QPoint(utilsButton_->width(), utilsButton_->height())));
  });
  // The update check: its entry in the help menu; its answers wait while a run shows its windows.
  updates_ = new TUpdateControl(prefs_, this);
  updates_->Prompts = Prompts;
  // "Version 6.0.1.2": the number alone.
  updates_->Version = GetProgramVersionText(4, QStringLiteral("0.0.0.0")).section(u' ', -1);
  updates_->EndProgram = [this] { QuitProgram(); };
  updates_->IsIdle = [this] {
    const TProgressWindow *progress = ProgressWindow();
    return !(progress && progress->isVisible()) && !StatusWindow()->isVisible();
  };
  if (QMenu *help = menuGroups_.empty() ? nullptr : menuGroups_.back()) {
    // Before the web pages.
    QAction *homepage = nullptr;
    for (const auto &[entry, msgid] : helpActions_)
      if (qstrcmp(msgid, "Homepage") == 0) homepage = entry;
    auto *a = new QAction(Translate(N_("Check for update ...")), help);
    connect(a, &QAction::triggered, updates_, &TUpdateControl::CheckForUpdate);
    help->insertAction(homepage, a);
    helpActions_.push_back({a, N_("Check for update ...")});
  }
}

// The icon's Restore, Verify and Cleanup menus: the tools page's lists and its commands, so a
// task chosen there opens and starts as it does from the page.
QStringList TMainWindow::RecentJobTasks(int kind) const { return tools_->RecentTasks(kind); }
void TMainWindow::NewJobTask(int kind) { tools_->NewTask(kind); }
void TMainWindow::OpenRecentJobTask(int kind, const QString &entry) { tools_->OpenRecentTask(kind, entry); }

// --- The schedule pages ---

int TMainWindow::SchedulePageIndex() const { return schedules_->PageIndex(); }
int TMainWindow::SchedulerPageIndex() const { return scheduled_->PageIndex(); }
TSchedulePage *TMainWindow::SchedulesPage() const { return schedules_->Page(); }
TSchedulerPage *TMainWindow::ScheduledTasksPage() const { return scheduled_->Page(); }
TTaskWizard *TMainWindow::Wizard() const { return scheduled_->Wizard(); }
void TMainWindow::ShowAutoBackups(int index) { schedules_->ShowAutoBackups(index); }
void TMainWindow::ShowSchedulePage(int index) { schedules_->ShowSchedulePage(index); }
void TMainWindow::ShowTaskSchedulerPage() { scheduled_->ShowTaskSchedulerPage(); }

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
