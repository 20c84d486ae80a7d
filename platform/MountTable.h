#pragma once
// The mounted file systems of this machine and the facts of their volumes: mount points from
// the kernel's mount table, labels and UUIDs from udev's /dev/disk links, the removable, USB and
// optical flags from sysfs. Everything is read below a root folder ("/" for this machine), so a
// test can hand in a fixture tree holding proc/self/mountinfo, dev/disk/... and sys/block/...

#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace arcavel {

// One line of the mount table, with the kernel's octal escapes decoded.
struct TMountEntry {
  int MountId = 0;
  int ParentId = 0;
  uint32_t Major = 0;
  uint32_t Minor = 0;
  QString Root;        // the folder of the file system that is mounted here
  QString MountPoint;  // absolute path
  QString Options;     // per-mount options ("rw,nosuid,...")
  QString FsType;      // "ext4", "vfat", "nfs4", "fuse.sshfs", ...
  QString Source;      // "/dev/sdb1", "server:/export", "//srv/share", "tmpfs", ...
  QString SuperOptions;
};

// The drive types of the system (the numbering callers and logs know).
enum : uint32_t {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

class TMountTable;

// While it lives, TMountTable() on the thread that made it copies the table read once here
// instead of reading the system's tables again, and the copies share what they learn of each
// volume (device, disk, flags, labels): a run that asks about thousands of paths reads them
// once. Snapshots nest; each ends with its scope.
class TMountTableSnapshot {
 public:
  TMountTableSnapshot();
  ~TMountTableSnapshot();
  TMountTableSnapshot(const TMountTableSnapshot &) = delete;
  TMountTableSnapshot &operator=(const TMountTableSnapshot &) = delete;

  // Reads the tables again for every snapshot of this thread: for the moment a user says a
  // medium is in place now (a "Retry" after "Please insert medium").
  static void Refresh();

 private:
  std::unique_ptr<const TMountTable> table_;
  TMountTableSnapshot *previous_;
  friend class TMountTable;
};

class TMountTable {
 public:
  // Reads the tables below root; "/" (or empty) is this machine. Symbolic links in paths are
  // resolved only for this machine: in a fixture tree paths are taken as written.
  explicit TMountTable(const QString &root);
  // Reads below the root in force (this machine unless a test installed a fixture tree).
  TMountTable();

  // Installs the root that TMountTable() reads below, for the whole process; empty restores
  // this machine. For tests.
  static void SetDefaultRoot(const QString &root);
  // The root installed (empty: this machine).
  static QString DefaultRoot();

  // False when the mount table could not be read (then nothing is mounted).
  bool IsValid() const { return valid_; }
  const std::vector<TMountEntry> &Entries() const { return entries_; }

  // The mount that holds an absolute path (the last mount on the longest mount point that is
  // the path or one of its parents); nullptr for a relative path or an empty table. The path
  // need not exist.
  const TMountEntry *MountOf(const QString &path) const;

  // The system drive type of the mount holding path (DRIVE_NO_ROOT_DIR when there is none, or
  // when path lies where removable media are mounted but no medium is mounted there).
  uint32_t DriveTypeOf(const QString &path) const;
  uint32_t DriveTypeOf(const TMountEntry &mount) const;

  // Kernel name of the block device of a mount ("sdb1", "dm-0"); empty when it has none.
  QString DeviceNameOf(const TMountEntry &mount) const;
  // The disk that holds that device ("sdb" for "sdb1"); empty when unknown.
  QString DiskOf(const QString &deviceName) const;
  // Volume label and file-system UUID of a mount; empty when it has none.
  QString LabelOf(const TMountEntry &mount) const;
  QString UuidOf(const TMountEntry &mount) const;
  // Flags of the disk behind a mount (false for mounts without a block device).
  bool IsRemovable(const TMountEntry &mount) const;
  bool IsUsb(const TMountEntry &mount) const;
  bool IsOptical(const TMountEntry &mount) const;

  // The first mount (in mount order) whose volume label equals label without regard to case;
  // nullptr when none.
  const TMountEntry *FindByLabel(const QString &label) const;

  // Mounts of real volumes in mount order: block devices, network and RAM file systems; kernel
  // pseudo file systems are left out.
  std::vector<const TMountEntry *> Volumes() const;

  // Classes of file-system types.
  static bool IsNetworkFs(const QString &fsType);
  static bool IsRamFs(const QString &fsType);
  static bool IsPseudoFs(const QString &fsType);

  // Decodes the kernel's octal escapes ("\040" for a blank) of a mount table field.
  static QByteArray DecodeOctalEscapes(const QByteArray &field);
  // Decodes udev's "\xHH" escapes of /dev/disk/by-label names.
  static QByteArray DecodeHexEscapes(const QByteArray &name);

 private:
  QString Below(const QString &absolute) const;  // root + absolute path
  bool IsSystemRoot() const { return root_ == QStringLiteral("/"); }
  QString Canonical(const QString &path) const;
  QString Resolved(const QString &clean) const;
  void ReadMountInfo();
  void ReadDiskLinks(const char *folder, std::map<QString, QString> &into) const;
  QString ReadSysFile(const QString &relative) const;
  QString DiskLinkTarget(const QString &disk) const;
  bool LiesOnAbsentMedium(const QString &path, const TMountEntry &mount) const;

  struct TFacts;
  TFacts &Facts() const;
  QString ReadDeviceName(const TMountEntry &mount) const;
  QString ReadDiskOf(const QString &deviceName) const;
  bool DiskFlag(const QString &disk, int flag) const;

  QString root_;
  bool valid_ = false;
  std::vector<TMountEntry> entries_;
  // What was read of the volumes so far (udev links, sysfs); copies of a table share it, as
  // they share the mount table it belongs to.
  std::shared_ptr<TFacts> facts_;
  void EnsureLinks() const;
};

}  // namespace arcavel
