/*
 * Presents mounted folders as devices. TFolderDeviceSource finds the mounts and gives each its
 * absolute path as id; Open turns such an id into a TFolderBackend rooted there. The backend's
 * Children hands out object ids relative to that root, which later go back into Children or
 * OpenRead. Both reach the folder through TNoFollowFolder and then work on descriptors instead of
 * full paths. Backend calls return 0 on success, otherwise an error code.
 */
#include "portavel/FolderBackend.h"

#include "base/PathUtils.h"
#include "platform/DirCalls.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/NoFollowFolder.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"

#include <QDir>
#include <QUrl>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

// Cannot clash with a listed entry's id, because Children skips the "." entry.
constexpr const char *kVolumeStorageId = ".";
constexpr uint32_t kMinTransfer = 256 * 1024;

// Ties the descriptor's life to the stream, so it stays open until the last shared owner lets go.
class TOwnedFdStream : public THandleStream {
 public:
  explicit TOwnedFdStream(int fd) : THandleStream(fd) {}
  ~TOwnedFdStream() override { sys::Close(fd_); }
};

QDateTime StatTime(const struct timespec &ts) {
  return QDateTime::fromMSecsSinceEpoch(int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000, Qt::UTC);
}

QString UserName() {
  // getpwuid returns storage that a later call may overwrite, so the name is copied at once. It
  // returns null for a user without an entry, which gives the empty text.
  const struct passwd *pw = ::getpwuid(::geteuid());
  return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

// A folder that is the root of a mount (its device differs from its parent's).
bool IsMountRoot(const QString &path) {
  struct stat self {}, parent {};
  const QByteArray p = FileNameToBytes(path);
  // LStat looks at the entry itself, so a link pointing to a mount is not taken for one.
  if (sys::LStat(p.constData(), &self) != 0 || !S_ISDIR(self.st_mode)) return false;
  if (sys::Stat((p + "/..").constData(), &parent) != 0) return false;
  // At the root of a mount, ".." leads to the folder holding the mount point, normally on another
  // device. An ordinary folder has its parent's device number and is refused.
  return self.st_dev != parent.st_dev;
}

// The real folders directly inside dir (no links), sorted.
QStringList SubFolders(const QString &dir) {
  QStringList names;
  const QByteArray d = FileNameToBytes(dir);
  const int fd = sys::Open(d.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  // On success the directory stream takes over fd and CloseDir closes it, so fd is closed by hand
  // only on failure. Until then fd still serves FStatAt.
  DIR *dp = sys::FdOpenDir(fd);
  if (!dp) {
    sys::Close(fd);
    return names;
  }
  while (const dirent *e = sys::ReadDir(dp)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    if (sys::FStatAt(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
      names << FileNameFromBytes(e->d_name, qsizetype(std::strlen(e->d_name)));
  }
  sys::CloseDir(dp);
  names.sort();
  return names;
}

}  // namespace

TFolderBackend::TFolderBackend(QString root, TFolderDeviceKind kind, QString friendlyName)
    : root_(std::move(root)), kind_(kind), name_(std::move(friendlyName)) {}

// The numbers are the codes that DeviceTypeText and PowerSourceText translate: 3 is "Phone", 1
// "Camera", 0 "Generic", and power source 2 "Unknown".
TDeviceInfo TFolderBackend::Info() {
  TDeviceInfo info;
  info.FriendlyName = name_;
  switch (kind_) {
    case fdMtp:
      info.DeviceType = 3;
      info.Protocol = QStringLiteral("MTP");
      info.Description = _("Portable device mounted by the desktop");
      break;
    case fdCamera:
      info.DeviceType = 1;
      info.Protocol = QStringLiteral("PTP");
      info.Description = _("Camera mounted by the desktop");
      break;
    case fdVolume:
      info.DeviceType = 0;
      info.Protocol = _("Mass storage");
      info.Description = _("Removable volume");
      break;
  }
  // A mounted folder tells nothing of the device's power.
  info.PowerSource = 2;
  return info;
}

QString TFolderBackend::RelativePath(const QString &id) const {
  return id == QLatin1String(kVolumeStorageId) ? QString() : id;
}

uint32_t TFolderBackend::Children(const QString &id, std::vector<TDeviceEntry> &out) {
  // A volume has no storage level of its own, so one entry is made up for it without reading the
  // disk. For the other kinds the first-level folders become the storages.
  if (id == kDeviceObjectId && kind_ == fdVolume) {
    TDeviceEntry storage;
    storage.Id = QString::fromLatin1(kVolumeStorageId);
    storage.Name = name_;
    storage.Kind = otRoot;
    storage.Content = ctFunctionalObject;
    out.push_back(storage);
    return 0;
  }
  const QString rel = id == kDeviceObjectId ? QString() : RelativePath(id);
  TNoFollowFolder folder;
  if (const uint32_t rc = folder.Open(root_, rel)) return rc;
  // CloseDir closes the descriptor it was given, so the directory stream gets a duplicate and the
  // folder's own stays usable for FStatAt.
  const int fd = sys::DupCloExec(folder.Fd());
  DIR *dp = fd < 0 ? nullptr : sys::FdOpenDir(fd);
  if (!dp) {
    // Taken before Close, which could overwrite the error.
    const uint32_t rc = LastError();
    if (fd >= 0) sys::Close(fd);
    return rc;
  }
  // Gathered apart from out, so sorting leaves entries already in out where they are.
  std::vector<TDeviceEntry> entries;
  while (const dirent *e = sys::ReadDir(dp)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st {};
    // An entry that vanished since it was read is left out and does not fail the whole listing.
    if (sys::FStatAt(folder.Fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TDeviceEntry entry;
    entry.Name = FileNameFromBytes(e->d_name, qsizetype(std::strlen(e->d_name)));
    // Below the storage "Internal", the folder "DCIM" gets the id "Internal/DCIM"; directly below
    // the root the id is just the name.
    entry.Id = rel.isEmpty() ? entry.Name : rel + u'/' + entry.Name;
    entry.Modified = StatTime(st.st_mtim);
    // The modification time stands in, as struct stat has no creation time.
    entry.Created = entry.Modified;
    if (S_ISDIR(st.st_mode)) {
      entry.Kind = id == kDeviceObjectId ? otRoot : otFolder;
      entry.Content = id == kDeviceObjectId ? ctFunctionalObject : ctFolder;
    } else if (S_ISREG(st.st_mode)) {
      entry.Kind = otFile;
      entry.OriginalName = entry.Name;
      entry.Content = ContentOfName(entry.Name);
      entry.Format = FormatOfName(entry.Name);
      entry.Size = st.st_size;
    } else {
      continue;  // links, sockets, devices: never followed, never copied
    }
    entries.push_back(std::move(entry));
  }
  sys::CloseDir(dp);
  std::sort(entries.begin(), entries.end(), [](const TDeviceEntry &a, const TDeviceEntry &b) { return a.Name < b.Name; });
  for (TDeviceEntry &e : entries) out.push_back(std::move(e));
  return 0;
}

uint32_t TFolderBackend::OpenRead(const QString &id, std::shared_ptr<TStream> &stream, uint32_t &bufferSize) {
  const QString rel = RelativePath(id);
  // "DCIM/a.jpg" splits into "DCIM" and "a.jpg". Without a slash the index is -1, so dir is empty
  // and mid(0) keeps the whole name.
  const qsizetype slash = rel.lastIndexOf(u'/');
  const QString dir = slash < 0 ? QString() : rel.left(slash);
  const QString name = rel.mid(slash + 1);
  if (name.isEmpty()) return ERROR_FILE_NOT_FOUND;
  TNoFollowFolder folder;
  if (const uint32_t rc = folder.Open(root_, dir)) return rc;
  // A FIFO put in the file's place since the listing is never waited for.
  const int fd =
      sys::OpenAt(folder.Fd(), FileNameToBytes(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return LastError();
  struct stat st {};
  // Checks the opened descriptor, not the name, so the object tested is the one that will be read.
  if (sys::FStat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    sys::Close(fd);
    return ERROR_ACCESS_DENIED;
  }
  stream = std::make_shared<TOwnedFdStream>(fd);
  // At least 256 KiB: a block size of 4096 gives 262144, one of 1 MiB gives 1048576.
  bufferSize = std::max<uint32_t>(kMinTransfer, uint32_t(st.st_blksize));
  return 0;
}

// ---- TFolderDeviceSource

TFolderDeviceSource::TFolderDeviceSource(QString gvfsDir, QStringList volumeParents)
    : gvfsDir_(std::move(gvfsDir)), volumeParents_(std::move(volumeParents)) {
  // Without XDG_RUNTIME_DIR the path stays empty, and List and Open then pass over the desktop
  // mounts.
  if (gvfsDir_.isEmpty()) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) gvfsDir_ = runtime + QStringLiteral("/gvfs");
  }
  if (volumeParents_.isEmpty()) {
    const QString user = UserName();
    if (!user.isEmpty()) volumeParents_ << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
  }
}

QString TFolderDeviceSource::MountFriendlyName(const QString &folderName) {
  QString name = folderName;
  const qsizetype host = name.indexOf(QLatin1String("host="));
  // "mtp:host=My%20Phone_2,x=1" is cut to "My%20Phone_2", decoded to "My Phone_2" and ends as "My
  // Phone 2". The comma is sought before decoding, so an encoded one stays part of the name.
  if (host >= 0) {
    name = name.mid(host + 5);
    const qsizetype comma = name.indexOf(u',');
    if (comma >= 0) name.truncate(comma);
  }
  name = QUrl::fromPercentEncoding(name.toUtf8());
  name.replace(u'_', u' ');
  // A name with nothing but blanks left, as from "mtp:host=_", falls back to the folder name.
  return name.trimmed().isEmpty() ? folderName : name.trimmed();
}

std::vector<TDeviceListing> TFolderDeviceSource::List() {
  std::vector<TDeviceListing> list;
  if (!gvfsDir_.isEmpty()) {
    for (const QString &mount : SubFolders(gvfsDir_)) {
      if (mount.startsWith(QLatin1String("mtp:")) || mount.startsWith(QLatin1String("gphoto2:")))
        list.push_back({gvfsDir_ + u'/' + mount, MountFriendlyName(mount)});
    }
  }
  for (const QString &parent : volumeParents_) {
    for (const QString &label : SubFolders(parent)) {
      const QString path = parent + u'/' + label;
      // Passes over plain folders below the parent, such as a mount point with nothing mounted on
      // it.
      if (IsMountRoot(path)) list.push_back({path, label});
    }
  }
  return list;
}

std::shared_ptr<IDeviceBackend> TFolderDeviceSource::Open(const QString &id, QString &error) {
  const QString name = id.mid(id.lastIndexOf(u'/') + 1);
  struct stat st {};
  if (sys::Stat(FileNameToBytes(id).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = SystemErrorMessage(LastError());
    return nullptr;
  }
  // The kind is worked out again from the path alone. The added slash keeps a sibling such as
  // "gvfs2" from matching.
  if (!gvfsDir_.isEmpty() && id.startsWith(gvfsDir_ + u'/'))
    return std::make_shared<TFolderBackend>(id, name.startsWith(QLatin1String("mtp:")) ? fdMtp : fdCamera,
                                            MountFriendlyName(name));
  return std::make_shared<TFolderBackend>(id, fdVolume, name);
}

}  // namespace arcavel
