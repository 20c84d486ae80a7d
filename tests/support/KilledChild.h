#pragma once
// A child process killed while it holds something (a snapshot, a lock), for tests of the
// clean-up at the next start.

#include <functional>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace arcavel::test {

// Forks a child that runs hold(fd): it writes one byte to fd once it holds what the test is
// after, then waits to be killed. Waits at most 30 s for that byte, kills the child (SIGKILL)
// and returns the byte, or 0 when none came.
inline char AnswerThenKill(const std::function<void(int)> &hold) {
  int ready[2];
  if (::pipe(ready) != 0) return 0;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return 0;
  }
  if (child == 0) {
    ::close(ready[0]);
    hold(ready[1]);
    ::_exit(4);
  }
  ::close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  char answer = 0;
  if (::poll(&p, 1, 30000) != 1 || ::read(ready[0], &answer, 1) != 1) answer = 0;
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return answer;
}

}  // namespace arcavel::test
