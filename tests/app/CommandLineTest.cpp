// Runs the real arcavel program as a child process, with HOME and the XDG folders in a
// temporary folder, and checks the exit codes that scripts rely on.

#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace arcavel;

namespace {

// Gives each test a small source tree with one file at the top and one in a subfolder, so a copy
// can be checked at both levels.
class CommandLine : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    test::WriteFile(root_ + "/src/a.txt", "alpha");
    test::WriteFile(root_ + "/src/sub/b.txt", "beta");
  }

  using ArcavelChild::Run;
  // SigBlk is a hexadecimal mask in which signal n is bit n - 1: SIGTERM is 15, so bit 14 (0x4000)
  // is tested. An unreadable status file counts as not blocked, and the caller asks again.
  static bool BlocksSigterm(const QString &statusFile) {
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray &line : f.readAll().split('\n'))
      if (line.startsWith("SigBlk:")) return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
  }
  // Sends SIGTERM after killAfterMs.
  int RunThenTerminate(const QStringList &args, int killAfterMs) {
    auto p = Start(args);
    // -1 can't be mistaken for the exit code a test expects.
    if (!p->waitForStarted(10000)) return -1;
    // A signal before the program has taken over SIGTERM (a slow start on a loaded machine)
    // would end it by the default action: wait until its main thread blocks the signal.
    const QString status = QStringLiteral("/proc/%1/status").arg(p->processId());
    QDeadlineTimer ready(60000);
    while (!ready.hasExpired() && !BlocksSigterm(status)) p->waitForFinished(20);
    // killAfterMs counts from the moment the signal is blocked, or from the 60-second limit, not
    // from the start of the process.
    p->waitForFinished(killAfterMs);
    ::kill(pid_t(p->processId()), SIGTERM);
    return Finish(*p);
  }
};

}  // namespace

TEST_F(CommandLine, ExitCodes) {
  const QString ok = Task("ok", root_ + "/src", root_ + "/dest");
  QByteArray out;
  EXPECT_EQ(Run({ok, "-force"}, &out), 0) << out.constData();
  EXPECT_EQ(test::ReadFile(CopyPath(root_ + "/dest", root_ + "/src/sub/b.txt")), QByteArray("beta"));

  EXPECT_EQ(Run({root_ + "/missing.buj", "-force"}), 1);
  // The first task's file serves as the parent of the destination; no folder can be made below a
  // regular file.
  EXPECT_EQ(Run({Task("nodest", root_ + "/src", ok + "/below-a-file"), "-force"}), 2);
  EXPECT_EQ(Run({Task("nosrc", root_ + "/no-such-folder", root_ + "/dest2"), "-force"}), 3);
  EXPECT_FALSE(QFileInfo::exists(CopyPath(root_ + "/dest2", root_ + "/no-such-folder")));
  EXPECT_EQ(Run({Task("invalid", QString(), root_ + "/dest3", 0), "-force"}), 6);
}

TEST_F(CommandLine, UnreadableFileEndsWithErrorsAndTheRunGoesOn) {
  SKIP_UNLESS_ROOT("the run is made as another user, who cannot read the file");
  REQUIRE_TOOL("setpriv");
  test::WriteFile(root_ + "/src/secret.txt", "hidden");
  ::chmod(QFile::encodeName(root_ + "/src/secret.txt").constData(), 0);
  // The recursive chmod opens the tree to the other user and would also make secret.txt readable
  // again, so its mode is cleared afterwards.
  test::RunShell("chmod -R a+rwX '" + root_.toStdString() + "'; chmod 000 '" + root_.toStdString() +
                 "/src/secret.txt'");
  // Written after the recursive chmod, so the task file needs its own read permission for the
  // other user.
  const QString task = Task("errors", root_ + "/src", root_ + "/dest");
  ::chmod(QFile::encodeName(task).constData(), 0644);
  QByteArray out;
  const int code = Run({task, "-force"}, &out, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(code, 4) << out.constData();
  EXPECT_EQ(test::ReadFile(CopyPath(root_ + "/dest", root_ + "/src/a.txt")), QByteArray("alpha"));
  EXPECT_FALSE(QFileInfo::exists(CopyPath(root_ + "/dest", root_ + "/src/secret.txt")));
}

TEST_F(CommandLine, SigtermCancelsTheRun) {
  const QString task = Task("slow", root_ + "/src", root_ + "/dest");
  // The signal arrives about 3 seconds into a 60-second start delay, before any copying, which is
  // why no destination folder may exist afterwards.
  EXPECT_EQ(RunThenTerminate({task, "-force", "-delay:60"}, 3000), 5);
  EXPECT_FALSE(QFileInfo::exists(root_ + "/dest"));
}

TEST_F(CommandLine, ResponseFileAndParallelRunsWithOneFailure) {
  const QString good = Task("good", root_ + "/src", root_ + "/pdest1");
  // The missing source ends this task with 3, and that becomes the code of the whole run although
  // the other task succeeds and its copy is checked.
  const QString bad = Task("bad", root_ + "/no-such-folder", root_ + "/pdest2");
  test::WriteFile(root_ + "/config/Arcavel6/both.txt",
                  ("-force ; run them\r\n-parallel\r\n" + good + "\r\n" + bad + "\r\n").toUtf8());
  QByteArray out;
  // A relative response file is found in the settings folder.
  EXPECT_EQ(Run({"@both.txt"}, &out), 3) << out.constData();
  EXPECT_EQ(test::ReadFile(CopyPath(root_ + "/pdest1", root_ + "/src/a.txt")), QByteArray("alpha"));
}

TEST_F(CommandLine, TaskNamedRelativeToTheCurrentFolder) {
  // The returned path is dropped on purpose: the program gets the bare name, without folder or
  // extension.
  Task("here", root_ + "/src", root_ + "/dest");
  EXPECT_EQ(Run({"here", "-force"}), 0);
  EXPECT_TRUE(QFileInfo::exists(CopyPath(root_ + "/dest", root_ + "/src/a.txt")));
}
