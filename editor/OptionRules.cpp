/*
 * Works out which options of a backup task are available, visible or forced, and removes settings
 * that do not fit together. OptionInputOf gathers the task's values and the drive facts,
 * OptionStates derives the states from them alone, and ApplyOptionRules carries the states into
 * the task. The backup mode is not stored as such: BackupModeIndex and SetBackupMode translate
 * between an index from 0 to 3 and the fields ClearDest, UseArch and ArchBit.
 */
#include "editor/OptionRules.h"

namespace arcavel {

namespace {

// Extended attributes (summary and streams) survive on these destinations.
bool KeepsXattrs(TFileSystem fs) { return fs == fsExt4 || fs == fsBTRFS || fs == fsNtfs || fs == fsReFS; }
// POSIX modes and ACLs survive on these.
bool KeepsPermissions(TFileSystem fs) {
  // The file systems of KeepsXattrs plus fsLtfs and fsRemote.
  return fs == fsExt4 || fs == fsBTRFS || fs == fsNtfs || fs == fsReFS || fs == fsLtfs || fs == fsRemote;
}

}  // namespace

TOptionStates OptionStates(const TOptionInput &in) {
  TOptionStates s;
  const int m = in.DestMode;
  const bool zip = IsZipMethod(m);
  const bool folder = !in.BuFtp;
  const bool local = !zip && folder;
  int mode = in.ModeIndex;
  if (zip || (m == bmOneFolder && in.EntryCount > 1)) {
    s.ModeCombo.Enabled = false;
    s.ForcedModeIndex = zip ? 1 : 0;
    // The rules below have to see the forced mode, not the one passed in.
    mode = s.ForcedModeIndex;
  }
  // Archive-bit controls.
  if (mode != 0 && !zip) {
    s.UseArch.Enabled = s.ResetArch.Enabled = false;
    s.OnlyArch.Visible = s.CompareSettings.Visible = false;
  } else {
    s.ResetArch.Visible = in.UseArch || zip;
    s.CompareSettings.Visible = !in.UseArch && !zip;
    s.OnlyArch.Visible = !zip;
  }
  s.PreviewItems = (in.UseArch && (in.OnlyArch || mode != 0)) || zip;
  // Synchronisation and security copies.
  const bool syncOk = mode == 0 && !zip && (m != bmOneFolder || in.EntryCount <= 1);
  s.SyncBox.Enabled = s.SecCopyBox.Enabled = syncOk;
  // Besides the synchronising modes, this is open to a one-archive backup that is neither split
  // (MaxZipSize 0) nor sent by FTP.
  s.DuringBackup.Enabled = syncOk || (m == bmOneZip && in.MaxZipSize == 0 && !in.BuFtp);
  s.DuringSync.Enabled = syncOk && in.SyncMode != 0 && !zip;
  s.Recycler.Enabled = folder && syncOk && in.SyncMode != 0 && !in.SyncFiles && in.TargetType != fsRemote &&
                       in.TargetType != fsNotAvail;
  // An unavailable target disables the box without clearing the setting, so UseRecycler survives
  // while the drive is absent.
  s.ClearRecycler = !s.Recycler.Enabled && in.TargetType != fsNotAvail;
  // Destination kind.
  s.IllegalChars.Visible = folder;
  s.Misc.Enabled = folder;
  s.DriveId.Visible = m == bmDriveFolders || m == bmZipDriveFolders;
  s.DriveId.Enabled = folder;
  s.FollowJunctions.Enabled = (m == bmDriveFolders || m == bmZipDriveFolders) && !in.BuFtp;
  // Processing.
  if (zip) {
    // Encryption in an archive forces compression. With Compress false and Encrypt 1 the box is
    // locked, CompressForced is true, compressOn below becomes true and ApplyOptionRules sets
    // Compress.
    s.Compress.Enabled = in.Encrypt == 0;
    s.CompressForced = !s.Compress.Enabled;
    s.AsZip.Visible = false;
  } else {
    s.Compress.Enabled = !(in.CompressAsZip && in.Encrypt != 0);
    s.AsZip.Visible = in.Compress;
  }
  const bool compressOn = in.Compress || s.CompressForced;
  s.NoCompList.Visible = compressOn && s.Compress.Enabled;
  s.EncryptFilenames.Enabled = zip;
  s.CopySummary.Enabled = local && KeepsXattrs(in.TargetType) && in.Encrypt == 0 && !compressOn;
  s.CopyAltStreams.Enabled = local && KeepsXattrs(in.TargetType) && !compressOn;
  s.CopyPermissions.Enabled = local && KeepsPermissions(in.TargetType);
  s.CreationTime.Enabled = local;
  s.NoAttributes.Visible = local;
  s.Snapshot.Enabled = in.SingleSourceDrive && in.SourceType == fsBTRFS && in.SnapshotAvailable;
  // Needs the snapshot state from the line above: UseVss blocks deleting the source only where a
  // snapshot is possible.
  s.DeleteSource.Enabled = !(in.UseVss && s.Snapshot.Enabled);
  s.ZipName.Visible = zip;
  s.ZipName.Enabled = zip && m != bmZipPerSource;
  s.ZipNameIsRoot = m == bmZipPerSource;
  return s;
}

TOptionInput OptionInputOf(const TBackupTask &t, TFileSystem target, TFileSystem source, bool single, bool snapshots) {
  TOptionInput in;
  in.DestMode = t.DestMode;
  in.BuFtp = t.BuFtp;
  in.TargetType = target;
  in.SourceType = source;
  in.SingleSourceDrive = single;
  in.SnapshotAvailable = snapshots;
  in.EntryCount = int(t.Dirs.size());
  in.ModeIndex = BackupModeIndex(t);
  in.UseArch = t.UseArch;
  in.ArchBit = t.ArchBit;
  in.OnlyArch = t.OnlyArch;
  in.Compress = t.Compress;
  in.CompressAsZip = t.CompressAsZip;
  in.Encrypt = t.Encrypt;
  in.CopySummary = t.CopySummary;
  in.UseVss = t.UseVss;
  in.SyncMode = t.SyncMode;
  in.SyncFiles = t.SyncFiles;
  in.MaxZipSize = t.MaxZipSize;
  return in;
}

int BackupModeIndex(const TBackupTask &t) {
  if (IsZipMethod(t.DestMode)) return 1;
  if (!t.ClearDest) return 0;
  // UseArch counts 2 and ArchBit 1, so both together give 3, and SetBackupMode(3) sets both again.
  // Without ClearDest the two flags do not count.
  return 2 * int(t.UseArch) + int(t.ArchBit);
}

void SetBackupMode(TBackupTask &t, int index) {
  t.UseArch = (index & 2) != 0;
  t.ArchBit = (index & 1) != 0;
  t.ClearDest = index != 0;
}

void NormaliseBackupMode(TBackupTask &t) {
  if (!t.ClearDest || IsZipMethod(t.DestMode)) return;
  // ClearDest with neither flag reads as index 0, so it is dropped to agree with that. The modes 1
  // to 3 exclude synchronisation, as in OptionStates.
  if (!t.UseArch && !t.ArchBit) t.ClearDest = false;
  else t.SyncMode = 0;
}

// The states must come from this same task. Apart from forced compression, the rules only switch
// settings off.
void ApplyOptionRules(TBackupTask &t, const TOptionStates &s) {
  // A forced 1 needs no step here, because BackupModeIndex gives 1 for each zip method.
  if (s.ForcedModeIndex == 0) t.ClearDest = false;
  if (!s.SyncBox.Enabled) t.SyncMode = 0;
  if (!s.DuringBackup.Enabled) t.BakFiles = false;
  if (!s.DuringSync.Enabled || IsZipMethod(t.DestMode)) t.SyncFiles = false;
  // Relies on the order of the method values: bmZipPerSource and everything after it loses
  // BakFiles.
  if (t.DestMode >= bmZipPerSource) t.BakFiles = false;
  if (s.ClearRecycler) t.UseRecycler = false;
  if (!s.CopySummary.Enabled) t.CopySummary = false;
  if (!s.CopyAltStreams.Enabled) t.CopyAltStreams = false;
  if (!s.CopyPermissions.Enabled) t.CopyPermissions = false;
  if (!s.CreationTime.Enabled || IsZipMethod(t.DestMode)) t.CreationTime = false;
  if (!s.Snapshot.Enabled) t.UseVss = false;
  if (!s.DeleteSource.Enabled) t.DeleteFile = false;
  if (!s.FollowJunctions.Enabled) t.FollowJunctions = false;
  if (s.CompressForced) t.Compress = true;
  if (IsZipMethod(t.DestMode)) t.CompressAsZip = false;
  if (!s.EncryptFilenames.Enabled) t.EncryptFilenames = false;
}

}  // namespace arcavel
