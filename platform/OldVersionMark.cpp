#include "platform/OldVersionMark.h"

#include "platform/FileCalls.h"
#include "platform/FileName.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace arcavel {

namespace {

// A regular file opened without following a link and without blocking on a FIFO; -1 else.
int OpenRegular(int dirFd, const char *name) {
  const int fd = sys::OpenAt(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A folder opened without following a link; -1 else.
int OpenFolder(const QString &path) {
  return sys::OpenAt(AT_FDCWD, FileNameToBytes(path).constData(),
                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

QString MarkOf(int fd) {
  char value[4096 + 1];
  const ssize_t n = ::fgetxattr(fd, kOldVersionAttribute, value, sizeof value - 1);
  ::close(fd);
  return n > 0 ? FileNameFromBytes(QByteArray(value, int(n))) : QString();
}

}  // namespace

bool MarkOldVersion(int dirFd, const QByteArray &name, const QString &ofFile) {
  const int fd = OpenRegular(dirFd, name.constData());
  if (fd < 0) return false;
  const QByteArray value = FileNameToBytes(ofFile);
  const auto mark = [&] { return ::fsetxattr(fd, kOldVersionAttribute, value.constData(), size_t(value.size()), 0) == 0; };
  bool done = mark();
  // A user attribute needs write access to the file: the copy of a read-only file, which is the
  // run's own, is made writable for the moment of marking.
  struct stat st {};
  if (!done && errno == EACCES && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
      ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR) == 0) {
    done = mark();
    ::fchmod(fd, st.st_mode & 07777);
  }
  ::close(fd);
  return done;
}

bool MarkOldVersionAt(const QString &path, const QString &ofFile) {
  return MarkOldVersion(AT_FDCWD, FileNameToBytes(path), ofFile);
}

QString OldVersionMarkOf(const QString &path) {
  const int fd = OpenRegular(AT_FDCWD, FileNameToBytes(path).constData());
  if (fd < 0) return {};
  return MarkOf(fd);
}

bool MarkKeptFolderAt(const QString &path, const QString &ofFolder) {
  const int fd = OpenFolder(path);
  if (fd < 0) return false;
  const QByteArray value = FileNameToBytes(ofFolder);
  const bool done = ::fsetxattr(fd, kOldVersionAttribute, value.constData(), size_t(value.size()), 0) == 0;
  ::close(fd);
  return done;
}

QString KeptFolderMarkOf(const QString &path) {
  const int fd = OpenFolder(path);
  if (fd < 0) return {};
  return MarkOf(fd);
}

}  // namespace arcavel
