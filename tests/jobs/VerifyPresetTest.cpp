// A verify task derived from a backup task: location, reference and kind per destination
// structure.

#include "jobs/VerifyPreset.h"
#include "tests/support/TestSupport.h"

#include "base/Drives.h"
#include "model/Destinations.h"

#include <gtest/gtest.h>

using namespace arcavel;

// Each row becomes a small task file that VerifyTaskFromBackupTask reads back, so parsing and
// mapping are tested together. The reference has to match the level at which copies start below
// the location: mode 2 compares with the source itself, mode 3 with its parent, so that /bk/docs/a
// meets docs/a there.
TEST(VerifyPreset, FollowsTheDestinationStructure) {
  test::TempDir dir;
  const QString src = dir.path() + "/docs";
  const QString drive = ExtractDrive(src);
  // The source path without its drive and the separator after it. A drive of "/" is itself the
  // separator, so one character goes; "C:" would need three.
  const QString below = src.mid(drive == "/" ? 1 : drive.size() + 1);
  struct Case {
    int destMode;
    QString zipName;
    QString source;  // expected location
    int mode;
    QString ref;     // empty: compared through the drive folders
  } cases[] = {
      {0, "", "/bk", vmSeparate, ""},
      {1, "", DestinationDir(1, "Drv?", "/bk", src), vmSeparate, src},
      {2, "", "/bk", vmSeparate, src},
      {3, "", "/bk", vmSeparate, dir.path()},
      {4, "Backup-%date%", "/bk/Backup-*.zip", vmSingleZip, drive.endsWith('/') ? drive : drive + "/"},
      {7, "Set", "/bk/" + below + "/Set.zip", vmZipPerFolder, src},
  };
  for (const Case &c : cases) {
    const QString task = dir.path() + "/t.buj";
    // Compress=1 stands in every file, so UnCompress is expected for the plain folder structures
    // too, not just for the archives.
    test::WriteFile(task, ("[Global]\r\nDestination=/bk\r\nDestMode=" + QString::number(c.destMode) +
                           "\r\nDriveId=Drv?\r\nCompress=1\r\n" + (c.zipName.isEmpty() ? "" : "ZipName=" + c.zipName + "\r\n") +
                           "[Dir000]\r\nSource=" + src + "\r\n")
                              .toUtf8());
    const TVerifyTask t = VerifyTaskFromBackupTask(task, TVerifyDefaults(), "/home/docs");
    EXPECT_EQ(t.Source, c.source) << c.destMode;
    EXPECT_EQ(t.VerifyMode, c.mode) << c.destMode;
    // Origin and a reference folder exclude each other: only mode 0 sets Origin, and its DestDir
    // must then be empty.
    EXPECT_EQ(t.Origin, c.ref.isEmpty()) << c.destMode;
    EXPECT_EQ(t.DestDir, c.ref) << c.destMode;
    EXPECT_TRUE(t.UnCompress);
  }
  // With no task file to read, the third argument becomes the reference. In the rows above that
  // same argument must not show up in DestDir.
  const TVerifyTask none = VerifyTaskFromBackupTask(dir.path() + "/missing.buj", TVerifyDefaults(), "/home/docs");
  EXPECT_EQ(none.DestDir, "/home/docs");
  EXPECT_EQ(none.VerifyMode, vmSeparate);
  EXPECT_FALSE(none.FtpBackup);
}

TEST(VerifyPreset, TakesTheNamesTheBackupUses) {
  test::TempDir dir;
  const QString src = dir.path() + "/docs";
  const QString task = dir.path() + "/t.buj";
  // Without a name of its own a task's archive is named after its default name.
  test::WriteFile(task, ("[Global]\r\nDestination=/bk\r\nDestMode=4\r\n[Dir000]\r\nSource=" + src + "\r\n").toUtf8());
  // The variable part of the default name turns into a wildcard, as %date% does in
  // "Backup-%date%".
  EXPECT_EQ(VerifyTaskFromBackupTask(task, TVerifyDefaults(), "/home/docs").Source, "/bk/ARCAVEL-Zip-*.zip");
  // On a server the copies of the full structure lie below the source's path as well.
  for (const int destMode : {0, 1, 2, 3}) {
    // SubDir holds a variable, and the expected server folder ends before it: /up/%date%/x gives
    // /up/.
    test::WriteFile(task, ("[Global]\r\nDestination=/up\r\nDestMode=" + QString::number(destMode) +
                           "\r\nFtpBackup=1\r\n[Dir000]\r\nSource=" + src + "\r\n[Ftp]\r\nHost=h\r\nSubDir=/up/%date%/x\r\n")
                              .toUtf8());
    const TVerifyTask t = VerifyTaskFromBackupTask(task, TVerifyDefaults(), "/home/docs");
    EXPECT_TRUE(t.FtpBackup);
    // Mode 1 is expected without a trailing slash, while the other modes keep the one in /up/.
    QString expected = destMode == 1 ? DestinationDir(1, "Drv?", "/up/", src) : QStringLiteral("/up/");
    while (destMode == 1 && expected.endsWith('/')) expected.chop(1);
    EXPECT_EQ(t.FtpPar.Directory.toStdString(), expected.toStdString()) << destMode;
    // A server changes the location only; the references are those of the local structures.
    EXPECT_EQ(t.DestDir, destMode == 0 ? QString() : destMode == 3 ? dir.path() : src) << destMode;
  }
}
