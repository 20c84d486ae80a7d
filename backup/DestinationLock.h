#pragma once
// The exclusive lock a backup run holds on its destination for its whole length, so that two
// runs into one folder never replace or delete each other's copies. It is an open-file-
// description lock on ".arcavel-run.lock" at the destination root, which every run of every
// user into that folder meets; where the destination cannot hold it (read-only, or a file
// system without such locks) a lock file per destination in the folder "locks" of the user's
// runtime folder stands in (named after a hash of the destination's real path, or of the
// address of a folder on an FTP server). The kernel drops the lock when the
// process ends, however it ends; the file stays and means nothing by itself.

#include <QString>

namespace arcavel {

class TDestinationLock {
 public:
  enum TState { dlHeld, dlBusy, dlUnavailable };

  TDestinationLock() = default;
  ~TDestinationLock() { Release(); }
  TDestinationLock(const TDestinationLock &) = delete;
  TDestinationLock &operator=(const TDestinationLock &) = delete;

  // Takes the lock of the destination root (an existing folder) without waiting: dlBusy when
  // another run holds it, dlUnavailable when no lock file could be made anywhere.
  TState Acquire(const QString &root);
  // The lock of a destination that no local file can stand for (a folder on an FTP server,
  // named by its address): the stand-in lock file in the runtime folder. It keeps apart the
  // runs of this user on this computer.
  TState AcquireRemote(const QString &address);
  void Release();
  // The lock file taken, or found busy.
  const QString &Path() const { return path_; }

  // The folder of the stand-in lock files: "$XDG_RUNTIME_DIR/arcavel", else the per-user
  // staging folder.
  static QString RuntimeFolder();
  static QString RuntimeLockPath(const QString &root);
  static QString RuntimeLockPathOfKey(const QByteArray &key);

 private:
  // 0 held, EAGAIN busy, another errno: this place cannot hold the lock.
  int TryLock(const QString &path);
  int fd_ = -1;
  QString path_;
};

}  // namespace arcavel
