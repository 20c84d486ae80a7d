// Runs the real arcavel program as a child process, with HOME and the XDG folders in a
// temporary folder, and checks the exit codes that scripts rely on.

#include "tests/support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace arcavel;

namespace {

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    ::chmod(QFile::encodeName(root_).constData(), 0777);  // the unprivileged case runs here too
    test::WriteFile(root_ + "/src/a.txt", "alpha");
    test::WriteFile(root_ + "/src/sub/b.txt", "beta");
  }

  // A task file with one source folder (DestMode 1: the full folder structure).
  QString Task(const QString &name, const QString &source, const QString &dest, int dirCount = 1) {
    QByteArray text = "[Global]\r\nDestination=" + dest.toUtf8() + "\r\nDestMode=1\r\nLogFile=2\r\nDirCount=" +
                      QByteArray::number(dirCount) + "\r\n";
    if (dirCount > 0) text += "[Dir000]\r\nEnabled=1\r\nSource=" + source.toUtf8() + "\r\n";
    const QString path = root_ + "/" + name + ".buj";
    test::WriteFile(path, text);
    return path;
  }

  int Run(const QStringList &args, QByteArray *out = nullptr, const QStringList &prefix = {},
          int killAfterMs = -1) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root_ + "/home");
    env.insert("XDG_CONFIG_HOME", root_ + "/config");
    env.insert("XDG_STATE_HOME", root_ + "/state");
    env.insert("XDG_CACHE_HOME", root_ + "/cache");
    env.insert("XDG_RUNTIME_DIR", root_ + "/run");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(root_);
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (prefix.isEmpty()) {
      p.start(QStringLiteral(ARCAVEL_BIN), args);
    } else {
      p.start(prefix.first(), prefix.mid(1) + QStringList{QStringLiteral(ARCAVEL_BIN)} + args);
    }
    if (!p.waitForStarted(10000)) return -1;
    if (killAfterMs >= 0) {
      p.waitForFinished(killAfterMs);
      ::kill(pid_t(p.processId()), SIGTERM);
    }
    if (!p.waitForFinished(120000)) {
      p.kill();
      p.waitForFinished();
      return -2;
    }
    if (out) *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -3;
  }

  test::TempDir dir_;
  QString root_;
};

}  // namespace

TEST_F(CommandLine, ExitCodes) {
  const QString ok = Task("ok", root_ + "/src", root_ + "/dest");
  QByteArray out;
  EXPECT_EQ(Run({ok, "-force"}, &out), 0) << out.constData();
  EXPECT_EQ(test::ReadFile(root_ + "/dest" + root_ + "/src/sub/b.txt"), QByteArray("beta"));

  EXPECT_EQ(Run({root_ + "/missing.buj", "-force"}), 1);
  EXPECT_EQ(Run({Task("nodest", root_ + "/src", ok + "/below-a-file"), "-force"}), 2);
  EXPECT_EQ(Run({Task("nosrc", root_ + "/no-such-folder", root_ + "/dest2"), "-force"}), 3);
  EXPECT_FALSE(QFileInfo::exists(root_ + "/dest2" + root_ + "/no-such-folder"));
  EXPECT_EQ(Run({Task("invalid", QString(), root_ + "/dest3", 0), "-force"}), 6);
}

TEST_F(CommandLine, UnreadableFileEndsWithErrorsAndTheRunGoesOn) {
  if (!test::HaveTool("setpriv")) GTEST_SKIP() << "setpriv missing";
  test::WriteFile(root_ + "/src/secret.txt", "hidden");
  ::chmod(QFile::encodeName(root_ + "/src/secret.txt").constData(), 0);
  test::RunShell("chmod -R a+rwX '" + root_.toStdString() + "'; chmod 000 '" + root_.toStdString() +
                 "/src/secret.txt'");
  const QString task = Task("errors", root_ + "/src", root_ + "/dest");
  ::chmod(QFile::encodeName(task).constData(), 0644);
  QByteArray out;
  const int code = Run({task, "-force"}, &out, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(code, 4) << out.constData();
  EXPECT_EQ(test::ReadFile(root_ + "/dest" + root_ + "/src/a.txt"), QByteArray("alpha"));
  EXPECT_FALSE(QFileInfo::exists(root_ + "/dest" + root_ + "/src/secret.txt"));
}

TEST_F(CommandLine, SigtermCancelsTheRun) {
  const QString task = Task("slow", root_ + "/src", root_ + "/dest");
  EXPECT_EQ(Run({task, "-force", "-delay:60"}, nullptr, {}, 1500), 5);
  EXPECT_FALSE(QFileInfo::exists(root_ + "/dest"));
}

TEST_F(CommandLine, ResponseFileAndParallelRunsWithOneFailure) {
  const QString good = Task("good", root_ + "/src", root_ + "/pdest1");
  const QString bad = Task("bad", root_ + "/no-such-folder", root_ + "/pdest2");
  test::WriteFile(root_ + "/config/Arcavel6/both.txt",
                  ("-force ; run them\r\n-parallel\r\n" + good + "\r\n" + bad + "\r\n").toUtf8());
  QByteArray out;
  // A relative response file is found in the settings folder.
  EXPECT_EQ(Run({"@both.txt"}, &out), 3) << out.constData();
  EXPECT_EQ(test::ReadFile(root_ + "/pdest1" + root_ + "/src/a.txt"), QByteArray("alpha"));
}

TEST_F(CommandLine, TaskNamedRelativeToTheCurrentFolder) {
  Task("here", root_ + "/src", root_ + "/dest");
  EXPECT_EQ(Run({"here", "-force"}), 0);
  EXPECT_TRUE(QFileInfo::exists(root_ + "/dest" + root_ + "/src/a.txt"));
}
