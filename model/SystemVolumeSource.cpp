// The running system's mount table for the task model's drive and volume routines.

#include "model/Volumes.h"

#include "platform/FileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/statvfs.h>
#include <unistd.h>

namespace arcavel {

namespace {

// Octal escapes of the mount table ("\040" for a blank).
QString UnescapeMountField(const QByteArray &field) {
  QByteArray out;
  for (qsizetype i = 0; i < field.size(); ++i) {
    // Three digits must follow the backslash; a shorter tail is copied as it stands.
    if (field.at(i) == '\\' && i + 3 < field.size()) {
      bool ok = false;
      const int code = field.mid(i + 1, 3).toInt(&ok, 8);
      // "\040" is 32, a blank; "\400" would be 256, no longer a byte, and stays literal.
      if (ok && code < 256) {
        out += char(code);
        i += 3;
        continue;
      }
    }
    out += field.at(i);
  }
  // Converted only once all bytes are collected, since one character may span several of them.
  return FileNameFromBytes(out);
}

// "\x20" escapes of the names below /dev/disk/by-label.
QString UnescapeLabel(const QString &name) {
  QByteArray out;
  const QByteArray in = FileNameToBytes(name);
  for (qsizetype i = 0; i < in.size(); ++i) {
    if (in.at(i) == '\\' && i + 3 < in.size() && in.at(i + 1) == 'x') {
      bool ok = false;
      const int code = in.mid(i + 2, 2).toInt(&ok, 16);
      if (ok) {
        out += char(code);
        i += 3;
        continue;
      }
    }
    out += in.at(i);
  }
  // Escapes stand for bytes, not characters: "\xc3\xa4" becomes one letter only when decoded
  // together.
  return QString::fromUtf8(out);
}

// An exact, case-sensitive match; a type not listed counts as local.
bool IsNetworkFs(const QString &type) {
  static const QStringList kTypes = {QStringLiteral("cifs"), QStringLiteral("smb3"), QStringLiteral("smbfs"), QStringLiteral("nfs"), QStringLiteral("nfs4"),
                                     QStringLiteral("9p"), QStringLiteral("afs"), QStringLiteral("ceph"), QStringLiteral("glusterfs"), QStringLiteral("davfs"),
                                     QStringLiteral("fuse.sshfs"), QStringLiteral("sshfs"), QStringLiteral("fuse.rclone")};
  return kTypes.contains(type);
}

// The block device's removable flag, or a device on the USB bus (a USB disk counts as removable).
bool IsRemovableDevice(const QString &device) {
  if (!device.startsWith(u"/dev/")) return false;
  // Follows links such as those below /dev/mapper to the kernel's device name, which
  // /sys/class/block uses.
  const QString real = QFileInfo(device).canonicalFilePath();
  if (real.isEmpty()) return false;
  const QString name = QFileInfo(real).fileName();
  // The entry is a link into the device tree, so its resolved path names the buses the device
  // hangs on.
  const QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
  if (sys.isEmpty()) return false;
  if (sys.contains(u"/usb")) return true;
  // A partition's flag is on its disk, the parent folder.
  for (const QString &dir : {sys, QFileInfo(sys).path()}) {
    QFile f(dir + QStringLiteral("/removable"));
    if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1") return true;
  }
  return false;
}

// Keeps no state: each call reads the system's tables afresh, so one const instance can serve
// every caller.
class TSystemVolumeSource final : public IVolumeSource {
 public:
  std::vector<TVolumeInfo> Mounted() const override {
    std::vector<TVolumeInfo> out;
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    // Labels: /dev/disk/by-label/<label> -> device.
    QHash<QString, QString> labelOf;
    const QDir byLabel(QStringLiteral("/dev/disk/by-label"));
    // The entries are links to device nodes, which QDir lists only with the System filter.
    // Resolved paths are the keys, so the lookup below must resolve the device too.
    for (const QFileInfo &fi : byLabel.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
      labelOf.insert(fi.canonicalFilePath(), UnescapeLabel(fi.fileName()));
    for (const QByteArray &line : f.readAll().split('\n')) {
      const QList<QByteArray> parts = line.split(' ');
      // The number of optional fields before "-" varies, so type and device are counted from it.
      // In "25 1 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" it is at 7, the type at 8 and the device
      // at 9.
      const qsizetype sep = parts.indexOf("-");
      // Also drops the empty piece after the last newline and keeps the indexes below in range.
      if (parts.size() < 7 || sep < 6 || sep + 2 >= parts.size()) continue;
      TVolumeInfo v;
      v.MountPoint = UnescapeMountField(parts.at(4));
      v.FsType = QString::fromUtf8(parts.at(sep + 1));
      v.Device = UnescapeMountField(parts.at(sep + 2));
      v.Network = IsNetworkFs(v.FsType);
      if (v.Device.startsWith(u"/dev/")) {
        v.Label = labelOf.value(QFileInfo(v.Device).canonicalFilePath());
        v.Removable = IsRemovableDevice(v.Device);
      }
      out.push_back(std::move(v));
    }
    return out;
  }

  QStringList ExpectedMountPoints() const override {
    QStringList out;
    QFile f(QStringLiteral("/etc/fstab"));
    if (f.open(QIODevice::ReadOnly)) {
      for (const QByteArray &raw : f.readAll().split('\n')) {
        // Turns tabs and runs of blanks into single blanks, so the split gives no empty fields and
        // an indented "#" is still seen as a comment.
        const QByteArray line = raw.simplified();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 3 || !parts.at(1).startsWith('/')) continue;
        if (parts.at(2) == "swap") continue;
        out << UnescapeMountField(parts.at(1));
      }
    }
    // The desktop mounts removable media in a folder of its own below these.
    const QString user = qEnvironmentVariable("USER");
    QStringList roots = {QStringLiteral("/media")};
    // For user "ann", /media/ann is a root itself; the test below keeps it from being listed as a
    // mount point of /media.
    if (!user.isEmpty()) roots << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    for (const QString &root : roots) {
      const QDir dir(root);
      for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString p = root + u'/' + name;
        if (p != QStringLiteral("/media/") + user) out << p;
      }
    }
    // May hold duplicates: an fstab entry "/media/usb" whose folder exists is added twice.
    return out;
  }

  bool DiskSpace(const QString &path, int64_t &freeBytes, int64_t &totalBytes) const override {
    struct statvfs st {};
    // On failure both outputs keep the caller's values.
    if (statvfs(FileNameToBytes(path).constData(), &st) != 0) return false;
    // Block counts are in units of f_frsize. Widening comes before the product: 2,000,000 blocks
    // of 4096 bytes are 8,192,000,000, too many for 32 bits. f_bavail leaves out blocks reserved
    // for the superuser, which the total includes.
    freeBytes = int64_t(st.f_bavail) * int64_t(st.f_frsize);
    totalBytes = int64_t(st.f_blocks) * int64_t(st.f_frsize);
    return true;
  }
};

}  // namespace

// Built on the first call; the reference stays valid until the program exits.
const IVolumeSource &SystemVolumeSource() {
  static const TSystemVolumeSource source;
  return source;
}

}  // namespace arcavel
