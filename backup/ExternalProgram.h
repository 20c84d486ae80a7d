#pragma once
// The programs a backup task runs before and after a backup: placeholders of the command, a
// password asked for when the command needs one, the kind of program, the start with a
// time-out, the judgement of its exit code and the log lines. A typed password goes into the
// command that is started, never into a log line or a message.

#include "backup/RunControl.h"
#include "backup/TaskLog.h"
#include "base/UserPrompts.h"
#include "model/BackupTask.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// Kinds of program: 0 a program, 1 a shell script (".sh"), 2 VBScript (".vbs", which Linux
// cannot run), 3 a PowerShell script (".ps1", run by "pwsh"), 4 a desktop shortcut (".desktop").
enum TExternalKind : int { ekProgram, ekScript, ekVbScript, ekPowerShell, ekShortcut };

// The meaning of the record's bits is the task model's (model/ExternalProg.h); that header is
// kept out of this one because its verdict names collide with the run's exit-code names.

struct TExternalContext {
  QString TaskName;   // %taskname%
  QString Dest;       // %dest%
  QString ZipName;    // %zipname% (ZIP methods only)
  QString TaskDir;    // %taskdir%: folder of the task file, also the working folder
  bool HideCommand = false;  // the task stores its commands enciphered: logs show no command
  TInteraction InterAct = iaQuiet;
  IUserPrompts *Prompts = nullptr;
  TRunControl *Control = nullptr;
  TTaskLog *Log = nullptr;
};

// How an external program ended.
enum TExternalEnd : int {
  xeNotRun = 0,    // nothing run
  xeAccepted = 1,  // ran and accepted
  xeFailed = 2,    // start failed, timed out, password cancelled
  xeRejected = 3,  // error level not accepted
  xeNotFound = 4,  // program not found
};

struct TExternalResult {
  int Code = xeNotRun;  // a TExternalEnd
  uint32_t ErrorLevel = 0;
};

// The command with the placeholders replaced ("%password%" shows as "<password prompt>"),
// then the date placeholders.
QString ExpandCommandPlaceholders(const QString &command, const QString &status, const TExternalContext &context);
// The program of a command line resolved (program path in program); false when not found.
bool ExternalProgramCommand(const QString &command, const QString &taskDir, QString &program, int &kind);
// The program is switched on and has a command.
bool ExternalProgramEnabled(const TExternalProg &prog);
// Why the task file at taskPath may not start external programs, empty when it may: a file
// that others can write hands them the programs the run starts (as root: also a file, or a
// link to it, that belongs to another user, or that a group other than root's can write).
QString ExternalProgramsRefusal(const QString &taskPath);
// As root: why the task file at taskPath is not run at all, empty when it may be (always empty
// for other users). Whoever can change such a file chooses what root reads, writes and deletes,
// not only the programs it starts; the reasons are those of ExternalProgramsRefusal.
QString RootTaskFileRefusal(const QString &taskPath);
// The program after the backup runs for this status (the run's exit code, 5 when cancelled)
// and number of copied files.
bool PostProgramRunsFor(const TExternalProg &post, int status, int copiedCount);
// Runs one program: status -1 for the program before the backup, else the run's exit code.
TExternalResult RunExternalProgram(const TExternalProg &prog, int status, const TExternalContext &context);
// The command as log and mail lines show it.
QString ExternalCommandText(const QString &command, int status, const TExternalContext &context);

}  // namespace arcavel
