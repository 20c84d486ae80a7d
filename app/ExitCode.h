#pragma once
// The program exit code that scripts read: 0 success, 1 task file missing, 2 destination not
// available, 3 a source folder failed, 4 ended with errors, 5 cancelled, 6 invalid task.

#include "backup/ExitCodes.h"

#include <atomic>

namespace arcavel {

// The stored code with the rule that every failure replaces it, except that "ended with
// errors" (4) is kept only while nothing worse was recorded, so it never hides another failure.
class TExitCode {
 public:
  // Replaces the code (a run sets 0 at its start).
  void Set(int code, int taskNr = 0);
  // Records the outcome of one run: 0 changes nothing, 4 only while the code is 0.
  void Record(int code, int taskNr = 0);
  int Code() const { return code_.load(); }
  int FailedTask() const { return task_.load(); }

 private:
  std::atomic<int> code_{0};
  std::atomic<int> task_{0};
};

}  // namespace arcavel
