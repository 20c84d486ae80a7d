#pragma once
// SIGINT and SIGTERM during a command-line run cancel it as the progress window's cancel does:
// the run ends with exit code 5 and its files stay consistent. The signals are taken by one
// thread with sigwait, so no handler runs inside engine code.

#include <functional>

namespace arcavel {

// Blocks SIGINT and SIGTERM in the calling thread and starts the waiting thread. Call it first
// in main(), before any other thread exists, so that every thread inherits the mask.
void InstallCancelSignals();

// What a signal does while a run is in progress (runs on the signal thread). Without a handler
// a signal ends the process at once with exit code 5 (cancelled). A second signal while the first cancel is
// still in progress ends the process with exit code 5, and so does a cancel that has not ended
// the process six seconds after the signal.
void SetCancelHandler(std::function<void()> handler);

// True once a cancel signal arrived.
bool CancelSignalled();

}  // namespace arcavel
