// The settings file: what it keeps, its form, and the entries it keeps or refuses.

#include "base/UnicodeIniFile.h"
#include "tests/support/TestSupport.h"
#include "watchdog/WatchdogSettings.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Writes watchdog settings to an ini file in a temporary folder and reads them back, checking
// writer and reader against each other. The first test starts from a file that already holds a
// foreign section and a leftover monitor section, then looks at raw bytes and single keys, which a
// round trip alone would not show. The second covers a missing file and a list longer than the
// reader takes.
TEST(WatchdogSettings, RoundTripInUtf16KeepingOtherSections) {
  test::TempDir dir;
  const QString ini = dir.file(kWatchdogIniName);
  {
    TUnicodeIniFile other(ini, false, false);
    other.WriteString("Printer", "Name", "kept");
    // Number 07 lies beyond the two monitors written below (00 and 01), so it goes only if the
    // writer removes surplus sections.
    other.WriteString("Monitor07", "BackupTask", "/stale.buj");
  }
  TWatchdogSettings s;
  s.Config.Interval = 45;
  s.Config.SysTray = true;
  s.Config.JobDir = "/jobs/";
  s.Config.Width = 700;
  s.Monitors.push_back({"/t/a.buj", "/src/a", 3, true, {"x/1.txt", "2.txt"}});
  s.Monitors.push_back({"/t/b.buj", "/src/b", 0, false, {}});
  ASSERT_TRUE(WriteWatchdogSettings(ini, s));
  EXPECT_TRUE(test::ReadFile(ini).startsWith("\xFF\xFE"));

  const TWatchdogSettings r = ReadWatchdogSettings(ini, "/default/");
  EXPECT_EQ(r.Config.Interval, 45);
  EXPECT_TRUE(r.Config.SysTray);
  EXPECT_EQ(r.Config.JobDir, "/jobs/");
  EXPECT_EQ(r.Config.Width, 700);
  ASSERT_EQ(r.Monitors.size(), 2u);
  EXPECT_EQ(r.Monitors[0].Files, (QStringList{"x/1.txt", "2.txt"}));
  EXPECT_EQ(r.Monitors[0].RetainBak, 3);
  EXPECT_FALSE(r.Monitors[1].Enabled);
  TUnicodeIniFile check(ini, true, false);
  EXPECT_EQ(check.ReadString("Printer", "Name", ""), "kept");
  EXPECT_FALSE(check.SectionExists("Monitor07"));
  // File keys count from zero: File001 is the second name.
  EXPECT_EQ(check.ReadString("Monitor00", "File001", ""), "2.txt");
}

TEST(WatchdogSettings, DefaultsAndTheLimitOfEntries) {
  test::TempDir dir;
  const TWatchdogSettings none = ReadWatchdogSettings(dir.file("missing.ini"), "/docs/Arcavel/");
  EXPECT_EQ(none.Config.Interval, 1800);
  EXPECT_EQ(none.Config.JobDir, "/docs/Arcavel/");
  EXPECT_TRUE(none.Monitors.empty());
  // A count above 25 reads 25 entries, a task name left empty is no entry.
  TWatchdogSettings many;
  for (int i = 0; i < 30; ++i) many.Monitors.push_back({QString("/t/%1.buj").arg(i), "/s", 0, true, {}});
  many.Monitors[4].BackupTask.clear();
  ASSERT_TRUE(WriteWatchdogSettings(dir.file("w.ini"), many));
  // Index 4 lies within the 25 entries read, so 25 - 1 = 24.
  EXPECT_EQ(ReadWatchdogSettings(dir.file("w.ini"), "/").Monitors.size(), 24u);
}

}  // namespace
}  // namespace arcavel
