#pragma once
// The main window's page of scheduled tasks: the tasks (systemd user units) that run this
// program with their last and next run, the selected task's task files, account and state,
// its schedules to step through, and the commands that create, edit, run and delete them
// through the wizard and the client.

#include "schedule/TaskScheduler.h"
#include "schedule/ui/TaskWizard.h"
#include "schedule/ui/WindowPrompts.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace arcavel {

class TBackgroundJob;
class TSchedulerCalls;

class TSchedulerPage : public QWidget {
  Q_OBJECT
 public:
  // scheduler: null when scheduled tasks are not available (availability: its Init result).
  TSchedulerPage(TTaskScheduler *scheduler, TTaskWizard &wizard, QWidget *parent = nullptr);

  void SetPrompts(IUserPrompts *prompts) { prompts_.Set(prompts); }
  void SetScheduler(TTaskScheduler *scheduler) {
    scheduler_ = scheduler;
    ShowAvailability();
  }
  QString TaskFolder;
  QString OwnProgram;  // the program the listed tasks run
  // Seams of the main window: the current backup task, choosing backup task files, editing a
  // task file.
  std::function<QString()> CurrentTask;
  std::function<QStringList()> ChooseTaskFiles;
  std::function<void(const QString &file)> EditTaskFile;
  // The file a task is exported to (proposed: a name) and the one imported; empty: cancelled.
  std::function<QString(const QString &proposed)> ChooseExportFile;
  std::function<QString()> ChooseImportFile;

  // Why scheduled tasks are not available here and what the user can do.
  static QString UnavailableText();
  static QString TaskFilesLabel(const QString &taskFiles);

  // Refills the list; the number of listed tasks, -1 without scheduled tasks.
  int UpdateSchedTaskList();
  // Lists the tasks beside the window and then shows task taskNr (the client's index; the
  // first when not listed) with schedule trgNr; meanwhile the page says that it is loading. A
  // client that has not asked whether the service manager answers asks first.
  void RefreshSchedTaskList(int taskNr, int trgNr);
  // A listing is under way.
  bool Loading() const { return listing_ != nullptr; }
  // A listing or a command of the service manager is under way.
  bool Busy() const;
  // Told once whether the service manager answered, after the first listing that asked.
  std::function<void(bool available)> AvailabilityKnown;
  // The page is shown: the list, or the message that scheduled tasks are not available.
  void PageShown();
  // The task that runs taskFile; -1 none.
  int GetSchedIndex(const QString &taskFile);

  bool NewScheduledTask(const QString &taskFiles);
  void EditScheduledTask(int trigger);
  // The wizard with its selection of the program's tasks, for the task file (quoted as needed)
  // of the backup task editor; again while the account is refused.
  void EditScheduledTaskOf(const QString &taskFile);
  void DeleteScheduledTask();
  // Registers a task of the wizard beside the window (one service manager command after the
  // other), then shows the tasks as the registration listed them; a failure is told, and retry
  // runs when the account was refused.
  void Register(const TTaskWizard::TRegistration &registration, std::function<void()> retry = {});
  void RunSelectedTask();
  void PreviousTrigger();
  void NextTrigger();
  void RemoveTrigger();
  void EditBackupTask();
  // The selected task's service unit, as it is, into a file; and such a file registered as a
  // task again. A file whose programs are not this program's is refused.
  void ExportTask();
  void ImportTask();

  QTreeWidget *List() const { return list_; }
  QLabel *TriggerHeading() const { return triggerHeading_; }
  QLabel *TriggerNumber() const { return triggerNumber_; }
  QLabel *TriggerText() const { return triggerText_; }
  QLineEdit *TaskFiles() const { return buTask_; }
  QLineEdit *StatusField() const { return status_; }
  QPushButton *PreviousButton() const { return prev_; }
  QPushButton *NextButton() const { return next_; }
  QPushButton *RemoveTriggerButton() const { return remTrigger_; }
  QPushButton *CreateButton() const { return create_; }
  QPushButton *EditButton() const { return edit_; }
  QPushButton *ExportButton() const { return export_; }
  QPushButton *ImportButton() const { return import_; }
  QLabel *Notice() const { return notice_; }
  int CurrentTrigger() const { return currentTrigger_; }
  // The client's index of the selected task; -1 none.
  int SelectedTask() const;

 protected:
  void changeEvent(QEvent *event) override;

 private:
  void Retranslate();
  void ShowSchedTask(int taskIndex, int trigger);
  void ClearTriggerDisplay();
  void ShowTrigger();
  // The commands that need the service manager follow its availability.
  void ShowAvailability();
  // The service manager's commands (delete, run, import) beside the window, one at a time.
  TSchedulerCalls *Calls();
  // Says once why scheduled tasks are not available.
  void TellUnavailable();
  void ShowList(int taskNr, int trgNr);
  // The wizard (arguments as its Execute); Done hands its task to Register. The wizard's result.
  int RunWizard(int index, int trgIndex, const QString &tasks, bool retry);
  int FillList();
  void SetLoading(bool loading);

  TTaskScheduler *scheduler_;
  TTaskWizard &wizard_;
  TWindowPrompts prompts_;
  QLabel *heading_, *notice_, *triggerHeading_, *triggerNumber_, *triggerText_, *buTaskLabel_, *createdLabel_, *accountLabel_,
      *statusLabel_;
  QTreeWidget *list_;
  QLineEdit *buTask_, *created_, *account_, *status_;
  QPushButton *prev_, *next_, *newTrigger_, *remTrigger_, *create_, *edit_, *run_, *editTask_, *delete_, *refresh_, *export_,
      *import_;
  int currentTrigger_ = 0;
  int maxTrigger_ = 0;
  std::shared_ptr<TBackgroundJob> listing_;
  bool unavailableTold_ = false;
  TSchedulerCalls *calls_ = nullptr;
  TTaskScheduler *callsClient_ = nullptr;
};

}  // namespace arcavel
