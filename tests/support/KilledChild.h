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

// Holds a child process still (SIGSTOP) for the object's lifetime and lets it go on (SIGCONT)
// afterwards: a test stops a run at a point it has seen it reach, does what must happen
// meanwhile (restart a server, start a second run), and no timing decides the order.
class THeldChild {
 public:
  explicit THeldChild(long long pid) : pid_(pid_t(pid)) {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGSTOP);
    // The signal is delivered asynchronously: the kernel tells when the child has stopped
    // (WNOWAIT leaves that news for its owner, the process object, too).
    siginfo_t info{};
    ::waitid(P_PID, id_t(pid_), &info, WSTOPPED | WEXITED | WNOWAIT);
  }
  ~THeldChild() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }
  THeldChild(const THeldChild &) = delete;
  THeldChild &operator=(const THeldChild &) = delete;

 private:
  pid_t pid_;
};

}  // namespace arcavel::test
