#pragma once
// The worker that runs a shadow-copy session while the run waits (bounded, cancellable): making
// a snapshot waits for a transaction commit of the file system, which can take a while under
// heavy writing. The run starts it, waits in slices, and afterwards uses the session alone.
//
// When the run stops waiting (cancel, time-out) and the worker is still inside the kernel, the
// worker is abandoned, never killed: it releases its snapshot itself as soon as it returns.

#include "backup/ShadowCopySession.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace arcavel {

class TSnapshotThread {
 public:
  // drive: the source path whose subvolume is shadowed.
  explicit TSnapshotThread(const QString &drive);
  // Cancels, waits a little for the worker, and abandons it when it is stuck; the session and
  // its snapshot are released in every case (by the worker when it was abandoned).
  ~TSnapshotThread();
  TSnapshotThread(const TSnapshotThread &) = delete;
  TSnapshotThread &operator=(const TSnapshotThread &) = delete;

  void SetLogFileName(const QString &name) { session_->SetLogFileName(name); }
  QString LogFileName() const { return session_->LogFileName(); }
  void SetWriteLog(bool on) { session_->SetWriteLog(on); }
  bool WriteLog() const { return session_->WriteLog(); }
  void SetOnStatusMessage(TOutputString sink) { session_->SetOnStatusMessage(std::move(sink)); }
  void WriteLineToLog(const QString &s) { session_->WriteLineToLog(s); }

  // Starts the worker (once).
  void Start();
  // Waits at most ms milliseconds for the worker to end; true when it has ended.
  bool WaitFor(int ms);
  // Asks the worker to stop before it creates the snapshot, or to drop it right after.
  void Cancel();

  bool Done() const;
  bool Success() const;
  // Where the snapshot's copy of the source's subvolume is; empty until success.
  QString ShadowDeviceName() const;
  // The reason of a failure.
  QString ErrorText() const;

  // Only after Done(): the session the run reads through and releases.
  TVolumeShadowCopy &Session() { return *session_; }
  // The session's BackupComplete with succeeded = true.
  void DeleteShadowCopy() { session_->BackupComplete(true); }

 private:
  struct TState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool success = false;
    QString deviceName;
    QString error;
    std::atomic<bool> cancel{false};
  };
  static void Execute(const QString &drive, std::shared_ptr<TVolumeShadowCopy> session,
                      std::shared_ptr<TState> state);

  QString drive_;
  std::shared_ptr<TVolumeShadowCopy> session_;
  std::shared_ptr<TState> state_;
  std::thread thread_;
};

}  // namespace arcavel
