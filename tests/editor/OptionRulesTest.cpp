// The option rules of the editor as one function: the backup mode against the method, the
// options each destination kind and file system allows, and what the task loses when a control
// is disabled.

#include "editor/OptionRules.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// Follows a task into the state of the editor's controls and back again. OptionInputOf boils the
// task, the two file systems and the snapshot facts down to a TOptionInput, OptionStates turns
// that into what is visible, enabled or forced, and ApplyOptionRules writes the consequences into
// the task. Tests begin with a task or, where just a few fields matter, with a TOptionInput filled
// by hand. The states are a result of their own, so a changed task needs the first two steps
// again.
TEST(OptionRules, BackupModes) {
  TBackupTask t;
  SetBackupMode(t, 2);  // "Differential"
  EXPECT_TRUE(t.UseArch);
  EXPECT_FALSE(t.ArchBit);
  EXPECT_TRUE(t.ClearDest);
  TOptionInput in = OptionInputOf(t, fsExt4, fsExt4, true, false);
  TOptionStates s = OptionStates(in);
  EXPECT_FALSE(s.CompareSettings.Visible);
  // Differential sets UseArch itself, so the user can't change the box while that mode is on.
  EXPECT_FALSE(s.UseArch.Enabled);
  EXPECT_TRUE(s.ResetArch.Visible);
  EXPECT_FALSE(s.SyncBox.Enabled);

  // A task stored with ClearDest but neither archive flag is an "Update" task.
  TBackupTask loaded;
  loaded.ClearDest = true;
  loaded.SyncMode = 1;
  // Only the stray ClearDest goes; SyncMode is set beforehand to show that the sync choice
  // survives.
  NormaliseBackupMode(loaded);
  EXPECT_FALSE(loaded.ClearDest);
  EXPECT_EQ(BackupModeIndex(loaded), 0);
  EXPECT_EQ(loaded.SyncMode, 1);

  // "Update" shows the comparison settings, not the reset box while "Use" is off.
  s = OptionStates(OptionInputOf(TBackupTask{}, fsExt4, fsExt4, true, false));
  EXPECT_TRUE(s.CompareSettings.Visible);
  EXPECT_FALSE(s.ResetArch.Visible);
  EXPECT_TRUE(s.ModeCombo.Enabled);
  EXPECT_TRUE(s.SyncBox.Enabled);
}

TEST(OptionRules, MethodMatrix) {
  struct Case {
    int method, entries;
    bool ftp;
    bool modeEnabled;
    // The mode index the method imposes, or -1 where the user's choice stands. Index 0 is
    // "Update": method 2 imposes it with two entries but leaves the mode free with one. Methods 4
    // to 7 impose 1.
    int forced;
    bool sync, zipVisible, zipEnabled, root, driveId, junctions, creationTime;
  } cases[] = {
      {0, 1, false, true, -1, true, false, false, false, true, true, true},
      {1, 1, false, true, -1, true, false, false, false, false, false, true},
      {2, 1, false, true, -1, true, false, false, false, false, false, true},
      {2, 2, false, false, 0, false, false, false, false, false, false, true},
      {3, 2, true, true, -1, true, false, false, false, false, false, false},
      {4, 1, false, false, 1, false, true, true, false, false, false, false},
      {5, 1, false, false, 1, false, true, false, true, false, false, false},
      {6, 1, true, false, 1, false, true, true, false, true, false, false},
      {7, 1, false, false, 1, false, true, true, false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << " entries " << c.entries << " ftp " << c.ftp);
    TOptionInput in;
    in.DestMode = c.method;
    in.EntryCount = c.entries;
    in.BuFtp = c.ftp;
    in.TargetType = fsExt4;
    const TOptionStates s = OptionStates(in);
    EXPECT_EQ(s.ModeCombo.Enabled, c.modeEnabled);
    EXPECT_EQ(s.ForcedModeIndex, c.forced);
    EXPECT_EQ(s.SyncBox.Enabled, c.sync);
    EXPECT_EQ(s.ZipName.Visible, c.zipVisible);
    EXPECT_EQ(s.ZipName.Enabled, c.zipEnabled);
    // True for method 5 alone, where the name box is shown but can't be edited.
    EXPECT_EQ(s.ZipNameIsRoot, c.root);
    EXPECT_EQ(s.DriveId.Visible, c.driveId);
    EXPECT_EQ(s.FollowJunctions.Enabled, c.junctions && !c.ftp);
    EXPECT_EQ(s.CreationTime.Enabled, c.creationTime);
    EXPECT_EQ(s.IllegalChars.Visible, !c.ftp);
  }
}

TEST(OptionRules, DestinationKeepsWhatItCan) {
  struct Case {
    TFileSystem fs;
    bool compress;
    int encrypt;
    // Compression or encryption takes options away even on ext4: compression the summary and the
    // streams, encryption just the summary. A remote target keeps permissions, which FAT and exFAT
    // don't.
    bool summary, streams, permissions;
  } cases[] = {
      {fsExt4, false, 0, true, true, true},   {fsBTRFS, false, 0, true, true, true},
      {fsFat, false, 0, false, false, false}, {fsExtFat, false, 0, false, false, false},
      {fsRemote, false, 0, false, false, true}, {fsExt4, true, 0, false, false, true},
      {fsExt4, false, 1, false, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.fs) << " " << c.compress << " " << c.encrypt);
    TOptionInput in;
    in.TargetType = c.fs;
    in.Compress = c.compress;
    in.Encrypt = c.encrypt;
    const TOptionStates s = OptionStates(in);
    EXPECT_EQ(s.CopySummary.Enabled, c.summary);
    EXPECT_EQ(s.CopyAltStreams.Enabled, c.streams);
    EXPECT_EQ(s.CopyPermissions.Enabled, c.permissions);
  }
}

TEST(OptionRules, SnapshotFollowsItsAvailability) {
  struct Case {
    bool single;
    TFileSystem source;
    // Enabled needs all three: single, a source on Btrfs and available. Rows two to four each take
    // one of them away.
    bool available, enabled;
  } cases[] = {{true, fsBTRFS, true, true},
               {true, fsBTRFS, false, false},
               {false, fsBTRFS, true, false},
               {true, fsExt4, true, false}};
  for (const Case &c : cases) {
    TBackupTask t;
    // Both flags are set at the start, so each row shows which one the rules take away: one of the
    // two survives.
    t.UseVss = true;
    t.DeleteFile = true;
    const TOptionStates s = OptionStates(OptionInputOf(t, fsExt4, c.source, c.single, c.available));
    EXPECT_EQ(s.Snapshot.Enabled, c.enabled);
    // Source files are never deleted from under a snapshot.
    EXPECT_EQ(s.DeleteSource.Enabled, !c.enabled);
    ApplyOptionRules(t, s);
    EXPECT_EQ(t.UseVss, c.enabled);
    EXPECT_EQ(t.DeleteFile, !c.enabled);
  }
}

TEST(OptionRules, ZipMethodsClearWhatTheyCannotDo) {
  TBackupTask t;
  t.DestMode = bmZipPerSource;
  t.SyncMode = 2;
  t.BakFiles = true;
  t.CreationTime = true;
  t.CompressAsZip = true;
  t.Encrypt = 1;
  t.FollowJunctions = true;
  const TOptionStates s = OptionStates(OptionInputOf(t, fsExt4, fsExt4, true, false));
  EXPECT_TRUE(s.CompressForced);
  ApplyOptionRules(t, s);
  EXPECT_EQ(t.SyncMode, 0);
  EXPECT_FALSE(t.BakFiles);
  EXPECT_FALSE(t.CreationTime);
  EXPECT_FALSE(t.CompressAsZip);
  // Not set above: CompressForced makes the rules turn it on, while the separate flag
  // CompressAsZip is cleared.
  EXPECT_TRUE(t.Compress);
  EXPECT_FALSE(t.FollowJunctions);

  // One archive without a split size may keep security copies of the archive.
  TOptionInput one;
  one.DestMode = bmOneZip;
  EXPECT_TRUE(OptionStates(one).DuringBackup.Enabled);
  // A split size other than 0 is enough to take the option away.
  one.MaxZipSize = 65536;
  EXPECT_FALSE(OptionStates(one).DuringBackup.Enabled);
}

}  // namespace
}  // namespace arcavel
