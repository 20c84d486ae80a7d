#pragma once
// The backup page of the program window: the list of the user's backup tasks with its buttons,
// the description of the current task (its destination, state, log, schedules) and the
// commands that act on the current or the selected tasks. What leads elsewhere (the editor, a
// run, the log viewer) goes to the window through IPageHost; what leads to the schedule pages
// goes through the hooks the window sets.

#include "app/BackupListModel.h"
#include "app/ui/PageHost.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace arcavel {

class TBackgroundJob;
class TLinkLabel;
class TPreferences;

class TBackupListPage : public QWidget {
  Q_OBJECT
 public:
  TBackupListPage(TPreferences &prefs, IPageHost &host, QWidget *parent = nullptr);
  ~TBackupListPage() override;

  // What leads to the schedule pages (set by the window): a new schedule of a task, asked first
  // (its index, -1: none); the schedules page on a schedule; a changed schedule kept; a new
  // scheduled task of task files (none: no scheduled tasks); whether the service manager of the
  // scheduled tasks has refused.
  std::function<int(const QString &taskFile)> AddSchedule;
  std::function<void(int index)> ShowSchedule;
  std::function<void()> SchedulesChanged;
  std::function<void(const QStringList &tasks)> ScheduleTasks;
  std::function<bool()> SchedulerRefused;
  // What deleting task files needs of the tools page (set by the window): the open task of a
  // list kind (TTaskListKind: tlRestore, tlVerify, tlCleanup), and a list of such a kind that
  // lost a file.
  std::function<QString(int listKind)> OpenTaskOf;
  std::function<void(int listKind)> ToolListChanged;

  // Sets every text of the page in the current language.
  void SetTexts();

  const QString &CurrentTask() const { return currentTask_; }
  // Shows the current task (else the first task entry); false when the list has no task.
  bool SelectCurrentTask();
  bool ShowBackupTaskInfo(const QString &entryText);
  void SetCurrentTask(const QString &fullPath);
  // The task becomes the current one, put on top of the list when it is not in it.
  void SelectTask(const QString &fullPath);
  // A task saved in the editor: into the list (on top when new), current and shown.
  void TaskSaved(const QString &file);
  void RebuildList(const std::vector<int> &select = {}, int current = -1);
  std::vector<int> SelectedRows() const;

  // The current task in the editor on page 0 "Directories to be backed up", 1 "Task settings",
  // 2 "Other options"; without a current task a new one.
  void EditTask(int page);
  // The log settings of the current task (the log line of the description).
  void EditTaskLogSettings();
  // A desktop launcher of the current task, or of the selected tasks.
  void CreateTaskShortcut();
  // A scheduled task of the current task, or of the selected tasks.
  void ScheduleSelectedTasks();
  // Gives the current task a new schedule (asked first) and shows it on the schedule page;
  // "Edit time schedule" shows the schedule chosen in the task's list of schedules.
  void AddScheduleOfTask();
  void EditScheduleOfTask();
  // The backup list's "Task Scheduler" button: off, with the reason, without a service manager.
  void ShowSchedulerButton();
  void DeleteTaskFiles();
  // The error sign: shown while errors are counted; a click offers the error log and resets the
  // count.
  void ShowErrorSign();
  void ErrorSignClicked();
  // Edits the current task's description and writes it into its task file.
  void EditDescription();
  // Asks the free space of the share that the shown task saves to; the answer replaces the
  // state line unless another task was shown meanwhile.
  void AskFreeSpace(const QString &path);
  // True while an answer about a share's free space is awaited for the task shown.
  bool FreeSpaceAwaited() const { return volJob_ != nullptr; }
  void SortList();
  void MoveSelection(bool up);
  void RemoveSelected();
  void OpenTasks();
  void InsertComment();
  void RemoveAll();

  TBackupListModel &List() { return list_; }
  const TBackupTaskInfo &ShownInfo() const { return info_; }
  QListWidget *ListWidget() const { return listWidget_; }
  QLabel *NameLabel() const { return name_; }
  QPlainTextEdit *Description() const { return description_; }
  QLabel *LastBackupLabel() const { return lastBackup_; }
  QLabel *StateLabel() const { return state_; }
  QListWidget *ScheduleList() const { return schedules_; }
  QPushButton *StartButton() const { return start_; }
  QPushButton *EditButton() const { return edit_; }
  QPushButton *ViewLogButton() const { return viewLog_; }
  QPushButton *ShortcutButton() const { return shortcut_; }
  QPushButton *TaskSchedulerButton() const { return taskScheduler_; }
  TLinkLabel *LogLine() const { return log_; }
  TLinkLabel *MethodIcon() const { return modeFlag_; }
  TLinkLabel *OptionIcons() const { return optionFlags_; }
  QToolButton *ErrorSign() const { return errorSign_; }
  QGroupBox *InfoBox() const { return infoBox_; }
  QLineEdit *DestinationEdit() const { return destination_; }
  QLabel *DestinationLabel() const { return destinationLabel_; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void AddScheduleButtons(QWidget *box, QGridLayout *actions);
  void UpdateScheduleButtons();
  void ListClicked();
  void ListDoubleClicked();
  void ShowNote();

  TPreferences &prefs_;
  IPageHost &host_;
  TBackupListModel list_;
  QString currentTask_;
  TBackupTaskInfo info_;

  QListWidget *listWidget_ = nullptr;
  QLabel *listHeading_ = nullptr;
  QGroupBox *infoBox_ = nullptr;
  QLabel *destinationLabel_ = nullptr;
  QPushButton *open_ = nullptr;
  QPushButton *insertComment_ = nullptr;
  QPushButton *sort_ = nullptr;
  QPushButton *up_ = nullptr;
  QPushButton *down_ = nullptr;
  QPushButton *remove_ = nullptr;
  QPushButton *removeAll_ = nullptr;
  QLabel *name_ = nullptr;
  QPlainTextEdit *description_ = nullptr;
  QLineEdit *destination_ = nullptr;
  QLabel *state_ = nullptr;
  QLabel *method_ = nullptr;
  QLabel *sync_ = nullptr;
  TLinkLabel *log_ = nullptr;
  QLabel *lastBackup_ = nullptr;
  QListWidget *schedules_ = nullptr;
  QPushButton *start_ = nullptr;
  QPushButton *viewLog_ = nullptr;
  QPushButton *new_ = nullptr;
  QPushButton *edit_ = nullptr;
  QPushButton *shortcut_ = nullptr;
  QPushButton *taskScheduler_ = nullptr;
  QPushButton *addSchedule_ = nullptr;
  QPushButton *editSchedule_ = nullptr;
  TLinkLabel *modeFlag_ = nullptr;
  TLinkLabel *optionFlags_ = nullptr;
  QToolButton *errorSign_ = nullptr;

  // The free space of a share, asked beside the window; the answer to an older question is
  // dropped (its job cancelled).
  std::shared_ptr<TBackgroundJob> volJob_;
};

}  // namespace arcavel
