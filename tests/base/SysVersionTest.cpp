/*
 * Checks the system version functions against made-up root directories and against the machine the
 * tests run on. The os-release cases build a small tree and pass its path as the root, so their
 * result does not hang on the host's distribution. The last test takes its expected values from
 * uname and needs a shell.
 */
#include "base/SysVersion.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(SysVersion, OsReleaseWithQuotingAndFallback) {
  test::TempDir root;
  // The three value forms are all here: double quotes, single quotes and none. The escaped quotes
  // in HOME_URL must lose their backslashes, and the last line has no "=" and so must yield no
  // field.
  test::WriteFile(root.file("usr/lib/os-release"),
                  "# comment\n"
                  "NAME=\"Debian GNU/Linux\"\n"
                  "PRETTY_NAME='Debian GNU/Linux 12 (bookworm)'\n"
                  "VERSION_ID=\"12\"\n"
                  "ID=debian\n"
                  "HOME_URL=\"https://example.org/\\\"x\\\"\"\n"
                  "broken line\n");
  auto fields = ReadOsRelease(root.file("usr/lib/os-release"));
  EXPECT_EQ(fields["NAME"], "Debian GNU/Linux");
  EXPECT_EQ(fields["HOME_URL"], "https://example.org/\"x\"");
  EXPECT_EQ(fields.count("broken line"), 0u);

  TSysVersionInfo info;
  ASSERT_TRUE(GetSysVersionInfo(info, root.path()));  // /etc/os-release is missing
  EXPECT_EQ(info.SystemName, "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(info.DistributionId, "debian");
  EXPECT_EQ(info.DistributionVersion, "12");

  // Both files exist from here on, and the one under etc wins. It has no PRETTY_NAME, so the name
  // is joined from NAME and VERSION: "Arch" and "rolling" give "Arch rolling".
  test::WriteFile(root.file("etc/os-release"), "NAME=Arch\nVERSION=rolling\n");
  ASSERT_TRUE(GetSysVersionInfo(info, root.path()));
  EXPECT_EQ(info.SystemName, "Arch rolling");

  test::TempDir empty;
  // With neither file the call still succeeds. The info object is reused, so the name "Arch
  // rolling" must be replaced, not left standing.
  ASSERT_TRUE(GetSysVersionInfo(info, empty.path()));
  EXPECT_EQ(info.SystemName, "Linux");
}

TEST(SysVersion, VersionLine) {
  TSysVersionInfo info;
  info.SystemName = "Debian GNU/Linux 12 (bookworm)";
  info.KernelRelease = "6.1.0-13-amd64";
  info.Architecture = "x86_64";
  info.Is64Bit = true;
  EXPECT_EQ(FormatVersionText(info),
            "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-13-amd64, x86_64, 64-bit Edition)");
  info.Architecture = "i686";
  info.Is64Bit = false;
  EXPECT_EQ(FormatVersionText(info),
            "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-13-amd64, i686, 32-bit Edition)");
}

TEST(SysVersion, ThisMachine) {
  TSysVersionInfo info;
  ASSERT_TRUE(GetSysVersionInfo(info));
  std::string out;
  ASSERT_EQ(test::RunShell("uname -r", &out), 0);
  // uname ends its output with a newline, which trimmed() takes off.
  EXPECT_EQ(info.KernelRelease, QString::fromStdString(out).trimmed());
  out.clear();
  ASSERT_EQ(test::RunShell("uname -m", &out), 0);
  EXPECT_EQ(info.Architecture, QString::fromStdString(out).trimmed());
  EXPECT_TRUE(GetWindowsVersionText().startsWith(info.SystemName + " (Kernel " + info.KernelRelease));
}

}  // namespace
}  // namespace arcavel
