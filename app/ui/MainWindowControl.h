#pragma once
// What the parts around the program window (start timer, hand-over receiver, notification
// icon, system messages) ask of it, and what the window tells them while its tasks run.
// The window implements IMainWindowControl; the others hold only this interface, so they can
// be tested against a stand-in window.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QWidget;

namespace arcavel {

class TPreferences;
struct TCmdLineOptions;

// Told by the window while it runs backups; the notification icon and the launcher show it.
class IRunStatusSink {
 public:
  virtual ~IRunStatusSink() = default;
  virtual void RunStarted(const QString &taskName) = 0;
  // percent -1: not known yet. tip: the progress tip text.
  virtual void RunProgress(int percent, const QString &tip) = 0;
  virtual void RunEnded(bool ok, const QString &message) = 0;
  // A check of the schedules (scLogon, scLogoff, scTimer) has ended with result (a TBuResult)
  // after runs backups; RunEnded is not told for it.
  virtual void SchedulesChecked(int /*check*/, int /*result*/, int /*runs*/) {}
  // A restore, verify or cleanup run started in the window (letter R, V or C; kindText the
  // translated "Restore task" ...) and its end.
  virtual void JobStarted(QChar /*letter*/, const QString & /*kindText*/, const QString & /*taskName*/) {}
  virtual void JobEnded(QChar /*letter*/, bool /*ok*/) {}
};

class IMainWindowControl {
 public:
  virtual ~IMainWindowControl() = default;
  virtual QWidget *Widget() = 0;
  virtual void ShowWindow() = 0;   // shows, restores from minimised and raises
  virtual void HideWindow() = 0;   // into the notification area; minimises when there is none
  // Selects the task in the backup list; a task not in the list is put on top first.
  virtual void SelectTask(const QString &taskFile) = 0;
  virtual void EditTask(const QString &taskFile) = 0;
  // Edits a task and calls Closed once the editor has closed (the window's editor is not
  // modal; a control without one calls it at once).
  virtual void EditTaskThen(const QString &taskFile, std::function<void()> closed) {
    EditTask(taskFile);
    if (closed) closed();
  }
  // Runs one or several backup tasks with the progress window; false when a run is going on.
  virtual bool RunTasks(const QStringList &taskFiles) = 0;
  // The same for the tasks of the program's command line, with the options that shape their runs
  // (time slot, backup mode, folders); a control that keeps none of them runs the tasks as above.
  virtual bool RunCommandLineTasks(const QStringList &taskFiles, const TCmdLineOptions & /*cmd*/) {
    return RunTasks(taskFiles);
  }
  virtual bool IsRunning() const = 0;
  // Runs a check of the schedules (scLogon, scLogoff or scTimer of schedule/ScheduleEngine.h)
  // with the progress window of its runs; false when a run is going on. The sink is told the
  // end by SchedulesChecked.
  virtual bool RunSchedules(int /*check*/) { return false; }
  virtual void ShowLog(const QString &taskFile) = 0;
  // Saves the preferences and ends the event loop, as "Quit program".
  virtual void QuitProgram() = 0;
  virtual void SetRunStatusSink(IRunStatusSink *sink) = 0;
  // With a notification icon, closing the window hides it; without, it minimises.
  virtual void SetTrayAvailable(bool available) = 0;
  // A file system was mounted or unmounted: what the window shows of drives may have changed.
  virtual void MountsChanged() {}
  // The restore, verify and cleanup lists of the tools page (kind 0, 1, 2) for the icon's menu:
  // the recent tasks as the lists show them now, a new task in its dialog, and a listed task
  // opened in its dialog (a missing file is named and leaves the list).
  virtual QStringList RecentJobTasks(int /*kind*/) const { return {}; }
  virtual void NewJobTask(int /*kind*/) {}
  virtual void OpenRecentJobTask(int /*kind*/, const QString & /*entry*/) {}
  // What the notification icon's entries open in the window: its backups page; its windows
  // back at their default places (and sizes); the error log; a topic of the manual (empty: the
  // overview); the version information; the utilities menu's fixed entries; the update check;
  // "Reset program" (default places and sizes, the logon start file, the window shown).
  virtual void ShowBackupsPage() { ShowWindow(); }
  virtual void SetDefaultLayout(bool /*position*/, bool /*size*/) {}
  virtual void ShowErrorLog() {}
  virtual void ShowHelp(const QString & /*topic*/) {}
  virtual void ShowVersionInfo() {}
  virtual QList<QAction *> UtilityEntries() const { return {}; }
  virtual void CheckForUpdate() {}
  virtual void ResetProgram() {}
  // The window or one of its task windows is shown.
  virtual bool AnyWindowVisible() const { return false; }
  // The progress window while a run of the window uses it (to the end of its final status),
  // else null; and whether that run is one of the schedules (their check, or "Start backups"
  // of the icon's menu), which a click on the icon brings forward.
  virtual QWidget *RunWindow() const { return nullptr; }
  virtual bool ScheduledRunActive() const { return false; }
};

// Made by the window's own source; the preferences live as long as the window.
std::unique_ptr<IMainWindowControl> MakeMainWindow(TPreferences &prefs, const QString &iniName);

}  // namespace arcavel
