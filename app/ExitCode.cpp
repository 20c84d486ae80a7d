/*
 * Keeps the latest outcome in atomics; 4 goes in by compare-exchange, so a worse code set
 * meanwhile is not overwritten.
 */
#include "app/ExitCode.h"

namespace arcavel {

void TExitCode::Set(int code, int taskNr) {
  code_.store(code);
  task_.store(taskNr);
}

void TExitCode::Record(int code, int taskNr) {
  if (code == ecSuccess) return;
  if (code == ecRunErrors) {
    int expected = ecSuccess;
    if (code_.compare_exchange_strong(expected, ecRunErrors)) task_.store(taskNr);
    return;
  }
  Set(code, taskNr);
}

}  // namespace arcavel
