// Verify, restore and cleanup runs of the real program on an FTP server whose password the task
// does not hold. With a display and a mode that may ask ("-prompt:wait") the password question
// is a window, and SIGTERM ends the program while it is open (exit code 5, within 10 s); with a
// display and no mode of its own the run asks nothing and fails its start (3), as "-quiet" does
// at once. A run that waits for a server which never answers ends on SIGTERM as well (5).

#include "tests/app/ArcavelChild.h"
#include "tests/net/NetTestSupport.h"
#include "tests/support/Requires.h"

#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyTask.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

using namespace arcavel;

namespace {

struct TKind {
  const char *Option;
  const char *Extension;
};
const TKind kKinds[] = {{"-verify", "vfj"}, {"-restore", "rsj"}, {"-clean", "cuj"}};

class FtpJobQuestion : public test::ArcavelChild {
 protected:
  void SetUp() override {
    ArcavelChild::SetUp();
    test::WriteFile(root_ + "/srv/backup/a.txt", "alpha");
    test::WriteFile(root_ + "/src/a.txt", "alpha");
  }

  // A task of the kind on 127.0.0.1:port as user "anna" with the password given (empty: none).
  QString JobTask(const TKind &kind, uint16_t port, const QString &password) {
    TFtpParams ftp;
    ftp.Host = QStringLiteral("127.0.0.1");
    ftp.Port = port;
    ftp.Username = QStringLiteral("anna");
    ftp.Password = password;
    ftp.Directory = QStringLiteral("/backup");
    ftp.ConnTimeout = 10000;
    ftp.ResponseTimeOut = 10000;
    const QString path = root_ + "/job." + kind.Extension;
    const QString log = root_ + "/job.log";
    QString error;
    bool saved = false;
    if (QByteArray(kind.Extension) == "vfj") {
      TVerifyTask t;
      t.FtpBackup = true;
      t.FtpPar = ftp;
      t.DestDir = root_ + "/src";
      t.ProtMode = 2;
      t.LogName = log;
      saved = SaveVerifyTask(path, t, QStringLiteral("1.0"), &error);
    } else if (QByteArray(kind.Extension) == "rsj") {
      TRestoreTask t;
      t.FtpBackup = true;
      t.FtpPar = ftp;
      t.DestDir = root_ + "/out";
      t.ProtMode = 2;
      t.LogName = log;
      saved = SaveRestoreTask(path, t, QStringLiteral("1.0"), &error);
    } else {
      TCleanupTask t;
      t.FtpBackup = true;
      t.FtpPar = ftp;
      t.AgeMode = 0;
      t.ProtMode = 2;
      t.LogName = log;
      saved = SaveCleanupTask(path, t, QStringLiteral("1.0"), &error);
    }
    EXPECT_TRUE(saved) << error.toStdString();
    return path;
  }

  // Runs the program under a virtual display through a script that waits for the password
  // window; once it shows, the script sends SIGTERM and prints how long the program took to
  // end, then its exit code. A program that ends without the window prints "no window".
  int RunAsked(const QStringList &args, QByteArray *out) {
    const QString probe = root_ + "/asked.sh";
    test::WriteFile(probe,
                    "#!/bin/sh\n"
                    // A display that is not there (two servers took one number) is tried again.
                    "xdotool getdisplaygeometry >/dev/null 2>&1 || { echo 'could not connect to display'; exit 1; }\n"
                    "\"$@\" & pid=$!\n"
                    "alive() { case \"$(ps -o stat= -p $pid)\" in ''|Z*) return 1;; esac; }\n"
                    "w=\n"
                    "while [ -z \"$w\" ] && alive; do\n"
                    "  w=$(xdotool search --onlyvisible --name '^FTP connection$' 2>/dev/null | head -n 1)\n"
                    "done\n"
                    "if [ -n \"$w\" ]; then\n"
                    "  echo 'window shown'\n"
                    "  t0=$(date +%s%N)\n"
                    "  kill -TERM $pid\n"
                    "  wait $pid; rc=$?\n"
                    "  echo \"ended after ms: $(( ($(date +%s%N) - t0) / 1000000 ))\"\n"
                    "else echo 'no window'; wait $pid; rc=$?; fi\n"
                    "echo \"exit: $rc\"\n");
    QFile::setPermissions(probe, QFile::permissions(probe) | QFile::ExeOwner);
    // A virtual display that did not come up (two servers took one number) is tried again.
    int code = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
      code = Run(args, out,
                 {QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("QT_QPA_PLATFORM"),
                  QStringLiteral("xvfb-run"), QStringLiteral("-a"), probe});
      if (!out->contains("could not connect to display")) break;
    }
    return code;
  }

  // The milliseconds the probe printed between SIGTERM and the program's end; -1: none.
  static int EndedAfterMs(const QByteArray &out) {
    const qsizetype at = out.indexOf("ended after ms: ");
    if (at < 0) return -1;
    return out.mid(at + 16, out.indexOf('\n', at) - at - 16).toInt();
  }
};

}  // namespace

TEST_F(FtpJobQuestion, PasswordQuestionIsAWindowAndSigtermEndsTheRun) {
  REQUIRE_TOOL("xvfb-run");
  REQUIRE_TOOL("xdotool");
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  for (const TKind &kind : kKinds) {
    SCOPED_TRACE(kind.Option);
    const QString task = JobTask(kind, server.Port, QString());
    QByteArray out;
    ASSERT_EQ(RunAsked({task, kind.Option, QStringLiteral("-prompt:wait")}, &out), 0) << out.constData();
    EXPECT_TRUE(out.contains("window shown")) << out.constData();
    EXPECT_TRUE(out.contains("exit: 5")) << out.constData();
    const int ms = EndedAfterMs(out);
    EXPECT_GE(ms, 0) << out.constData();
    EXPECT_LT(ms, 10000) << out.constData();
  }
}

TEST_F(FtpJobQuestion, RunThatMayNotAskFailsItsStartWithAndWithoutDisplay) {
  REQUIRE_TOOL("xvfb-run");
  REQUIRE_TOOL("xdotool");
  test::TPyFtpd server(root_ + "/srv");
  ASSERT_NE(server.Port, 0);
  for (const TKind &kind : kKinds) {
    SCOPED_TRACE(kind.Option);
    const QString task = JobTask(kind, server.Port, QString());
    QByteArray out;
    // A display and no mode of its own: nothing is asked, the run fails its start by itself;
    // its result counts down in the progress window.
    test::WriteFile(root_ + "/a.ini", "[Config]\r\nWaitTime=1\r\n");
    ASSERT_EQ(RunAsked({task, kind.Option, "-ini:" + root_ + "/a.ini"}, &out), 0) << out.constData();
    EXPECT_TRUE(out.contains("no window")) << out.constData();
    EXPECT_TRUE(out.contains("exit: 3")) << out.constData();
    // Quiet: the same without touching the display.
    EXPECT_EQ(Run({task, kind.Option, QStringLiteral("-quiet")}, &out), 3) << out.constData();
  }
}

TEST_F(FtpJobQuestion, SigtermEndsARunThatWaitsForAServer) {
  // A server that takes connections and never says a word.
  test::TServerProcess silent(
      QStringLiteral("/usr/bin/python3"),
      {QStringLiteral("-c"),
       QStringLiteral("import socket, sys, time\n"
                      "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(8)\n"
                      "print('PORT', s.getsockname()[1], flush=True)\n"
                      "held = []\n"
                      "while True:\n"
                      "    c, _ = s.accept(); held.append(c); print('ACCEPTED', len(held), flush=True)\n")});
  const uint16_t port = silent.ReadPort();
  ASSERT_NE(port, 0) << silent.Output().toStdString();
  for (const TKind &kind : kKinds) {
    SCOPED_TRACE(kind.Option);
    const int before = int(silent.Output().count("ACCEPTED"));
    auto p = Start({JobTask(kind, port, QStringLiteral("s3cret")), kind.Option, QStringLiteral("-quiet")});
    ASSERT_TRUE(p->waitForStarted(10000));
    // The run has reached the server and waits for its greeting.
    const QByteArray line = silent.WaitForLine(
        [before](const QByteArray &l) { return l.startsWith("ACCEPTED ") && l.mid(9).toInt() > before; }, 60000);
    ASSERT_FALSE(line.isEmpty()) << silent.Output().toStdString();
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(p->processId()), SIGTERM);
    QByteArray out;
    EXPECT_EQ(Finish(*p, &out), 5) << out.constData();
    EXPECT_LT(clock.elapsed(), 10000) << out.constData();
  }
}
