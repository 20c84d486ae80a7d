#pragma once
// What the main window's page of scheduled tasks shows, without a widget: the rows of the
// program's own tasks, the task that runs a given task file, and the panel of the selected
// task with its schedules to step through.

#include "schedule/TaskScheduler.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace arcavel {

struct TSchedulerRow {
  QString Name;
  QString LastRun;  // display text, "Not yet run" before the first run
  QString NextRun;      // "on logon" / "on wake up" for a task without a next time
  QString Status;
  QDateTime LastRunTime, NextRunTime;  // for sorting; invalid: before every date
  int LastResult = 0;
  QString ResultText;  // why the last run failed (the error icon's hint)
  int TaskIndex = -1;  // in the client's list
};

// The rows of the tasks whose program is ownProgram (compared by file name).
std::vector<TSchedulerRow> SchedulerRows(const std::vector<TTimerTask> &tasks, const QString &ownProgram);

// Sorting of the time columns: the earlier time first (invalid ones before all).
bool RunTimeLess(const QDateTime &a, const QDateTime &b);

// The task files an exec action of the program names: the items of its arguments that are not
// options (options begin with "-").
QStringList TaskFilesOfArguments(const QString &arguments);

// The first task of the program whose arguments name taskFile (paths compare exactly); -1 none.
int GetSchedIndex(const std::vector<TTimerTask> &tasks, const QString &ownProgram, const QString &taskFile);

// The panel of the selected task.
struct TSchedulerPanel {
  QString Heading;      // "Daily: 2 schedules"
  QString TaskFiles;    // relative to the task folder, joined with ","
  QString Created, UserAccount, Status;
  int TriggerCount = 0;
  int Current = 0;      // the schedule shown
  QString TriggerNumber;  // "Schedule 1:" (+ " (Disabled)")
  QString TriggerText;
  bool CanPrevious = false, CanNext = false, CanRemove = false;
};

TSchedulerPanel SchedulerPanel(TTimerTask task, const QString &ownProgram, const QString &taskFolder,
                               int trigger);

}  // namespace arcavel
