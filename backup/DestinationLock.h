#pragma once
// The exclusive lock a backup run holds on its destination for its whole length, so that two
// runs into one folder never replace or delete each other's copies. Lock files live in a folder
// of the user's own (mode 0700: "$XDG_RUNTIME_DIR/arcavel/locks", else "/run/user/<uid>/arcavel/
// locks", else "locks" in the per-user staging folder), never in the destination: no other user
// can open them, let alone lock them, and the destination holds no file the run did not copy.
// A folder's lock file is named after its device and inode ("dir-<dev>-<ino>.lock"), so links,
// bind mounts and renames of the path cannot give one folder two locks. A run takes the write
// lock of its destination root and read locks of every folder above it: a run into /d and a
// run into /d/src exclude each other, two runs into /d/a and /d/b do not. The locks are
// open-file-description locks: the kernel drops them when the process ends, however it ends;
// the files stay and mean nothing by themselves.
//
// A pass of the folder monitor (arcavel-watchdog) writes the same kind of copies into a task's
// destination and takes the same locks for the length of the pass. Beside each lock file it
// locks it also holds a shared lock on a marker ("<lock file>.monitor"), so that a run that
// finds its destination busy can tell a monitor pass, which ends within moments and is waited
// for, from another run.

#include <QString>

#include <vector>

namespace arcavel {

class TDestinationLock {
 public:
  enum TState { dlHeld, dlBusy, dlUnavailable };
  enum THolder { dhRun, dhMonitorPass };

  TDestinationLock() = default;
  ~TDestinationLock() { Release(); }
  TDestinationLock(const TDestinationLock &) = delete;
  TDestinationLock &operator=(const TDestinationLock &) = delete;

  // Takes the locks of the destination root (an existing folder) without waiting: dlBusy when
  // another run holds the root, a folder above it or one below it; dlUnavailable when no lock
  // file could be made.
  TState Acquire(const QString &root, THolder holder = dhRun);
  // After dlBusy: a pass of the folder monitor holds the lock that was found busy.
  bool BusyByMonitor() const;
  // The lock of a destination that no local folder can stand for (a folder on an FTP server,
  // named by its address): a lock file named after a hash of the address.
  TState AcquireRemote(const QString &address);
  void Release();
  // The lock file taken, or found busy.
  const QString &Path() const { return path_; }

  // The user's folder of lock files (made when missing), empty when none can be had.
  static QString LockFolder();

 private:
  // 0 held, EAGAIN busy, another errno: this place cannot hold the lock.
  int TryLock(const QString &path, bool exclusive);
  std::vector<int> fds_;
  QString path_;
};

}  // namespace arcavel
