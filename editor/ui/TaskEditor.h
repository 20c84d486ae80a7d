#pragma once
// The task editor window: one backup task with its source folders (and their sub-folders,
// files and types), its destination and its method, saved and started here. The task lives in
// an edit session (editor/EditSession); the pages load from it and store into it. Questions go
// through IUserPrompts, file choices through ITaskEditorDialogs. "Start backup" hands a copy of
// the task to the program's run path and keeps no run state.

#include "editor/EditSession.h"
#include "editor/ui/BackupWizard.h"

#include <QDialog>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTreeView;
class QUrl;

namespace arcavel {

class TDestinationPanel;
struct TMultiArguments;
struct TShortcutChoice;
class TMemIniFile;
class TMethodPage;
class TOptionsListPanel;
class TPresetTypeLists;
class TTypeListsPanel;
class TSourcesPage;
class TSwitchesPanel;
class TUnicodeIniFile;

// The editor's layout in the program's settings ([MainWindow]): the folder-tree panel's share
// of the width and the source list's share of the page's height, in per mille.
struct TEditorLayout {
  int Width = 0, Height = 0;
  int AutoWidth = 0;         // 0: the designed share
  int SelectionsHeight = 0;
  // Recently opened tasks ([RecentBuTasks], relative to the task folder inside it) and the
  // recent destinations ([BDestination]), the latest first.
  QStringList RecentTasks, Destinations;
  void Load(const TMemIniFile &ini);
  void Save(TUnicodeIniFile &ini) const;
};
// "300‰" -> 300; 0 when not a number.
int PerMilleValue(const QString &text);

// The manual's pages of the editor: its overview, and the topic of what the window shows
// (Page: 0 sources, 1 task settings, 2 other options; SelectionPage: the sub-page of the
// sources page when it has the focus, else -1).
QString EditorOverviewTopic();
QString EditorHelpTopic(int page, int selectionPage, bool ftp);

// Starts a backup run of a task copy (the program's run path). TaskPath is the task's file
// (empty for an unsaved task). False when no run could start.
using TEditorStart = std::function<bool(const QString &taskPath, const TBackupTask &run)>;

class TTaskEditor : public QDialog {
  Q_OBJECT
 public:
  // Dialogs null: the window's own file choosers.
  TTaskEditor(IUserPrompts &prompts, const TTaskDefaults &defaults, ITaskEditorDialogs *dialogs = nullptr,
              QWidget *parent = nullptr);
  ~TTaskEditor() override;

  TEditSession &Session() { return *session_; }
  TEditorLayout Layout;
  TEditorStart StartRun;
  // Whether the task (its file; empty for an unsaved task) may be started by hand; it tells
  // the user why not. Empty: always.
  std::function<bool(const QString &taskPath)> MayStart;
  // "New" offers the backup wizard (the preference UseWizard); its settings and the program's
  // schedules, where a finished wizard's schedule goes.
  bool UseWizard = false;
  TWizardSettings Wizard;
  std::array<TAutoTask, kAutoTaskCount> *AutoTasks = nullptr;
  // The wizard's choosers; null: the real dialogs.
  IWizardDialogs *WizardDialogs = nullptr;
  // Runs the wizard for a new task that keeps the shown destination: mrYes when it wrote a
  // task (the window then shows it), mrNo to configure one by hand (the window shows an empty
  // task), mrCancel when nothing changed.
  int RunNewTaskWizard();

  // The program's preconfigured type lists (owned by the caller; kept in its settings).
  void SetTypeLists(TPresetTypeLists *lists);
  // "Update view" (F5): the sources page, every folder's availability, the shown folder
  // counted again.
  void UpdateView();

  // Opens a topic of the manual; tests replace it.
  std::function<void(const QString &topic)> OpenHelpTopic;
  // Opens a page in the desktop's browser (tests record it); "Homepage" of the help menu
  // opens the start page of the installed manual.
  std::function<void(const QUrl &url)> OpenUrl;
  void OpenHomepage();
  // The topic of the page and control the window shows (F1, "Data backups").
  QString ContextHelpTopic() const;
  // The navigation menu: the window's context menu, also F12 at the window's top-right corner.
  QMenu *NavigationMenu() const { return nav_; }
  QMenu *HelpMenu() const { return helpMenu_; }
  QPushButton *HelpButton() const { return help_; }
  // "Changelog": the program's change list in the text viewer, or an error when it is missing.
  void ShowChangelog();

  // "New": the wizard when offered, else an empty task. "New for mail client ...": a
  // ready-made task for a mail-client profile, opened when written.
  void NewTaskCommand();
  void NewMailTaskCommand();

  // The task commands of the window's "Backup task" menu.
  void OpenFromTaskFolder();
  void OpenRecent(const QString &storedName);
  void ImportCommand();
  void ExportCommand();
  void ResetCountCommand();
  // "Shortcut": a desktop launcher that starts the saved task; "Time schedule": a schedule of
  // the program for it (or the one it has); "Task Scheduler": a scheduled task for it.
  void CreateShortcut();
  void TimeScheduleCommand();
  void SchedulerCommand();
  // The program's side of the schedule buttons: show schedule Nr (0-based) on the schedule
  // page; add a schedule for a task file (NoPrompt: without asking), true when one was added;
  // a scheduled task for the task files (quoted). Unset: the buttons do nothing.
  std::function<void(int nr)> EditSchedule;
  std::function<bool(const QString &taskFile, bool noPrompt)> AddSchedule;
  std::function<void(const QString &taskFiles)> NewScheduledTask;
  // "Edit scheduled task": the program's scheduled-task wizard with its selection, for the
  // task file (quoted as needed).
  std::function<void(const QString &taskFile)> EditScheduledTask;
  void EditScheduledTaskCommand();
  // "for several tasks ...": a launcher that starts the chosen task files one after another.
  void CreateMultiShortcut();
  // The task files of such a launcher (title, start folder); the window's open dialog unless a
  // test replaces it.
  std::function<QStringList(const QString &, const QString &)> SelectTaskFiles;
  // "Verify backup ...": the program's verify dialog for the backup of a task file.
  std::function<void(const QString &taskFile)> VerifyBackup;
  void VerifyBackupCommand();
  // Where shortcuts go (empty: the desktop) and the program they start (empty: this one).
  QString ShortcutFolder, ShortcutProgram;
  QPushButton *ShortcutButton() const { return shortcut_; }
  QPushButton *TimeScheduleButton() const { return timeSchedule_; }
  QPushButton *SchedulerButton() const { return scheduler_; }
  QPushButton *TaskMenuButton() const { return taskMenuButton_; }
  QMenu *TaskMenu() const { return taskMenu_; }

  // A new task; the window shows it.
  void NewTask();
  // Opens a task file (its error shown through the prompts); false when it cannot be read.
  bool OpenTask(const QString &fileName);
  // The pages into the session's task, and back with the option rules applied.
  void StoreTask();
  void ShowTask();

  void Save();
  void SaveAs();
  void Start();
  // A run of the task has ended: its statistics, which the run wrote into the task file, are
  // shown without changing the edit status (a later save keeps them).
  void TakeRunStatistics();
  // "Show log": the task's current log in the viewer (logging switched on first on request).
  void ShowLog();
  // The quit query; true when the window may close.
  bool MayClose();
  // Closing (Close, Escape, the title bar): the quit query first.
  void reject() override;
  // A window opened from the editor waits for an answer (it is brought forward); the editor
  // does not close meanwhile.
  bool WindowOpenAbove() const;

  QLabel *TaskLine() const { return taskLine_; }
  // The log line beside "Start backup": the task's log mode; a click shows its settings page.
  QPushButton *LogLine() const { return logLine_; }
  void ShowLogSettings();
  QLineEdit *Destination() const { return dest_; }
  TSourcesPage *Sources() const { return sources_; }
  TMethodPage *Method() const { return method_; }
  QTabWidget *Pages() const { return pages_; }
  QPushButton *StartButton() const { return start_; }
  QPushButton *SaveButton() const { return save_; }
  QPushButton *NewButton() const { return new_; }
  QPushButton *MailTaskButton() const { return newMail_; }
  QTreeView *FolderTree() const { return tree_; }
  TDestinationPanel *DestinationPanel() const { return destination_; }
  TSwitchesPanel *Switches() const { return switches_; }
  TOptionsListPanel *OptionsList() const { return options_; }
  // The right tool panel: "Directories" (the folder tree) and "File types" (the lists).
  QTabWidget *Tools() const { return tools_; }
  TTypeListsPanel *TypeLists() const { return typeLists_; }

 signals:
  // A task was written under this name (save, save as): the program's list shows it.
  void TaskSaved(const QString &fileName);

 protected:
  void showEvent(QShowEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  // The window's keys come before those of its controls (a field keeps no Ctrl+letter).
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  // The key table of the window; true when the key was one of its commands.
  bool HandleKey(QKeyEvent *event);
  // The sources page on one of its sub-pages (the types page only when the folder has one).
  void SubDirSelection();
  void FileSelection();
  bool TypeSelection(bool focus);
  // F11: the check mark of the selected folder, or the hint of the focused control.
  void ShowFocusHint();
  void Changed();
  void DeleteSourceClicked(bool on);
  void Edited();
  void ApplyRules();
  void UpdateTaskLine();
  void Registered(size_t before);
  void KeepLayout();
  void BuildNavigationMenu();
  void BuildHelpMenu(QHBoxLayout *row);
  void BuildTaskMenu(QHBoxLayout *row);
  void BuildDestinationHistory();
  void ShowDestinationHistory();
  void KeepDestination();
  // For the schedule buttons: true when the task is in its file (after the save question).
  bool TaskInItsFile();
  void CloseAccepted();
  IUserPrompts &prompts_;
  // A launcher of the editor's shortcut dialogs, in the chosen folder (the desktop by default).
  static TShortcutChoice ShortcutChoice(const QString &name, const QString &description, const QString &options,
                                        int runAs);
  void WriteShortcut(const TShortcutChoice &choice, const TMultiArguments &args);
  std::unique_ptr<ITaskEditorDialogs> ownDialogs_;
  ITaskEditorDialogs *dialogs_;
  std::unique_ptr<TEditSession> session_;
  QLabel *taskLine_;
  QLineEdit *dest_;
  QTabWidget *pages_;
  TSourcesPage *sources_;
  TMethodPage *method_;
  TDestinationPanel *destination_;
  TSwitchesPanel *switches_;
  TOptionsListPanel *options_;
  QSplitter *split_;
  QTabWidget *tools_;
  TTypeListsPanel *typeLists_;
  QTreeView *tree_;
  QPushButton *new_, *newMail_, *open_, *save_, *saveAs_, *start_, *close_;
  QPushButton *logLine_ = nullptr;
  QMenu *nav_ = nullptr, *helpMenu_ = nullptr, *taskMenu_ = nullptr;
  QPushButton *taskMenuButton_ = nullptr;
  QPushButton *shortcut_ = nullptr, *timeSchedule_ = nullptr, *scheduler_ = nullptr;
  QPushButton *help_ = nullptr;
  bool busy_ = false;
  bool historyShown_ = false;  // the field's list holds the recent destinations
};

}  // namespace arcavel
