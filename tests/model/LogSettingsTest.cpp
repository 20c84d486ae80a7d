// The log mode word as the log pages and the log settings dialog show it, and the task's log
// name as it is stored.

#include "model/LogSettings.h"
#include "tests/model/VolumeFixture.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(LogSettings, ModeWordShownAndLevelChanged) {
  // "Long" with skipped files and the error summary.
  TLogOptionView v = LogOptionView(0x86, lkBackup, false);
  EXPECT_EQ(v.Level, 2);
  EXPECT_TRUE(v.OptionsVisible);
  EXPECT_TRUE(v.WarningVisible);
  EXPECT_TRUE(v.WarningIsSkipped);
  EXPECT_TRUE(v.Warning);
  EXPECT_TRUE(v.SummaryVisible);
  EXPECT_TRUE(v.Summary);
  EXPECT_EQ(LogModeOfView(v), 0x86);
  // "Short": the warning box unchecked with its other caption, the summary hidden.
  v = LogLevelChanged(v, 1, lkBackup, false);
  EXPECT_FALSE(v.Warning);
  EXPECT_FALSE(v.WarningIsSkipped);
  EXPECT_FALSE(v.SummaryVisible);
  EXPECT_EQ(LogModeOfView(v), 1);
  // Back to "Verbose": no warning box; the summary comes back unchecked.
  v = LogLevelChanged(v, 3, lkBackup, false);
  EXPECT_FALSE(v.WarningVisible);
  EXPECT_TRUE(v.SummaryVisible);
  EXPECT_FALSE(v.Summary);
  // A summary kept while it stays visible.
  TLogOptionView l = LogLevelChanged(LogOptionView(0x82, lkBackup, false), 3, lkBackup, false);
  EXPECT_TRUE(l.Summary);
  // The editor keeps the bits the page does not show (task log deletion, error list).
  EXPECT_EQ(MergeLogMode(0x500 | 0x86, LogOptionView(0x41, lkBackup, false)), 0x500 | 0x41);
}

TEST(LogSettings, WarningBoxPerKind) {
  struct Case {
    TLogKind kind;
    int level;
    bool visible;
  } cases[] = {
      {lkCleanup, 0, false}, {lkCleanup, 1, false}, {lkCleanup, 2, false},  // never for cleanup
      {lkVerify, 0, false},  {lkVerify, 1, true},   {lkVerify, 2, false},   // only at "Short"
      {lkBackup, 0, true},   {lkBackup, 1, true},   {lkBackup, 2, true},   {lkBackup, 3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.kind) << "/" << c.level);
    EXPECT_EQ(LogOptionView(c.level | kLogWarnings, c.kind, true).WarningVisible, c.visible);
    EXPECT_EQ(LogModeOfView(LogOptionView(c.level | kLogWarnings, c.kind, true)) & kLogWarnings,
              c.visible ? kLogWarnings : 0);
  }
  // Ticking the warning box at "Off" raises the level to "Short".
  const TLogOptionView v = LogWarningChecked(LogOptionView(0, lkBackup, true), true, lkBackup);
  EXPECT_EQ(v.Level, 1);
  EXPECT_TRUE(v.Warning);
}

TEST(LogSettings, DefaultNamesAndFolder) {
  EXPECT_EQ(DefaultTaskLogName(lkBackup), QStringLiteral("%taskname%.log"));
  EXPECT_EQ(DefaultTaskLogName(lkVerify), QStringLiteral("V-%taskname%.log"));
  EXPECT_EQ(DefaultTaskLogName(lkRestore), QStringLiteral("R-%taskname%.log"));
  EXPECT_EQ(DefaultTaskLogName(lkCleanup), QStringLiteral("C-%taskname%.log"));
  EXPECT_TRUE(LogNameInLogFolder(QString()));
  EXPECT_TRUE(LogNameInLogFolder(QStringLiteral("x.log")));
  EXPECT_FALSE(LogNameInLogFolder(QStringLiteral("%DEST%/x.log")));
  EXPECT_FALSE(LogNameInLogFolder(QStringLiteral("/var/log/x.log")));
}

TEST(LogSettings, StoredNamesOnOneAndTwoMounts) {
  test::FixtureVolumes volumes;  // "/" and "/home" are separate mounts
  const QString logDir = QStringLiteral("/home/u/.config/Arcavel6/Logs/");
  struct Case {
    const char *name, *stored;
  } cases[] = {
      {"V-%taskname%", "V-%taskname%.log"},                       // extension added
      {"daily.txt", "daily.txt"},                                 // an extension stays
      {"/home/u/.config/Arcavel6/Logs/sub/x.log", "sub/x.log"},   // inside the log folder
      {"/home/u/logs/x", "../../../logs/x.log"},                  // same mount: ".." steps
      {"/var/log/x.log", "/var/log/x.log"},                       // other mount: absolute
      {"/media/u/BACKUP1/x.log", "/media/u/BACKUP1/x.log"},
      {"%dest%/x", "%dest%/x.log"},
      {"", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(StoredLogName(QString::fromUtf8(c.name), logDir), QString::fromUtf8(c.stored)) << c.name;
}

}  // namespace
}  // namespace arcavel
