#pragma once
// The program window: a navigation column with one button per page, the pages in a stack,
// the backup task list with the description of the current task, the main menu and the
// keyboard commands. Runs started here go through the same batch as the command line, on a
// controller thread of their own: the GUI thread never waits for a run.
// The pages are objects of their own that the window owns (TBackupListPage, TSchedulesControl,
// TScheduledTasksControl, TToolsControl); they reach the window through IPageHost (PageHost.h)
// and include nothing of it.

#include "app/BatchRun.h"
#include "app/MainCommands.h"
#include "app/ui/BackupListPage.h"
#include "app/ui/MainWindowControl.h"
#include "app/ui/PageHost.h"
#include "base/Language.h"
#include "base/UserPrompts.h"
#include "schedule/TaskScheduler.h"

#include <QCoreApplication>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QAction;
class QEventLoop;
class QButtonGroup;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace arcavel {

class TLanguageMenu;
class TPreferences;
class TTaskEditor;
class ITaskEditorDialogs;
class IWizardDialogs;
class TStagingFile;
struct TBackupTask;
struct TSettingsExportUi;
class TProgressWindow;
class TRunTasks;
class TSchedulePage;
class TSchedulerPage;
class TSchedulesControl;
class TScheduledTasksControl;
class TTaskWizard;
class TToolsControl;
class TToolsMenus;
class TUpdateControl;
class TWindowHost;

class TMainWindow : public QWidget, public IMainWindowControl, private IPageHost {
  Q_OBJECT
 public:
  TMainWindow(TPreferences &prefs, const QString &iniName, QWidget *parent = nullptr);
  ~TMainWindow() override;

  // IMainWindowControl
  QWidget *Widget() override { return this; }
  void ShowWindow() override;
  void HideWindow() override;
  void SelectTask(const QString &taskFile) override;
  void EditTask(const QString &taskFile) override;
  void EditTaskThen(const QString &taskFile, std::function<void()> closed) override;
  bool RunTasks(const QStringList &taskFiles) override;
  bool RunCommandLineTasks(const QStringList &taskFiles, const TCmdLineOptions &cmd) override;
  bool IsRunning() const override;
  bool RunSchedules(int check) override;
  void ShowLog(const QString &taskFile) override;
  // The log viewer on a log file (the default log when empty); a missing one asks whether to
  // choose another or show the default log.
  void ShowLogFile(const QString &logName);
  // The file type "Delete task files ..." preselects: 1 backup tasks, 2 restore, 3 cleanup,
  // 4 verify tasks (the tools page's sub-page), 5 all.
  int DeleteFilterIndex() const;
  void QuitProgram() override;
  void SetRunStatusSink(IRunStatusSink *sink) override { sink_ = sink; }
  void SetTrayAvailable(bool available) override;
  void MountsChanged() override;
  QStringList RecentJobTasks(int kind) const override;
  void NewJobTask(int kind) override;
  void OpenRecentJobTask(int kind, const QString &entry) override;
  void ShowBackupsPage() override;
  void SetDefaultLayout(bool position, bool size) override;
  void ShowErrorLog() override;
  void ShowHelp(const QString &topic) override { OpenHelpTopic(topic); }
  void ShowVersionInfo() override;
  QList<QAction *> UtilityEntries() const override;
  void CheckForUpdate() override;
  void ResetProgram() override;
  bool AnyWindowVisible() const override;
  QWidget *RunWindow() const override;
  bool ScheduledRunActive() const override { return running_.load() && scheduledRun_; }

  // Adds a page with its navigation button; returns its index. Caption and title are msgids,
  // translated again on every change of language. HelpTopic: see HelpTopicPage.
  int AddPage(const char *caption, const char *title, QWidget *page, int helpTopic) override;
  void SelectMainPage(int page) override;
  // A navigation button (or its menu entry): the backups page, the schedules page on the current
  // task's schedule, the scheduled-tasks page, the tools page on its shown list.
  void NavigationClicked(int page);
  int CurrentPage() const override;
  // The schedules page on schedule index (0..15); the scheduled-tasks page.
  void ShowAutoBackups(int index);
  void ShowTaskSchedulerPage();
  int SchedulePageIndex() const;
  int SchedulerPageIndex() const;
  TSchedulePage *SchedulesPage() const;
  TSchedulerPage *ScheduledTasksPage() const;
  // The page objects (the program's start and the tests reach the pages through them).
  TBackupListPage *BackupList() const { return backup_; }
  TSchedulesControl *Schedules() const { return schedules_; }
  TScheduledTasksControl *ScheduledTasks() const { return scheduled_; }
  TToolsControl *Tools() const { return tools_; }

  // The keyboard table: the window sees a key of its own widgets first. True when the key was
  // one of the table's and acted.
  bool HandleKey(QKeyEvent *event);
  // F11: the hint of the focused control (with its label and text) in a message.
  void ShowHintOfFocus();
  // Edits the selected entry of the list shown (backup page or tools sub-page).
  void EditSelectedEntry();

  // The schedule page on schedule index (0-based), its start kind focused.
  void ShowSchedulePage(int index);
  TTaskWizard *Wizard() const;
  // Starts the selected backup tasks (the current one alone: as from the editor).
  void StartSelected() override;
  // "Keep running in background": closing the window keeps the program in the background.
  void SetKeepRunning(bool keep) override;
  // The preferences dialog on a page (0..8); the import of exported preferences and tasks.
  void EditPreferences(int page);
  void ImportPreferences();
  // Export and import with the window's prompts and the choosers of Dialogs.
  TSettingsExportUi SettingsExportUi() const;
  // "Changelog", "References", "Homepage" of the help menu.
  void ShowChangelog();
  void ShowReferences();
  void OpenHomepage();
  void OpenDownloadPage();
  void OpenDonatePage();
  void OpenWebPage(const char *urlText);

  QCheckBox *KeepRunningBox() const { return keepRunning_; }
  QToolButton *ExitButton() const { return quit_; }
  QMenu *MainMenu() const { return mainMenu_; }
  // The size the window was made for ("Set to default size").
  QSize DefaultSize() const { return defaultSize_; }
  // An entry of the main menu by its caption path ("Help", "Changelog"); null when missing.
  QAction *MenuAction(const QString &group, const QString &entry) const;
  QMenu *LanguageMenu() const { return languageMenu_; }
  // Switches the interface language (a two-letter code, empty: the system default); nothing
  // happens for the language in force.
  void SetLanguageClick(const TLangCodeString &langCode);
  // The progress window of runs started here (null before the first run).
  TProgressWindow *ProgressWindow() const;
  // The Logs and Utilities menus.
  TToolsMenus *Menus() const { return toolsMenus_; }
  // The update check (menu entry "Check for update ..." and the weekly check).
  TUpdateControl *Updates() const { return updates_; }
  // The help topic F1 opens on the shown page.
  QString ContextHelpTopic() const;

  // The task editor on a task file (empty: a new task). The window opens and returns at once;
  // a task saved there appears in the list (signal TaskSaved of the editor).
  TTaskEditor *EditBackupTask(const QString &taskFile) override;
  TTaskEditor *NewBackupTask() override;
  // Starts a run of a copy of a task through the window's run path: the copy is what runs,
  // the file (empty: an unsaved task) gets the statistics of a clean run. False when a run is
  // going or the copy cannot be handed over.
  bool StartTaskCopy(const QString &taskPath, const TBackupTask &run);
  // False (with the reason shown) for a task that an alternating schedule runs: such a task is
  // never started by hand.
  bool MayStartByHand(const QString &taskPath);
  // Every question and message of the window, its editor and a single start (the window
  // prompts; tests script them).
  std::shared_ptr<IUserPrompts> Prompts;
  // The editor's file choosers; null: real dialogs (tests script them).
  ITaskEditorDialogs *EditorDialogs = nullptr;
  // The backup wizard's choosers; null: real dialogs (tests script them).
  IWizardDialogs *WizardDialogs = nullptr;
  // A first start with an empty list offers to create a task (set by the program's start).
  bool OfferNewTask = false;

  // The dialogs the window and its pages open that are no questions (file choosers, editors,
  // the log viewer), replaceable for tests.
  using TDialogs = TWindowDialogs;
  TDialogs Dialogs;
  // How runs started here may ask and wait (the final status waits for the user by default).
  TInteraction StartMode = iaPrompt;
  // The program that child instances run.
  QString ProgramFile;
  // The user's service manager of the scheduled tasks (null: systemctl; tests fake it).
  std::shared_ptr<ISystemctl> Systemctl;
  // Free and total bytes of a share (total 0: not connected); runs on a thread of its own.
  std::function<std::pair<int64_t, int64_t>(const QString &path)> SpaceQuery;
  // Ends the program's event loop after "Quit program" (replaceable for tests).
  std::function<void()> EndProgram = [] { QCoreApplication::quit(); };
  // Opens a topic of the manual (replaceable for tests).
  std::function<void(const QString &topic)> HelpOpener;
  // Opens a web page (replaceable for tests).
  std::function<bool(const QString &url)> OpenUrl;
  // The after-run action the user picked in the final status of a run started here: shut
  // down, log off (the program ends first), standby or hibernate (brShutdown ... brHibernate).
  // Set by the program's start; none: nothing happens.
  std::function<void(int buResult)> PerformAction;
  // Writes or removes the logon start file as the schedules and "Keep running in background"
  // want it (set by the program's start).
  std::function<void()> UpdateStartupFile;
  // Launchers are written into this folder (empty: the desktop folder).
  QString DesktopFolder;
  // Whether the user is an administrator and the program runs with administrator rights: the
  // lamp beside "Keep running in background" (replaceable for tests).
  std::function<bool()> AdminUser;
  std::function<bool()> Elevated;

 protected:
  void changeEvent(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  // IPageHost: what the pages read of the window when they act (the rest of the interface are
  // the window's own commands above).
  IUserPrompts &PagePrompts() override { return *Prompts; }
  TWindowDialogs &PageDialogs() override { return Dialogs; }
  QString RunningProgram() const override { return ProgramFile; }
  QString LauncherFolder() const override { return DesktopFolder; }
  std::shared_ptr<ISystemctl> ServiceManager() const override { return Systemctl; }
  std::function<std::pair<int64_t, int64_t>(const QString &path)> FreeSpaceQuery() const override { return SpaceQuery; }
  bool RunUnfinished() const override;
  void SetPageTitle(int page, const char *title, int helpTopic) override;

  void UpdateAdminLamp();
  // The Logs and Utilities menus and the update check.
  void AddToolsMenus();
  void BuildMenu();
  // Sets every text of the window in the current language (on creation and on a change of
  // language).
  void SetTexts();
  // The title of the shown page, here and in the help menu.
  void ShowPageTitle();
  void BindKeys();
  void Run(TMainCommand command, int arg);
  void UpdateExitButton();
  void AddHelpEntries(QMenu *help);
  // cmd: the command line's run options (none for a start from the window).
  void StartInProcess(const QStringList &tasks, TTaskLoader loader = {}, const TCmdLineOptions *cmd = nullptr);
  void OfferFirstTask();
  void ConnectEditor(TTaskEditor *editor);
  void OpenEditor(TTaskEditor *editor);
  void RunFinished();
  void KeepPosition();
  void RestorePosition();
  void SaveOnQuit();
  void OpenHelpTopic(const QString &topic);

  TPreferences &prefs_;
  QString iniName_;
  IRunStatusSink *sink_ = nullptr;
  bool trayAvailable_ = false;
  bool backgroundTold_ = false;  // without a notification area: the way back was said once
  bool positioned_ = false;
  QSize defaultSize_;

  // The pages.
  TBackupListPage *backup_ = nullptr;
  TSchedulesControl *schedules_ = nullptr;
  TScheduledTasksControl *scheduled_ = nullptr;
  TToolsControl *tools_ = nullptr;

  // Navigation and pages.
  QButtonGroup *navGroup_ = nullptr;
  int navSwitched_ = -1;  // the page a button's toggle just showed (its click follows)
  QWidget *navColumn_ = nullptr;
  QStackedWidget *pages_ = nullptr;
  QLabel *pageTitle_ = nullptr;
  struct TPageInfo {
    const char *Caption;
    const char *Title;
    int HelpTopic = 0;
  };
  std::vector<TPageInfo> pageInfo_;
  QToolButton *menuButton_ = nullptr;
  QToolButton *utilsButton_ = nullptr;  // pops up the utilities menu
  QToolButton *quit_ = nullptr;
  QMenu *mainMenu_ = nullptr;
  // The submenus and their entries in the order of MainMenuCaptions (null for a separator).
  std::vector<QMenu *> menuGroups_;
  std::vector<std::vector<QAction *>> menuEntries_;
  QAction *helpContext_ = nullptr;
  QAction *closeEntry_ = nullptr;
  QMenu *languageMenu_ = nullptr;
  std::unique_ptr<TLanguageList> languages_;
  TLanguageMenu *languageItems_ = nullptr;
  // The switch of UseLanguageMenu: changes the language and reloads the names.
  std::function<void(QMenu *, const TLangCodeString &)> changeLanguage_;
  QLabel *versionLabel_ = nullptr;
  QLabel *userLabel_ = nullptr;
  QLabel *adminLamp_ = nullptr;
  QCheckBox *keepRunning_ = nullptr;

  // The editor's layout, kept in the preferences file.
  struct TEditorLayoutKeep;
  std::unique_ptr<TEditorLayoutKeep> editorLayout_;
  // The task file of an unsaved task's run (removed after the run).
  std::unique_ptr<TStagingFile> unsavedTask_;
  bool offered_ = false;
  bool quitting_ = false;  // QuitProgram ran: nothing is asked any more
  // Called once the run going when the "-edit" editor closed has ended.
  std::function<void()> afterRun_;

  // Runs.
  std::unique_ptr<TWindowHost> host_;
  std::unique_ptr<TRunStarter> starter_;
  TToolsMenus *toolsMenus_ = nullptr;
  TUpdateControl *updates_ = nullptr;
  std::vector<std::pair<QAction *, const char *>> helpActions_;  // help menu entries and their msgids
  std::unique_ptr<TBatchContext> batch_;
  int scheduleCheck_ = -1;  // the check the next start runs instead of tasks
  std::thread controller_;
  QEventLoop *endWait_ = nullptr;  // the window's end waits here for the run's RunFinished
  std::atomic<bool> running_{false};
  std::unique_ptr<TRunTasks> runTasks_;
  std::unique_ptr<TPreferences> schedulePrefs_;  // the schedules a run of "#" references moves on
  // Passes the runs to the progress window and keeps the current one for the status sink.
  class TRelayDisplay;
  std::unique_ptr<TRelayDisplay> relay_;
  bool scheduledRun_ = false;  // the run going on is one of the schedules
  QTimer *progressTimer_ = nullptr;
  void TellProgress();
};

std::unique_ptr<IMainWindowControl> MakeMainWindow(TPreferences &prefs, const QString &iniName);

// Brings an open question of the program (a modal window other than Except) to the front; false
// when none is open. A window brought forward under its question would look frozen.
bool BringOpenQuestionForward(const QWidget *except = nullptr);

}  // namespace arcavel
