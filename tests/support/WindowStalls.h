#pragma once
// Measures how long the window thread stops by itself: a timer on that thread beats every few
// milliseconds, and each gap between two beats, less the time the thread stood ready to run but
// got no processor (the kernel's run-queue wait, /proc/thread-self/schedstat), is time the thread
// spent working or waiting on something of its own. A busy machine makes gaps longer but not
// this; a window thread that lists a tree or waits for a disk makes it longer on any machine.

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdint>

namespace arcavel::test {

class TWindowStalls {
 public:
  // Start on the window thread; the beat runs while its event loop runs.
  TWindowStalls() {
    beat_.setInterval(5);
    QObject::connect(&beat_, &QTimer::timeout, [this] { Beat(); });
  }
  void Start() {
    longest_ = 0;
    clock_.start();
    last_ = 0;
    lastWait_ = RunQueueWaitMs();
    beat_.start();
  }
  void Stop() { beat_.stop(); }
  // The longest stop of the thread's own since Start, in milliseconds.
  int64_t Longest() const { return longest_; }

 private:
  // Milliseconds the calling thread has waited for a processor while ready to run (0 where the
  // kernel does not say: gaps are then counted whole).
  static int64_t RunQueueWaitMs() {
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = f.readAll().simplified().split(' ');
    return fields.size() >= 2 ? fields[1].toLongLong() / 1000000 : 0;
  }
  void Beat() {
    const int64_t now = clock_.elapsed();
    const int64_t wait = RunQueueWaitMs();
    longest_ = std::max(longest_, (now - last_) - (wait - lastWait_));
    last_ = now;
    lastWait_ = wait;
  }
  QTimer beat_;
  QElapsedTimer clock_;
  int64_t last_ = 0, lastWait_ = 0, longest_ = 0;
};

}  // namespace arcavel::test
