#include "platform/MountTable.h"

#include "platform/FileName.h"
#include "platform/PathQueries.h"

#include <QDir>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace arcavel {

namespace {

// Whole content of a (small) file; false when it cannot be read.
bool ReadWhole(const QByteArray &path, QByteArray &out) {
  int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, n);
  }
  ::close(fd);
  return true;
}

QByteArray ReadLink(const QByteArray &path) {
  char buf[PATH_MAX];
  ssize_t n = ::readlink(path.constData(), buf, sizeof buf);
  return n > 0 ? QByteArray(buf, n) : QByteArray();
}

QByteArray LastName(const QByteArray &path) {
  qsizetype slash = path.lastIndexOf('/');
  return slash < 0 ? path : path.mid(slash + 1);
}

// True when child is parent or lies below it (by whole path components).
bool IsAtOrBelow(const QString &child, const QString &parent) {
  if (parent == QStringLiteral("/")) return child.startsWith(u'/');
  return child == parent || (child.startsWith(parent) && child.at(parent.size()) == u'/');
}

}  // namespace

namespace {
std::mutex gRootMutex;
QString gDefaultRoot;
}  // namespace

void TMountTable::SetDefaultRoot(const QString &root) {
  std::lock_guard lock(gRootMutex);
  gDefaultRoot = root;
}

QString TMountTable::DefaultRoot() {
  std::lock_guard lock(gRootMutex);
  return gDefaultRoot;
}

struct TMountTable::TFacts {
  std::mutex lock;
  bool linksRead = false;
  std::map<QString, QString> labels;       // kernel device name -> label
  std::map<QString, QString> uuids;        // kernel device name -> UUID
  std::map<QString, QString> deviceNames;  // a mount's device numbers and source -> kernel device name
  std::map<QString, QString> disks;        // kernel device name -> its disk
  std::map<QString, int> diskFlags;        // disk -> flags read (high byte) and their values
  std::map<QString, QString> canonical;    // path asked about -> with its links resolved
};

namespace {
thread_local TMountTableSnapshot *tSnapshot = nullptr;

enum : int { kRemovable = 1, kUsb = 2, kOptical = 4, kKnownShift = 8 };
}  // namespace

TMountTableSnapshot::TMountTableSnapshot() : previous_(tSnapshot) {
  tSnapshot = nullptr;  // the snapshot reads the tables themselves
  table_ = std::make_unique<const TMountTable>();
  tSnapshot = this;
}

TMountTableSnapshot::~TMountTableSnapshot() { tSnapshot = previous_; }

void TMountTableSnapshot::Refresh() {
  TMountTableSnapshot *const innermost = tSnapshot;
  if (!innermost) return;
  tSnapshot = nullptr;
  const TMountTable fresh;
  tSnapshot = innermost;
  // Every snapshot of the thread: an outer one must not bring the old table back at the end
  // of the inner one.
  for (TMountTableSnapshot *s = innermost; s; s = s->previous_) s->table_ = std::make_unique<const TMountTable>(fresh);
}

TMountTable::TMountTable() {
  if (tSnapshot) {
    *this = *tSnapshot->table_;
    return;
  }
  {
    std::lock_guard lock(gRootMutex);
    root_ = gDefaultRoot;
  }
  if (root_.isEmpty()) root_ = QStringLiteral("/");
  if (root_.size() > 1 && root_.endsWith(u'/')) root_.chop(1);
  facts_ = std::make_shared<TFacts>();
  ReadMountInfo();
}

TMountTable::TMountTable(const QString &root) {
  facts_ = std::make_shared<TFacts>();
  root_ = root.isEmpty() ? QStringLiteral("/") : root;
  if (root_.size() > 1 && root_.endsWith(u'/')) root_.chop(1);
  ReadMountInfo();
}

QString TMountTable::Below(const QString &absolute) const {
  if (IsSystemRoot()) return absolute;
  return root_ + absolute;
}

QByteArray TMountTable::DecodeOctalEscapes(const QByteArray &field) {
  QByteArray out;
  out.reserve(field.size());
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  for (qsizetype i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && oct(field[i + 1]) && oct(field[i + 2]) &&
        oct(field[i + 3])) {
      out.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
      i += 3;
    } else {
      out.append(field[i]);
    }
  }
  return out;
}

QByteArray TMountTable::DecodeHexEscapes(const QByteArray &name) {
  QByteArray out;
  out.reserve(name.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (qsizetype i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
        hex(name[i + 3]) >= 0) {
      out.append(char(hex(name[i + 2]) * 16 + hex(name[i + 3])));
      i += 3;
    } else {
      out.append(name[i]);
    }
  }
  return out;
}

void TMountTable::ReadMountInfo() {
  QByteArray data;
  if (!ReadWhole(FileNameToBytes(Below(QStringLiteral("/proc/self/mountinfo"))), data)) return;
  valid_ = true;
  for (const QByteArray &line : data.split('\n')) {
    if (line.isEmpty()) continue;
    QList<QByteArray> f = line.split(' ');
    // id parent maj:min root mountpoint options [optional fields...] - fstype source superoptions
    qsizetype dash = f.indexOf(QByteArray("-"), 6);
    if (f.size() < 7 || dash < 0 || dash + 2 >= f.size()) continue;
    TMountEntry e;
    bool ok1 = false, ok2 = false;
    e.MountId = f[0].toInt(&ok1);
    e.ParentId = f[1].toInt(&ok2);
    QList<QByteArray> dev = f[2].split(':');
    if (!ok1 || !ok2 || dev.size() != 2) continue;
    e.Major = dev[0].toUInt();
    e.Minor = dev[1].toUInt();
    e.Root = FileNameFromBytes(DecodeOctalEscapes(f[3]));
    e.MountPoint = FileNameFromBytes(DecodeOctalEscapes(f[4]));
    if (!e.MountPoint.startsWith(u'/')) continue;
    e.Options = QString::fromUtf8(f[5]);
    e.FsType = QString::fromUtf8(DecodeOctalEscapes(f[dash + 1]));
    e.Source = FileNameFromBytes(DecodeOctalEscapes(f[dash + 2]));
    if (dash + 3 < f.size()) e.SuperOptions = QString::fromUtf8(f[dash + 3]);
    entries_.push_back(std::move(e));
  }
}

QString TMountTable::Canonical(const QString &path) const {
  QString clean = QDir::cleanPath(path);
  if (!IsSystemRoot()) return clean;
  // A path is placed on its volume once per table, as the table itself is read once: a run
  // asks about each source folder many times.
  TFacts &f = Facts();
  {
    std::lock_guard lock(f.lock);
    const auto it = f.canonical.find(clean);
    if (it != f.canonical.end()) return it->second;
  }
  const QString resolved = Resolved(clean);
  std::lock_guard lock(f.lock);
  if (f.canonical.size() >= 100000) f.canonical.clear();  // bounded however many paths a run names
  f.canonical.emplace(clean, resolved);
  return resolved;
}

QString TMountTable::Resolved(const QString &clean) const {
  // A name below a folder already placed costs one lstat unless it is a link: thousands of
  // source folders share their parents, and each realpath reads every link of the path again.
  const qsizetype cut = clean.lastIndexOf(u'/');
  if (cut >= 0 && clean.size() > 1) {
    const QString name = clean.mid(cut + 1);
    struct stat st {};
    const bool link = ::lstat(FileNameToBytes(clean).constData(), &st) == 0 && S_ISLNK(st.st_mode);
    if (!link && !name.isEmpty() && name != u"." && name != u"..") {
      const QString parent = Canonical(cut == 0 ? QStringLiteral("/") : clean.left(cut));
      return parent == QStringLiteral("/") ? u'/' + name : parent + u'/' + name;
    }
  }
  // Resolve links in the part that exists, keep the rest as written: a destination that is yet
  // to be created still belongs to the volume of its nearest existing parent.
  QString head = clean, tail;
  while (!head.isEmpty()) {
    char *real = ::realpath(FileNameToBytes(head).constData(), nullptr);
    if (real) {
      QString resolved = FileNameFromBytes(QByteArray(real));
      std::free(real);
      if (tail.isEmpty()) return resolved;
      return resolved == QStringLiteral("/") ? u'/' + tail : resolved + u'/' + tail;
    }
    qsizetype slash = head.lastIndexOf(u'/');
    if (slash < 0) break;
    QString name = head.mid(slash + 1);
    tail = tail.isEmpty() ? name : name + u'/' + tail;
    head = slash == 0 ? (head.size() > 1 ? QStringLiteral("/") : QString()) : head.left(slash);
  }
  return clean;
}

const TMountEntry *TMountTable::MountOf(const QString &path) const {
  if (!path.startsWith(u'/')) return nullptr;
  QString p = Canonical(path);
  const TMountEntry *best = nullptr;
  for (const TMountEntry &e : entries_) {
    if (!IsAtOrBelow(p, e.MountPoint)) continue;
    // A later mount on the same point hides the earlier one.
    if (!best || e.MountPoint.size() >= best->MountPoint.size()) best = &e;
  }
  return best;
}

bool TMountTable::IsNetworkFs(const QString &t) {
  static const char *const kTypes[] = {
      "nfs",         "nfs4",      "cifs",        "smb3",           "smbfs",
      "ncpfs",       "9p",        "afs",         "ceph",           "glusterfs",
      "davfs",       "lustre",    "coda",        "fuse.sshfs",     "fuse.gvfsd-fuse",
      "fuse.rclone", "fuse.s3fs", "fuse.davfs2", "fuse.glusterfs", "fuse.cephfs"};
  for (const char *k : kTypes)
    if (t == QLatin1StringView(k)) return true;
  return false;
}

bool TMountTable::IsRamFs(const QString &t) { return t == u"tmpfs" || t == u"ramfs"; }

bool TMountTable::IsPseudoFs(const QString &t) {
  static const char *const kTypes[] = {
      "proc",    "sysfs",    "devtmpfs", "devpts",     "cgroup",    "cgroup2",   "securityfs", "debugfs",
      "tracefs", "configfs", "pstore",   "bpf",        "mqueue",    "hugetlbfs", "fusectl",    "binfmt_misc",
      "autofs",  "efivarfs", "nsfs",     "rpc_pipefs", "selinuxfs", "nfsd",      "ramfs_sys",  "rootfs"};
  for (const char *k : kTypes)
    if (t == QLatin1StringView(k)) return true;
  return false;
}

void TMountTable::ReadDiskLinks(const char *folder, std::map<QString, QString> &into) const {
  QByteArray dir = FileNameToBytes(Below(QString::fromLatin1(folder)));
  DIR *d = ::opendir(dir.constData());
  if (!d) return;
  while (dirent *ent = ::readdir(d)) {
    QByteArray name(ent->d_name);
    if (name == "." || name == "..") continue;
    QByteArray target = ReadLink(dir + '/' + name);
    if (target.isEmpty()) continue;
    into.emplace(FileNameFromBytes(LastName(target)), FileNameFromBytes(DecodeHexEscapes(name)));
  }
  ::closedir(d);
}

TMountTable::TFacts &TMountTable::Facts() const { return *facts_; }

void TMountTable::EnsureLinks() const {
  TFacts &f = Facts();
  std::lock_guard lock(f.lock);
  if (f.linksRead) return;
  f.linksRead = true;
  ReadDiskLinks("/dev/disk/by-label", f.labels);
  ReadDiskLinks("/dev/disk/by-uuid", f.uuids);
}

QString TMountTable::ReadSysFile(const QString &relative) const {
  QByteArray data;
  if (!ReadWhole(FileNameToBytes(Below(relative)), data)) return {};
  return QString::fromUtf8(data).trimmed();
}

QString TMountTable::DeviceNameOf(const TMountEntry &mount) const {
  if (IsNetworkFs(mount.FsType) || IsRamFs(mount.FsType) || IsPseudoFs(mount.FsType)) return {};
  const QString key = QStringLiteral("%1:%2 ").arg(mount.Major).arg(mount.Minor) + mount.Source;
  TFacts &f = Facts();
  {
    std::lock_guard lock(f.lock);
    const auto it = f.deviceNames.find(key);
    if (it != f.deviceNames.end()) return it->second;
  }
  const QString name = ReadDeviceName(mount);
  std::lock_guard lock(f.lock);
  f.deviceNames.emplace(key, name);
  return name;
}

QString TMountTable::ReadDeviceName(const TMountEntry &mount) const {
  // The block device by its number (not for file systems with anonymous numbers such as btrfs).
  if (mount.Major != 0) {
    QByteArray link = ReadLink(
        FileNameToBytes(Below(QStringLiteral("/sys/dev/block/%1:%2").arg(mount.Major).arg(mount.Minor))));
    if (!link.isEmpty()) return FileNameFromBytes(LastName(link));
  }
  if (mount.Source.startsWith(QStringLiteral("/dev/"))) {
    QByteArray src = FileNameToBytes(Below(mount.Source));
    QByteArray target = ReadLink(src);  // /dev/mapper/x -> ../dm-0
    QByteArray name = LastName(target.isEmpty() ? FileNameToBytes(mount.Source) : target);
    if (!name.isEmpty()) return FileNameFromBytes(name);
  }
  return {};
}

QString TMountTable::DiskOf(const QString &deviceName) const {
  if (deviceName.isEmpty() || deviceName.contains(u'/')) return {};
  TFacts &f = Facts();
  {
    std::lock_guard lock(f.lock);
    const auto it = f.disks.find(deviceName);
    if (it != f.disks.end()) return it->second;
  }
  const QString disk = ReadDiskOf(deviceName);
  std::lock_guard lock(f.lock);
  f.disks.emplace(deviceName, disk);
  return disk;
}

QString TMountTable::ReadDiskOf(const QString &deviceName) const {
  if (EntryExists(Below(QStringLiteral("/sys/block/") + deviceName))) return deviceName;
  // A partition is a folder of its disk in sysfs.
  QByteArray blockDir = FileNameToBytes(Below(QStringLiteral("/sys/block")));
  DIR *d = ::opendir(blockDir.constData());
  if (!d) return {};
  QString found;
  QByteArray part = FileNameToBytes(deviceName);
  while (dirent *ent = ::readdir(d)) {
    QByteArray disk(ent->d_name);
    if (disk.startsWith('.')) continue;
    if (EntryExists(FileNameFromBytes(blockDir + '/' + disk + '/' + part))) {
      found = FileNameFromBytes(disk);
      break;
    }
  }
  ::closedir(d);
  return found;
}

QString TMountTable::DiskLinkTarget(const QString &disk) const {
  return FileNameFromBytes(ReadLink(FileNameToBytes(Below(QStringLiteral("/sys/block/") + disk))));
}

QString TMountTable::LabelOf(const TMountEntry &mount) const {
  EnsureLinks();
  const QString device = DeviceNameOf(mount);
  TFacts &f = Facts();
  std::lock_guard lock(f.lock);
  auto it = f.labels.find(device);
  return it == f.labels.end() ? QString() : it->second;
}

QString TMountTable::UuidOf(const TMountEntry &mount) const {
  EnsureLinks();
  const QString device = DeviceNameOf(mount);
  TFacts &f = Facts();
  std::lock_guard lock(f.lock);
  auto it = f.uuids.find(device);
  return it == f.uuids.end() ? QString() : it->second;
}

bool TMountTable::DiskFlag(const QString &disk, int flag) const {
  TFacts &f = Facts();
  {
    std::lock_guard lock(f.lock);
    const auto it = f.diskFlags.find(disk);
    if (it != f.diskFlags.end() && (it->second & (flag << kKnownShift))) return (it->second & flag) != 0;
  }
  bool set = false;
  if (flag == kUsb) {
    // The device path of a disk runs through its bus: .../usb2/2-1/.../block/sdb
    const QStringList parts = DiskLinkTarget(disk).split(u'/');
    for (const QString &p : parts)
      if (p.startsWith(QStringLiteral("usb"))) set = true;
  } else if (flag == kOptical) {
    // SCSI peripheral type 5 is a CD/DVD drive.
    set = disk.startsWith(QStringLiteral("sr")) ||
          ReadSysFile(QStringLiteral("/sys/block/") + disk + QStringLiteral("/device/type")) == u"5";
  } else {
    set = ReadSysFile(QStringLiteral("/sys/block/") + disk + QStringLiteral("/removable")) == u"1";
  }
  std::lock_guard lock(f.lock);
  f.diskFlags[disk] |= (flag << kKnownShift) | (set ? flag : 0);
  return set;
}

bool TMountTable::IsUsb(const TMountEntry &mount) const {
  const QString disk = DiskOf(DeviceNameOf(mount));
  return !disk.isEmpty() && DiskFlag(disk, kUsb);
}

bool TMountTable::IsOptical(const TMountEntry &mount) const {
  const QString disk = DiskOf(DeviceNameOf(mount));
  return !disk.isEmpty() && DiskFlag(disk, kOptical);
}

bool TMountTable::IsRemovable(const TMountEntry &mount) const {
  const QString disk = DiskOf(DeviceNameOf(mount));
  return !disk.isEmpty() && (DiskFlag(disk, kRemovable) || DiskFlag(disk, kUsb) || DiskFlag(disk, kOptical));
}

bool TMountTable::LiesOnAbsentMedium(const QString &path, const TMountEntry &mount) const {
  // Desktops mount removable media at /media/<user>/<label> or /run/media/<user>/<label>, older
  // helpers at /media/<name>; /mnt/<name> is the usual place for manual mounts. A path there
  // whose volume is not mounted would otherwise land on the file system below, and a backup
  // would fill the system disk instead of the missing medium.
  static const char *const kMediaRoots[] = {"/media/", "/run/media/", "/mnt/"};
  QString p = QDir::cleanPath(path);
  for (const char *r : kMediaRoots) {
    QString base = QString::fromLatin1(r);
    if (!p.startsWith(base)) continue;
    QStringList rest = p.mid(base.size()).split(u'/', Qt::SkipEmptyParts);
    int depth = 1;
    if (base == u"/run/media/") depth = 2;
    if (base == u"/media/" && !rest.isEmpty() && ::getpwnam(FileNameToBytes(rest[0]).constData())) depth = 2;
    if (rest.size() < depth) return false;  // the media folder itself
    QString mediaDir = base + QStringList(rest.mid(0, depth)).join(u'/');
    return !IsAtOrBelow(mount.MountPoint, mediaDir);
  }
  return false;
}

uint32_t TMountTable::DriveTypeOf(const TMountEntry &m) const {
  if (IsNetworkFs(m.FsType)) return DRIVE_REMOTE;
  if (IsRamFs(m.FsType)) return DRIVE_RAMDISK;
  if (IsPseudoFs(m.FsType)) return DRIVE_UNKNOWN;
  if (IsOptical(m)) return DRIVE_CDROM;
  if (IsRemovable(m)) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

uint32_t TMountTable::DriveTypeOf(const QString &path) const {
  const TMountEntry *m = MountOf(path);
  if (!m) return DRIVE_NO_ROOT_DIR;
  if (LiesOnAbsentMedium(path, *m)) return DRIVE_NO_ROOT_DIR;
  return DriveTypeOf(*m);
}

const TMountEntry *TMountTable::FindByLabel(const QString &label) const {
  if (label.isEmpty()) return nullptr;
  for (const TMountEntry *m : Volumes())
    if (LabelOf(*m).compare(label, Qt::CaseInsensitive) == 0) return m;
  return nullptr;
}

std::vector<const TMountEntry *> TMountTable::Volumes() const {
  // Only the visible mount of each point (a later mount on the same point hides the earlier);
  // decided on the table alone, so that no mount point is touched (an automount or a hung
  // network mount would block).
  std::vector<const TMountEntry *> out;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const TMountEntry &e = entries_[i];
    if (IsPseudoFs(e.FsType)) continue;
    bool hidden = false;
    for (size_t j = i + 1; j < entries_.size() && !hidden; ++j)
      hidden = entries_[j].MountPoint == e.MountPoint;
    if (!hidden) out.push_back(&e);
  }
  return out;
}

}  // namespace arcavel
