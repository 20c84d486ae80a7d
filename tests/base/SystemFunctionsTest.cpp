/*
 * Compares the user, host, syslog and privilege functions with what the system itself reports
 * through shell tools and kernel interfaces. The syslog test plays the daemon by binding a
 * datagram socket of its own and reading back what was sent. The privilege tests run only as root.
 */
#include "base/SystemFunctions.h"
#include "tests/support/Requires.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <thread>

namespace arcavel {
namespace {

TEST(SystemFunctions, NamesOfUserAndMachine) {
  std::string out;
  ASSERT_EQ(test::RunShell("id -un", &out), 0);
  EXPECT_EQ(GetCurrentUserName(), QString::fromStdString(out).trimmed());
  out.clear();
  ASSERT_EQ(test::RunShell("uname -n", &out), 0);
  QString host = QString::fromStdString(out).trimmed();
  // Only the part before the first dot counts: a node named "pc.example.org" is expected as "pc".
  EXPECT_EQ(GetComputerNameStr(), host.section('.', 0, 0));
  EXPECT_EQ(GetDomainUserName(), GetComputerNameStr() + "\\" + GetCurrentUserName());
  EXPECT_TRUE(GetWinTempDir().endsWith('/'));
  EXPECT_FALSE(GetUserProfileDir().isEmpty());
}

TEST(SystemFunctions, EventLogWritesOneSyslogDatagram) {
  test::TempDir dir;
  QString path = dir.file("log.sock");
  int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and the copy stops one byte short of the array, so the path stays
  // terminated.
  strncpy(addr.sun_path, path.toUtf8().constData(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  SetSyslogSocket(path);

  EXPECT_TRUE(SyslogListens());
  // Only the low part of the event number reaches the text: 0xC000000D is logged as event 13 and
  // 0x4000000A as event 10.
  EXPECT_EQ(WriteSyslog("Arcavel", TSyslogLevel::Error, 0xC000000D, {"Task Documents", "disk full"}),
            0u);
  EXPECT_EQ(WriteSyslog("Arcavel", TSyslogLevel::Info, 0x4000000A, {}), 0u);
  char buf[2048];
  // Both messages were sent before this read, so they are already queued in order. MSG_DONTWAIT
  // makes a missing one fail the test instead of hanging it.
  ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  QString first = QString::fromUtf8(buf, n);
  // A syslog priority is facility times 8 plus severity: user is 1 and error is 3, giving 11. Info
  // is 6, which gives the 14 below.
  EXPECT_TRUE(first.startsWith("<11>")) << first.toStdString();  // user facility, error
  EXPECT_TRUE(first.endsWith(QString(" Arcavel[%1]: event 13: Task Documents - disk full").arg(::getpid())))
      << first.toStdString();
  n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  ASSERT_GT(n, 0);
  QString second = QString::fromUtf8(buf, n);
  EXPECT_TRUE(second.startsWith("<14>"));
  // Without strings the text ends at the number, with no colon after it.
  EXPECT_TRUE(second.endsWith("]: event 10"));
  ::close(fd);

  // Nobody listens: nothing is written and nothing fails.
  QFile::remove(path);
  EXPECT_FALSE(SyslogListens());
  EXPECT_EQ(WriteSyslog("Arcavel", TSyslogLevel::Error, 13, {"x"}), 0u);
  // The socket path is set for the whole process and would outlast this test, so it is cleared
  // here.
  SetSyslogSocket(QString());
}

TEST(SystemFunctions, PrivilegesFollowCapabilities) {
  SKIP_UNLESS_ROOT("the privileges of root are checked");
  EXPECT_TRUE(IsElevated());
  EXPECT_TRUE(IsAdminUser());
  EXPECT_TRUE(SetPrivilege("SeCreateSymbolicLinkPrivilege", true));
  EXPECT_FALSE(SetPrivilege("SeNoSuchPrivilege", true));
  // Capabilities belong to a thread: try them on one of our own.
  std::thread t([] {
    // Linux lets a thread raise a capability again only while it is still in its permitted set, so
    // switching the privilege off must leave it there for the second switch to work.
    EXPECT_TRUE(HasBackupCapability());
    EXPECT_TRUE(SetPrivilege("SeBackupPrivilege", false));
    EXPECT_FALSE(HasBackupCapability());
    EXPECT_TRUE(SetPrivilege("SeBackupPrivilege", true));
    EXPECT_TRUE(HasBackupCapability());
  });
  // A std::thread destroyed while still joinable ends the program, so the join has to come before
  // the scope closes.
  t.join();
}

TEST(SystemFunctions, UnprivilegedUserHasNoRights) {
  SKIP_UNLESS_ROOT("the checks run as another user");
  REQUIRE_TOOL("setpriv");
  // The checks as a program without rights sees them (the same kernel interfaces).
  std::string out;
  // CapEff is printed as 16 hex digits, and all zeros means that no capability is in effect.
  int rc = test::RunShell(
      "setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "
      "sh -c 'grep CapEff /proc/self/status; id -u'",
      &out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("0000000000000000"), std::string::npos) << out;
  EXPECT_NE(out.find("65534"), std::string::npos);
}

TEST(SystemFunctions, MachineOffers) {
  EXPECT_TRUE(HasProgram("sh"));
  EXPECT_FALSE(HasProgram("no-such-program-anywhere"));
  // The expected value follows the machine, so the test holds with and without pkexec.
  EXPECT_EQ(CanElevate(), HasProgram("pkexec"));
}

}  // namespace
}  // namespace arcavel
