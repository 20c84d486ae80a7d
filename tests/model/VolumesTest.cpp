/*
 * Pins down how paths are matched to mounted volumes, how backup folder names are built from a
 * drive and read back again, and how a destination's state is put into words. Tests on the
 * VolumesTest fixture resolve paths against a made-up mount table, so their expected values follow
 * from that table and not from the disks of the machine they run on. The two plain TEST cases do
 * without it: one looks at a real temporary folder, the other at rules on strings alone. Tables of
 * cases stream their input into each failure message, so a broken row can be told from its
 * neighbours.
 */
#include "model/Destinations.h"
#include "model/Volumes.h"
#include "tests/model/VolumeFixture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

using test::FixtureVolumes;

class VolumesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so the mount table is installed before
  // the body runs and reset after it. The root is set through a static call, so of two such
  // objects alive at once, the first one destroyed would reset the root for both.
  FixtureVolumes vols;
};

// A volume path is written ":name:/rest", with a ":" inside the name doubled: ":A::B:/x" asks for
// the label "A:B", which belongs to sdd1 on /media/u/Stick, and so becomes "/media/u/Stick/x". An
// empty path counts as not available, not as a path in another form.
TEST_F(VolumesTest, ResolveVolumeForm) {
  struct Case {
    const char *in;
    uint8_t result;
    // The path after the call. It is rewritten only in the resolved rows; a missing label or an
    // unclosed name leaves the caller's text as it was.
    const char *out;
    // The name as the path spelled it, not as the disk is labelled: ":backup1:" reports "backup1"
    // although the disk found is BACKUP1. It is empty in the rows that do not resolve.
    const char *volume;
  } cases[] = {
      {"/home/u/x", vrNotVolumeForm, "/home/u/x", ""},
      {"", vrNotAvailable, "", ""},
      // Two disks carry the label (case ignored): the first in mount-point order wins.
      {":backup1:/Data/Tasks", vrResolved, "/media/u/BACKUP1/Data/Tasks", "backup1"},
      {":BACKUP1:", vrResolved, "/media/u/BACKUP1/", "BACKUP1"},
      {":A::B:/x", vrResolved, "/media/u/Stick/x", "A:B"},
      {":MISSING:/x", vrNotAvailable, ":MISSING:/x", ""},
      {":unclosed/x", vrNotAvailable, ":unclosed/x", ""},
  };
  for (const Case &c : cases) {
    // The volume starts as "old" so that the rows expecting an empty name prove that the call
    // clears it and does not just leave it alone.
    QString path = QString::fromUtf8(c.in), volume = QStringLiteral("old");
    EXPECT_EQ(ResolveVolumePath(path, volume, false), c.result) << c.in;
    EXPECT_EQ(path, QString::fromUtf8(c.out)) << c.in;
    EXPECT_EQ(volume, QString::fromUtf8(c.volume)) << c.in;
  }
  // A path that is not in volume form counts as available without a look at whether the folder
  // exists.
  EXPECT_TRUE(IsVolumeAvailable(QStringLiteral("/anything")));
  EXPECT_FALSE(IsVolumeAvailable(QStringLiteral(":MISSING:/x")));
  EXPECT_EQ(ExpandVolumePath(QStringLiteral(":MISSING:/x"), false), QStringLiteral(":MISSING:/x"));
  EXPECT_EQ(VolumeNameOfPath(QStringLiteral(":A::B:/x")), QStringLiteral("A:B"));
  EXPECT_EQ(VolumeNameOfPath(QStringLiteral("/x")), QString());
}

// Retry makes the resolver look for the label again. LATER is still not mounted, so it asks a
// second time, and Cancel then ends the loop with vrNotAvailable; hence two prompts for two
// scripted answers.
TEST_F(VolumesTest, PromptForMissingVolumeUntilGivenUp) {
  TScriptedPrompts prompts;
  prompts.PushResult(mrRetry);
  prompts.PushResult(mrCancel);
  QString path = QStringLiteral(":LATER:/x"), volume;
  EXPECT_EQ(ResolveVolumePath(path, volume, true, &prompts), vrNotAvailable);
  // ASSERT stops the test here on a wrong count, since the next line indexes into the list.
  ASSERT_EQ(prompts.Asked().size(), 2u);
  EXPECT_TRUE(prompts.Asked()[0].Text.contains(QStringLiteral("\"LATER\"")));

  // A present volume is not asked for.
  TScriptedPrompts again;
  path = QStringLiteral(":HOME:/x");
  EXPECT_EQ(ResolveVolumePath(path, volume, true, &again), vrResolved);
  EXPECT_EQ(path, QStringLiteral("/home/x"));
  EXPECT_TRUE(again.Asked().empty());
}

// The drive is the deepest mount point that contains the path, compared by whole components:
// "/home/u/Data" lies under both "/" and "/home" and belongs to "/home". The rest comes back
// without a leading slash, so "/etc/x" on "/" gives "etc/x". A relative path has no drive at all.
TEST_F(VolumesTest, DrivesOfPaths) {
  EXPECT_EQ(DriveOfPath(QStringLiteral("/home/u/Data")), QStringLiteral("/home"));
  EXPECT_EQ(DriveOfPath(QStringLiteral("/homework/x")), QStringLiteral("/"));  // no substring test
  EXPECT_EQ(DriveOfPath(QStringLiteral("relative/x")), QString());
  EXPECT_EQ(PathAfterDrive(QStringLiteral("/home/u/Data")), QStringLiteral("u/Data"));
  EXPECT_EQ(PathAfterDrive(QStringLiteral("/etc/x")), QStringLiteral("etc/x"));
  EXPECT_EQ(GetDriveKind(QStringLiteral("rel")), dkNoDrive);
  // The kinds follow from the fixture: /net/share is a cifs mount, the disk sdb has the removable
  // flag 1, and sda, which holds /home, has 0.
  EXPECT_EQ(GetDriveKind(QStringLiteral("/net/share/a")), dkNetwork);
  EXPECT_EQ(GetDriveKind(QStringLiteral("/media/u/BACKUP1/a")), dkRemovable);
  EXPECT_EQ(GetDriveKind(QStringLiteral("/home/a")), dkLocal);
}

// /media/u/USB2 is not in the mount table, so matching by mount point alone would put it on "/"
// and a backup would fill the system disk. The drive, file system, state text and connection must
// all agree that it is not there.
TEST_F(VolumesTest, UnpluggedDiskIsNotItsEmptyMountFolder) {
  const QString dest = QStringLiteral("/media/u/USB2/Backup");
  // Without the media-folder rule this would be a folder on the root file system.
  EXPECT_EQ(GetDriveKind(dest), dkUnknown);
  // A mounted neighbour in the same media folder keeps its kind, so the rule applies to the
  // missing entry and not to the whole of /media/u.
  EXPECT_EQ(GetDriveKind(QStringLiteral("/media/u/BACKUP1/x")), dkRemovable);
  EXPECT_EQ(DriveOfPath(dest), QString());
  EXPECT_EQ(GetFileSystem(dest), fsNotAvail);
  uint8_t state = 0;
  EXPECT_EQ(DestinationStateText(dest, state), QStringLiteral("Backup destination not available"));
  EXPECT_EQ(state, dsNotAvailable);
  QString path = dest;
  EXPECT_FALSE(ConnectDestinationPath(QStringLiteral("t"), path, true));
  EXPECT_TRUE(IsRemovableOrNoRootDrive(dest));
}

// The full path appears in the text only for the destination given in volume form, where the user
// could not otherwise see which disk was found. A removable disk and a fixed one both report
// dsLocal, and a server is described without sizes.
TEST_F(VolumesTest, DestinationStates) {
  uint8_t state = 9;
  // The fixture's mount points do not exist here, so the sizes read 0.
  EXPECT_EQ(DestinationStateText(QStringLiteral(":BACKUP1:/B"), state),
            QStringLiteral("Backup destination on local drive /media/u/BACKUP1/B (0 B free of 0 B)"));
  EXPECT_EQ(state, dsLocal);
  EXPECT_EQ(DestinationStateText(QStringLiteral("/net/share/b"), state), QStringLiteral("Backup destination on server"));
  EXPECT_EQ(state, dsServer);
  EXPECT_EQ(DestinationStateText(QStringLiteral("/data/disk2/b"), state),
            QStringLiteral("Backup destination on local drive (0 B free of 0 B)"));
  EXPECT_EQ(state, dsLocal);
  EXPECT_EQ(DestinationStateText(QStringLiteral(":NONE:/b"), state), QStringLiteral("Backup destination not available"));
  EXPECT_EQ(state, dsNotAvailable);
}

// Runs against the machine's own mounts, so the temporary folder has to be on a local drive. The
// sizes differ from machine to machine, which is why only the fixed parts of the text are
// compared.
TEST(DestinationStateTest, SizesOfARealFolder) {
  test::TempDir dir;
  uint8_t state = 9;
  const QString text = DestinationStateText(dir.path(), state, true);
  EXPECT_EQ(state, dsLocal);
  EXPECT_TRUE(text.startsWith(QStringLiteral("Backup destination on local drive ("))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" free of "))) << text.toStdString();
  // Matches whichever unit the total is shown in, as long as it ends in "B".
  EXPECT_TRUE(text.endsWith(QStringLiteral("B)"))) << text.toStdString();
}

// In modes 0, 4, 5 and 6 a folder named after the source's drive comes first, then the path on
// that drive: "/home/u/Data" is on the volume HOME, so "Drv?" becomes "DrvHOME" and "u/Data"
// follows. Modes 1 and 7 leave the drive folder out, mode 3 keeps just the last component, and
// mode 2 uses the destination itself. A source in volume form is resolved first, so ":backup1:"
// takes the label's own spelling, BACKUP1.
TEST_F(VolumesTest, DestinationDirPerMethod) {
  const QString dest = QStringLiteral("/backup");
  const QString src = QStringLiteral("/srv/Data/Mail");  // on the root file system
  struct Case {
    int mode;
    const char *source;
    const char *expected;
  } cases[] = {
      {0, "/srv/Data/Mail", "/backup/Drvroot/srv/Data/Mail"},
      {4, "/srv/Data/Mail", "/backup/Drvroot/srv/Data/Mail"},
      {5, "/home/u/Data", "/backup/DrvHOME/u/Data"},
      {6, "/data/disk2/Photos", "/backup/Drvdisk2/Photos"},
      {0, "/media/u/Stick/Docs", "/backup/DrvA:B/Docs"},
      {2, "/srv/Data/Mail", "/backup/"},
      {3, "/srv/Data/Mail", "/backup/Mail"},
      {3, "/srv/Data/Mail/", "/backup/Mail"},
      {1, "/srv/Data/Mail", "/backup/srv/Data/Mail"},
      {7, "/home/u/Data", "/backup/u/Data"},
      {0, "/home", "/backup/DrvHOME/"},
      {0, ":backup1:/Docs", "/backup/DrvBACKUP1/Docs"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DestinationDir(c.mode, QStringLiteral("Drv?"), dest, QString::fromUtf8(c.source)),
              QString::fromUtf8(c.expected))
        << c.mode << " " << c.source;
  // A destination that already ends in a slash does not get a second one.
  EXPECT_EQ(DestinationDir(2, QStringLiteral("Drv?"), QStringLiteral("/backup/"), src), QStringLiteral("/backup/"));
  // A template without "?" gets the name appended.
  EXPECT_EQ(DestinationDir(0, QStringLiteral("Disk-"), dest, src), QStringLiteral("/backup/Disk-root/srv/Data/Mail"));
}

// The name put in for "?" is the volume label if there is one, else the last component of the
// mount point (disk2), and "root" for "/". Every "?" is replaced, and no drive gives no folder
// name.
TEST_F(VolumesTest, DriveFolderNamesAndTheirInverse) {
  EXPECT_EQ(DriveFolderName(QStringLiteral("Drv?"), QStringLiteral("/")), QStringLiteral("Drvroot/"));
  EXPECT_EQ(DriveFolderName(QStringLiteral("Lw?"), QStringLiteral("/media/u/BACKUP1")), QStringLiteral("LwBACKUP1/"));
  EXPECT_EQ(DriveFolderName(QStringLiteral("?-?"), QStringLiteral("/data/disk2")), QStringLiteral("disk2-disk2/"));
  EXPECT_EQ(DriveFolderName(QStringLiteral("Drv?"), QString()), QString());
  // The way back strips the template's text around the "?", with or without a trailing slash. It
  // yields an empty string if nothing is left, if the folder does not fit the template, or if the
  // template has no "?".
  EXPECT_EQ(DriveLetterFromTemplate(QStringLiteral("DrvE"), QStringLiteral("Drv?")), QStringLiteral("E"));
  EXPECT_EQ(DriveLetterFromTemplate(QStringLiteral("DrvBACKUP1/"), QStringLiteral("Drv?")), QStringLiteral("BACKUP1"));
  EXPECT_EQ(DriveLetterFromTemplate(QStringLiteral("Drv"), QStringLiteral("Drv?")), QString());
  EXPECT_EQ(DriveLetterFromTemplate(QStringLiteral("Other"), QStringLiteral("Drv?")), QString());
  EXPECT_EQ(DriveLetterFromTemplate(QStringLiteral("DrvE"), QStringLiteral("Drv")), QString());
  // The language may come as a locale or as a bare code in capitals; French, which has no template
  // of its own here, gets "Drv?".
  EXPECT_EQ(DriveIdText(QStringLiteral("de_DE")), QStringLiteral("Lw?"));
  EXPECT_EQ(DriveIdText(QStringLiteral("DE")), QStringLiteral("Lw?"));
  EXPECT_EQ(DriveIdText(QStringLiteral("fr_FR")), QStringLiteral("Drv?"));
}

// The folder a backup path's files came from: the first component that names a drive, and
// what follows it on that drive; nothing for a drive that is not mounted.
TEST_F(VolumesTest, OriginOfABackupPath) {
  struct Case {
    const char *path;
    // Index of the drive component, counted from 0 after the leading slash: in
    // "/backup/host/Drvroot/..." it is 2. It is -1 if no component fits the template.
    int at;
    // An unmounted drive still fills in the component and leaves only the folder empty, so an
    // index of 0 or more does not by itself mean that the origin is known. Later components that
    // fit the template, such as DrvOther, stay part of the folder.
    const char *component, *folder;
  } cases[] = {{"/backup/host/Drvroot/home/anna/", 2, "Drvroot", "/home/anna"},
               {"/backup/Drvroot", 1, "Drvroot", "/"},
               {"/backup/Drvroot/DrvOther/x", 1, "Drvroot", "/DrvOther/x"},
               {"/backup/DrvNoSuchVolume4711/x", 1, "DrvNoSuchVolume4711", ""},
               {"/backup/plain/folder", -1, "", ""},
               {"", -1, "", ""}};
  for (const Case &c : cases) {
    const TPathOrigin o = OriginOfPath(QString::fromUtf8(c.path), QStringLiteral("Drv?"));
    EXPECT_EQ(o.At, c.at) << c.path;
    EXPECT_EQ(o.Component, QString::fromUtf8(c.component)) << c.path;
    EXPECT_EQ(o.Folder, QString::fromUtf8(c.folder)) << c.path;
  }
}

// A server that changed the case of names holds "DRVROOT/TMP/..." for "Drvroot/tmp/...": the
// drive and each folder that exists are found through their changed names; what does not exist
// stays as the server names it.
TEST_F(VolumesTest, OriginOfACaseChangedBackupPath) {
  test::TempDir dir;
  test::WriteFile(dir.path() + "/Anna/Docs/a.txt", "a");
  // A neighbour whose name begins like the changed "Anna", so that a lookup by prefix could pick
  // the wrong folder.
  test::WriteFile(dir.path() + "/anna2/x.txt", "x");
  const QString real = dir.path() + "/Anna/Docs";
  for (const TTextChange mode : {tcLower, tcUpper}) {
    const QString changed = ChangeTextCase(real, mode);
    const TPathOrigin o = OriginOfPath("/backup/" + ChangeTextCase("Drvroot", mode) + changed, "Drv?", mode);
    EXPECT_EQ(o.At, 1) << int(mode);
    EXPECT_EQ(o.Folder, real) << int(mode);
    // "Anna" exists and gets its real spelling back, while "New" does not and stays in changed
    // case. The drive name is left unchanged here, which must also be recognised when a mode is
    // given.
    const TPathOrigin gone = OriginOfPath("/backup/Drvroot" + ChangeTextCase(dir.path() + "/Anna/New", mode), "Drv?", mode);
    EXPECT_EQ(gone.Folder, dir.path() + "/Anna/" + ChangeTextCase("New", mode)) << int(mode);
  }
  // The changed name is found only when the mode says that names were changed; without it the
  // comparison is exact and "ROOT" names no drive.
  EXPECT_EQ(DriveOfName(QStringLiteral("ROOT"), tcUpper), QStringLiteral("/"));
  EXPECT_EQ(DriveOfName(QStringLiteral("ROOT")), QString());
  // Names kept as they are: only the bytes of the path.
  EXPECT_EQ(OriginOfPath("/backup/Drvroot" + real.toUpper(), "Drv?").Folder, real.toUpper());
}

// The conversion works both ways: a plain path becomes a volume path, with a ":" in the label
// doubled, and a volume path becomes a plain one. Without a label the result is empty and the user
// is told, so callers must not take the result as a path unchecked.
TEST_F(VolumesTest, VolumeFormOfLocalPaths) {
  EXPECT_EQ(MakeVolumePath(QStringLiteral("/media/u/BACKUP1/Data")), QStringLiteral(":BACKUP1:/Data"));
  EXPECT_EQ(MakeVolumePath(QStringLiteral("/media/u/Stick/x")), QStringLiteral(":A::B:/x"));
  EXPECT_EQ(MakeVolumePath(QStringLiteral(":BACKUP1:/Data")), QStringLiteral("/media/u/BACKUP1/Data"));
  TScriptedPrompts prompts;
  EXPECT_EQ(MakeVolumePath(QStringLiteral("/srv/x"), &prompts), QString());  // root has no label
  ASSERT_EQ(prompts.Asked().size(), 1u);
  EXPECT_EQ(prompts.Asked()[0].Text, QStringLiteral("No volume name available for /"));
  EXPECT_EQ(ReplaceDriveByVolume(QStringLiteral("/media/u/BACKUP1/D"), QStringLiteral("BACKUP1")),
            QStringLiteral(":BACKUP1:/D"));
  // The path comes back unchanged, not empty, when no replacement is made, as for this share and
  // for an empty volume name.
  EXPECT_EQ(ReplaceDriveByVolume(QStringLiteral("/net/share/D"), QStringLiteral("X")), QStringLiteral("/net/share/D"));
  EXPECT_EQ(ReplaceDriveByVolume(QStringLiteral("/home/D"), QString()), QStringLiteral("/home/D"));
}

// Several types share one value: /home is xfs and still reports fsExt4. Volume paths are resolved
// before the lookup.
TEST_F(VolumesTest, FileSystems) {
  struct Case {
    const char *path;
    TFileSystem fs;
  } cases[] = {{"/srv", fsExt4},         {"/home/x", fsExt4},          {"/media/u/BACKUP1", fsFat},
               {"/media/u/Copy/x", fsExtFat}, {"/media/u/Stick", fsNtfs}, {"/data/disk2", fsBTRFS},
               {"/net/share", fsRemote},  {":BACKUP1:/x", fsFat},       {":NONE:/x", fsNotAvail},
               {"", fsNotAvail},          {"relative", fsNotAvail}};
  for (const Case &c : cases) EXPECT_EQ(GetFileSystem(QString::fromUtf8(c.path)), c.fs) << c.path;
  // An empty type name means fsLtfs, whereas an empty path above gives fsNotAvail, so the two must
  // not be mixed up.
  EXPECT_EQ(FileSystemOfType(QString()), fsLtfs);
  EXPECT_EQ(FileSystemOfType(QStringLiteral("fuse.cryptomator")), fsCryptomat);
  EXPECT_EQ(FileSystemName(fsNotAvail), QStringLiteral("n/a"));
  EXPECT_EQ(FileSystemName(fsCryptomat), QStringLiteral("CryptomatorFS"));
  EXPECT_EQ(FileSystemName(fsFat), QStringLiteral("FAT/FAT32"));
}

// A rule "from=to" replaces the start of a path by whole components, so "/mnt/cc/x" is not touched
// by a rule for "/mnt/c". A slash at the end of the left side makes no difference, and a rule with
// an empty right side changes nothing.
TEST(DestinationsTest, SmallRules) {
  EXPECT_EQ(SubstituteDrive(QStringLiteral("/mnt/c/x"), QStringLiteral("/mnt/c=/mnt/d")), QStringLiteral("/mnt/d/x"));
  EXPECT_EQ(SubstituteDrive(QStringLiteral("/mnt/e/x"), QStringLiteral("/mnt/c=/mnt/d")), QStringLiteral("/mnt/e/x"));
  EXPECT_EQ(SubstituteDrive(QStringLiteral("/mnt/cc/x"), QStringLiteral("/mnt/c=/mnt/d")), QStringLiteral("/mnt/cc/x"));
  EXPECT_EQ(SubstituteDrive(QStringLiteral("/mnt/c"), QStringLiteral("/mnt/c/=/mnt/d")), QStringLiteral("/mnt/d"));
  EXPECT_EQ(SubstituteDrive(QStringLiteral("/mnt/c/x"), QStringLiteral("/mnt/c=")), QStringLiteral("/mnt/c/x"));
  EXPECT_EQ(SubstituteDrive(QStringLiteral("/mnt/c/x"), QString()), QStringLiteral("/mnt/c/x"));
  EXPECT_TRUE(IsSpecialDestFile(true, QStringLiteral("$timestamp.ARCAVELU")));
  EXPECT_TRUE(IsSpecialDestFile(true, QStringLiteral("VssBackupDoc.xml")));
  EXPECT_FALSE(IsSpecialDestFile(false, QStringLiteral("VssBackupDoc.xml")));
  EXPECT_FALSE(IsSpecialDestFile(true, QStringLiteral("other.xml")));
  EXPECT_TRUE(IsLinkFile(QStringLiteral("/a/b.ArcavelLink")));
  // The ending counts only on the last component, not on a folder along the way.
  EXPECT_FALSE(IsLinkFile(QStringLiteral("/a.arcavellink/b")));
}

}  // namespace
}  // namespace arcavel
