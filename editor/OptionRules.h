#pragma once
// Which option controls of the task editor are enabled, shown or forced, as one pure function of
// the settings they depend on. The window applies the states; ApplyOptionRules clears in the
// task what a disabled control may not keep, so a saved task never holds a setting that its
// method or destination cannot honour.

#include "model/BackupTask.h"

namespace arcavel {

struct TOptionInput {
  int DestMode = 0;
  bool BuFtp = false;
  TFileSystem TargetType = fsNotAvail;  // file system of the destination
  TFileSystem SourceType = fsNotAvail;  // file system of the first source
  bool SingleSourceDrive = true;
  bool SnapshotAvailable = false;       // read-only btrfs snapshots can be taken
  int EntryCount = 0;
  int ModeIndex = 0;                    // 0 Update, 1 Full, 2 Differential, 3 Incremental
  bool UseArch = false, ArchBit = false, OnlyArch = false;
  bool Compress = false, CompressAsZip = false;
  int Encrypt = 0;
  bool CopySummary = false;
  bool UseVss = false;
  int SyncMode = 0;
  bool SyncFiles = false;               // security copies during synchronisation
  int64_t MaxZipSize = 0;
};

struct TControlState {
  bool Enabled = true;
  bool Visible = true;
  bool operator==(const TControlState &) const = default;
};

struct TOptionStates {
  TControlState ModeCombo;
  int ForcedModeIndex = -1;  // >= 0: the combo shows this index (zip: Full, method 2: Update)
  TControlState UseArch, ResetArch, OnlyArch, CompareSettings;
  bool PreviewItems = false;  // previews of what the next run copies
  TControlState SyncBox, SecCopyBox;
  TControlState DuringBackup, DuringSync, Recycler;
  bool ClearRecycler = false;  // a disabled recycle-bin box is cleared unless the destination is away
  TControlState IllegalChars, AsZip;
  TControlState Misc;  // the "Miscellaneous" group
  TControlState DriveId, FollowJunctions;
  TControlState CopySummary, CopyAltStreams, CopyPermissions;
  TControlState CreationTime, NoAttributes, DeleteSource, Snapshot;
  TControlState Compress, NoCompList, EncryptFilenames;
  bool CompressForced = false;  // encrypted archives are always compressed
  TControlState ZipName;        // field and placeholder button
  bool ZipNameIsRoot = false;   // method 5: the field shows "<root directory>"
};

TOptionStates OptionStates(const TOptionInput &in);

// The input of the rules as the task stands (the file systems and the snapshot service given).
TOptionInput OptionInputOf(const TBackupTask &task, TFileSystem target, TFileSystem source, bool singleSourceDrive,
                           bool snapshotAvailable);

// The backup-mode index of the task: 2 x UseArch + ArchBit when ClearDest is set with a
// separate-files method, else 0 ("Update"); a zip method shows "Full (new)".
int BackupModeIndex(const TBackupTask &task);
// Sets UseArch, ArchBit and ClearDest from a chosen mode index.
void SetBackupMode(TBackupTask &task, int index);
// Normalises a loaded task: ClearDest without either archive flag means "Update".
void NormaliseBackupMode(TBackupTask &task);

// Clears in the task every option its controls' states do not allow, and sets the forced ones.
void ApplyOptionRules(TBackupTask &task, const TOptionStates &states);

}  // namespace arcavel
