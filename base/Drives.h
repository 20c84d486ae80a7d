#pragma once
// Drives and volumes. The "drive" of a path is the mount point that holds it: its kind decides
// how a backup destination is treated (local, removable, network), its label finds a removable
// destination again. Network shares are mounted folders (NFS, SMB, SSHFS, the desktop's gvfs
// mounts); a location URI such as "smb://server/share/folder" names a share that is not a
// folder yet (see base/NetworkConnections.h). Nothing here raises.

#include "platform/MountTable.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// What kind of drive a path lies on (stored and compared by ordinal).
enum TDriveKind : int32_t {
  dkUnknown = 0,    // no volume found, or the medium of a removable mount folder is missing
  dkLocal = 1,      // a fixed disk or a RAM file system
  dkNoDrive = 2,    // a relative path
  dkRemovable = 3,  // a removable disk, a disk on the USB bus, or an optical drive
  dkNetwork = 4,    // a network file system, or a location URI ("smb://server/share/...")
};

// The drive type of the system (DRIVE_UNKNOWN ... DRIVE_RAMDISK) of path's drive; a fixed disk
// on the USB bus gives DRIVE_REMOVABLE.
uint32_t GetDriveTypeEx(const QString &path);
int32_t GetDriveKind(const QString &path);
// Kind dkLocal or dkRemovable.
bool IsLocalDrive(const QString &path);
// Kind dkLocal.
bool IsFixedDrive(const QString &path);

// True when path is a location URI ("scheme://host/..."), the form of a share that is not
// mounted as a folder.
bool IsLocationUri(const QString &path);

// The drive of a path: the mount point that holds it (no trailing "/" except for "/"); empty
// for a relative path or when no volume holds it.
QString ExtractDrive(const QString &path);

// The name a drive gets as a folder of a backup destination: its volume label, else the last
// name of its mount point, "root" for "/". Drive may be any path on the drive.
QString GetDriveName(const QString &drive);

// The volume label of path's drive with surrounding blanks removed (empty when the volume has
// none) and true; false with label "not available" (translated) when no volume holds path.
bool GetVolumeLabel(const QString &path, QString &label);
// A volume holds path (its medium is mounted).
bool IsDriveReady(const QString &path);

// The mount point of the first mounted volume (in mount order) whose label equals label without
// regard to case; empty when none.
QString FindDriveByLabel(const QString &label);

// The disk of drive (a path on it) sits on the USB bus.
bool IsUsbDrive(const QString &drive);

// Bytes available to the caller / total bytes of the volume that holds path (which must
// exist); 0 when the system cannot tell.
int64_t GetFreeDiskSpace(const QString &path);
int64_t GetDiskSize(const QString &path);

// Facts of the volume of drive: kind 0 the label; 1 the serial number as two groups of four
// upper-case hexadecimal digits joined by "-" (taken from the file system's UUID); 2 the
// file-system name; 3 the longest name a folder entry may have, in decimal. Empty for an empty
// drive, an unknown kind or a failed read.
QString GetVolumeInfoText(const QString &drive, int kind);
// GetVolumeInfoText(drive, 2).
QString GetFileSystemName(const QString &drive);
// The file-system name the system shows for a kernel type: "NTFS", "FAT32", "exFAT", "BTRFS",
// "ext4", ...; other types as the kernel names them.
QString FileSystemDisplayName(const QString &fsType);

// The serial number text of a file-system UUID: FAT and exFAT UUIDs ("1A2B-3C4D") stand as
// they are, NTFS serials (16 hex digits) give their low 32 bits, other UUIDs their first 32
// bits; empty when the UUID holds fewer than 8 hexadecimal digits.
QString VolumeSerialFromUuid(const QString &uuid);

// The stable name of the volume mounted at (or holding) mountPoint: "/dev/disk/by-uuid/" +
// its UUID + "/"; empty when it has none.
QString GetVolumeGuidName(const QString &mountPoint);

}  // namespace arcavel
