#include "platform/Trash.h"

#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/TrustedPath.h"

#include <QDateTime>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace arcavel {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

uint32_t ErrorOf(int err) {
  errno = err;
  return LastError();
}

// The folder name in parent: a real folder of the running user's on device dev (0: any), made
// 0700 when missing and create is set; others lose their access to it. -1 with the error.
int OpenOwnFolder(int parent, const char *name, bool create, uint64_t dev, uint32_t &error) {
  error = 0;
  if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) {
    error = LastError();
    return -1;
  }
  const int fd = ::openat(parent, name, kDirFlags);
  if (fd < 0) {
    error = errno == ELOOP || errno == ENOTDIR ? uint32_t(ERROR_ACCESS_DENIED) : LastError();
    return -1;
  }
  struct stat st {};
  if (sys::FStat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    error = ERROR_ACCESS_DENIED;
  } else if (dev != 0 && uint64_t(st.st_dev) != dev) {
    error = ERROR_NOT_SAME_DEVICE;
  } else if ((st.st_mode & 077) != 0 && sys::FChMod(fd, 0700) != 0) {
    error = LastError();
  }
  if (error != 0) {
    sys::Close(fd);
    return -1;
  }
  return fd;
}

// The user's data folder, made (0700) where missing; its handle or -1.
int OpenDataHome(uint32_t &error) {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (!data.startsWith(u'/')) data = QDir::homePath() + QStringLiteral("/.local/share");
  data = QDir::cleanPath(data);
  // The nearest level that exists is opened as a trusted folder; the missing ones are made.
  QStringList missing;
  QString at = data;
  int fd = -1;
  for (;;) {
    fd = OpenTrustedFolder(at, error);
    if (fd >= 0 || error != ERROR_PATH_NOT_FOUND || at == u"/") break;
    missing.prepend(at.section(u'/', -1));
    at = at.section(u'/', 0, -2);
    if (at.isEmpty()) at = QStringLiteral("/");
  }
  if (fd < 0) return -1;
  for (const QString &level : missing) {
    const int next = OpenOwnFolder(fd, FileNameToBytes(level).constData(), true, 0, error);
    sys::Close(fd);
    if (next < 0) return -1;
    fd = next;
  }
  return fd;
}

// The top folder of the mount that holds the open folder dirFd (device dev): ".." is followed
// from the handle while the device stays the same.
int MountTop(int dirFd, uint64_t dev, uint32_t &error) {
  int cur = sys::DupCloExec(dirFd);
  if (cur < 0) {
    error = LastError();
    return -1;
  }
  for (int depth = 0; depth < 4096; ++depth) {
    struct stat here {}, up {};
    const int parent = ::openat(cur, "..", kDirFlags);
    if (parent < 0 || sys::FStat(cur, &here) != 0 || sys::FStat(parent, &up) != 0 || uint64_t(up.st_dev) != dev ||
        (up.st_ino == here.st_ino && up.st_dev == here.st_dev)) {
      if (parent >= 0) sys::Close(parent);
      return cur;
    }
    sys::Close(cur);
    cur = parent;
  }
  return cur;
}

}  // namespace

TTrash::~TTrash() {
  for (const TCan &c : cans_) {
    if (c.Files >= 0) sys::Close(c.Files);
    if (c.Info >= 0) sys::Close(c.Info);
  }
}

QString TTrash::HomeTrash() {
  QString data = qEnvironmentVariable("XDG_DATA_HOME");
  if (!data.startsWith(u'/')) data = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir::cleanPath(data) + QStringLiteral("/Trash");
}

const TTrash::TCan &TTrash::CanOf(int dirFd, uint64_t dev) {
  if (!homeTried_) {
    // The home trash, once: its device decides which files it takes.
    homeTried_ = true;
    uint32_t error = 0;
    const int data = OpenDataHome(error);
    const int trash = data >= 0 ? OpenOwnFolder(data, "Trash", true, 0, error) : -1;
    if (data >= 0) sys::Close(data);
    if (trash >= 0) {
      struct stat st {};
      TCan can;
      if (sys::FStat(trash, &st) == 0) can.Dev = uint64_t(st.st_dev);
      can.Files = OpenOwnFolder(trash, "files", true, can.Dev, error);
      can.Info = can.Files >= 0 ? OpenOwnFolder(trash, "info", true, can.Dev, error) : -1;
      sys::Close(trash);
      if (can.Info < 0 && can.Files >= 0) {
        sys::Close(can.Files);
        can.Files = -1;
      }
      if (can.Files >= 0) cans_.push_back(can);
    }
  }
  for (const TCan &c : cans_)
    if (c.Dev == dev) return c;
  // The file's own file system: the trash at the top of its mount.
  TCan can;
  can.Dev = dev;
  uint32_t error = 0;
  const int top = MountTop(dirFd, dev, error);
  if (top < 0) {
    can.Error = error;
    cans_.push_back(can);
    return cans_.back();
  }
  const QByteArray uid = QByteArray::number(uint(::geteuid()));
  int trash = -1;
  const int admin = ::openat(top, ".Trash", kDirFlags);
  if (admin >= 0) {
    struct stat st {};
    // A shared trash the administrator made: sticky, so that no user can take another's folder.
    if (sys::FStat(admin, &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0 && uint64_t(st.st_dev) == dev)
      trash = OpenOwnFolder(admin, uid.constData(), true, dev, error);
    sys::Close(admin);
  }
  if (trash < 0) trash = OpenOwnFolder(top, (".Trash-" + uid).constData(), true, dev, error);
  sys::Close(top);
  if (trash >= 0) {
    can.Files = OpenOwnFolder(trash, "files", true, dev, error);
    can.Info = can.Files >= 0 ? OpenOwnFolder(trash, "info", true, dev, error) : -1;
    sys::Close(trash);
    if (can.Info < 0 && can.Files >= 0) {
      sys::Close(can.Files);
      can.Files = -1;
    }
  }
  // No trash of the user's on that file system: the files stay.
  if (can.Files < 0) can.Error = error == ERROR_ACCESS_DENIED || error == 0 ? uint32_t(ERROR_NOT_SAME_DEVICE) : error;
  cans_.push_back(can);
  return cans_.back();
}

namespace {

// The name an entry takes in the trash: its own, cut where the record's ".trashinfo" (and a
// suffix that makes it unique) would make the record's name too long for the file system; the
// record keeps the whole original path. A name is bytes: the cut falls at the byte limit, moved
// back only to keep a whole UTF-8 character that the limit would split. Bytes that form no such
// character are cut like any other, so every name keeps a name of its own.
QByteArray TrashName(const QByteArray &name, const QByteArray &suffix) {
  constexpr qsizetype kMax = 255 - qsizetype(sizeof(".trashinfo") - 1);
  if (name.size() + suffix.size() <= kMax) return name + suffix;
  const qsizetype limit = kMax - suffix.size();
  qsizetype keep = limit;
  // The lead byte of the character that crosses the limit, at most three bytes back.
  qsizetype lead = limit;
  while (lead > 0 && limit - lead < 3 && (uint8_t(name[lead]) & 0xC0) == 0x80) --lead;
  const uint8_t b = uint8_t(name[lead]);
  const int length = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? (b <= 0xEF ? 3 : 0) : b >= 0xC2 ? 2 : 0;
  if (lead < limit && length > 0 && lead + length > limit && lead + length <= name.size()) {
    bool whole = true;
    for (qsizetype i = lead + 1; i < lead + length; ++i) whole = whole && (uint8_t(name[i]) & 0xC0) == 0x80;
    if (whole) keep = lead;
  }
  return name.left(keep) + suffix;
}

}  // namespace

uint32_t TTrash::Put(int dirFd, const QByteArray &name, const QString &path, uint64_t dev) {
  const TCan &can = CanOf(dirFd, dev);
  if (can.Files < 0) return can.Error;
  // The record's path is the name's bytes, percent-encoded: a name that is no UTF-8 is kept as
  // it is.
  const QByteArray record = "[Trash Info]\nPath=" + FileNameToBytes(QDir::cleanPath(path)).toPercentEncoding("/") +
                            "\nDeletionDate=" +
                            Clock().NowLocal().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")).toLatin1() + '\n';
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // The name is taken by its record first (never replacing one), then the file follows.
    const QByteArray trashName = TrashName(
        name, attempt == 0 ? QByteArray()
                           : '.' + QByteArray::number(uint(::getpid()), 16) + '-' + QByteArray::number(++counter_));
    const QByteArray infoName = trashName + ".trashinfo";
    const int fd = ::openat(can.Info, infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return LastError();
    bool written = true;
    for (qsizetype off = 0; off < record.size() && written;) {
      const ssize_t n = sys::Write(fd, record.constData() + off, size_t(record.size() - off));
      if (n < 0 && errno == EINTR) continue;
      written = n > 0;
      if (written) off += n;
    }
    const int writeErr = written ? 0 : (errno != 0 ? errno : EIO);
    sys::Close(fd);
    if (!written) {
      sys::UnlinkAt(can.Info, infoName.constData(), 0);
      return ErrorOf(writeErr);
    }
    int rc = int(::syscall(SYS_renameat2, dirFd, name.constData(), can.Files, trashName.constData(), RENAME_NOREPLACE));
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without RENAME_NOREPLACE: the trash is the user's own, a look first will do.
      struct stat st {};
      if (sys::FStatAt(can.Files, trashName.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        errno = EEXIST;
      else
        rc = sys::RenameAt(dirFd, name.constData(), can.Files, trashName.constData());
    }
    if (rc == 0) return 0;
    const int err = errno;
    sys::UnlinkAt(can.Info, infoName.constData(), 0);
    if (err == EEXIST || err == ENOTEMPTY) continue;
    return ErrorOf(err);
  }
  return ERROR_FILE_EXISTS;
}

}  // namespace arcavel
