#pragma once
// Drives and volumes as the task model sees them on Linux: the "drive" of a path is the mount
// point that holds it; a volume is found by its label among the mounted file systems. A path may
// name its disk by label in the volume form ":LABEL:/rest" (a ":" inside the label is doubled),
// which resolves through the mounted volumes, so a removable disk is found wherever it is
// mounted.

#include "base/UserPrompts.h"
#include "model/BuConsts.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace arcavel {

// One mounted file system.
struct TVolumeInfo {
  QString MountPoint;  // absolute, without trailing "/" (except "/" itself)
  QString Device;      // the mounted source (device, share)
  QString Label;       // volume label, empty when it has none
  QString FsType;      // file-system type as the kernel names it (ext4, vfat, cifs ...)
  bool Removable = false;
  bool Network = false;
};

// Where the mount table comes from. The default reads the running system; tests install a
// fixture table.
class IVolumeSource {
 public:
  virtual ~IVolumeSource() = default;
  // The mounted file systems.
  virtual std::vector<TVolumeInfo> Mounted() const = 0;
  // Folders where a file system is expected but may be absent (fstab entries, the desktop's
  // removable-media folders); used to tell an unplugged disk from its empty mount folder.
  virtual QStringList ExpectedMountPoints() const = 0;
  // Free bytes for the caller and total bytes of the file system holding Path.
  virtual bool DiskSpace(const QString &path, int64_t &freeBytes, int64_t &totalBytes) const = 0;
};

const IVolumeSource &VolumeSource();
// Installs a source for the whole process (nullptr restores the system's); the caller keeps it
// alive while installed.
void SetVolumeSource(const IVolumeSource *source);
// The system's source: the kernel's mount table, labels from /dev/disk/by-label, removable and
// network flags from the block devices and file-system types.
const IVolumeSource &SystemVolumeSource();

// The mounted volume that holds Path (the deepest mount point that contains it); false for a
// relative or empty path.
bool VolumeOfPath(const QString &path, TVolumeInfo &info);
// The drive of a path: the mount point that holds it; empty for a relative path.
QString DriveOfPath(const QString &path);
// The path after its drive, without leading "/".
QString PathAfterDrive(const QString &path);
// True when Path lies below a folder where a file system is expected but not mounted (an
// unplugged removable disk): such a path is "not available", however its empty folder looks.
bool IsUnderUnmountedMountPoint(const QString &path);
// The mount point of the first mounted volume with this label (compared without case, in
// mount-point order); empty when none.
QString FindDriveByLabel(const QString &label);

// Drive kinds of a path (the numbering of the system's drive kinds).
enum TDriveKind : int { dkUnknown = 0, dkLocal = 1, dkNoDrive = 2, dkRemovable = 3, dkNetwork = 4 };
TDriveKind GetDriveKind(const QString &path);

// Volume form. Results of ResolveVolumePath.
enum : uint8_t { vrNotVolumeForm = 0, vrResolved = 1, vrNotAvailable = 2 };

// 0: Path is not in the volume form (unchanged); 1: resolved (Path rewritten to the mounted
// folder, Volume = the label); 2: Path is empty or the volume is not mounted. With Prompt and a
// prompts object, asks "Volume %s not found!\r\nPlease insert medium!" until Retry is no longer
// chosen.
uint8_t ResolveVolumePath(QString &path, QString &volume, bool prompt, IUserPrompts *prompts = nullptr);
// Path with the volume form resolved; unchanged when the volume is not mounted.
QString ExpandVolumePath(const QString &path, bool prompt, IUserPrompts *prompts = nullptr);
// False only when Path is empty or names a volume that is not mounted (never asks).
bool IsVolumeAvailable(const QString &path);
// The label of a path in the volume form, else empty.
QString VolumeNameOfPath(const QString &path);
// Switches between the forms: a volume-form path resolved (asking for the medium); a path on a
// local fixed or removable drive with a label in the volume form; otherwise empty (after the
// message "No volume name available for " + the drive when prompts are given).
QString MakeVolumePath(const QString &path, IUserPrompts *prompts = nullptr);
// ":" + Volume + ":" + the path after its drive when Volume is not empty and Path is on a local
// drive; else Path.
QString ReplaceDriveByVolume(const QString &path, const QString &volume);
// The label of the drive of Dest for the %volume% log placeholder: the label of a resolvable
// volume form, or of the local drive holding Dest; empty otherwise.
QString VolumeLabelForLog(const QString &dest);
// Quotes a label for the volume form (":" doubled).
QString QuoteVolumeLabel(const QString &label);

}  // namespace arcavel
