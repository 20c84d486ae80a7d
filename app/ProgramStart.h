#pragma once
// The rules of a start with the program window that need no window: the start timer, what a
// second start does, what the start timer's dispatch does, the texts of the notification icon
// (balloon, progress tip, "Start backups" captions) and the logon start file.

#include "app/CmdOptions.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace arcavel {

class TPreferences;

// Answers of the start dialog (and of the start dispatcher's choice).
enum TStartAnswer : int { saStart = 1, saCancel = 2, saEdit = 6, saControlPanel = 7 };

// The start timer's interval: 3000 ms for a logon run, 500 ms without the splash screen, else
// 1500 ms.
int StartTimerInterval(bool logonRun, bool noSplash);

// True when a start takes part in the instance check: not a batch, edit, end-action or
// own-preferences start.
bool TakesPartInInstanceCheck(uint8_t startFlags);

// What a second interactive start does when the first instance runs.
enum class TSecondStart {
  Show,        // no task: the running instance shows its window; this start ends
  Leave,       // a logon start (or nothing to tell): ends without telling the running instance
  Edit,        // hands the task over for editing without a dialog (restore, verify, cleanup, "edit")
  AskDialog,   // shows the start dialog for the task
};
struct TSecondStartPlan {
  TSecondStart What = TSecondStart::Show;
  QString TaskFile;  // the full task-file name (AskDialog: with the extension "buj")
};
// TaskFolder: where relative task names are looked up.
TSecondStartPlan PlanSecondStart(uint8_t startFlags, const QStringList &cmdTasks, const QString &taskFolder);

// What the start timer's single dispatch does in a start with the program window.
enum class TDispatchKind {
  ShowLog,     // "-showlog": the log, then the end of a batch
  Show,        // show the window (no task argument)
  NewTask,     // "-edit" without a task: a new task in the editor
  Edit,        // "-edit" with a backup task
  Ask,         // a backup task argument: the start dialog decides
  Run,         // run the tasks ("#" forms, or the additional instance after "Start")
  OpenTool,    // a restore, verify or cleanup task: opened in its dialog
  Logon,       // "-auto": the window stays hidden; the schedules decide (their own work)
};
struct TDispatchPlan {
  TDispatchKind Kind = TDispatchKind::Show;
  QString TaskFile;     // the full task-file name (or the log file for ShowLog)
  QStringList RunTasks; // Run: the task arguments as given
};
TDispatchPlan PlanDispatch(const TCmdLineOptions &cmd, uint8_t startFlags, const QString &taskFolder,
                           const QString &logFolder);

// The balloon text of a run: the program name with its version, a line break, Kind (the
// translated "Backup task", ...), ": " and one line "- " per task. An item that would take the
// text past 244 characters is replaced by " ff."; each item is tested by itself.
QString TrayTaskText(const QString &kind, const QStringList &tasks);

// The progress tip that follows the program name: " - " + Action, a line break and Name when
// given, then " - " + Progress + "%".
QString ProgressInfoText(const QString &action, const QString &name, int progress);

// A caption of the "Start backups" menu: the schedule number in hexadecimal, " - ", the task.
QString TaskMenuCaption(int number, const QString &taskName);

// The logon start file: nothing to do ("disable"), delete it, or write it with these arguments.
struct TStartupLinkPlan {
  enum { Keep, Remove, Write } Action = Keep;
  QString Arguments;  // "-auto", or "-auto -stay" when no schedule starts by itself
};
TStartupLinkPlan PlanStartupLink(bool disabled, bool autoActive, bool keepInBackground);
// The file: $XDG_CONFIG_HOME/autostart/arcavel.desktop.
QString StartupLinkFile();
// Writes or removes the logon start file as planned; 0 or an HRESULT of the shortcut writer.
int32_t UpdateStartupLink(const TStartupLinkPlan &plan, const QString &program, const QString &workDir);

}  // namespace arcavel

#include <QPoint>
#include <QRect>
#include <QSize>

namespace arcavel {
// The top-left corner of the immediate-start dialog opened from the notification menu at Pos:
// above and left of it by 20, but at least 10 inside the work area's left and top edges.
QPoint StartImmPosition(QPoint pos, QSize size, const QRect &workArea);
}  // namespace arcavel
