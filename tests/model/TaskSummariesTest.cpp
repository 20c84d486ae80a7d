/*
 * Checks the short texts that describe the program, a log mode, a backup task and its directories
 * against exact strings. The summary tests write ini text to a task file and pass the loaded ini
 * object to the function under test. Unit and log mode checks instead change the global
 * ArcavelSettings, which the fixture puts back after each test. Where wording depends on number
 * formatting, the expected text is built with FormatSize or only its ends are compared.
 */
#include "model/TaskSummaries.h"

#include "base/UnicodeIniFile.h"
#include "model/ArcavelSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::TempDir;

class TaskSummaries : public ::testing::Test {
 protected:
  // Tests overwrite fields of the global ArcavelSettings, so a whole copy is kept here and written
  // back in TearDown. Without it, a DecimalSizes or LogMode set by one test would carry over into
  // the next.
  void SetUp() override { saved_ = ArcavelSettings; }
  void TearDown() override { ArcavelSettings = saved_; }
  // Each call rewrites the same t.buj in the fixture's temporary directory, so a test describes
  // one task at a time.
  TMemIniFile Task(const QString &text) {
    const QString file = dir_.file(QStringLiteral("t.buj"));
    test::WriteFile(file, text.toUtf8());
    return TMemIniFile(file);
  }
  TArcavelSettings saved_;
  TempDir dir_;
};

TEST_F(TaskSummaries, ProgramTexts) {
  EXPECT_EQ(WindowCaption(QString(), QStringLiteral("/home/u/Arcavel/Daily.buj")), QStringLiteral("Arcavel [Daily.buj]"));
  EXPECT_EQ(WindowCaption(QStringLiteral("Restore"), QString()), QStringLiteral("Arcavel - Restore"));
  EXPECT_EQ(BitnessText(), QStringLiteral(" - 64-bit"));
  EXPECT_TRUE(ProgramVersionText(0) == QStringLiteral("Arcavel - 64-bit"));
  EXPECT_TRUE(ProgramVersionText(3).startsWith(QStringLiteral("Arcavel - 64-bit (")));
  EXPECT_TRUE(UserNameText().startsWith(QStringLiteral("User name: ")));
  EXPECT_TRUE(OwnerAddressText().startsWith(OwnerLineText() + QStringLiteral("\r\n")));
  EXPECT_EQ(FileCountText(0, false), QStringLiteral("No files"));
  EXPECT_EQ(FileCountText(1, true), QStringLiteral(" (1 file)"));
  EXPECT_EQ(FileCountText(9999, false), QStringLiteral("9999 files"));
  // From five digits on the number is grouped, and the separator may vary with the locale. Only
  // the "12" and "345" around it are compared, and the plain "12345" is ruled out. 9999 above
  // stays ungrouped.
  EXPECT_TRUE(FileCountText(12345, true).startsWith(QStringLiteral(" (12")));
  EXPECT_TRUE(FileCountText(12345, true).endsWith(QStringLiteral("345 files)")));
  EXPECT_NE(FileCountText(12345, true), QStringLiteral(" (12345 files)"));
  EXPECT_EQ(LogIndent(llVerbose), QStringLiteral("     -> "));
  EXPECT_EQ(LogIndent(llShort), QStringLiteral("      "));
}

TEST_F(TaskSummaries, LogModes) {
  // The two lowest bits choose the level: 0 off, 1 short, 2 long, 3 verbose. 0xC4 has both clear,
  // so the other bits add no suffix to "Off".
  EXPECT_EQ(LogModeText(0xC4), QStringLiteral("Off"));
  EXPECT_EQ(LogModeText(1 | 4), QStringLiteral("Short (W)"));
  EXPECT_EQ(LogModeText(2 | 4 | 0x40 | 0x80), QStringLiteral("Long (SEP)"));
  EXPECT_EQ(LogModeText(3 | 4), QStringLiteral("Verbose"));
  EXPECT_EQ(LogModeText(3 | 0x40), QStringLiteral("Verbose (P)"));
  ArcavelSettings.LogSettings.LogMode = 57;
  // The argument is a mask tested against LogMode. 57 is 32+16+8+1, so bit 16 is set and the
  // lowest three bits, here 1, are returned. 0x27 lacks bit 16 and gives 0, but has bit 32 and
  // gives 7.
  EXPECT_EQ(JobLogMode(16), 0x01);
  ArcavelSettings.LogSettings.LogMode = 0x27;
  EXPECT_EQ(JobLogMode(16), 0);
  EXPECT_EQ(JobLogMode(32), 0x07);
}

TEST_F(TaskSummaries, DestinationAndTaskSummaries) {
  EXPECT_EQ(DestModeText(4, 0), QStringLiteral("Zip archive(s) - All files into one zip archive"));
  EXPECT_EQ(DestModeText(1, 0), QStringLiteral("Separate files - Full original directory structure"));
  ArcavelSettings.LogSettings.DecimalSizes = true;
  EXPECT_EQ(DestModeText(7, 2000000), QStringLiteral("Zip archive(s) - Separated by subdirectory (<= ") +
                                          FormatSize(2000000, false) + u')');
  EXPECT_TRUE(FormatSize(2000000, false).contains(QStringLiteral("MB")));
  ArcavelSettings.LogSettings.DecimalSizes = false;
  EXPECT_TRUE(FormatSize(2000000, false).contains(QStringLiteral("MiB")));

  EXPECT_EQ(DirListSummary(Task(QStringLiteral("[Global]\n"))), QStringLiteral("No directory specified!"));
  EXPECT_EQ(DirListSummary(Task(QStringLiteral("[Global]\nDirCount=1\n[Dir000]\nSource=/data/\nEnabled=0\n"))),
            QStringLiteral("  No files"));
  // Dir001 is disabled, so neither its path nor its 5 files appear: 2 + 1 = 3. ByteCountH counts
  // units of 2^32 bytes, which makes the total 4294967296 + 1024. The slash at the end of a source
  // is dropped.
  const QString two = DirListSummary(
      Task(QStringLiteral("[Global]\nDirCount=3\n[Dir000]\nSource=/data/docs/\nEnabled=1\nFileCount=2\nByteCountL=1024\n"
                          "[Dir001]\nSource=/x\nEnabled=0\nFileCount=5\n"
                          "[Dir002]\nSource=/data/pics\nEnabled=1\nFileCount=1\nByteCountH=1\nByteCountL=0\n")));
  EXPECT_EQ(two, QStringLiteral("  /data/docs\r\n  /data/pics\r\n  3 files totaling ") +
                     FormatSize(4294967296LL + 1024, false));
  // Before a scan (the counts are -1) nothing is said of counts.
  EXPECT_EQ(DirListSummary(Task(QStringLiteral("[Global]\nDirCount=1\n[Dir000]\nSource=/data/\nEnabled=1\nFileCount=-1\n"
                                               "ByteCountH=-1\nByteCountL=-1\n"))),
            QStringLiteral("  /data"));

  EXPECT_EQ(BackupModeSummary(Task(QStringLiteral("[Global]\n"))), QStringLiteral("Backup mode: Update"));
  EXPECT_EQ(BackupModeSummary(Task(QStringLiteral("[Global]\nClearDest=1\nUseArch=1\nArchBit=1\n"))),
            QStringLiteral("Backup mode: Incremental"));
  // ArchBit counts only together with UseArch. With ClearDest alone in effect, the same task reads
  // as a full backup instead of an incremental one.
  EXPECT_EQ(BackupModeSummary(Task(QStringLiteral("[Global]\nClearDest=1\nArchBit=1\n"))),
            QStringLiteral("Backup mode: Full (new)"));
  EXPECT_EQ(BackupModeSummary(Task(QStringLiteral("[Global]\nSyncMode=3\n"))),
            QStringLiteral("Update/Synchronize - Selected files, delete other"));
}

TEST_F(TaskSummaries, Dates) {
  EXPECT_EQ(CompareDateTimeText(QStringLiteral("2024-01-02 10:00:00"), QStringLiteral("2024-01-02 09:00:00")), 1);
  // A text that is no date ranks before a real date, and two such texts compare equal even when
  // they differ.
  EXPECT_EQ(CompareDateTimeText(QStringLiteral("nonsense"), QStringLiteral("2024-01-02 09:00:00")), -1);
  EXPECT_EQ(CompareDateTimeText(QStringLiteral("x"), QStringLiteral("y")), 0);
}

}  // namespace
}  // namespace arcavel
