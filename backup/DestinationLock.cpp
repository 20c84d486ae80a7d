#include "backup/DestinationLock.h"

#include "base/PathIdentity.h"
#include "model/Destinations.h"
#include "platform/FileName.h"
#include "platform/StagingFolder.h"

#include <QCryptographicHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

int TDestinationLock::TryLock(const QString &path) {
  const int fd = ::open(FileNameToBytes(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno != 0 && errno != EAGAIN ? errno : EIO;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;  // the whole file, however long
  if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) {
    fd_ = fd;
    return 0;
  }
  const int err = errno;
  ::close(fd);
  return err == EACCES || err == EAGAIN ? EAGAIN : (err != 0 ? err : EIO);
}

TDestinationLock::TState TDestinationLock::Acquire(const QString &root) {
  Release();
  path_ = root.endsWith(u'/') ? root + QString::fromUtf16(kRunLockFileName)
                              : root + u'/' + QString::fromUtf16(kRunLockFileName);
  int rc = TryLock(path_);
  if (rc == 0) return dlHeld;
  if (rc == EAGAIN) return dlBusy;
  const QString stand = RuntimeLockPath(root);
  if (stand.isEmpty()) return dlUnavailable;
  path_ = stand;
  rc = TryLock(path_);
  return rc == 0 ? dlHeld : rc == EAGAIN ? dlBusy : dlUnavailable;
}

TDestinationLock::TState TDestinationLock::AcquireRemote(const QString &address) {
  Release();
  path_ = RuntimeLockPathOfKey(address.toUtf8());
  if (path_.isEmpty()) return dlUnavailable;
  const int rc = TryLock(path_);
  return rc == 0 ? dlHeld : rc == EAGAIN ? dlBusy : dlUnavailable;
}

void TDestinationLock::Release() {
  // Closing the only descriptor of the open file description drops its lock; the file stays,
  // since removing it could let a third run lock a new file while a second holds the old one.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

QString TDestinationLock::RuntimeFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  struct stat st {};
  if (runtime.startsWith(u'/') && ::stat(FileNameToBytes(runtime).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::getuid()) {
    const QString dir = runtime + QStringLiteral("/arcavel");
    ::mkdir(FileNameToBytes(dir).constData(), 0700);
    struct stat own {};
    if (::lstat(FileNameToBytes(dir).constData(), &own) == 0 && S_ISDIR(own.st_mode) && own.st_uid == ::getuid())
      return dir;
  }
  return StagingFolder();
}

QString TDestinationLock::RuntimeLockPath(const QString &root) {
  return RuntimeLockPathOfKey(FileNameToBytes(RealPathOf(root)));
}

QString TDestinationLock::RuntimeLockPathOfKey(const QByteArray &key) {
  const QString runtime = RuntimeFolder();
  if (runtime.isEmpty()) return {};
  // A folder of their own: the staging folder that may stand in holds the user's archives.
  const QString dir = runtime + QStringLiteral("/locks");
  ::mkdir(FileNameToBytes(dir).constData(), 0700);
  const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
  return dir + QStringLiteral("/dest-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

}  // namespace arcavel
