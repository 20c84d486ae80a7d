// A run holds its destination for its whole length: a second run asks whether to try again
// when it may ask, else ends at once (exit code 2); a destination that cannot hold the lock
// file is locked in the runtime folder instead.

#include "backup/BackupEngine.h"
#include "backup/DestinationLock.h"
#include "base/PathIdentity.h"
#include "platform/FileName.h"

#include "tests/backup/RunFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

// The lock file of a folder in the user's lock folder, as a run names it.
QString LockFileOf(const QString &folder) {
  TFolderId id;
  EXPECT_TRUE(FolderIdOf(folder, id));
  return TDestinationLock::LockFolder() + QStringLiteral("/dir-%1-%2.lock").arg(id.Dev, 0, 16).arg(id.Ino, 0, 16);
}

// An open-file-description lock on a file, as another run holds it.
int HoldLock(const QString &path) {
  const int fd = ::open(FileNameToBytes(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) ADD_FAILURE() << "test lock not taken";
  return fd;
}

// Answers the retry question: releases the other run's lock first when told to, then gives
// the answer.
struct TRetryPrompts : TScriptedPrompts {
  int ReleaseFd = -1;
  int Answer = mrCancel;
  TPromptAnswer Ask(const TPromptRequest &request) override {
    TScriptedPrompts::PushResult(Answer);
    if (ReleaseFd >= 0) ::close(ReleaseFd);
    ReleaseFd = -1;
    return TScriptedPrompts::Ask(request);
  }
};

struct LockFixture : TBasicRunFixture<TRetryPrompts> {
  LockFixture() {
    WriteFile(src + "/a.txt", "alpha");
    QDir().mkpath(dest);
  }
};

}  // namespace

TEST(DestinationLockRun, SecondRunAsksOrEndsAtOnce) {
  struct Case {
    const char *name;
    TInteraction mode;
    int answer;
    int exitCode;
    size_t asked;
  } cases[] = {
      {"unattended", iaQuiet, mrCancel, ecDestinationUnavailable, 0},
      {"asked, cancelled", iaPrompt, mrCancel, ecDestinationUnavailable, 1},
      {"asked, tried again once the other ended", iaErrorPrompt, mrRetry, ecSuccess, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LockFixture fx;
    const int fd = HoldLock(LockFileOf(fx.dest));
    fx.prompts.Answer = c.answer;
    if (c.answer == mrRetry) fx.prompts.ReleaseFd = fd;
    TBackupRequest req;
    req.InterAct = c.mode;
    const TBackupOutcome o = fx.Run(req);
    EXPECT_EQ(o.ExitCode, c.exitCode) << fx.Log().toStdString();
    EXPECT_EQ(fx.prompts.Asked().size(), c.asked);
    if (c.exitCode == ecDestinationUnavailable) {
      EXPECT_TRUE(o.StatusText.startsWith("Another backup run uses the destination")) << o.StatusText.toStdString();
      EXPECT_TRUE(fx.Log().contains(LockFileOf(fx.dest)));
      EXPECT_FALSE(QFileInfo::exists(fx.dest + "/a.txt"));
    } else {
      EXPECT_EQ(ReadFile(fx.dest + "/a.txt"), QByteArray("alpha"));
    }
    if (fx.prompts.ReleaseFd >= 0 || c.answer != mrRetry) ::close(fd);
  }
}

TEST(DestinationLockRun, ReadOnlyDestinationIsLockedInTheRuntimeFolder) {
  TempDir root;
  const QString ro = root.file("ro"), runtime = root.file("run");
  QDir().mkpath(ro);
  QDir().mkpath(runtime);
  // A runtime folder counts only when no one else may enter it, as a session makes it.
  ASSERT_EQ(::chmod(FileNameToBytes(runtime).constData(), 0700), 0);
  if (::mount("tmpfs", FileNameToBytes(ro).constData(), "tmpfs", MS_RDONLY, "size=1m") != 0)
    GTEST_SKIP() << "mounting a read-only tmpfs needs CAP_SYS_ADMIN";
  const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", FileNameToBytes(runtime));
  {
    TDestinationLock first, second;
    EXPECT_EQ(first.Acquire(ro), TDestinationLock::dlHeld);
    EXPECT_TRUE(first.Path().startsWith(runtime + "/arcavel/locks/dir-")) << first.Path().toStdString();
    // The same folder by another name is the same lock.
    EXPECT_EQ(second.Acquire(ro + "/."), TDestinationLock::dlBusy);
    EXPECT_EQ(second.Path(), first.Path());
    first.Release();
    EXPECT_EQ(second.Acquire(ro), TDestinationLock::dlHeld);
  }
  qputenv("XDG_RUNTIME_DIR", oldRuntime);
  ::umount2(FileNameToBytes(ro).constData(), MNT_DETACH);
}
