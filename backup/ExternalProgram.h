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

// Bits of TExternalProg::Wait besides the time-out in bits 0-11.
enum : int32_t { ewShowOutput = 0x1000, ewActive = 0x2000, ewIgnoreTimeout = 0x4000, ewElevated = 0x8000 };
// Conditions of the program after a backup (its ErrorLevel).
enum : int32_t { epNotCancelled = 1, epNotOnErrors = 2, epNotWhenNothingCopied = 4, epIgnoreLevel = 8 };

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

struct TExternalResult {
  // 0 nothing run, 1 ran and accepted, 2 start failed / timed out / password cancelled,
  // 3 error level not accepted, 4 program not found.
  int Code = 0;
  uint32_t ErrorLevel = 0;
};

// The command with the placeholders replaced ("%password%" shows as "<password prompt>"),
// then the date placeholders.
QString ExpandCommandPlaceholders(const QString &command, const QString &status, const TExternalContext &context);
// The program of a command line resolved (program path in program); false when not found.
bool ExternalProgramCommand(const QString &command, const QString &taskDir, QString &program, int &kind);
// Runs one program: status -1 for the program before the backup, else the run's exit code.
TExternalResult RunExternalProgram(const TExternalProg &prog, int status, const TExternalContext &context);
// The command as log and mail lines show it.
QString ExternalCommandText(const QString &command, int status, const TExternalContext &context);

}  // namespace arcavel
