#include "backup/DestinationLock.h"

#include "base/PathIdentity.h"
#include "model/Destinations.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/StagingFolder.h"

#include <QCryptographicHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

// A folder of this user alone: made with mode 0700 when missing; an existing one must be a real
// folder (not a link) owned by the user, and loses any access of others.
bool PrivateFolder(const QString &dir) {
  const QByteArray path = FileNameToBytes(dir);
  sys::MkDir(path.constData(), 0700);
  const int fd = sys::Open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = sys::FStat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (ok && (st.st_mode & 077) != 0) ok = sys::FChMod(fd, 0700) == 0;
  sys::Close(fd);
  return ok;
}

// A runtime folder that is the user's own: a real folder (a link in its place is another user's
// way into a folder of the user's) that no one else may enter.
bool OwnFolder(const QString &dir) {
  struct stat st {};
  return dir.startsWith(u'/') && sys::LStat(FileNameToBytes(dir).constData(), &st) == 0 &&
         S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString LockFileOf(const QString &folder, const TFolderId &id) {
  return folder + QStringLiteral("/dir-%1-%2.lock").arg(id.Dev, 0, 16).arg(id.Ino, 0, 16);
}

}  // namespace

int TDestinationLock::TryLock(const QString &path, bool exclusive) {
  const int fd =
      sys::Open(FileNameToBytes(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno != 0 && errno != EAGAIN ? errno : EIO;
  struct flock fl {};
  fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;  // the whole file, however long
  if (sys::SetOfdLock(fd, &fl) == 0) {
    fds_.push_back(fd);
    return 0;
  }
  const int err = errno;
  sys::Close(fd);
  return err == EACCES || err == EAGAIN ? EAGAIN : (err != 0 ? err : EIO);
}

TDestinationLock::TState TDestinationLock::Acquire(const QString &root, THolder holder) {
  Release();
  path_.clear();
  const QString folder = LockFolder();
  const TFolderChain chain = FolderChainOf(root);
  if (folder.isEmpty() || !chain.Exists || chain.Ids.empty()) return dlUnavailable;
  // From the top down, so that of two nested runs started together one wins rather than both
  // holding one lock each.
  for (size_t i = chain.Ids.size(); i-- > 0;) {
    path_ = LockFileOf(folder, chain.Ids[i]);
    // The marker first: whoever finds the lock busy then finds the marker held.
    int rc = holder == dhMonitorPass ? TryLock(path_ + QStringLiteral(".monitor"), false) : 0;
    if (rc == 0) rc = TryLock(path_, i == 0);
    if (rc == 0) continue;
    Release();
    return rc == EAGAIN ? dlBusy : dlUnavailable;
  }
  // Earlier versions kept an empty lock file in the destination root: the destination holds no
  // file of the run's own any more.
  const QByteArray legacy = FileNameToBytes(root.endsWith(u'/') ? root + QString::fromUtf16(kRunLockFileName)
                                                                : root + u'/' + QString::fromUtf16(kRunLockFileName));
  struct stat st {};
  if (sys::LStat(legacy.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) sys::Unlink(legacy.constData());
  return dlHeld;
}

TDestinationLock::TState TDestinationLock::AcquireRemote(const QString &address) {
  Release();
  const QString folder = LockFolder();
  if (folder.isEmpty()) return dlUnavailable;
  const QByteArray hash = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  path_ = folder + QStringLiteral("/dest-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
  const int rc = TryLock(path_, true);
  return rc == 0 ? dlHeld : rc == EAGAIN ? dlBusy : dlUnavailable;
}

void TDestinationLock::Release() {
  // Closing the only descriptor of an open file description drops its lock; the files stay,
  // since removing one could let a third run lock a new file while a second holds the old one.
  // The locks go before their markers.
  for (auto it = fds_.rbegin(); it != fds_.rend(); ++it) sys::Close(*it);
  fds_.clear();
}

bool TDestinationLock::BusyByMonitor() const {
  if (path_.isEmpty()) return false;
  const int fd = sys::Open(FileNameToBytes(path_ + QStringLiteral(".monitor")).constData(),
                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  sys::Close(fd);
  return held;
}

QString TDestinationLock::LockFolder() {
  // One place for every run of the user, whatever its environment: the runtime folder the
  // session names, else the one the system keeps for the user, else the staging folder.
  QStringList runtimes{qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/%1").arg(::geteuid())};
  for (const QString &runtime : runtimes) {
    if (!OwnFolder(runtime)) continue;
    const QString dir = runtime + QStringLiteral("/arcavel");
    if (PrivateFolder(dir) && PrivateFolder(dir + QStringLiteral("/locks"))) return dir + QStringLiteral("/locks");
  }
  const QString staging = StagingFolder();
  if (staging.isEmpty()) return {};
  const QString dir = staging + QStringLiteral("/locks");
  return PrivateFolder(dir) ? dir : QString();
}

}  // namespace arcavel
