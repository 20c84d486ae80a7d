#pragma once
// The lock file "Arcavel.lock" of a backup run. While a backup runs, the settings folder holds
// this file with the path of the running task inside (UTF-16LE code units, no mark, no
// terminator) and its first 10 bytes locked by the running process. A file found without its
// lock was left by a run that did not end (a crash, a power loss): the next start offers to
// catch up on that backup. The main window refuses to delete task files while the file exists.
//
// Each run holds its own TRunningLock, so that two runs in one process never share one.

#include "platform/LockedFile.h"

#include <QDateTime>
#include <QString>

namespace arcavel {

inline const QString kRunningLockName = QStringLiteral("Arcavel.lock");

// The running-backup lock of one run. Released (and its file deleted) by Release or when the
// object goes; a process that dies releases it with its file left behind (stale).
class TRunningLock {
 public:
  TRunningLock() = default;
  // Releases a lock it holds; a file it found (another run's, or a stale one) stays.
  ~TRunningLock() {
    if (Held()) Release();
  }
  TRunningLock(const TRunningLock &) = delete;
  TRunningLock &operator=(const TRunningLock &) = delete;

  // Creates Folder/"Arcavel.lock" holding Text, locked until Release. False when the file
  // exists already (it is left alone) or cannot be made; the caller runs the backup either way.
  bool Create(const QString &folder, const QString &text);
  // Releases the lock and deletes its file. A file named by Create that is not ours is deleted
  // only when no process holds it.
  void Release();
  bool Held() const { return held_.IsOpen(); }

 private:
  QString path_;      // the lock file last named
  TLockedFile held_;  // the lock this run holds
};

// Reads the lock file of Folder when it was left by a run that ended without releasing it:
// true with its Text and its last-write time (local time, the start of that run), and the file
// is deleted. False when there is none, or when a running backup holds it (the file then stays).
// Text is emptied and Time set to now first.
bool ReadRunningLock(const QString &folder, QString &text, QDateTime &time);

// The lock file exists in Folder.
bool RunningLockExists(const QString &folder);

}  // namespace arcavel
