#include "platform/SignalCancel.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace arcavel {

namespace {
constexpr std::chrono::seconds kCancelGrace{6};
std::atomic<bool> gSignalled{false};
std::mutex gMutex;
std::function<void()> gHandler;
}  // namespace

bool CancelSignalled() { return gSignalled.load(); }

void SetCancelHandler(std::function<void()> handler) {
  std::lock_guard lock(gMutex);
  gHandler = std::move(handler);
}

void InstallCancelSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      std::function<void()> handler;
      {
        std::lock_guard lock(gMutex);
        handler = gHandler;
      }
      // Before a run has started (or after it ended) there is nothing to wind down: the start
      // counts as cancelled.
      if (!handler) _exit(5);
      // Asked twice: stop at once. Files are only ever renamed into place when complete, so
      // nothing truncated is left under a final name.
      if (gSignalled.exchange(true)) _exit(5);
      handler();
      // A run that cannot wind down in time (a server that does not answer, a file system that
      // hangs) does not keep the process: after the grace period it ends as cancelled.
      std::thread([] {
        std::this_thread::sleep_for(kCancelGrace);
        _exit(5);
      }).detach();
    }
  }).detach();
}

}  // namespace arcavel
