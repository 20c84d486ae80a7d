#pragma once
// The command line of arcavel: one keyword table serves both the early pre-scan (start flags)
// and the main pass that fills the run's options, so an abbreviation means the same in both.
// Options begin with "-"; an argument beginning with "/" is a path (a task file).

#include "base/TimePeriod.h"
#include "base/UserPrompts.h"
#include "model/BuConsts.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace arcavel {

// The options in test order: the first match wins, and the order settles every abbreviation
// ("r" is retard, "s" is sched, "d" is dark, "p" is portable, "e" is edit).
enum class TCmdOption : uint8_t {
  None,
  Portable, End, Retard, Suspend, Sched, StartApp, Speed, Ini, ZipName, TaskDir,
  BackupDir, Directory, TempDir, Delay, TimeSlot, Gap, Status, Wait, XInst, Mode,
  Lang, LogMode, LogDir, NoAction, ErrActions, Edit, Prompt, Quiet, Hide, NoSound,
  NoUpdate, Dark, Stay, Disable, Parallel, User,
  Auto, ShowLog, Force, Clean, Verify, Restore,  // the run kinds: exactly one holds
  ReplDrive, Retain, Reset, Elevate,
};

// Matches one option text (the argument without its leading "-"). For an option that takes a
// value the value is returned in value. An empty text matches nothing.
TCmdOption MatchCmdOption(const QString &optionText, QString &value);

// The keyword of an option (for command lines the program writes).
QString CmdOptionKeyword(TCmdOption option);

// Bits of the pre-scan.
enum : uint8_t {
  sfBatch = 0x01, sfLogon = 0x02, sfOwnIni = 0x04, sfAddInstance = 0x08, sfEndAction = 0x10,
  sfEdit = 0x20, sfElevate = 0x40,
};

// Thread priority of a run.
enum TRunPriority : uint8_t { rpLowest, rpNormal, rpHigher };

struct TCmdLineOptions {
  bool IsPortable = false;
  QString IniName, DirName, LogDir, TDir, AltZip, SubDir, SourceDir, ReplaceDrive, User, Pwd;
  TDownMode LogOffMode = dmNone;
  bool LockDown = false;
  TSuspendMode SuspendMode = smNone;
  bool EndWait = false;
  int StartOrigin = 0;  // 0 user, 1 scheduler, 2..5 the companion starters
  TRunPriority RunPriority = rpNormal;
  int StartDelay = 0;  // seconds
  TTimePeriod CmdTimePeriod;      // Mode tmOff when not given
  TStatusStyle StatusStyle = ssDefault;
  int CmdWaitTime = -1;  // -1: not given
  int ArcavelInstance = 0;
  int CmdBackupMode = 0;
  int CmdLogMode = -1;  // -1: not given
  bool AllowAction = true;
  uint32_t NoActionOnError = 0;
  bool DoEdit = false;
  TInteraction InterActiveMode = iaNone;
  bool NoSplash = false, SoundOn = true, UpdateCheck = true, UseDarkMode = false, StayRun = false;
  bool NoAutoMenu = false, BuParallel = false;
  // "hide" itself (NoSplash is also set by every run option): a verify, restore or cleanup run
  // shows in the notification icon until its result.
  bool HideRun = false;
  bool StartTask = false, ProtTask = false, ForceTask = false, CleanTask = false, VerifyTask = false,
       RestTask = false;
  bool DelTemp = true, ResetForm = false;
  bool DownTask = false;
  QStringList CmdTasks;  // task arguments in order: file names, "#" or "#n"
  QStringList MissingResponseFiles;

  TCmdLineOptions();
};

// Reads a response file: each line cut at its first ";", trimmed; empty lines dropped. A name
// that does not exist and is not absolute is looked up in settingsDir. False when no file is
// found (items then stays empty).
bool ReadCmdFile(const QString &name, const QString &settingsDir, QStringList &items);

// The message of a response file that is not there, as its box shows it, and as one line each
// for the log of a run the command line starts.
QString MissingResponseFileText(const QString &name);
QStringList MissingResponseFileLines(const TCmdLineOptions &opt);

// Applies one argument (option or task argument) to the options.
void ReadCmdOption(TCmdLineOptions &opt, const QString &arg);

// The main pass over all arguments, with response files ("@file") expanded in place. A missing
// response file is reported through prompts (when given) and parsing goes on.
TCmdLineOptions ReadCmdOptions(const QStringList &args, const QString &settingsDir,
                               IUserPrompts *prompts = nullptr);

// The parallel-instance number of a child run ("-xinst:", given on its command line by the
// parent), 0 without one.
int ParallelInstance(const QStringList &args);

// The early pre-scan: start flags, and the argument list with response files expanded and
// without "elevate" (what an elevated restart is given).
struct TPreScan {
  uint8_t StartFlags = 0;
  QStringList Args;
};
TPreScan ScanCmdLine(const QStringList &args, const QString &settingsDir);

// A time period text of the command line ("timeslot", "gap"); today is taken from the clock.
TTimePeriod ParseTimePeriod(const QString &value);
// A start delay text ("delay"): seconds, with "M" for minutes and "R" for a random delay.
int ParseStartDelay(const QString &value);

}  // namespace arcavel
