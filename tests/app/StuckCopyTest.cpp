// A small local copy that hangs in the kernel (its source's open waits for another process's
// lease, which the system breaks only after its lease-break time) is given up after the task's
// time-out: the run ends with that file as an error long before the lease would be broken, and
// the files beside it are copied.
#include "tests/app/ArcavelChild.h"
#include "tests/support/Requires.h"

#include <QFile>

using namespace arcavel::test;

namespace {

class StuckCopy : public ArcavelChild {};

TEST_F(StuckCopy, PooledCopyOfAHungFileIsGivenUpAfterTheTimeOut) {
  REQUIRE_TOOL("python3");
  const int breakTime = ReadFile("/proc/sys/fs/lease-break-time").trimmed().toInt();
  if (breakTime < 40) GTEST_SKIP() << "lease-break-time " << breakTime << " s is too short to tell";
  const QString held = root_ + "/src/a-held.dat";
  WriteFile(held, QByteArray(1000, 'h'));
  for (int i = 0; i < 20; ++i) WriteFile(root_ + QStringLiteral("/src/f%1.txt").arg(i), QByteArray(1000, 'x'));
  const QString task = Task(QStringLiteral("Stuck"), root_ + "/src", root_ + "/dest", 1, {"Timeout=2"});
  // Holds a write lease on the file while it runs the program, and prints how long that took.
  const QString holder = root_ + "/hold.py";
  WriteFile(holder,
            "#!/usr/bin/env python3\n"
            "import fcntl, os, signal, subprocess, sys, time\n"
            "signal.signal(signal.SIGIO, signal.SIG_IGN)\n"
            "held = os.open(sys.argv[1], os.O_WRONLY)\n"
            "fcntl.fcntl(held, 1024, fcntl.F_WRLCK)\n"  // F_SETLEASE
            "t0 = time.monotonic()\n"
            "rc = subprocess.call(sys.argv[2:])\n"
            "print('took ms:', int((time.monotonic() - t0) * 1000), flush=True)\n"
            "sys.exit(rc)\n");
  QFile::setPermissions(holder, QFile::permissions(holder) | QFile::ExeOwner);
  QByteArray out;
  const int code = Run({task, QStringLiteral("-force"), QStringLiteral("-prompt:quiet")}, &out,
                       {QStringLiteral("/usr/bin/python3"), holder, held});
  EXPECT_NE(code, 0) << out.toStdString();
  EXPECT_NE(code, -2) << out.toStdString();
  const qsizetype at = out.indexOf("took ms: ");
  ASSERT_GE(at, 0) << out.toStdString();
  const int ms = out.mid(at + 9, out.indexOf('\n', at) - at - 9).toInt();
  // Given up after two seconds without progress and five more to end: far below the break time.
  EXPECT_LT(ms, (breakTime - 10) * 1000) << out.toStdString();
  EXPECT_FALSE(QFile::exists(CopyPath(root_ + "/dest", held)));
  for (int i = 0; i < 20; ++i)
    EXPECT_TRUE(QFile::exists(CopyPath(root_ + "/dest", root_ + QStringLiteral("/src/f%1.txt").arg(i)))) << i;
}

}  // namespace
