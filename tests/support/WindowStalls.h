#pragma once
// Measures how long the window thread is held by what it handles. The test application
// (WindowTestMain.cpp) brackets every event it delivers on that thread; each outermost delivery
// counts with its time on the wall clock less the time the kernel kept the thread ready to run
// but gave it no processor (its run-queue wait, /proc/thread-self/schedstat). What remains is
// time the thread ran our code or waited inside it (a disk, a lock, a process): a loaded machine
// adds run-queue wait and nothing else, a handler that lists a tree or waits for a disk adds to
// what remains on any machine. The event loop's own waiting for events and the test's waiting
// lie between deliveries and do not count. A timer beats every few milliseconds; a stop is what
// the deliveries between two beats took together, so that a chain of many short handlers with
// no room for a beat (or for the user's input) counts as one stop too.
// Valid only where no handler opens an event loop of its own (a modal window's time would count).

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace arcavel::test {

// What the test application calls around each event it delivers on the window thread.
class TDeliveryHook {
 public:
  virtual ~TDeliveryHook() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};
inline std::atomic<TDeliveryHook *> g_deliveryHook{nullptr};

class TWindowStalls : public TDeliveryHook {
 public:
  // Start on the window thread; the beat runs while its event loop runs.
  TWindowStalls() {
    beat_.setInterval(5);
    QObject::connect(&beat_, &QTimer::timeout, [this] { Beat(); });
  }
  ~TWindowStalls() override { Stop(); }
  void Start() {
    longest_ = busy_ = 0;
    depth_ = 0;
    g_deliveryHook.store(this);
    beat_.start();
  }
  void Stop() {
    if (g_deliveryHook.load() != this) return;
    beat_.stop();
    g_deliveryHook.store(nullptr);
    longest_ = std::max(longest_, busy_);
  }
  // The longest stop since Start, in milliseconds.
  int64_t Longest() const { return longest_ / 1000000; }

  void Enter() override {
    if (depth_++ > 0) return;
    enteredAt_ = NowNs();
    enteredWait_ = RunQueueWaitNs();
  }
  void Leave() override {
    if (--depth_ > 0) return;
    busy_ += std::max<int64_t>(0, (NowNs() - enteredAt_) - (RunQueueWaitNs() - enteredWait_));
  }

 private:
  static int64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  // Nanoseconds the calling thread has waited for a processor while ready to run (0 where the
  // kernel does not say: deliveries then count whole).
  static int64_t RunQueueWaitNs() {
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[128];
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    // "run-time run-queue-wait slices"
    char *end = nullptr;
    std::strtoll(buf, &end, 10);
    return std::strtoll(end, nullptr, 10);
  }
  void Beat() {
    // The beat's own delivery is still open; it counts towards the next stop.
    longest_ = std::max(longest_, busy_);
    busy_ = 0;
  }
  QTimer beat_;
  int depth_ = 0;
  int64_t enteredAt_ = 0, enteredWait_ = 0;
  int64_t busy_ = 0, longest_ = 0;
};

}  // namespace arcavel::test
