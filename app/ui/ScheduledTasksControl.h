#pragma once
// The scheduled-tasks page of the program window, from the window's side: makes the page with
// its wizard and adds it to the window, makes the client of the user's service manager when the
// page is first shown (or a command needs it), and carries the commands that lead there: a new
// scheduled task of backup tasks, of a restore, verify or cleanup task, or the editor's. The
// window reaches it as its own; it reaches the window through IPageHost.

#include "app/ui/PageHost.h"

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace arcavel {

class TPreferences;
class TSchedulerPage;
class TTaskEditor;
class TTaskScheduler;
class TTaskWizard;

class TScheduledTasksControl : public QObject {
  Q_OBJECT
 public:
  // Window: the parent of the page's wizard and file dialogs.
  TScheduledTasksControl(TPreferences &prefs, IPageHost &host, QWidget *window);
  ~TScheduledTasksControl() override;

  // The backup page's current task (set by the window).
  std::function<QString()> BackupTask;
  // The service manager's answer is known (the backup page's button follows it).
  std::function<void()> AvailabilityKnown;

  TSchedulerPage *Page() const { return schedulerPage_; }
  TTaskWizard *Wizard() const { return wizard_; }
  int PageIndex() const { return schedulerPageIndex_; }
  void ShowTaskSchedulerPage();
  // Makes the client on first use and hands it to the wizard and the page; `then` runs once the
  // service manager's answer is known (the page's first showing asks it, beside the window).
  void ConnectScheduler(std::function<void()> then = {});
  // The service manager did not answer: the page and the commands say why.
  bool Refused() const;
  // A new scheduled task of backup task files (quoted as the page lists them); the page shown
  // before comes back when none is made.
  void NewScheduledTaskOf(const QStringList &tasks);
  // The wizard for a new scheduled task that runs a restore, verify or cleanup task file.
  void ScheduleJobTask(int kind, const QString &taskFile);
  // The editor's buttons of scheduled tasks reach the page.
  void ConnectEditor(TTaskEditor *editor);
  // The keys of the page: the list read again; the focus on "New backup as scheduled task".
  void RefreshList();
  void FocusNewTask();

 private:
  // Asker: the window whose command opened it (the wizard shows over it).
  void OpenJobTaskWizard(int action, const QString &taskFile, QWidget *asker);

  TPreferences &prefs_;
  IPageHost &host_;
  QWidget *window_;
  std::unique_ptr<IUserPrompts> pagePrompts_;  // the page asks through the window's prompts
  std::unique_ptr<TTaskScheduler> scheduler_;  // made when its page is first shown
  std::function<void()> pendingScheduler_;     // a command waiting for the service manager's answer
  TTaskWizard *wizard_ = nullptr;
  TSchedulerPage *schedulerPage_ = nullptr;
  int schedulerPageIndex_ = -1;
  bool schedulerAvailable_ = false;
};

}  // namespace arcavel
