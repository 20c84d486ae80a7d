/*
 * Makes a read-only btrfs snapshot of the subvolume that holds a path, tells readers where a path
 * is to be read meanwhile, and deletes the snapshot afterwards. Control runs from Locate, which
 * finds the subvolume and checks the privileges, through Create to MapPath and at last Release or
 * the destructor. RemoveStaleSnapshots clears what dead processes left; it is a separate call that
 * Create does not make. The owning process is written into the snapshot's name, so a later run can
 * judge from the name whether the owner may still run.
 */
#include "platform/Snapshot.h"

#include "platform/BtrfsSubvolume.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/MountTable.h"
#include "platform/Translate.h"

#include <QDir>
#include <QRegularExpression>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace arcavel {

namespace {

// A cache of folder results stays small; a walker visits folders one subtree at a time.
constexpr qsizetype kBoundaryCacheLimit = 4096;

// Makes one successful read of at most 1024 bytes, so longer content is cut off. Failure and an
// empty file look the same to the caller.
QByteArray ReadSmallFile(const char *path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buf[1024];
  ssize_t n;
  do n = ::read(fd, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  return n > 0 ? QByteArray(buf, n) : QByteArray();
}

// First eight hexadecimal digits of this boot's id: a snapshot of an earlier boot is stale
// whatever its process id says.
QString BootTag() {
  static const QString tag = [] {
    QString id = QString::fromLatin1(ReadSmallFile("/proc/sys/kernel/random/boot_id")).trimmed();
    id.remove(u'-');
    return id.size() >= 8 ? id.left(8).toLower() : QStringLiteral("00000000");
  }();
  return tag;
}

// The inode of the process-id namespace: process ids of another namespace cannot be checked.
QString PidNamespaceTag() {
  static const QString tag = [] {
    char buf[64];
    // readlink adds no terminating zero, so the text is built from the returned length; a link
    // such as "pid:[4026531836]" gives the tag "4026531836".
    ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf - 1);
    QString link = n > 0 ? QString::fromLatin1(buf, n) : QString();
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    QRegularExpressionMatch m = digits.match(link);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("0");
  }();
  return tag;
}

// Start time of a process in clock ticks after boot (field 22 of its stat line); empty when
// it cannot be read.
QString ProcessStartTime(pid_t pid) {
  QByteArray stat = ReadSmallFile(QByteArray("/proc/") + QByteArray::number(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or a closing parenthesis, so
  // the fields are counted from the last one. Skipping two characters passes the parenthesis and
  // the space behind it.
  qsizetype close = stat.lastIndexOf(')');
  if (close < 0) return {};
  QList<QByteArray> fields = stat.mid(close + 2).split(' ');
  // fields[0] is field 3 (state); field 22 is fields[19].
  return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

// Captures boot tag, namespace, process id, start time and counter in the order in which
// NewSnapshotName writes them; OwnerMayRun relies on these group numbers, so the three must change
// together.
const QRegularExpression &NamePattern() {
  static const QRegularExpression re(QStringLiteral("^([0-9a-f]{8})-([0-9]+)-([0-9]+)-([0-9]+)-([0-9]+)$"));
  return re;
}

QString NewSnapshotName() {
  static std::atomic<int> counter{0};
  static const QString start = ProcessStartTime(::getpid());
  return QStringLiteral("%1-%2-%3-%4-%5")
      .arg(BootTag(), PidNamespaceTag())
      .arg(::getpid())
      .arg(start.isEmpty() ? QStringLiteral("0") : start)
      .arg(++counter);
}

// True while the process that made a snapshot of this name may still run.
bool OwnerMayRun(const QString &name) {
  QRegularExpressionMatch m = NamePattern().match(name);
  if (!m.hasMatch()) return true;
  if (m.captured(1) != BootTag()) return false;
  // Process ids of another namespace say nothing here: keep those snapshots.
  if (m.captured(2) != PidNamespaceTag()) return true;
  bool ok = false;
  const pid_t pid = pid_t(m.captured(3).toLongLong(&ok));
  if (!ok || pid <= 0) return true;
  // Signal 0 delivers nothing and only tests whether the process exists. ESRCH proves it gone;
  // EPERM, for a process of another user, means that it is there.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  const QString start = ProcessStartTime(pid);
  // A process whose start time differs reuses the id of the one that is gone.
  return start.isEmpty() || start == m.captured(4);
}

QString Join(const QString &folder, const QString &rel) {
  if (rel.isEmpty()) return folder;
  return folder.endsWith(u'/') ? folder + rel : folder + u'/' + rel;
}

// Path below root relative to it ("" for root itself); a null string when not below.
QString RelativeBelow(const QString &root, const QString &path) {
  if (path == root) return QStringLiteral("");
  // The root "/" ends in the separator itself, so the test below, which expects a slash right
  // after root, would fail for it: "/home/a" must give "home/a".
  if (root == QStringLiteral("/")) return path.startsWith(u'/') ? path.mid(1) : QString();
  // Requiring the slash keeps "/data2/x" from counting as below "/data".
  if (path.startsWith(root) && path.size() > root.size() && path.at(root.size()) == u'/')
    return path.mid(root.size() + 1);
  return QString();
}

QString ParentRel(const QString &rel) {
  qsizetype slash = rel.lastIndexOf(u'/');
  return slash < 0 ? QStringLiteral("") : rel.left(slash);
}

QString Clean(const QString &path) { return QDir::cleanPath(path); }

QString SystemText(int err) { return SystemErrorMessage(ErrnoToError(err)); }

// Opens (optionally creating) the snapshot folder below the open subvolume root. The folder
// must be a plain folder of this user, on the same subvolume; it is kept at mode 0700 so that
// nobody else reads the whole subvolume's old state through it. Returns an fd or -1 with errno
// set (EPERM for a folder that is not ours).
int OpenStore(int rootFd, dev_t rootDev, bool create, bool *made = nullptr) {
  const QByteArray name = FileNameToBytes(TVolumeSnapshot::StoreName());
  if (create) {
    const bool ok = ::mkdirat(rootFd, name.constData(), 0700) == 0;
    if (!ok && errno != EEXIST) return -1;
    // Create may call twice with the same flag, so a folder made on the first attempt stays
    // recorded when the second one finds it existing.
    if (made) *made = *made || ok;
  }
  int fd = ::openat(rootFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // The checks look at the opened folder and not at its name, so what was tested is what the
  // caller uses. fchmod comes last, so a folder that fails the other tests keeps its mode.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || st.st_dev != rootDev || BtrfsIsSubvolumeRoot(st) ||
      ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)) {
    ::close(fd);
    // Set after close, which may change errno itself; callers read the reason from errno.
    errno = EPERM;
    return -1;
  }
  return fd;
}

ESnapshotError NotAvailable(const QString &path, const QString &reason) {
  return ESnapshotError(_("Snapshots are not available for \"%1\": %2").arg(path, reason), 0, true);
}

}  // namespace

const QString &TVolumeSnapshot::StoreName() {
  static const QString name = QStringLiteral(".arcavel-snapshots");
  return name;
}

TSnapshotSource TVolumeSnapshot::Locate(const QString &path) {
  TSnapshotSource source;
  source.Path = Clean(path);
  int rc = BtrfsFindSubvolumeRoot(source.Path, source.ResolvedPath, source.SubvolumeRoot);
  if (rc == ENOTSUP) {
    QString type = FileSystemTypeOf(source.ResolvedPath);
    throw NotAvailable(path,
                       _("its file system (%1) has none").arg(type.isEmpty() ? QStringLiteral("?") : type));
  }
  if (rc == EXDEV) throw NotAvailable(path, _("its mount shows only a part of a btrfs subvolume"));
  if (rc != 0)
    throw ESnapshotError(QStringLiteral("\"%1\": %2").arg(path, SystemText(rc)), ErrnoToError(rc), false);
  if (!HaveSysAdminCapability())
    throw NotAvailable(path, _("creating and removing snapshots needs root or the capability CAP_SYS_ADMIN"));
  const TMountTable mounts(QStringLiteral("/"));
  if (const TMountEntry *mount = mounts.MountOf(source.ResolvedPath)) source.MountPoint = mount->MountPoint;
  return source;
}

QStringList TVolumeSnapshot::RemoveStaleSnapshots(const TSnapshotSource &source, QStringList *failed) {
  QStringList removed;
  const QString storePath = Join(source.SubvolumeRoot, StoreName());
  int rootFd = ::open(FileNameToBytes(source.SubvolumeRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return removed;
  struct stat rootSt;
  int storeFd = ::fstat(rootFd, &rootSt) == 0 ? OpenStore(rootFd, rootSt.st_dev, false) : -1;
  if (storeFd < 0) {
    if (errno != ENOENT && failed) failed->append(storePath + QStringLiteral(": ") + SystemText(errno));
    ::close(rootFd);
    return removed;
  }
  // closedir closes the descriptor it was given, so the listing works on a duplicate and storeFd
  // stays open for the deletions.
  int listFd = ::dup(storeFd);
  DIR *dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
  if (!dir && listFd >= 0) ::close(listFd);
  // Names are collected first and deleted after the listing has ended, so this loop does not
  // change the folder under readdir.
  QList<QByteArray> stale;
  while (dir) {
    errno = 0;
    dirent *e = ::readdir(dir);
    if (!e) break;
    QByteArray name(e->d_name);
    if (NamePattern().match(FileNameFromBytes(name)).hasMatch() && !OwnerMayRun(FileNameFromBytes(name)))
      stale.append(name);
  }
  if (dir) ::closedir(dir);
  for (const QByteArray &name : stale) {
    const QString path = Join(storePath, FileNameFromBytes(name));
    // Only read-only subvolumes of our naming are ever deleted.
    struct stat st;
    if (::fstatat(storeFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !BtrfsIsSubvolumeRoot(st))
      continue;
    int fd = ::openat(storeFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool readOnly = false;
    int rc = fd < 0 ? errno : BtrfsIsReadOnly(fd, readOnly);
    if (fd >= 0) ::close(fd);
    if (rc == 0 && !readOnly) continue;
    if (rc == 0) rc = BtrfsDeleteSubvolume(storeFd, name);
    // ENOENT means that the entry vanished after the listing, for instance through another run's
    // cleanup; it is gone either way and counts as removed.
    if (rc == 0 || rc == ENOENT)
      removed.append(path);
    else if (failed)
      failed->append(path + QStringLiteral(": ") + SystemText(rc));
  }
  ::close(storeFd);
  ::close(rootFd);
  return removed;
}

QString TVolumeSnapshot::NewId() { return NewSnapshotName(); }

std::unique_ptr<TVolumeSnapshot> TVolumeSnapshot::Create(const TSnapshotSource &source, const QString &id) {
  std::unique_ptr<TVolumeSnapshot> snap(new TVolumeSnapshot);
  snap->source_ = source;
  const QByteArray rootBytes = FileNameToBytes(source.SubvolumeRoot);
  snap->rootFd_ = ::open(rootBytes.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  int rc = snap->rootFd_ < 0 ? errno : (::fstat(snap->rootFd_, &st) != 0 ? errno : 0);
  if (rc == 0 && !BtrfsIsSubvolumeRoot(st)) rc = ENOTDIR;
  if (rc != 0) {
    // With no snapshot made, the object must count as released before the throw: otherwise the
    // destructor would try to delete one. The destructor still closes the root descriptor if it
    // was opened.
    snap->released_ = true;
    throw ESnapshotError(QStringLiteral("\"%1\": %2").arg(source.SubvolumeRoot, SystemText(rc)),
                         ErrnoToError(rc), false);
  }
  snap->rootDev_ = st.st_dev;
  // A name passed in is used as it stands. If it does not fit NamePattern, RemoveStaleSnapshots
  // passes the snapshot over, so one left by a killed run would remain.
  const QString name = id.isEmpty() ? NewSnapshotName() : id;
  bool storeFailed = false, madeStore = false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    snap->storeFd_ = OpenStore(snap->rootFd_, snap->rootDev_, true, &madeStore);
    if (snap->storeFd_ < 0) {
      rc = errno;
      storeFailed = true;
      break;
    }
    rc = BtrfsCreateReadOnlySnapshot(snap->rootFd_, snap->storeFd_, FileNameToBytes(name));
    // Another run removed the empty snapshot folder between our open and the creation.
    if (rc != ENOENT) break;
    ::close(snap->storeFd_);
    snap->storeFd_ = -1;
  }
  if (rc != 0) {
    snap->released_ = true;
    // An empty snapshot folder made just now is not left behind.
    if (madeStore) ::unlinkat(snap->rootFd_, FileNameToBytes(StoreName()).constData(), AT_REMOVEDIR);
    const QString storePath = Join(source.SubvolumeRoot, StoreName());
    // EPERM can come from the folder check or from the snapshot call; storeFailed tells them
    // apart, and the message about the folder fits the first alone.
    const bool foreignStore = storeFailed && (rc == EPERM || rc == ELOOP || rc == ENOTDIR);
    const QString reason = foreignStore
                               ? _("the folder \"%1\" is not a private folder of this user").arg(storePath)
                               : SystemText(rc);
    if (foreignStore || rc == EPERM || rc == EACCES || rc == EROFS || rc == ENOTTY || rc == EOPNOTSUPP)
      throw NotAvailable(source.Path, reason);
    throw ESnapshotError(_("The snapshot of \"%1\" could not be created: %2").arg(source.Path, reason),
                         ErrnoToError(rc), false);
  }
  snap->id_ = name;
  snap->snapshotRoot_ = Join(Join(source.SubvolumeRoot, StoreName()), name);
  snap->created_ = Clock().NowUtc();
  const TMountTable mounts(QStringLiteral("/"));
  // Mount points are noted because a bind mount from the same subvolume has the same device number
  // and would escape the lstat test in NestedBoundary. The root itself and mounts elsewhere give
  // an empty rel and are left out.
  for (const TMountEntry &m : mounts.Entries()) {
    QString rel = RelativeBelow(source.SubvolumeRoot, m.MountPoint);
    if (!rel.isEmpty()) snap->mountsBelow_.insert(m.MountPoint);
  }
  return snap;
}

bool TVolumeSnapshot::IsSnapshotStore(const QString &folder) {
  const QString path = Clean(folder);
  qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0 || path.mid(slash + 1) != StoreName()) return false;
  const QString parent = slash == 0 ? QStringLiteral("/") : path.left(slash);
  struct stat st, pst;
  // lstat keeps a symbolic link with this name from passing as the folder. The owner is not
  // checked, so folders of other users are recognized too.
  if (::lstat(FileNameToBytes(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (::lstat(FileNameToBytes(parent).constData(), &pst) != 0 || !BtrfsIsSubvolumeRoot(pst)) return false;
  int fd = ::open(FileNameToBytes(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool btrfs = BtrfsIsFileSystem(fd);
  ::close(fd);
  return btrfs;
}

TVolumeSnapshot::~TVolumeSnapshot() {
  Release(nullptr);
  if (storeFd_ >= 0) ::close(storeFd_);
  if (rootFd_ >= 0) ::close(rootFd_);
}

bool TVolumeSnapshot::Release(QString *error) {
  std::lock_guard lock(mutex_);
  if (released_) return true;
  int rc = BtrfsDeleteSubvolume(storeFd_, FileNameToBytes(id_));
  // A snapshot that is already gone counts as released. On another error the flag and both
  // descriptors stay as they are, so a later call can try again.
  if (rc != 0 && rc != ENOENT) {
    if (error) *error = _("The snapshot \"%1\" could not be deleted: %2").arg(snapshotRoot_, SystemText(rc));
    return false;
  }
  released_ = true;
  boundaries_.clear();
  // Leave no empty snapshot folder behind; one still in use by another run stays.
  ::unlinkat(rootFd_, FileNameToBytes(StoreName()).constData(), AT_REMOVEDIR);
  ::close(storeFd_);
  ::close(rootFd_);
  storeFd_ = rootFd_ = -1;
  return true;
}

// Turns a path below the source's given name into its resolved form. With Path "/home/u/docs" and
// ResolvedPath "/data/docs", "/home/u/docs/a" becomes "/data/docs/a"; a path not below Path comes
// back unchanged, which lets already resolved paths through.
QString TVolumeSnapshot::Resolve(const QString &path) const {
  if (source_.Path == source_.ResolvedPath) return path;
  QString rel = RelativeBelow(source_.Path, path);
  return rel.isNull() ? path : Join(source_.ResolvedPath, rel);
}

QString TVolumeSnapshot::Unresolve(const QString &path) const {
  if (source_.Path == source_.ResolvedPath) return path;
  QString rel = RelativeBelow(source_.ResolvedPath, path);
  return rel.isNull() ? path : Join(source_.Path, rel);
}

TSnapshotPath TVolumeSnapshot::MapPath(const QString &path, bool isFolder) const {
  TSnapshotPath result;
  result.Path = path;
  result.Kind = spkLive;
  if (!path.startsWith(u'/')) return result;
  // Held until the return, since NestedBoundary fills the cache without locking and Release may
  // clear it from another thread. After a release, paths map to the live tree.
  std::lock_guard lock(mutex_);
  if (released_) return result;
  const QString rel = RelativeBelow(source_.SubvolumeRoot, Resolve(Clean(path)));
  if (rel.isNull()) return result;
  if (rel == StoreName() || rel.startsWith(StoreName() + u'/')) {
    result.Kind = spkStore;
    return result;
  }
  // A file belongs to the folder that holds it, so "a/b.txt" asks about "a"; a folder may be a
  // mount or subvolume root itself and is asked about directly.
  const QString boundary = NestedBoundary(isFolder ? rel : ParentRel(rel));
  if (!boundary.isEmpty()) {
    result.Kind = spkNested;
    result.Boundary = Unresolve(boundary);
    return result;
  }
  result.Kind = spkSnapshot;
  result.Path = Join(snapshotRoot_, rel);
  return result;
}

// Finds the nearest cached ancestor, then tests the folders below it from the top down. If "a" is
// cached as "" and "a/b" is a mount, a query for "a/b/c" builds the chain "a/b", "a/b/c": the
// first is found to be a boundary, and the second inherits it without an lstat. The caller must
// hold mutex_.
QString TVolumeSnapshot::NestedBoundary(const QString &relFolder) const {
  if (relFolder.isEmpty()) return QString();
  auto it = boundaries_.constFind(relFolder);
  if (it != boundaries_.constEnd()) return it.value();
  QStringList chain;
  QString cur = relFolder;
  while (!cur.isEmpty() && !boundaries_.contains(cur)) {
    chain.prepend(cur);
    cur = ParentRel(cur);
  }
  QString boundary = cur.isEmpty() ? QString() : boundaries_.value(cur);
  // The answer for the ancestor has already been copied to boundary, so emptying the cache here
  // costs only repeated lstat calls later.
  if (boundaries_.size() + chain.size() > kBoundaryCacheLimit) boundaries_.clear();
  for (const QString &rel : chain) {
    if (boundary.isEmpty()) {
      const QString live = Join(source_.SubvolumeRoot, rel);
      struct stat st;
      // Another mount, or a nested subvolume (its own device number): the snapshot holds an
      // empty folder there.
      if (mountsBelow_.contains(live) || (::lstat(FileNameToBytes(live).constData(), &st) == 0 &&
                                          S_ISDIR(st.st_mode) && st.st_dev != rootDev_))
        boundary = live;
    }
    boundaries_.insert(rel, boundary);
  }
  return boundary;
}

}  // namespace arcavel
