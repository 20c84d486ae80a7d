#pragma once
// Process exit codes of a backup run. A code of 1, 2, 3 or 6 is never replaced by 4 at the end
// of a run.

namespace arcavel {

enum TRunExitCode : int {
  ecSuccess = 0,
  ecTaskMissing = 1,
  ecDestinationUnavailable = 2,
  ecSourceFailed = 3,
  ecRunErrors = 4,
  ecCancelled = 5,
  ecInvalidTask = 6,
};

}  // namespace arcavel
