#pragma once
// The external programs of a backup task: one run before the backup, one after it. The job
// engine starts them; this is the meaning of the record's values. The record TExternalProg
// (Command; ErrorLevel: before the backup the lowest exit code that fails, 1..255, after it the
// condition bits; Wait: time-out and option bits) lives with the task (model/BackupTask.h), and
// the task file stores it (keys EncryptCommands, PreCommand, PreWait, PreErrorLevel,
// PostCommand, PostWait, PostConditions).

#include "model/BackupTask.h"

#include <cstdint>

namespace arcavel {

// Bits of Wait.
enum : int32_t {
  epTimeoutMask = 0x0FFF,  // seconds; 0 = wait until the program has ended
  epShowConsole = 0x1000,  // a console program gets a visible console; else it runs hidden
  epEnabled = 0x2000,
  epIgnoreTimeout = 0x4000,  // the backup goes on after a time-out without asking
  epRunAsAdmin = 0x8000,     // ask to run it with administrator rights
};

// Condition bits of ErrorLevel for the program after the backup.
enum : int32_t {
  epSkipIfCancelled = 1,
  epSkipIfErrors = 2,
  epSkipIfNothingCopied = 4,
  epIgnoreExitCode = 8,
};

// Command empty, Wait 0, ErrorLevel as given (a new task passes 1 for both programs, so that
// the program after the backup is skipped when the user cancelled).
void ResetExternalProg(TExternalProg &prog, int32_t errorLevel);

inline bool IsExternalProgEnabled(const TExternalProg &p) { return (p.Wait & epEnabled) != 0 && !p.Command.isEmpty(); }
// The time-out in milliseconds; 0 = wait until the program ends.
inline int64_t ExternalProgTimeoutMs(const TExternalProg &p) { return int64_t(p.Wait & epTimeoutMask) * 1000; }

// How an exit code of the program before the backup counts: 0 success, 1..ErrorLevel-1
// accepted (logged), ErrorLevel or more an error that cancels the backup.
enum class TExitCodeVerdict : uint8_t { Success, Accepted, Error };
TExitCodeVerdict PreProgramExitVerdict(const TExternalProg &pre, int exitCode);
// The program after the backup: a non-zero code is accepted with epIgnoreExitCode, else an error.
TExitCodeVerdict PostProgramExitVerdict(const TExternalProg &post, int exitCode);
// Whether the program after the backup runs, by its conditions and the outcome of the backup.
bool PostProgramRuns(const TExternalProg &post, bool cancelledByUser, bool hadErrors, bool nothingCopied);

}  // namespace arcavel
