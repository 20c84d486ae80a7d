#pragma once
// The lock file "Arcavel.lock" of a backup run. While a backup runs, the settings folder holds
// this file with the path of the running task inside (UTF-16LE code units, no mark, no
// terminator) and its first 10 bytes locked by the running process. A file found without its
// lock was left by a run that did not end (a crash, a power loss): the next start offers to
// catch up on that backup. The main window refuses to delete task files while the file exists.
//
// Module state (the path last named and the lock held) serves the thread that runs backups.

#include <QDateTime>
#include <QString>

namespace arcavel {

inline const QString kRunningLockName = QStringLiteral("Arcavel.lock");

// Creates Folder/"Arcavel.lock" holding Text, locked for as long as this process lives or until
// ReleaseRunningLock. False when the file exists already (it is left alone) or cannot be made;
// the caller runs the backup either way.
bool CreateRunningLock(const QString &folder, const QString &text);

// Releases the lock this process holds and deletes its file. A remembered file that is not ours
// is deleted only when no other process holds it.
void ReleaseRunningLock();

// Reads the lock file of Folder when it was left by a run that ended without releasing it:
// true with its Text and its last-write time (local time, the start of that run), and the file
// is deleted. False when there is none, or when a running backup holds it (the file then stays).
// Text is emptied and Time set to now first.
bool ReadRunningLock(const QString &folder, QString &text, QDateTime &time);

// The lock file exists in Folder.
bool RunningLockExists(const QString &folder);

}  // namespace arcavel
