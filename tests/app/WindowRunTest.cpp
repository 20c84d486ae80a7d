// The real program with a display (a virtual X server): a run shows its progress window, which
// counts down its final status and closes (backups, and the verify and restore task files of the
// command line); Esc and Alt+Y cancel the run; a quiet run never touches the display.
#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include "jobs/RestoreTask.h"

#include <QFile>

using namespace arcavel;
using namespace arcavel::test;

namespace {

class WindowRun : public ArcavelChild {
 protected:
  // A script that holds a write lease on the file held and runs the probe given after it with
  // a gate descriptor first: the run's open of the held file waits until the probe writes to
  // the gate (or ends), so the run is still going, its window shown, however slowly the probe
  // looks on a loaded machine (the system breaks a lease itself after lease-break-time).
  QString LeaseHolder() {
    const QString holder = root_ + "/hold.py";
    WriteFile(holder,
              "#!/usr/bin/env python3\n"
              "import fcntl, os, signal, subprocess, sys\n"
              "F_SETLEASE = 1024\n"
              "signal.signal(signal.SIGIO, signal.SIG_IGN)\n"
              "held = os.open(sys.argv[1], os.O_WRONLY)\n"
              "fcntl.fcntl(held, F_SETLEASE, fcntl.F_WRLCK)\n"
              "r, w = os.pipe()\n"
              "child = subprocess.Popen([sys.argv[2], str(w)] + sys.argv[3:], pass_fds=[w])\n"
              "os.close(w)\n"
              "os.read(r, 1)\n"  // the probe is done with the window, or ended
              "fcntl.fcntl(held, F_SETLEASE, fcntl.F_UNLCK)\n"
              "os.close(held)\n"
              "sys.exit(child.wait())\n");
    QFile::setPermissions(holder, QFile::permissions(holder) | QFile::ExeOwner);
    return holder;
  }

  // Runs the program under a virtual display with a script that waits for its progress window
  // and prints the window's title and map state before the program's own exit code. The run
  // is held (held: a source file) until the window was looked at: its final countdown, three
  // seconds by the clock, would otherwise have to be met by a probe that looks more slowly
  // the busier the machine is.
  int RunWithDisplay(const QString &held, const QStringList &args, QByteArray *out) {
    const QString probe = root_ + "/probe.sh";
    WriteFile(probe,
              "#!/bin/sh\n"
              "gate=$1; shift\n"
              "\"$@\" & pid=$!\n"
              // Looks while the program runs: a window that never shows ends the loop with it.
              "w=\n"
              "while [ -z \"$w\" ]; do\n"
              "  case \"$(ps -o stat= -p $pid)\" in ''|Z*) break;; esac\n"
              "  w=$(xdotool search --onlyvisible --name '=> ' 2>/dev/null | head -n 1)\n"
              "done\n"
              "if [ -n \"$w\" ]; then\n"
              "  echo \"title: $(xdotool getwindowname \"$w\")\"\n"
              "  xwininfo -id \"$w\" | grep 'Map State'\n"
              "else echo 'no window'; fi\n"
              "eval \"echo go >&$gate\"\n"
              "wait $pid; echo \"exit: $?\"\n");
    QFile::setPermissions(probe, QFile::permissions(probe) | QFile::ExeOwner);
    return UnderDisplay(LeaseHolder(), args, out, {held, probe});
  }

  // Runs the program under a virtual display through a probe script (program and arguments
  // appended to its own).
  int UnderDisplay(const QString &probe, const QStringList &args, QByteArray *out, const QStringList &probeArgs = {}) {
    // The program picks the display's platform itself (the window tests' offscreen one is not
    // handed down).
    // A virtual display that did not come up (two servers started at once took one number) is
    // no run of the program: the probe goes again on another display.
    int code = -1;
    for (int attempt = 0; attempt < 3; ++attempt) {
      code = Run(args, out,
                 QStringList{QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("QT_QPA_PLATFORM"),
                             QStringLiteral("xvfb-run"), QStringLiteral("-a"), probe} +
                     probeArgs);
      if (!out->contains("could not connect to display")) break;
    }
    return code;
  }
};

}  // namespace

TEST_F(WindowRun, ProgressWindowAppearsCountsDownAndEnds) {
  REQUIRE_TOOL("xvfb-run");
  REQUIRE_TOOL("xdotool");
  REQUIRE_TOOL("xwininfo");
  REQUIRE_TOOL("python3");
  const QString held = root_ + "/src/a-held.dat";
  WriteFile(held, QByteArray(1000, 'h'));
  for (int i = 0; i < 20; ++i) WriteFile(root_ + QStringLiteral("/src/f%1.txt").arg(i), QByteArray(1000, 'x'));
  const QString task = Task(QStringLiteral("Shown"), root_ + "/src", root_ + "/dest");
  WriteFile(root_ + "/a.ini", "[Config]\r\nWaitTime=3\r\n");
  QByteArray out;
  ASSERT_EQ(RunWithDisplay(held, {task, QStringLiteral("-force"), "-ini:" + root_ + "/a.ini", QStringLiteral("-prompt:delay")}, &out), 0)
      << out.toStdString();
  EXPECT_TRUE(out.contains("title: Arcavel => ")) << out.toStdString();
  EXPECT_TRUE(out.contains("Shown\n")) << out.toStdString();
  EXPECT_TRUE(out.contains("Map State: IsViewable")) << out.toStdString();
  // The countdown of three seconds closed the window and the program ended by itself.
  EXPECT_TRUE(out.contains("exit: 0")) << out.toStdString();
  EXPECT_TRUE(QFile::exists(CopyPath(root_ + "/dest", root_ + "/src/f0.txt")));
}

TEST_F(WindowRun, QuietRunNeverOpensTheDisplay) {
  for (int i = 0; i < 3; ++i) WriteFile(root_ + QStringLiteral("/src/f%1.txt").arg(i), QByteArray(10, 'x'));
  const QString task = Task(QStringLiteral("Quiet"), root_ + "/src", root_ + "/dest");
  // A display that cannot be reached: a window would end the program with an error.
  QByteArray out;
  EXPECT_EQ(Run({task, QStringLiteral("-force"), QStringLiteral("-prompt:quiet")}, &out,
                {QStringLiteral("env"), QStringLiteral("DISPLAY=:97531")}),
            0)
      << out.toStdString();
}

TEST_F(WindowRun, UnreachableDisplayGivesAHeadlessRun) {
  for (int i = 0; i < 3; ++i) WriteFile(root_ + QStringLiteral("/src/f%1.txt").arg(i), QByteArray(10, 'x'));
  const QString task = Task(QStringLiteral("Stale"), root_ + "/src", root_ + "/dest");
  // A stale DISPLAY (no server answers there) and a run that would show its window: the run goes
  // on without one instead of aborting in the toolkit's start-up.
  QByteArray out;
  EXPECT_EQ(Run({task, QStringLiteral("-force")}, &out,
                {QStringLiteral("env"), QStringLiteral("-u"), QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("-u"),
                 QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("DISPLAY=:97531")}),
            0)
      << out.toStdString();
  EXPECT_TRUE(QFile::exists(CopyPath(root_ + "/dest", root_ + "/src/f2.txt")));
}

TEST_F(WindowRun, EscapeThenAltYCancelsTheRun) {
  REQUIRE_TOOL("xvfb-run");
  REQUIRE_TOOL("xdotool");
  REQUIRE_TOOL("python3");
  const QString held = root_ + "/src/a-held.dat";
  WriteFile(held, QByteArray(1 << 20, 'h'));
  for (int i = 0; i < 3; ++i) WriteFile(root_ + QStringLiteral("/src/f%1.txt").arg(i), QByteArray(1000, 'x'));
  // The run is held at the held file until the keys were sent: it is still going when they
  // arrive, however fast the machine.
  const QString holder = LeaseHolder();
  const QString probe = root_ + "/keys.sh";
  WriteFile(probe,
            "#!/bin/sh\n"
            "gate=$1; shift\n"
            "\"$@\" & pid=$!\n"
            "alive() { case \"$(ps -o stat= -p $pid)\" in ''|Z*) return 1;; esac; }\n"
            "w=\n"
            "while [ -z \"$w\" ] && alive; do\n"
            "  w=$(xdotool search --onlyvisible --name '=> ' 2>/dev/null | head -n 1)\n"
            "done\n"
            "if [ -n \"$w\" ]; then\n"
            "  echo 'window shown'\n"
            "  xdotool windowfocus \"$w\" key Escape\n"
            // The question is the program's second visible window.
            "  q=\n"
            "  while [ -z \"$q\" ] && alive; do\n"
            "    q=$(xdotool search --onlyvisible --pid $pid 2>/dev/null | grep -vx \"$w\" | head -n 1)\n"
            "  done\n"
            "  if [ -n \"$q\" ]; then\n"
            "    echo \"question: $(xdotool getwindowname \"$q\")\"\n"
            "    xdotool windowfocus \"$q\" key alt+y\n"
            "  fi\n"
            "fi\n"
            "eval \"echo go >&$gate\"\n"
            "wait $pid; echo \"exit: $?\"\n");
  QFile::setPermissions(probe, QFile::permissions(probe) | QFile::ExeOwner);
  const QString task = Task(QStringLiteral("Stopped"), root_ + "/src", root_ + "/dest");
  WriteFile(root_ + "/a.ini", "[Config]\r\nWaitTime=1\r\n");
  QByteArray out;
  ASSERT_EQ(UnderDisplay(holder, {task, QStringLiteral("-force"), "-ini:" + root_ + "/a.ini", QStringLiteral("-prompt:delay")},
                         &out, {held, probe}),
            0)
      << out.toStdString();
  EXPECT_TRUE(out.contains("window shown")) << out.toStdString();
  EXPECT_TRUE(out.contains("question: ")) << out.toStdString();
  EXPECT_TRUE(out.contains("exit: 5")) << out.toStdString();
}

// Verify and restore task files run from the command line, in the form of the tools page's
// desktop launchers ("-hide" included), show their progress window with a display and end with
// the run's exit code: a good verify 0, a damaged copy 4. Without a notification area (the
// virtual display has none) "-hide" still shows the window: nothing else could show the run.
TEST_F(WindowRun, JobRunsShowTheirProgressWindowAndEndWithTheirExitCode) {
  REQUIRE_TOOL("xvfb-run");
  REQUIRE_TOOL("xdotool");
  REQUIRE_TOOL("xwininfo");
  REQUIRE_TOOL("python3");
  const QString src = root_ + "/src", copies = root_ + "/copies", out = root_ + "/out";
  // The held file comes first in the walk, so the run is held at its start.
  for (const QString &dir : {src, copies}) {
    WriteFile(dir + "/a-held.dat", QByteArray(1000, 'h'));
    for (int i = 0; i < 5; ++i) WriteFile(dir + QStringLiteral("/f%1.txt").arg(i), QByteArray(1000, char('a' + i)));
  }
  const QString vfj = root_ + "/Check.vfj";
  WriteFile(vfj, "[Verify]\r\nSource=" + copies.toUtf8() + "\r\nOrigin=0\r\nDestDir=" + src.toUtf8() +
                     "\r\nLogFile=2\r\nLogName=" + (root_ + "/check.log").toUtf8() + "\r\n");
  TRestoreTask restore;
  restore.Source = copies;
  restore.DestDir = out;
  restore.ProtMode = 2;
  restore.LogName = root_ + "/back.log";
  const QString rsj = root_ + "/Back.rsj";
  QString error;
  ASSERT_TRUE(SaveRestoreTask(rsj, restore, QStringLiteral("1.0"), &error)) << error.toStdString();
  WriteFile(root_ + "/a.ini", "[Config]\r\nWaitTime=1\r\n");

  const struct {
    const char *name;
    QString task;
    const char *option;
    bool damaged;
    int exitCode;
  } cases[] = {{"Check", vfj, "-verify", false, 0}, {"Check", vfj, "-verify", true, 4}, {"Back", rsj, "-restore", false, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.damaged ? " damaged" : ""));
    // Same size, one byte changed.
    WriteFile(copies + "/f3.txt", QByteArray(999, 'd') + (c.damaged ? "X" : "d"));
    WriteFile(src + "/f3.txt", QByteArray(1000, 'd'));
    QByteArray text;
    ASSERT_EQ(RunWithDisplay(copies + "/a-held.dat",
                             {c.task, QString::fromLatin1(c.option), QStringLiteral("-hide"), "-ini:" + root_ + "/a.ini"},
                             &text),
              0)
        << text.toStdString();
    // The window of this run: its title names the task.
    const qsizetype title = text.indexOf("title: Arcavel => ");
    ASSERT_GE(title, 0) << text.toStdString();
    EXPECT_TRUE(text.mid(title, text.indexOf('\n', title) - title).contains(c.name)) << text.toStdString();
    EXPECT_TRUE(text.contains("Map State: IsViewable")) << text.toStdString();
    EXPECT_TRUE(text.contains("exit: " + QByteArray::number(c.exitCode) + "\n")) << text.toStdString();
  }
  EXPECT_EQ(ReadFile(out + "/f1.txt"), QByteArray(1000, 'b'));
}
