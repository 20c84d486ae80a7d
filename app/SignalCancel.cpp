#include "app/SignalCancel.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace arcavel {

namespace {
std::atomic<bool> gSignalled{false};
}

bool CancelSignalled() { return gSignalled.load(); }

void InstallCancelSignals(std::function<void()> onSignal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set, onSignal = std::move(onSignal)] {
    for (;;) {
      int sig = 0;  // NOLINT
      if (sigwait(&set, &sig) != 0) continue;
      // Asked twice: stop at once. Files are only ever renamed into place when complete, so
      // nothing truncated is left under a final name.
      if (gSignalled.exchange(true)) _exit(5);
      if (onSignal) onSignal();
    }
  }).detach();
}

}  // namespace arcavel
