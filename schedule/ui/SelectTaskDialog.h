#pragma once
// "Select Scheduled Task": the scheduled tasks that run this program, the details of the
// selected one, running or stopping it, switching it on or off and deleting it; returns the
// task (and schedule) the user chose to edit. The tasks' states are read again every second.
// Every call of the service manager goes beside the window (TSchedulerCalls), one at a time.

#include "controls/DialogBase.h"
#include "schedule/TaskScheduler.h"
#include "schedule/ui/SchedulerCalls.h"
#include "schedule/ui/WindowPrompts.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace arcavel {

class TSelectTaskDialog : public TDialogBase {
  Q_OBJECT
 public:
  TSelectTaskDialog(TTaskScheduler &scheduler, const QString &filter, QWidget *parent = nullptr);

  // Fills the list from the client; the number of listed tasks. reload: a fresh listing follows
  // from beside the window and fills it again.
  int UpdateTaskList(bool reload);
  // A call of the service manager is under way or waits.
  bool Busy() const;
  // mrNo without a task of the program (not shown), mrOk a task chosen to edit, mrCancel
  // closed, mrYes a task was deleted or none was selected. taskIndex: the client's index of
  // the task shown last (-1 none); trgIndex on mrOk: the selected schedule, 0 when none is
  // selected, -1 when the task has none.
  int Execute(const QString &title, int &taskIndex, int &trgIndex);
  // The result and out values of a dialog that ended with modalResult.
  int Finish(int modalResult, int &taskIndex, int &trgIndex) const;

  void SetPrompts(IUserPrompts *prompts) { prompts_.Set(prompts); }
  QTreeWidget *List() const { return list_; }
  QListWidget *Triggers() const { return triggers_; }
  QCheckBox *EnabledSwitch() const { return enabled_; }
  QPushButton *RunButton() const { return run_; }
  QPushButton *DeleteButton() const { return delete_; }
  QPushButton *EditButton() const { return edit_; }
  QLineEdit *Parameters() const { return parameters_; }
  int SelectedTaskIndex() const { return selected_; }
  bool Changed() const { return changed_; }
  // Sorting by a column as a click on its header does.
  void SortBy(int column);
  int SortColumn() const { return sortColumn_; }
  bool SortDescending() const { return descending_; }
  // One poll of the tasks' states.
  void PollStatus();
  void RunClicked();
  void DeleteClicked();
  void EnabledClicked();

 protected:
  void Retranslate() override;
  void done(int result) override;

 private:
  void ShowTaskDetails(QTreeWidgetItem *item);
  void ShowStates(const TTimerTask &task);
  const TTimerTask *Selected() const;
  void Sort();
  // A command (run, stop, enable, delete) beside the window; the others wait for its end.
  void Command(TSchedulerCalls::Action action, std::function<void(bool ok, const QString &error)> then);
  void ShowCommands();

  TTaskScheduler &scheduler_;
  QString filter_;
  TWindowPrompts prompts_;
  QTreeWidget *list_;
  QGroupBox *details_;
  QLineEdit *application_, *parameters_, *workDir_, *comment_, *creator_, *created_, *account_;
  QLabel *labels_[8];
  QListWidget *triggers_;
  QCheckBox *enabled_;
  QPushButton *edit_, *delete_, *run_, *close_;
  QTimer *poll_;
  TSchedulerCalls *calls_;
  int commands_ = 0;
  int selected_ = -1;
  bool changed_ = false;
  int sortColumn_ = 0;
  bool descending_ = false;
  std::vector<TTaskStatus> lastStatus_;
};

// The dialog over the client: Execute's result and out values.
int SelectSchedTask(const QString &title, TTaskScheduler &scheduler, const QString &filter, int &taskIndex,
                    int &trgIndex, IUserPrompts *prompts = nullptr, QWidget *parent = nullptr);

}  // namespace arcavel
