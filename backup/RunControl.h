#pragma once
// What a window (or a signal handler, or a test) tells a running engine: stop, pause, cancel the
// current task or all tasks, stop waiting for an external program. The engine reads it between
// files and while it waits for a copy worker; nothing here blocks the caller.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace arcavel {

// Which tasks a confirmed cancel ends.
enum TCancelScope : int { csNone = 0, csCurrent = 1, csAll = 2 };

class TRunControl {
 public:
  // Clears every request at the start of a run.
  void Reset();

  // A confirmed cancel: stops the run, ends a pause, and records the scope.
  void Cancel(bool all);
  // The engine ends the run itself (full destination, lost connection): stop without a scope.
  void Stop();
  bool Stopped() const { return stopped_.load(std::memory_order_acquire); }
  TCancelScope CancelScope() const { return TCancelScope(scope_.load(std::memory_order_acquire)); }

  // Pause gate. Paused while set; cancel opens it.
  void SetPaused(bool paused);
  bool Paused() const { return paused_.load(std::memory_order_acquire); }
  // Blocks while paused and not stopped, at most `limit`; true when the run may go on.
  bool WaitWhilePaused(std::chrono::milliseconds limit = std::chrono::milliseconds::max());
  // Called on the run's thread each time the run stops at the pause gate, before it waits: the
  // point where a paused run is known to hold (a seam for tests; a window may show "paused").
  void SetOnHeld(std::function<void()> hook);
  // True while the run's thread waits at the closed pause gate: nothing of the run moves then.
  bool Holding() const { return holding_.load(std::memory_order_acquire) > 0; }

  // Ends the wait for a running external program (like a time-out).
  void CancelProgram() { programCancel_.store(true, std::memory_order_release); }
  bool ProgramCancelRequested() const { return programCancel_.load(std::memory_order_acquire); }
  void ResetProgramCancel() { programCancel_.store(false, std::memory_order_release); }

  // 0 normal, 1 a dialog of the run is open (buttons inert), 2 an external program runs.
  void SetLockStatus(int status) { lock_.store(status, std::memory_order_release); }
  int LockStatus() const { return lock_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> stopped_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> programCancel_{false};
  std::atomic<int> scope_{csNone};
  std::atomic<int> lock_{0};
  std::atomic<int> holding_{0};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void()> onHeld_;
};

}  // namespace arcavel
