#pragma once
// SIGINT and SIGTERM during a command-line run cancel it as the progress window's cancel does:
// the run ends with exit code 5 and its files stay consistent. The signals are taken by one
// thread with sigwait, so no handler runs inside engine code.

#include <functional>

namespace arcavel {

// Blocks SIGINT and SIGTERM in the calling thread (call before any other thread starts, so all
// threads inherit the mask) and starts the waiting thread. onSignal runs on that thread, once
// per signal. A second signal while the first cancel is still in progress ends the process.
void InstallCancelSignals(std::function<void()> onSignal);

// True once a cancel signal arrived.
bool CancelSignalled();

}  // namespace arcavel
