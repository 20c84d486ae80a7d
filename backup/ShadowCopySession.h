#pragma once
// One shadow-copy session: a read-only snapshot of the file system that holds a backup's
// source (platform/Snapshot.h), with the session's own log file and its step messages to a
// status output. The session maps a live source path to the path its snapshot state is read
// from, and removes its snapshot when released or destroyed. Snapshots have no writers on
// Linux, so no components are selected and no backup components document exists.
//
// A session is used by one thread at a time (the worker that creates the snapshot, then the
// run that reads through it); the log and the status output may be written from both.

#include "platform/Exception.h"
#include "platform/Snapshot.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace arcavel {

// The sink of log lines and status texts; an empty one means no output.
using TOutputString = std::function<void(const QString &)>;

// A shadow copy could not be made; the message says why.
class EVssError : public Exception {
 public:
  using Exception::Exception;
};

class TVolumeShadowCopy {
 public:
  TVolumeShadowCopy();
  // Releases the snapshot (a failure goes to the session log) and closes the log.
  ~TVolumeShadowCopy();
  TVolumeShadowCopy(const TVolumeShadowCopy &) = delete;
  TVolumeShadowCopy &operator=(const TVolumeShadowCopy &) = delete;

  // The session log: UTF-8 without byte-order mark, CR LF line ends, written line by line; an
  // existing file is appended to after one empty line. Empty name: no log.
  QString LogFileName() const;
  void SetLogFileName(const QString &name);
  bool WriteLog() const;
  void SetWriteLog(bool on);  // true opens the file (stays false when it cannot be opened)
  // Receives the status text of each step (in the thread that runs the step). Calls are
  // serialised with clearing the sink, so a cleared sink is never called afterwards.
  void SetOnStatusMessage(TOutputString sink);

  void WriteLineToLog(const QString &s);

  // Starts the session's log output.
  void Initialize();
  // Makes the snapshot of the subvolume that holds path, after removing stale snapshots of
  // ended runs there. Throws EVssError with the reason when it cannot (not available, no
  // privilege, failed, cancelled before creation). One snapshot per session.
  void CreateSnapshotSet(const QString &path, const std::atomic<bool> *cancel = nullptr);
  // Where the snapshot's copy of the subvolume is; empty without a snapshot.
  QString GetLastShadowDeviceName() const;
  // The drive (mount point) and subvolume root of the snapshotted source; empty before.
  QString SubvolumeRoot() const;
  QString MountPoint() const;
  // Where a live path is read (see TVolumeSnapshot::MapPath); the live path without snapshot.
  TSnapshotPath MapPath(const QString &path, bool isFolder = false) const;
  // Tells the writers that the backup is complete: there are none on Linux.
  void BackupComplete(bool succeeded);
  // Deletes the snapshot. False with the reason (also written to the session log) when it
  // could not be deleted; a snapshot left behind is removed as stale at the next start.
  bool Release(QString *error = nullptr);

 private:
  void OpenLogLocked();
  void CloseLogLocked();
  void WriteLocked(const QString &s);
  // Step message: log text (bit 0: line break before, bit 1: after) and status text.
  void ShowStatusMessage(int step, const QString &arg = QString(), int flags = 0);
  void PrintSnapshotProperties();

  mutable std::mutex mutex_;  // log file and status sink
  QString logFileName_;
  int logFd_ = -1;
  TOutputString status_;
  std::unique_ptr<TVolumeSnapshot> snapshot_;
};

}  // namespace arcavel
