#pragma once
// The "Scheduled Task Wizard": creates and edits the scheduled tasks (systemd user units) that
// start this program with task files and start options, one schedule per call. Pages: the
// program's settings, the schedule, the account; Done registers the task through the client.

#include "controls/DialogBase.h"
#include "schedule/TaskScheduler.h"
#include "schedule/TaskWizardModel.h"
#include "schedule/ui/WindowPrompts.h"

#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace arcavel {

class TCheckComboBox;

class TTaskWizard : public TDialogBase {
  Q_OBJECT
 public:
  explicit TTaskWizard(QWidget *parent = nullptr);
  ~TTaskWizard() override;

  // The connected client (not owned); none: nothing is available.
  void InitTaskScheduler(TTaskScheduler *scheduler) { scheduler_ = scheduler; }
  bool IsAvailable() const { return scheduler_ != nullptr; }
  void SetPrompts(IUserPrompts *prompts) { prompts_.Set(prompts); }
  // Seams: the name of a new task (false: cancelled), and the selection of a task to edit (the
  // result of SelectSchedTask).
  std::function<bool(const QString &title, QString &name)> AskName;
  std::function<int(const QString &title, int &task, int &trigger)> SelectTask;
  QString RunningProgram;  // the program the tasks start
  // The backup groups a starter task may start (comma text), offered by the starter options.
  QString StarterConfigs;
  // The start options of a starter task (caption, label, groups, name, options, OK caption);
  // false when cancelled. The real dialog unless a test replaces it.
  std::function<bool(const QString &, const QString &, const QString &, QString &, QString &, const QString &)>
      EditStarter;

  // index > 0 edits task index (1-based), 0 lets the user pick one, -1 makes a new one for
  // tasks (comma-separated task files). A starter task (akStarter) is only edited (index 0):
  // its start options first, then its schedule; mrNo when no task of the program exists. trgIndex: the schedule to edit. mrOk registered
  // (taskNr, trgNr: 0-based numbers), mrCancel, mrRetry (the account was refused: call again
  // with retry, the entries stay), mrYes (the selection changed tasks without a choice).
  int Execute(int index, int trgIndex, TArcavelAction kind, const QString &taskFolder, const QString &tasks,
              int &taskNr, int &trgNr, bool retry = false);
  // Execute in two halves: Prepare up to the shown form (-1: show it, else the result), and
  // Finish after the form was confirmed.
  int Prepare(int index, int trgIndex, TArcavelAction kind, const QString &taskFolder, const QString &tasks,
              int &taskNr, int &trgNr, bool retry);
  int Finish(int &taskNr, int &trgNr);
  // Removes a schedule of task index (1-based) and registers the task again.
  int DeleteTrigger(int index, int trgIndex);

  // Finish in two halves, so that a window can register beside itself: the task the confirmed
  // form makes (window thread), and its registration with a client (any thread, on the
  // client's copy; the listing is refreshed also when it fails).
  struct TRegistration {
    QString Name, OldName, User;
    TTaskDefinition Task;
    int Trigger = -1;
    bool Starter = false;
  };
  // Shows the form prepared by Prepare; true when it was confirmed with Done.
  bool ShowForm() { return TDialogBase::Execute() == mrOk; }
  // Shows the form prepared by Prepare without waiting for it (finished reports the end), centred
  // over Asker (the window whose command opened it; none: its own parent) and modal to it. It
  // is Asker's child while it shows: a window manager keeps it above and gives it the focus.
  // When it closes it goes back to its own parent and Asker has the focus again; Asker hidden
  // or gone cancels it.
  void OpenOver(QWidget *asker);
  TRegistration Confirmed();
  // The task with schedule trgIndex of task index (1-based) removed; false (told) when there is
  // no such schedule.
  bool WithoutTrigger(int index, int trgIndex, TRegistration &out);
  // taskNr: the task's index in the client's new listing.
  static bool Register(TTaskScheduler &client, const TRegistration &r, int &taskNr);
  // Tells why a registration failed (code and text of the client); mrRetry when the account
  // was refused (the form again, with its entries), else mrCancel.
  int RegisterFailed(uint32_t code, const QString &message);

  // The pages.
  void Next();
  void Back();
  void ShowPage(int page);
  int Page() const;
  TWizardState State() const;
  void LoadState(const TWizardState &state);
  const QString &TaskName() const { return name_; }
  QLineEdit *Tasks() const { return tasks_; }
  QLineEdit *Options() const { return options_; }
  QComboBox *Cycle() const { return cycle_; }
  QComboBox *Prompt() const { return prompt_; }
  QComboBox *EndAction() const { return end_; }
  QCheckBox *Hide() const { return hide_; }
  QSpinBox *Wait() const { return wait_; }
  QPushButton *NextButton() const { return next_; }
  QPushButton *BackButton() const { return back_; }
  QPushButton *ErrorActionButton() const { return errorAction_; }
  QCheckBox *WeekDay(int i) const { return weekDays_[i]; }
  QDateTimeEdit *Start() const { return start_; }
  QLabel *Heading() const { return heading_; }
  QRadioButton *AnyUser() const { return anyUser_; }

 protected:
  void Retranslate() override;
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void FocusFirstField();
  void ReturnFromAsker();
  void BuildSettingsPage(QWidget *page);
  void BuildSchedulePage(QWidget *page);
  void BuildUserPage(QWidget *page);
  void OptionsChanged();
  void CycleChanged();
  void AddTaskFiles();
  void ErrorActionClicked();
  bool NewTask(const QString &tasks, int &taskNr, int &trgNr, int &result);
  void UpdateHeading();

  TTaskScheduler *scheduler_ = nullptr;
  TWindowPrompts prompts_;
  // The call.
  TArcavelAction kind_ = akBackup;
  QString folder_;
  QString name_;
  TTaskDefinition task_;
  bool isNew_ = false;
  // A starter task: the name and arguments its start options gave, and its name before.
  QString starterArgs_, oldName_;
  int trigger_ = -1;
  int errActions_ = 0;
  TAdvancedSettings advanced_;

  QLabel *nameLabel_, *tasksLabel_, *optionsLabel_, *userOptionsLabel_, *workDirLabel_, *iniLabel_, *promptLabel_,
      *waitLabel_, *endLabel_, *logLabel_, *priorityLabel_;
  QLineEdit *jobName_, *tasks_, *options_, *userOptions_, *workDir_, *iniFile_;
  QPushButton *addTask_, *browseWorkDir_, *errorAction_;
  QComboBox *prompt_, *end_, *log_, *priority_;
  QSpinBox *wait_;
  QCheckBox *hide_, *parallel_;

  QLabel *heading_, *cycleLabel_, *startLabel_, *everyWeeks_, *weeksLabel_, *monthsLabel_, *userLabel_;
  QComboBox *cycle_;
  QCheckBox *enabled_;
  QDateTimeEdit *start_;
  QStackedWidget *steps_;
  QRadioButton *everyDay_, *skipDays_, *byDays_, *byWeekday_;
  QSpinBox *days_, *weeks_, *random_, *delay_;
  QCheckBox *weekDays_[7];
  QCheckBox *months_[12];
  TCheckComboBox *monthDays_, *monthWeeks_, *monthWeekDays_;
  QCheckBox *randomOn_, *activate_, *delayOn_;
  QComboBox *randomUnit_, *delayUnit_;
  QPushButton *advButtons_[5];

  QLabel *descLabel_, *accountLabel_, *userNameLabel_;
  QLineEdit *description_, *user_;
  QRadioButton *loggedUser_, *anyUser_;

  QStackedWidget *pages_;
  QPushButton *back_, *next_, *cancel_;
  // The window it is kept by, and the one it shows over now (OpenOver).
  QPointer<QWidget> home_, asker_;
};

}  // namespace arcavel
