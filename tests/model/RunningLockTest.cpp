#include "model/RunningLock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::ReadFile;
using test::TempDir;

// Runs Body in a child process and returns its exit status (-1 when it did not end in time).
template <typename F>
int RunInChild(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  for (int i = 0; i < 200; ++i) {  // at most 10 s
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::usleep(50000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// A child that takes the lock, reports it through a pipe, and waits to be killed.
pid_t StartHolder(const QString &folder, const QString &text) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    static TRunningLock held;  // kept until the child is killed
    const char ok = held.Create(folder, text) ? '1' : '0';
    (void)!::write(fds[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  char ok = '0';
  if (::poll(&p, 1, 10000) != 1 || ::read(fds[0], &ok, 1) != 1 || ok != '1') {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    return -1;
  }
  ::close(fds[0]);
  return pid;
}

void KillChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(RunningLock, HoldsTheTaskPathAsUtf16AndRefusesASecondLock) {
  TempDir dir;
  const QString task = QStringLiteral("/home/user/Documents/Arcavel/Täglich.buj");  // 40 characters
  ASSERT_EQ(task.size(), 40);
  TRunningLock lock;
  ASSERT_TRUE(lock.Create(dir.path() + u'/', task));
  const QString lockFile = dir.file(QStringLiteral("Arcavel.lock"));
  const QByteArray bytes = ReadFile(lockFile);
  EXPECT_EQ(bytes.size(), 80);
  EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), 40), task);
  EXPECT_TRUE(RunningLockExists(dir.path()));
  // Only the lock file itself is left in the folder (no temporary names).
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

  // A second run, in this process or another, gets no lock and leaves the file alone.
  TRunningLock second;
  EXPECT_FALSE(second.Create(dir.path(), QStringLiteral("other")));
  second.Release();  // not ours: the held file stays
  EXPECT_TRUE(RunningLockExists(dir.path()));
  EXPECT_EQ(RunInChild([&] { return TRunningLock().Create(dir.path(), QStringLiteral("other")) ? 1 : 0; }), 0);
  EXPECT_EQ(ReadFile(lockFile), bytes);

  // Another process does not take a held lock for a left-over one.
  EXPECT_EQ(RunInChild([&] {
              QString text;
              QDateTime time;
              return ReadRunningLock(dir.path(), text, time) ? 1 : 0;
            }),
            0);
  EXPECT_TRUE(QFileInfo::exists(lockFile));

  lock.Release();
  EXPECT_FALSE(RunningLockExists(dir.path()));
  QString text;
  QDateTime time;
  EXPECT_FALSE(ReadRunningLock(dir.path(), text, time));
}

TEST(RunningLock, HeldByAnotherProcessIsNotStale) {
  TempDir dir;
  const pid_t holder = StartHolder(dir.path(), QStringLiteral("/tasks/a.buj"));
  ASSERT_GT(holder, 0);
  TRunningLock lock;
  EXPECT_FALSE(lock.Create(dir.path(), QStringLiteral("/tasks/b.buj")));
  QString text;
  QDateTime time;
  EXPECT_FALSE(ReadRunningLock(dir.path(), text, time));
  EXPECT_TRUE(text.isEmpty());
  EXPECT_TRUE(RunningLockExists(dir.path()));
  // Releasing without holding must not remove the running process's file.
  lock.Release();
  EXPECT_TRUE(RunningLockExists(dir.path()));
  KillChild(holder);
}

TEST(RunningLock, LeftByAKilledProcessIsStaleAndReadOnce) {
  TempDir dir;
  const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
  const pid_t holder = StartHolder(dir.path(), QStringLiteral("/tasks/Nightly backup.buj"));
  ASSERT_GT(holder, 0);
  KillChild(holder);  // the run dies without releasing

  EXPECT_TRUE(RunningLockExists(dir.path()));
  QString text;
  QDateTime time;
  ASSERT_TRUE(ReadRunningLock(dir.path(), text, time));
  EXPECT_EQ(text, QStringLiteral("/tasks/Nightly backup.buj"));
  EXPECT_EQ(time.timeSpec(), Qt::LocalTime);
  EXPECT_GE(time, before);
  EXPECT_LE(time, QDateTime::currentDateTime().addSecs(2));
  EXPECT_FALSE(RunningLockExists(dir.path()));
  EXPECT_FALSE(ReadRunningLock(dir.path(), text, time));

  // After the stale file is gone a new run gets its lock.
  TRunningLock lock;
  EXPECT_TRUE(lock.Create(dir.path(), QStringLiteral("x")));
  lock.Release();
  EXPECT_FALSE(RunningLockExists(dir.path()));
}

TEST(RunningLock, OfManyProcessesStartingTogetherExactlyOneGetsTheLock) {
  TempDir dir;
  constexpr int kProcs = 8;
  int go[2], release[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(release), 0);
  std::vector<pid_t> pids;
  for (int i = 0; i < kProcs; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(release[1]);
      pollfd p{go[0], POLLIN, 0};
      ::poll(&p, 1, 10000);  // all start when the pipe closes
      TRunningLock lock;
      const bool got = lock.Create(dir.path(), QStringLiteral("run"));
      // The holder keeps the lock until every other process has tried and ended.
      pollfd r{release[0], POLLIN, 0};
      if (got) ::poll(&r, 1, 120000);
      ::_exit(got ? 1 : 0);
    }
    pids.push_back(pid);
  }
  ::close(go[0]);
  ::close(release[0]);
  ::close(go[1]);
  int winners = 0, ended = 0;
  while (ended < kProcs) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, 0);
    if (pid < 0) break;
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) continue;
    ++ended;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) ++winners;
    if (ended == kProcs - 1) ::close(release[1]);  // only the holder is left
  }
  if (ended < kProcs - 1) ::close(release[1]);
  EXPECT_EQ(winners, 1);
  // The winner ended without releasing: its file is now stale and readable.
  QString text;
  QDateTime time;
  EXPECT_TRUE(ReadRunningLock(dir.path(), text, time));
  EXPECT_EQ(text, QStringLiteral("run"));
}

TEST(RunningLock, ALockFileFromAnOlderVersionWithoutLockIsStale) {
  TempDir dir;
  QFile f(dir.file(QStringLiteral("Arcavel.lock")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray("C\0:\0\\\0a\0", 8));
  f.close();
  QString text;
  QDateTime time;
  ASSERT_TRUE(ReadRunningLock(dir.path(), text, time));
  EXPECT_EQ(text, QStringLiteral("C:\\a"));
  EXPECT_FALSE(RunningLockExists(dir.path()));
}

}  // namespace
}  // namespace arcavel
