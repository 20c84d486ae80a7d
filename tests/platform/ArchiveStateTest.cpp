// The archive-state store on real files: the four cases of the attribute, several processes,
// and a process killed before its commit.

#include "platform/ArchiveState.h"
#include "platform/FileName.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace arcavel {
namespace {

using test::TempDir;
using test::WriteFile;

// A failed stat is only recorded, as the fatal ASSERT macros need a void function; the caller goes
// on with whatever st holds.
TFileStat Stat(const QString &path) {
  TFileStat st;
  EXPECT_EQ(StatPath(FileNameToBytes(path), false, st), 0u) << path.toStdString();
  return st;
}

QByteArray Abs(const QString &path) { return FileNameToBytes(path); }

// Sets the modification time alone: UTIME_OMIT keeps the access time. The kernel still moves the
// change time at each call. A failed assertion here ends this helper, not the test that called it.
void SetMtime(const QString &path, time_t sec, long nsec) {
  struct timespec ts[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Abs(path).constData(), ts, 0), 0);
}

// Waits for a child with a bound; the child is killed when it overstays.
int WaitChild(pid_t pid) {
  // 3000 polls of 10 ms bound the wait at about 30 seconds. The raw wait status is returned, so
  // the caller has to decode it with WIFEXITED and WEXITSTATUS.
  for (int i = 0; i < 3000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Read as a wait status, -1 is no normal exit, so a WIFEXITED check fails for a child that had
  // to be killed.
  return -1;
}

class ArchiveStateTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Has to stay below dir: members are built in order of declaration, and the path comes from dir.
  // Each test gets a new fixture and so a database of its own.
  QString db = dir.file(QStringLiteral("state/archive-state.db"));
};

TEST_F(ArchiveStateTest, ClearedFileStaysClearUntilItChanges) {
  const QString untouched = dir.file(QStringLiteral("data/untouched.txt"));
  const QString modified = dir.file(QStringLiteral("data/modified.txt"));
  const QString replaced = dir.file(QStringLiteral("data/replaced.txt"));
  for (const QString &f : {untouched, modified, replaced}) {
    WriteFile(f, "12345");
    SetMtime(f, 1700000000, 123456789);
  }
  {
    // The block destroys this store before the files change, so the second store below can answer
    // only from what reached the database.
    TArchiveStateStore store(db);
    for (const QString &f : {untouched, modified, replaced}) {
      EXPECT_TRUE(store.IsArchiveSet(Abs(f), Stat(f))) << "no record yet";
      EXPECT_EQ(store.Clear(Abs(f), Stat(f)), 0u);
      EXPECT_FALSE(store.IsArchiveSet(Abs(f), Stat(f))) << "pending clears count at once";
    }
    EXPECT_EQ(store.Flush(), 0u);
  }

  // Modified: same size, new content and time.
  WriteFile(modified, "54321");
  // Replaced: another file (another inode) with the same size and the same time.
  const QString other = dir.file(QStringLiteral("data/other.tmp"));
  WriteFile(other, "abcde");
  // Size (5 bytes) and time now equal those recorded. Both files exist until the rename, so they
  // cannot share an inode number, and that difference has to be noticed.
  SetMtime(other, 1700000000, 123456789);
  ASSERT_EQ(::rename(Abs(other).constData(), Abs(replaced).constData()), 0);

  TArchiveStateStore store(db);
  EXPECT_FALSE(store.IsArchiveSet(Abs(untouched), Stat(untouched)));
  EXPECT_TRUE(store.IsArchiveSet(Abs(modified), Stat(modified)));
  EXPECT_TRUE(store.IsArchiveSet(Abs(replaced), Stat(replaced)));

  // Only the nanoseconds differ: still a change.
  SetMtime(untouched, 1700000000, 123456790);
  EXPECT_TRUE(store.IsArchiveSet(Abs(untouched), Stat(untouched)));
  // The record matches again once the old time is back, although the change time has moved on: the
  // change time takes no part in the comparison.
  SetMtime(untouched, 1700000000, 123456789);
  EXPECT_FALSE(store.IsArchiveSet(Abs(untouched), Stat(untouched)));

  // Set deletes the record at once: a new store sees it.
  EXPECT_EQ(store.Set(Abs(untouched)), 0u);
  EXPECT_TRUE(TArchiveStateStore(db).IsArchiveSet(Abs(untouched), Stat(untouched)));
}

TEST_F(ArchiveStateTest, FolderRecordsAndLoadedTreesSeeChangesOfOtherStores) {
  const QString a = dir.file(QStringLiteral("tree/a.txt"));
  const QString b = dir.file(QStringLiteral("tree/sub/b.txt"));
  WriteFile(a, "a");
  WriteFile(b, "b");
  TArchiveStateStore reader(db);
  TArchiveStateStore writer(db);
  ASSERT_EQ(writer.Clear(Abs(a), Stat(a)), 0u);
  ASSERT_EQ(writer.Flush(), 0u);
  ASSERT_EQ(reader.LoadTree(Abs(dir.file(QStringLiteral("tree")))), 0u);
  auto recs = reader.DirectoryRecords(Abs(dir.file(QStringLiteral("tree"))));
  EXPECT_FALSE(reader.IsArchiveSet(recs, "a.txt", Stat(a)));
  auto subRecs = reader.DirectoryRecords(Abs(dir.file(QStringLiteral("tree/sub"))));
  // b.txt has no record yet, so it counts as changed even though its folder lies in the loaded
  // tree.
  EXPECT_TRUE(reader.IsArchiveSet(subRecs, "b.txt", Stat(b)));

  // Another store commits: the loaded tree is refreshed, not trusted.
  ASSERT_EQ(writer.Clear(Abs(b), Stat(b)), 0u);
  ASSERT_EQ(writer.Flush(), 0u);
  subRecs = reader.DirectoryRecords(Abs(dir.file(QStringLiteral("tree/sub"))));
  EXPECT_FALSE(reader.IsArchiveSet(subRecs, "b.txt", Stat(b)));
  ASSERT_EQ(writer.Set(Abs(a)), 0u);
  // Unlike the clears above, Set needs no Flush before the reader sees it.
  EXPECT_TRUE(reader.IsArchiveSet(Abs(a), Stat(a)));
}

TEST_F(ArchiveStateTest, ClearsAreBatchedAndCommittedByCountOrOnDestruction) {
  TArchiveStateStore store(db);
  // An hour does not pass within the test, so only the count can commit. Of five clears the third
  // commits a batch, and f3 and f4 stay pending.
  store.SetBatchLimits(3, std::chrono::hours(1));
  QStringList files;
  for (int i = 0; i < 5; ++i) {
    files << dir.file(QStringLiteral("f%1").arg(i));
    WriteFile(files.last(), "x");
    store.Clear(Abs(files.last()), Stat(files.last()));
  }
  EXPECT_EQ(store.PendingCount(), 2) << "the first three went in one batch";
  TArchiveStateStore other(db);
  EXPECT_FALSE(other.IsArchiveSet(Abs(files[0]), Stat(files[0])));
  EXPECT_TRUE(other.IsArchiveSet(Abs(files[4]), Stat(files[4])));
}

TEST_F(ArchiveStateTest, TwoProcessesClearingAtOnceLoseNothing) {
  constexpr int kPerProcess = 400;
  for (int i = 0; i < 2 * kPerProcess; ++i) WriteFile(dir.file(QStringLiteral("p/f%1").arg(i)), "x");
  // Both processes create the database too: the first open races as well.
  pid_t pids[2];
  for (int p = 0; p < 2; ++p) {
    // The parent has opened no store yet, so the children inherit no database connection and each
    // opens its own.
    pids[p] = ::fork();
    ASSERT_GE(pids[p], 0);
    if (pids[p] == 0) {
      int failures = 0;
      {
        // The block closes the store before _exit, which runs no destructors. _exit also keeps the
        // child from returning into the test runner and from removing the temporary folder the
        // parent still needs.
        TArchiveStateStore store(db);
        store.SetBatchLimits(50, std::chrono::hours(1));
        // Child 0 takes the even numbers and child 1 the odd ones: 400 files each, in batches of
        // 50, with no file cleared by both.
        for (int i = p; i < 2 * kPerProcess; i += 2) {
          const QString f = dir.file(QStringLiteral("p/f%1").arg(i));
          TFileStat st;
          StatPath(Abs(f), false, st);
          if (store.Clear(Abs(f), st) != 0) ++failures;
        }
        if (store.Flush() != 0) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t pid : pids) {
    const int status = WaitChild(pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  TArchiveStateStore store(db);
  int clear = 0;
  for (int i = 0; i < 2 * kPerProcess; ++i) {
    const QString f = dir.file(QStringLiteral("p/f%1").arg(i));
    if (!store.IsArchiveSet(Abs(f), Stat(f))) ++clear;
  }
  EXPECT_EQ(clear, 2 * kPerProcess);
}

TEST_F(ArchiveStateTest, ProcessKilledBeforeItsCommitKeepsEarlierRecords) {
  const QString early = dir.file(QStringLiteral("k/early.txt"));
  const QString late = dir.file(QStringLiteral("k/late.txt"));
  WriteFile(early, "e");
  WriteFile(late, "l");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    TArchiveStateStore store(db);
    // Neither limit can be reached by two clears, so the only commit is the explicit Flush after
    // the first.
    store.SetBatchLimits(1000, std::chrono::hours(1));
    TFileStat st;
    StatPath(Abs(early), false, st);
    store.Clear(Abs(early), st);
    store.Flush();
    StatPath(Abs(late), false, st);
    store.Clear(Abs(late), st);  // pending, never committed
    const char c = 1;
    if (::write(ready[1], &c, 1) != 1) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char c;
  // The byte arrives only after the late clear is pending, so the kill cannot come too early. With
  // the parent's write end closed, a child that dies first makes read return 0 instead of
  // blocking.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(pid, SIGKILL);
  WaitChild(pid);

  TArchiveStateStore store(db);
  EXPECT_FALSE(store.IsArchiveSet(Abs(early), Stat(early)));
  EXPECT_TRUE(store.IsArchiveSet(Abs(late), Stat(late))) << "lost clear: copied again, never skipped";
  // The database is still usable.
  EXPECT_EQ(store.Clear(Abs(late), Stat(late)), 0u);
  EXPECT_EQ(store.Flush(), 0u);
}

TEST(ArchiveStatePaths, AbsoluteFormAndSplit) {
  EXPECT_EQ(AbsolutePathBytes("/a//b/./c/"), QByteArray("/a/b/c"));
  EXPECT_EQ(AbsolutePathBytes("/"), QByteArray("/"));
  // Only the leading slash is checked, because the rest depends on the current directory.
  EXPECT_TRUE(AbsolutePathBytes("rel/x").startsWith('/'));
  QByteArray d, n;
  SplitAbsolutePath("/a/b", d, n);
  EXPECT_EQ(d, QByteArray("/a"));
  EXPECT_EQ(n, QByteArray("b"));
  SplitAbsolutePath("/a", d, n);
  EXPECT_EQ(d, QByteArray("/"));
  EXPECT_EQ(n, QByteArray("a"));
}

}  // namespace
}  // namespace arcavel
