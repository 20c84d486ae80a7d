#pragma once
// Short waits that look again before they sleep. Where threads hand small pieces of work back
// and forth, waking a sleeping thread costs more than the piece takes to come; with a core to
// spare for each of them, the waiting thread looks for a moment instead.

#include <algorithm>
#include <chrono>
#include <thread>

namespace arcavel {

// How long a short wait looks again: about what a folder's listing or a small copy takes.
inline constexpr std::chrono::microseconds kSpinWait{100};

// A moment of waiting that leaves the core to its other hardware thread.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  for (int i = 0; i < 32; ++i) __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Whether the machine has a core for each of threads and one more besides.
inline bool SpareCores(int threads) { return std::thread::hardware_concurrency() >= unsigned(std::max(threads, 1)) + 2; }

// Asks done() until it holds or kSpinWait has passed; its last answer.
template <typename Pred>
bool SpinFor(Pred done) {
  const auto until = std::chrono::steady_clock::now() + kSpinWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    CpuRelax();
  }
  return true;
}

}  // namespace arcavel
