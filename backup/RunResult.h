#pragma once
// The result of a backup run: from its counters and flags to the status text, the exit code,
// the final display and the summary lines of the log. A pure function, so that every
// combination can be checked without a run.

#include "backup/ProgressModel.h"
#include "model/BuConsts.h"

#include <QString>

#include <cstdint>

namespace arcavel {

struct TRunFacts {
  TBuStatus Status = bsOK;   // bsOK, or why the walk ended early
  int ExitCode = 0;          // the code set so far (2, 3, 6 stay)
  QString FailText;          // a failure that ended the run before or during the walk
  bool ExternalFailed = false;
  int ExamCount = 0, CopiedCount = 0, ErrorTotal = 0, WarningTotal = 0;
  int64_t ExamBytes = 0, CopiedBytes = 0, FailedBytes = 0;
  bool SyncAllowed = false;  // the task synchronises: the summary gets its line
  bool SyncFailed = false;
  int SyncDeleted = 0;
  int64_t ElapsedMs = 0;
  bool DecimalSizes = false;
  bool Simulate = false;
};

struct TRunResult {
  int ExitCode = 0;
  TBuResult Result = brError;
  TResultStatus Mode = psOK;
  QString StatusText;     // "OK", a failure text, "3 errors during backup" ...
  QString FinalLine;      // the first line of the final display
  QString SyncWarning;    // its second line (empty without a failed synchronisation)
  QStringList Summary;    // the status lines of the log
  bool RecordStatistics = false;
};

// The status the program after the backup is given (and decides by): 5 cancelled, 4 errors or
// warnings, else the exit code so far.
int PostProgramStatus(const TRunFacts &f);

TRunResult RunResultOf(const TRunFacts &f);

}  // namespace arcavel
