#include "platform/LockedFile.h"

#include "platform/Streams.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

#include <QRandomGenerator>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {
namespace {

int SetRangeLock(int fd, short type, int64_t length, int cmd) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = off_t(length);
  fl.l_pid = 0;  // must be 0 for open-file-description locks
  int r;
  do {
    r = ::fcntl(fd, cmd, &fl);
  } while (r < 0 && errno == EINTR);
  return r;
}

bool WriteAllBytes(int fd, const QByteArray &data) {
  const char *p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, size_t(left));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

void CloseFd(int fd) {
  if (fd >= 0) ::close(fd);
}

QByteArray ParentOf(const QByteArray &path) {
  const qsizetype p = path.lastIndexOf('/');
  if (p < 0) return QByteArrayLiteral(".");
  if (p == 0) return QByteArrayLiteral("/");
  return path.left(p);
}

void SyncFolder(const QByteArray &dir) {
  const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Opens Name exclusively, locks and fills it. -1 with errno set on failure (the file is then
// removed again unless it existed before).
int CreateFilled(const QByteArray &name, const QByteArray &content, int64_t lockLength) {
  const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (SetRangeLock(fd, F_WRLCK, lockLength, F_OFD_SETLK) < 0 || !WriteAllBytes(fd, content) ||
      ::fsync(fd) < 0) {
    const int e = errno;
    ::unlink(name.constData());
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

TLockedFile::~TLockedFile() { Close(); }

TLockedFile::TLockedFile(TLockedFile &&other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

TLockedFile &TLockedFile::operator=(TLockedFile &&other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

uint32_t TLockedFile::CreateNew(const QString &path, const QByteArray &content, int64_t lockLength,
                                TLockedFile &out) {
  out.Close();
  const QByteArray target = FileNameToBytes(path);
  const QByteArray dir = ParentOf(target);
  const QByteArray base = target.mid(target.lastIndexOf('/') + 1);
  // Made complete under a private name first, then given its name with one step that fails
  // when the name exists: no other process ever sees it unlocked or empty.
  const QByteArray tmp = dir + "/." + base + '.' + QByteArray::number(::getpid()) + '.' +
                         QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
  int fd = CreateFilled(tmp, content, lockLength);
  if (fd < 0) return ErrnoToError(errno);

  int r = ::link(tmp.constData(), target.constData());
  int e = errno;
  if (r < 0 && e != EEXIST) {
    // File systems without hard links: a rename that refuses to replace does the same.
    r = ::renameat2(AT_FDCWD, tmp.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    e = errno;
    if (r == 0) {
      out.fd_ = fd;
      out.path_ = path;
      SyncFolder(dir);
      return ERROR_SUCCESS;
    }
  }
  ::unlink(tmp.constData());
  if (r == 0) {
    out.fd_ = fd;
    out.path_ = path;
    SyncFolder(dir);
    return ERROR_SUCCESS;
  }
  CloseFd(fd);
  if (e == EEXIST) return ERROR_FILE_EXISTS;
  if (e != EINVAL && e != ENOSYS && e != EPERM && e != EOPNOTSUPP) return ErrnoToError(e);
  // Neither links nor exclusive renames: create under the name itself (the lock follows the
  // creation at once; a reader in between only sees a file it cannot yet judge as stale for
  // longer than that moment).
  fd = CreateFilled(target, content, lockLength);
  if (fd < 0) return errno == EEXIST ? ERROR_FILE_EXISTS : ErrnoToError(errno);
  out.fd_ = fd;
  out.path_ = path;
  SyncFolder(dir);
  return ERROR_SUCCESS;
}

uint32_t TLockedFile::OpenAndLock(const QString &path, int64_t lockLength, TLockedFile &out) {
  out.Close();
  const QByteArray name = FileNameToBytes(path);
  short type = F_WRLCK;
  // Only a regular file is a lock file: a FIFO in its place is never waited for.
  int fd = OpenRegularFile(name, O_RDWR | O_NOFOLLOW);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // A file we may not write can still be judged: a read lock conflicts with the holder's lock.
    fd = OpenRegularFile(name, O_RDONLY | O_NOFOLLOW);
    type = F_RDLCK;
  }
  if (fd < 0) return ErrnoToError(errno);
  if (SetRangeLock(fd, type, lockLength, F_OFD_SETLK) < 0) {
    const int e = errno;
    ::close(fd);
    return (e == EAGAIN || e == EACCES) ? ERROR_LOCK_VIOLATION : ErrnoToError(e);
  }
  // The holder removes its file before it lets go of the lock; a file that no longer has this
  // name was finished with by someone else.
  struct stat a {}, b {};
  if (::fstat(fd, &a) < 0 || ::stat(name.constData(), &b) < 0 || a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
    ::close(fd);
    return ERROR_FILE_NOT_FOUND;
  }
  out.fd_ = fd;
  out.path_ = path;
  return ERROR_SUCCESS;
}

bool TLockedFile::IsHeld(const QString &path, int64_t lockLength) {
  const int fd = OpenRegularFile(FileNameToBytes(path), O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = off_t(lockLength);
  fl.l_pid = 0;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool TLockedFile::ReadAll(QByteArray &data) const {
  data.clear();
  if (fd_ < 0) return false;
  char buf[4096];
  off_t pos = 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, buf, sizeof buf, pos);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    data.append(buf, n);
    pos += n;
  }
}

QDateTime TLockedFile::LastWriteTimeUtc() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) < 0) return {};
  return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                        QTimeZone::utc());
}

void TLockedFile::RemoveAndClose() {
  if (fd_ < 0) return;
  const QByteArray name = FileNameToBytes(path_);
  struct stat a {}, b {};
  if (::fstat(fd_, &a) == 0 && ::stat(name.constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    ::unlink(name.constData());
  Close();
}

void TLockedFile::Close() {
  CloseFd(fd_);
  fd_ = -1;
}

}  // namespace arcavel
