/*
 * Opens a folder below a root one level at a time, holds its descriptor with its device and inode,
 * and removes empty folders by the same route. Open and OpenBelow differ in how they get the
 * root's descriptor; both then hand it to Descend, which tries the whole path in one kernel call
 * and otherwise walks it level by level. OpenInside first turns a full path into a root and a
 * relative part. RemoveEmptyFolderInside opens the parent that way and does its checks and the
 * removal relative to that descriptor.
 */
#include "platform/NoFollowFolder.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/TrustedPath.h"

#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The error of an openat that failed on an existing name: a link, or no folder.
uint32_t LevelError(int parent, const char *name, int err) {
  // Under these open flags errno alone does not tell a link from a plain file, so the name itself
  // is looked at, without following it.
  struct stat st {};
  if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return ERROR_CANT_RESOLVE_FILENAME;
    if (!S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
  }
  // fstatat may have overwritten errno, so the open's own error is put back for LastError.
  errno = err;
  return LastError();
}

// All levels at once, when the kernel can refuse every link on the way itself (openat2 with
// RESOLVE_NO_SYMLINKS): one call instead of two per level. -1 when it cannot (an older kernel,
// a missing level, a link, no folder, "." or ".."), and the caller then goes level by level,
// which makes missing levels and tells what failed.
int OpenWithoutLinks(int rootFd, const QStringList &levels) {
#ifdef SYS_openat2
  // Without levels the caller's loop runs zero times and the root's descriptor is itself the
  // result.
  if (levels.isEmpty()) return -1;
  QByteArray rel;
  for (const QString &level : levels) {
    // The resolve flags refuse links but not "..", so these names go back to Descend, which
    // answers ERROR_INVALID_NAME.
    if (level == QLatin1String(".") || level == QLatin1String("..")) return -1;
    // Slashes go only between names ("a/b/c"): a leading one would make the path absolute and
    // rootFd would be ignored.
    if (!rel.isEmpty()) rel += '/';
    rel += FileNameToBytes(level);
  }
  open_how how{};
  how.flags = kDirFlags;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd;
  do {
    fd = int(::syscall(SYS_openat2, rootFd, rel.constData(), &how, sizeof how));
  } while (fd < 0 && errno == EINTR);
  return fd;
#else
  (void)rootFd, (void)levels;
  return -1;
#endif
}

}  // namespace

TNoFollowFolder &TNoFollowFolder::operator=(TNoFollowFolder &&other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_, dev_ = other.dev_, ino_ = other.ino_;
    path_ = std::move(other.path_), failed_ = std::move(other.failed_);
    // Leaves other closed, so its destructor does not close the descriptor now held here.
    other.fd_ = -1;
  }
  return *this;
}

void TNoFollowFolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  dev_ = ino_ = 0;
}

uint32_t TNoFollowFolder::Open(const QString &root, const QString &rel, bool create, bool *created) {
  Close();
  failed_.clear();
  if (created) *created = false;
  refused_ = TRefusedLink();
  QString path = root;
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  uint32_t error = 0;
  QString failedLevel;
  const int fd = OpenTrustedFolder(path, error, &refused_, &failedLevel);
  if (fd < 0) {
    failed_ = refused_.IsSet() ? refused_.Link : path;
    return error;
  }
  return Descend(fd, path, rel, create, created);
}

uint32_t TNoFollowFolder::OpenBelow(int rootFd, const QString &root, const QString &rel, bool create, bool *created) {
  Close();
  failed_.clear();
  refused_ = TRefusedLink();
  if (created) *created = false;
  QString path = root;
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  // Descend closes or keeps the descriptor it gets, so it gets a duplicate and rootFd stays the
  // caller's.
  const int fd = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    const uint32_t rc = LastError();
    failed_ = path;
    return rc;
  }
  return Descend(fd, path, rel, create, created);
}

// Owns fd from the call on: every failure closes it, and only success stores it in fd_. Both
// callers have run Close before, so after a failure the object is not open.
uint32_t TNoFollowFolder::Descend(int fd, QString path, const QString &rel, bool create, bool *created) {
  const QStringList levels = rel.split(u'/', Qt::SkipEmptyParts);
  const int whole = OpenWithoutLinks(fd, levels);
  if (whole >= 0) {
    ::close(fd);
    fd = whole;
    for (const QString &level : levels) path += (path.endsWith(u'/') ? QString() : QStringLiteral("/")) + level;
  }
  for (const QString &level : whole >= 0 ? QStringList() : levels) {
    if (level == QLatin1String(".") || level == QLatin1String("..")) {
      ::close(fd);
      failed_ = path + u'/' + level;
      return ERROR_INVALID_NAME;
    }
    path += (path.endsWith(u'/') ? QString() : QStringLiteral("/")) + level;
    const QByteArray name = FileNameToBytes(level);
    int next = ::openat(fd, name.constData(), kDirFlags);
    if (next < 0 && errno == ENOENT && create) {
      // EEXIST means somebody else made the name since the open above. That is no failure, but
      // created is not set for it; the second open uses the same flags and so still refuses a
      // link.
      if (::mkdirat(fd, name.constData(), 0777) == 0) {
        if (created) *created = true;
      } else if (errno != EEXIST) {
        const uint32_t rc = LastError();
        ::close(fd);
        failed_ = path;
        return rc;
      }
      next = ::openat(fd, name.constData(), kDirFlags);
    }
    if (next < 0) {
      // Saved first, because the calls that follow may change errno.
      const int err = errno;
      const uint32_t rc = err == ENOENT ? uint32_t(ERROR_PATH_NOT_FOUND) : LevelError(fd, name.constData(), err);
      ::close(fd);
      failed_ = path;
      return rc;
    }
    ::close(fd);
    fd = next;
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so device and inode are those of the folder held.
  if (::fstat(fd, &st) != 0) {
    const uint32_t rc = LastError();
    ::close(fd);
    failed_ = path;
    return rc;
  }
  fd_ = fd;
  dev_ = uint64_t(st.st_dev);
  ino_ = uint64_t(st.st_ino);
  path_ = path;
  return 0;
}

uint32_t TNoFollowFolder::OpenInside(const QString &root, const QString &dir, bool create, bool *created) {
  QString rel;
  // A folder outside root is its own root: only the levels below a root are never links.
  if (!RelativeInside(root, dir, rel)) return Open(dir, QString(), create, created);
  return Open(root, rel, create, created);
}

uint32_t RemoveEmptyFolderInside(const QString &root, const QString &dir, const TNoFollowFolder *held) {
  QString d = dir;
  while (d.size() > 1 && d.endsWith(u'/')) d.chop(1);
  const qsizetype slash = d.lastIndexOf(u'/');
  // Refuses a path without a slash and "/" itself, which has no parent to remove it from. "/a/b"
  // splits into "/a" and "b".
  if (slash < 0 || slash == d.size() - 1) return ERROR_INVALID_NAME;
  const QString parentPath = slash == 0 ? QStringLiteral("/") : d.left(slash);
  const QByteArray name = FileNameToBytes(d.mid(slash + 1));
  if (name == "." || name == "..") return ERROR_INVALID_NAME;
  TNoFollowFolder parent;
  if (const uint32_t rc = parent.OpenInside(root, parentPath)) return rc;
  struct stat st {};
  if (::fstatat(parent.Fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? uint32_t(ERROR_PATH_NOT_FOUND) : LastError();
  if (!S_ISDIR(st.st_mode)) return ERROR_FILE_INVALID;
  if (held && !held->Is(uint64_t(st.st_dev), uint64_t(st.st_ino))) return ERROR_FILE_INVALID;
  // A mount point is no folder of the run's to remove.
  if (st.st_dev != dev_t(parent.Dev())) return ERROR_FILE_INVALID;
  // The kernel itself refuses a folder that is not empty, so nothing is listed beforehand; file
  // systems may report that as either ENOTEMPTY or EEXIST.
  if (::unlinkat(parent.Fd(), name.constData(), AT_REMOVEDIR) == 0) return 0;
  return errno == ENOTEMPTY || errno == EEXIST ? uint32_t(ERROR_DIR_NOT_EMPTY) : LastError();
}

bool RelativeInside(const QString &root, const QString &dir, QString &rel) {
  QString r = root, d = dir;
  while (r.size() > 1 && r.endsWith(u'/')) r.chop(1);
  while (d.size() > 1 && d.endsWith(u'/')) d.chop(1);
  if (d == r) {
    rel.clear();
    return true;
  }
  // The closing slash makes the comparison go by whole levels: with root "/a/b" the prefix is
  // "/a/b/", which "/a/bc" does not match, while "/a/b/c/d" gives "c/d". Root "/" already ends in
  // one.
  const QString prefix = r.endsWith(u'/') ? r : r + u'/';
  if (!d.startsWith(prefix)) return false;
  rel = d.mid(prefix.size());
  return true;
}

// A negative fd or a failed duplication leaves -1, which Fd() then returns.
TFolderFd::TFolderFd(int fd) : fd_(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1) {}

TFolderFd::~TFolderFd() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace arcavel
