#include "backup/ExternalProgram.h"
#include "model/ExternalProg.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace arcavel;
using namespace arcavel::test;

namespace {

struct ProgFixture {
  TempDir root;
  TTaskLogSettings settings;
  TScriptedPrompts prompts;
  TRunControl control;
  TExternalContext context;
  std::unique_ptr<TTaskLog> log;

  ProgFixture() {
    settings.LogDir = root.file("logs");
    settings.TempDir = root.file("tmp");
    log = std::make_unique<TTaskLog>(settings);
    log->OpenLogFile(3, "prog.log", false);
    log->InitLog("Data backup");
    log->BeginLog(QDateTime::currentDateTime(), "Test");
    context.TaskName = "Task";
    context.Dest = root.file("dest");
    context.TaskDir = root.path();
    context.Log = log.get();
    context.Control = &control;
    context.Prompts = &prompts;
  }
  QString Log() {
    log->FlushLogFile(llShort);
    return QString::fromUtf8(ReadFile(settings.LogDir + "/prog.log"));
  }
  // A script in the task folder that records its arguments and ends with the given code.
  void Script(const QString &name, int code) {
    WriteFile(root.file(name), QByteArray("echo \"$@\" > \"$(dirname \"$0\")/args.txt\"\nexit ") +
                                   QByteArray::number(code) + "\n");
  }
  TExternalProg Prog(const QString &command, int errorLevel = 1, int wait = epEnabled) {
    return TExternalProg{command, errorLevel, wait};
  }
};

}  // namespace

TEST(ExternalProgram, ErrorLevelsBeforeTheBackup) {
  ProgFixture fx;
  fx.Script("pre.sh", 3);
  EXPECT_EQ(RunExternalProgram(fx.Prog("pre.sh %taskname% %dest%", 5), -1, fx.context).Code, 1) << fx.Log().toStdString();
  EXPECT_EQ(ReadFile(fx.root.file("args.txt")).trimmed(), ("Task " + fx.context.Dest).toUtf8());
  EXPECT_TRUE(fx.Log().contains("returned accepted errorlevel: 3"));
  TExternalResult r = RunExternalProgram(fx.Prog("pre.sh", 3), -1, fx.context);
  EXPECT_EQ(r.Code, 3);
  EXPECT_EQ(r.ErrorLevel, 3u);
  EXPECT_TRUE(fx.Log().contains("  ### Error executing: ")) << fx.Log().toStdString();
  EXPECT_EQ(RunExternalProgram(fx.Prog("nowhere.sh"), -1, fx.context).Code, 4);
  EXPECT_EQ(RunExternalProgram(fx.Prog("pre.sh", 1, 0), -1, fx.context).Code, 0);  // not active
  // After the backup the level counts unless the conditions say to ignore it.
  EXPECT_EQ(RunExternalProgram(fx.Prog("pre.sh %status%", 0), 4, fx.context).Code, 3);
  EXPECT_EQ(ReadFile(fx.root.file("args.txt")).trimmed(), QByteArray("4"));
  EXPECT_EQ(RunExternalProgram(fx.Prog("pre.sh", epIgnoreExitCode), 0, fx.context).Code, 1);
}

TEST(ExternalProgram, PasswordGoesToTheProgramButNeverToTheLog) {
  ProgFixture fx;
  fx.Script("pw.sh", 0);
  fx.context.InterAct = iaPrompt;
  fx.prompts.PushPassword("Top-Secret-99");
  EXPECT_EQ(RunExternalProgram(fx.Prog("pw.sh -p %password%"), -1, fx.context).Code, 1);
  EXPECT_EQ(ReadFile(fx.root.file("args.txt")).trimmed(), QByteArray("-p Top-Secret-99"));
  const QString log = fx.Log();
  EXPECT_FALSE(log.contains("Top-Secret-99"));
  EXPECT_TRUE(log.contains("<password prompt>")) << log.toStdString();
  // A cancelled password dialog starts nothing.
  QFile::remove(fx.root.file("args.txt"));
  fx.prompts.PushResult(mrCancel);
  EXPECT_EQ(RunExternalProgram(fx.Prog("pw.sh %password%"), -1, fx.context).Code, 2);
  EXPECT_FALSE(QFileInfo::exists(fx.root.file("args.txt")));
  // Enciphered commands are not shown at all.
  fx.context.HideCommand = true;
  RunExternalProgram(fx.Prog("pw.sh visible-arg"), -1, fx.context);
  EXPECT_FALSE(fx.Log().contains("visible-arg"));
}

TEST(ExternalProgram, TimeOutAndCancelEndTheWait) {
  ProgFixture fx;
  // Each start notes its process id, so that the test ends exactly the programs it started.
  const QString pids = fx.root.file("pids.txt");
  WriteFile(fx.root.file("slow.sh"), "echo $$ >> '" + pids.toUtf8() + "'\nexec sleep 30\n");
  const auto started = [&] { return QFileInfo::exists(pids) ? ReadFile(pids).count('\n') : 0; };
  // Waits (at most a minute) until that many starts are noted: the kernel reports each write.
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(fx.root.path()).constData(), IN_CLOSE_WRITE | IN_MODIFY), 0);
  const auto waitStarted = [&](int count) {
    char events[4096];
    for (int i = 0; i < 600 && started() < count; ++i) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 100) == 1 && ::read(watch, events, sizeof events) < 0) break;
    }
  };
  TExternalResult r = RunExternalProgram(fx.Prog("slow.sh", 1, epEnabled | 1), -1, fx.context);
  EXPECT_EQ(r.Code, 2);
  EXPECT_TRUE(fx.Log().contains("Time out executing external program"));
  EXPECT_EQ(RunExternalProgram(fx.Prog("slow.sh", 1, epEnabled | epIgnoreTimeout | 1), -1, fx.context).Code, 1);
  // Without a time-out the cancel button ends the wait: pressed once the program runs ...
  const int before = started();
  std::thread canceller([&] {
    waitStarted(before + 1);
    fx.control.CancelProgram();
  });
  r = RunExternalProgram(fx.Prog("slow.sh"), -1, fx.context);
  canceller.join();
  EXPECT_EQ(r.Code, 2);
  // ... and it is used up by that wait: the next program runs to its own time-out.
  EXPECT_FALSE(fx.control.ProgramCancelRequested());
  // Pressed before the program started, it still ends the wait.
  fx.control.CancelProgram();
  EXPECT_EQ(RunExternalProgram(fx.Prog("slow.sh"), -1, fx.context).Code, 2);
  EXPECT_FALSE(fx.control.ProgramCancelRequested());
  // The programs left running end here, by their ids, once all four have noted theirs, and
  // their process objects go with them.
  waitStarted(4);
  ::close(watch);
  for (const QByteArray &pid : ReadFile(pids).split('\n'))
    if (pid.toInt() > 0) ::kill(pid_t(pid.toInt()), SIGKILL);
  for (int i = 0; i < 100; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
