#include "platform/DeferredClose.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace arcavel {

namespace {

// Few waiting descriptors: each one counts against the process's limit of open files.
constexpr size_t kMaxWaiting = 256;
constexpr int kClosers = 2;

struct TClosers {
  std::mutex m;
  std::condition_variable work, idle;
  std::deque<int> fds;
  int busy = 0;
  bool started = false;

  void Run() {
    std::unique_lock lock(m);
    for (;;) {
      work.wait(lock, [&] { return !fds.empty(); });
      const int fd = fds.front();
      fds.pop_front();
      ++busy;
      lock.unlock();
      ::close(fd);
      lock.lock();
      --busy;
      if (fds.empty() && busy == 0) idle.notify_all();
    }
  }
};

// Never destroyed: its threads live as long as the process, and at its end the kernel closes
// what is still waiting.
TClosers &Closers() {
  static auto *c = new TClosers;
  return *c;
}

}  // namespace

void CloseLater(int fd) {
  if (fd < 0) return;
  TClosers &c = Closers();
  {
    std::lock_guard lock(c.m);
    if (c.fds.size() < kMaxWaiting) {
      if (!c.started) {
        c.started = true;
        for (int i = 0; i < kClosers; ++i) std::thread([&c] { c.Run(); }).detach();
      }
      c.fds.push_back(fd);
      c.work.notify_one();
      return;
    }
  }
  ::close(fd);
}

void WaitForLaterCloses() {
  TClosers &c = Closers();
  std::unique_lock lock(c.m);
  c.idle.wait(lock, [&] { return c.fds.empty() && c.busy == 0; });
}

}  // namespace arcavel
