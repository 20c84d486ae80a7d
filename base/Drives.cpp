/*
 * Answers questions about the volume that holds a path. The mount lookups build a TMountTable for
 * the one call, so nothing is remembered between calls and an entry pointer is used only while its
 * table lives. Type, label, UUID and bus come from that table; sizes and the longest name come
 * from statvfs. Kinds are derived from drive types, and location URIs are recognised by their text
 * before a table is built for the type.
 */
#include "base/Drives.h"

#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"

#include <QDir>
#include <QRegularExpression>

#include <sys/statvfs.h>

namespace arcavel {

namespace {

bool StatVolume(const QString &path, struct statvfs &st) {
  if (path.isEmpty()) return false;
  return sys::StatVfs(FileNameToBytes(path).constData(), &st) == 0;
}

}  // namespace

bool IsLocationUri(const QString &path) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://[^/]"));
  return re.match(path).hasMatch();
}

uint32_t GetDriveTypeEx(const QString &path) {
  if (IsLocationUri(path)) return DRIVE_REMOTE;
  return TMountTable().DriveTypeOf(path);
}

int32_t GetDriveKind(const QString &path) {
  // A share named by its location counts as network without touching the network.
  if (IsLocationUri(path)) return dkNetwork;
  // This test has to come after the one for location URIs: they do not start with "/" either and
  // would end up as dkNoDrive.
  if (!path.startsWith(u'/')) return dkNoDrive;
  switch (GetDriveTypeEx(path)) {
    case DRIVE_REMOVABLE:
    case DRIVE_CDROM:
      return dkRemovable;
    case DRIVE_REMOTE:
      return dkNetwork;
    case DRIVE_FIXED:
    case DRIVE_RAMDISK:
      return dkLocal;
    default:
      return dkUnknown;
  }
}

bool IsLocalDrive(const QString &path) {
  int32_t k = GetDriveKind(path);
  return k == dkLocal || k == dkRemovable;
}

bool IsFixedDrive(const QString &path) { return GetDriveKind(path) == dkLocal; }

QString ExtractDrive(const QString &path) {
  TMountTable table;
  // The type is asked first, so DRIVE_NO_ROOT_DIR gives an empty text whatever entry MountOf would
  // return.
  if (table.DriveTypeOf(path) == DRIVE_NO_ROOT_DIR) return {};
  const TMountEntry *m = table.MountOf(path);
  return m ? m->MountPoint : QString();
}

QString GetDriveName(const QString &drive) {
  TMountTable table;
  const TMountEntry *m = table.MountOf(drive);
  if (!m) return {};
  QString label = table.LabelOf(*m).trimmed();
  if (!label.isEmpty()) return label;
  if (m->MountPoint == u"/") return QStringLiteral("root");
  // Takes what follows the last "/": "/media/usb" gives "usb". The root was handled above because
  // it would leave an empty name.
  return m->MountPoint.mid(m->MountPoint.lastIndexOf(u'/') + 1);
}

bool GetVolumeLabel(const QString &path, QString &label) {
  TMountTable table;
  const TMountEntry *m = table.MountOf(path);
  if (!m || table.DriveTypeOf(path) == DRIVE_NO_ROOT_DIR) {
    label = _("not available");
    return false;
  }
  label = table.LabelOf(*m).trimmed();
  return true;
}

bool IsDriveReady(const QString &path) {
  QString label;
  return GetVolumeLabel(path, label);
}

QString FindDriveByLabel(const QString &label) {
  TMountTable table;
  const TMountEntry *m = table.FindByLabel(label);
  return m ? m->MountPoint : QString();
}

bool IsUsbDrive(const QString &drive) {
  TMountTable table;
  const TMountEntry *m = table.MountOf(drive);
  return m && table.IsUsb(*m);
}

int64_t GetFreeDiskSpace(const QString &path) {
  struct statvfs st;
  if (!StatVolume(path, st)) return 0;
  // f_bavail leaves out the blocks reserved for privileged users, and both block counts are in
  // units of f_frsize, not f_bsize. The factors are widened before the multiplication: 1000 blocks
  // of 4096 bytes give 4096000.
  return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

int64_t GetDiskSize(const QString &path) {
  struct statvfs st;
  if (!StatVolume(path, st)) return 0;
  return int64_t(st.f_blocks) * int64_t(st.f_frsize);
}

QString VolumeSerialFromUuid(const QString &uuid) {
  static const QRegularExpression fat(QStringLiteral("^[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}$"));
  if (fat.match(uuid).hasMatch()) return uuid.toUpper();
  QString hex;
  for (QChar c : uuid)
    if (c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f')) hex += c.toUpper();
  if (hex.size() < 8) return {};
  // Both lengths must be 16, so only a UUID of 16 bare hexadecimal digits gives its last eight:
  // "0123456789ABCDEF" becomes "89AB-CDEF". A dashed UUID that starts with "3f2a9c10-" gives its
  // first eight, "3F2A-9C10".
  QString serial = uuid.size() == 16 && hex.size() == 16 ? hex.right(8) : hex.left(8);
  return serial.left(4) + u'-' + serial.mid(4);
}

QString FileSystemDisplayName(const QString &fsType) {
  static const struct {
    const char *kernel, *shown;
  } kNames[] = {{"vfat", "FAT32"},  {"msdos", "FAT"},    {"fat", "FAT"},
                {"exfat", "exFAT"}, {"ntfs", "NTFS"},    {"ntfs3", "NTFS"},
                {"btrfs", "BTRFS"}, {"iso9660", "CDFS"}, {"udf", "UDF"}};
  // The comparison is exact and respects case; a type that is not in the table falls through to
  // the return below.
  for (const auto &n : kNames)
    if (fsType == QLatin1StringView(n.kernel)) return QString::fromLatin1(n.shown);
  return fsType;
}

QString GetVolumeInfoText(const QString &drive, int kind) {
  if (drive.isEmpty()) return {};
  TMountTable table;
  const TMountEntry *m = table.MountOf(drive);
  if (!m || table.DriveTypeOf(drive) == DRIVE_NO_ROOT_DIR) return {};
  switch (kind) {
    case 0:
      return table.LabelOf(*m).trimmed();
    case 1:
      return VolumeSerialFromUuid(table.UuidOf(*m));
    case 2:
      return FileSystemDisplayName(m->FsType);
    case 3: {
      struct statvfs st;
      // Asks the mount point of the entry found, not the path the caller gave.
      if (!StatVolume(m->MountPoint, st)) return {};
      return QString::number(qulonglong(st.f_namemax));
    }
    default:
      return {};
  }
}

QString GetFileSystemName(const QString &drive) { return GetVolumeInfoText(drive, 2); }

QString GetVolumeGuidName(const QString &mountPoint) {
  if (mountPoint.isEmpty()) return {};
  TMountTable table;
  const TMountEntry *m = table.MountOf(mountPoint);
  if (!m) return {};
  QString uuid = table.UuidOf(*m);
  return uuid.isEmpty() ? QString() : QStringLiteral("/dev/disk/by-uuid/") + uuid + u'/';
}

}  // namespace arcavel
