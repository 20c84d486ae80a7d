#pragma once
// The main window's page of the sixteen internal schedules: the number buttons, the editor of
// the selected schedule (task, start kind, time, weekdays, catch-up, alternating schedule,
// status window, priority, last run and log), the list of coming backups and its copy for the
// clipboard. Every change goes into the preferences in memory at once and is announced
// (SchedulesChanged), so that the window can write it; the flags that keep the program in the
// background follow.

#include "model/PreferencesFile.h"
#include "schedule/ui/WindowPrompts.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QTreeWidget;

namespace arcavel {

class TCheckComboBox;

class TSchedulePage : public QWidget {
  Q_OBJECT
 public:
  explicit TSchedulePage(TPreferences &prefs, QWidget *parent = nullptr);

  void SetPrompts(IUserPrompts *prompts) { prompts_.Set(prompts); }
  QString TaskFolder;
  // Seams of the main window: choose a backup task file (empty: cancelled), edit a task, run
  // a schedule now ("#n"), show the log of a task file, and the flags changed (WaitActive ...).
  std::function<QString()> ChooseTaskFile;
  std::function<void(const QString &file)> EditTask;
  std::function<void(const QString &reference)> RunSchedule;
  std::function<void(const QString &taskFile)> ShowLog;
  std::function<void()> FlagsChanged;
  // A schedule changed in memory (the window writes the preferences).
  std::function<void()> SchedulesChanged;

  void ShowAutoTask(int nr);
  void StoreAutoTask(int nr);
  // A new start kind for the shown schedule; without force a change is confirmed.
  void ChangeAutoStart(TAutoStart mode, bool force);
  void UpdateSchedules(int selIndex);
  // Shows schedule nr afresh from the preferences (after a run changed its state).
  void Reload();
  // Gives taskFile a free schedule (asked unless noPrompt); its index, -1 none.
  int AddSchedule(const QString &taskFile, bool noPrompt);
  void RemoveSchedule();
  void SelectTask();
  void RunNow();
  void TimeChanged();
  QString ClipboardText() const;
  // Where no notification area could bring the window back, the page says how the program
  // stays in the background for its schedules and how the window comes back.
  void SetTrayAvailable(bool available);
  QLabel *BackgroundNote() const { return backgroundNote_; }

  int AutoTaskNr() const { return nr_; }
  QButtonGroup *Buttons() const { return buttons_; }
  QComboBox *StartKind() const { return startKind_; }
  QTimeEdit *Time() const { return time_; }
  QLabel *TimeLabel() const { return timeLabel_; }
  TCheckComboBox *WeekDays() const { return weekDays_; }
  QCheckBox *RunIfMissed() const { return runIfMissed_; }
  QComboBox *AutoEnd() const { return autoEnd_; }
  QComboBox *Priority() const { return priority_; }
  QTreeWidget *List() const { return list_; }
  QLabel *LastRun() const { return lastRun_; }
  QLineEdit *TaskName() const { return taskName_; }

 protected:
  void changeEvent(QEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void Retranslate();
  void ShowEditorFor(TAutoStart mode);
  void Changed();
  // A control of the editor was changed by the user: stored at once.
  void Edited();
  // The list's texts say what happens from now ("Today at", "Tomorrow at", a start missed
  // while the window is shown): refreshed while the page is seen.
  void RefreshTimes();

  TPreferences &prefs_;
  TWindowPrompts prompts_;
  int nr_ = 0;
  TAutoStart mode_ = asNone;
  bool showing_ = false;
  QButtonGroup *buttons_;
  QGroupBox *editor_;
  QLineEdit *taskName_;
  QPushButton *select_, *remove_, *editTask_, *runNow_, *altSettings_, *showLog_, *copyList_;
  QComboBox *startKind_, *autoEnd_, *priority_;
  QLabel *kindLabel_, *timeLabel_, *daysLabel_, *altInfo_, *endLabel_, *priorityLabel_, *lastRunLabel_, *lastRun_,
      *lastStatus_, *logMode_;
  QGroupBox *altBox_;
  QTimeEdit *time_;
  TCheckComboBox *weekDays_;
  QCheckBox *runIfMissed_;
  QTreeWidget *list_;
  QLabel *backgroundNote_;
  bool trayAvailable_ = true;
};

}  // namespace arcavel
