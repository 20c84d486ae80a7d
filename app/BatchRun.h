#pragma once
// The start dispatcher's batch branch: runs the backup tasks of the command line one after
// another in this process, or as parallel child processes, and sets the program exit code.

#include "app/CmdOptions.h"
#include "app/ExitCode.h"
#include "backup/RunStarter.h"
#include "model/PreferencesFile.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel {

// A task argument resolved to what runs: the task file and how much it may ask.
struct TResolvedTask {
  QString TaskPath;
  int Nr = 0;  // schedule number 1..16, 0 for a task named directly
  TInteraction InterAct = iaNone;
  TSchedule Schedule;  // the schedule's cycle with the step of this run
  QString ScheduleName, ScheduleText;  // the schedule's task name and when it starts
  // Told when the backup has ended, before its final status may wait for the user.
  std::function<void(const TBackupOutcome &)> Ended;
};

struct TBatchContext {
  TCmdLineOptions Cmd;
  QString Program;      // this program's executable, for child processes
  QString IniName;      // the preferences file in use
  QString TaskFolder;   // where relative task names are looked up
  IUserPrompts *Prompts = nullptr;
  TRunStarter *Starter = nullptr;             // starts each run
  std::shared_ptr<TRunControl> Control;       // shared by the runs, so that "cancel all" reaches the next
  TExitCode Exit;                             // the program exit code the runs leave
  // "#", "#0" and "#n" run the schedules of these preferences through the schedule engine,
  // which moves their cycles on and saves their state; none: such references run nothing.
  TPreferences *Prefs = nullptr;
  // The window that shows the runs; none: the runs show nothing but the printed lines.
  IRunDisplay *Display = nullptr;
  int AutoWaitTime = 0;                       // seconds a finished run's window counts down
  // The after-run action the last final status closed with (brOK: none); ActionAsked: a final
  // status with the actions was there (with a display).
  TBuResult ChosenAction = brOK;
  bool ActionAsked = false;
  // Lines for the user of a command-line run (standard output).
  std::function<void(const QString &)> Print;
  // A check of the resident program instead of the tasks: scLogon, scLogoff or scTimer
  // (schedule/ScheduleEngine.h) on Prefs; -1: the tasks of Cmd.
  int ScheduleCheck = -1;
  // Told on the batch's thread each time a schedule's state was saved after its run.
  std::function<void(int index, const TAutoTask &schedule)> ScheduleRecorded;
  // The session's start, for the logoff check (was the logon today?); invalid: not known.
  QDateTime LogonTime;
  // What the runs gave (set by the caller of RunBackupBatch), and the runs a check made.
  TBuResult Result = brOK;
  int ScheduleRuns = 0;
  // The logoff check: schedule number x 100 + the exit code of its last failed run; 0 none.
  int ScheduleLastError = 0;
};

// The full path of a task argument: placeholders expanded, the extension ("buj" for backup
// tasks) added when missing, relative names taken in the task folder (or in the current folder
// when the file exists only there). A folder named without the extension stays the folder.
QString TaskArgumentPath(const QString &arg, const QString &taskFolder, const QString &extension = QStringLiteral("buj"));
// A task argument that names a folder: true, with the line that says so.
bool TaskArgumentIsFolder(const QString &path, QString &message);

// The child command line of parallel runs (without the per-task part).
QStringList ParallelChildArgs(const TCmdLineOptions &cmd, const QString &iniName);

// Runs the backups of a "force" (or end-action) start. Returns the result of the runs and sets
// the program exit code (ctx.Exit).
TBuResult RunBackupBatch(TBatchContext &ctx);

}  // namespace arcavel
