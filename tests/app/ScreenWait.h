#pragma once
// Waiting for what an X server and the programs on it show: the server, a window manager and
// the program under test are processes of their own that send this test no events, so their
// state is asked again every tenth of a second until it holds or the bound (generous: a loaded
// two-core machine may take long to show a window) has passed.

#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace arcavel::test {

inline constexpr int kScreenWaitMs = 60000;

inline bool WaitForScreen(const std::function<bool()> &condition, int ms = kScreenWaitMs) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(100);
  }
  return true;
}

}  // namespace arcavel::test
