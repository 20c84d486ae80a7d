#pragma once
// The backup run's shadow-copy step. Before the source folders are processed, Begin makes a
// read-only snapshot of the file system that holds the task's first source folder on a worker
// thread while the run waits (bounded, cancellable) and shows the session's step messages as
// the progress prompt. While it is Active, the walker reads every file through MapPath; End,
// in the run's final block, deletes the snapshot. A failed shadow copy never stops the run: its
// files are read live.
//
// Usage in the run:
//   TShadowCopyStep vss(host);                  // destroy it before the task log
//   if (task.UseVss) vss.Begin(task.Sources[0].SPath);
//   ... walker: TSnapshotPath p = vss.MapPath(file, false, &warn);
//       spkStore: skip the entry; otherwise read p.Path (spkNested: warn was logged once per
//       nested folder; count a warning when *warn is true)
//   vss.End();                                  // final block; also after failures

#include "backup/SnapshotThread.h"
#include "model/LogLevel.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace arcavel {

class TProgressModel;
class TRunControl;

struct TShadowCopyHost {
  // The task log's line writer (level, line) and the report mail's collector; either may be
  // empty.
  std::function<void(TLogLevel level, const QString &line)> WriteToLog;
  std::function<void(const QString &line)> AddToMail;
  TProgressModel *Progress = nullptr;
  const TRunControl *Control = nullptr;  // a stop request ends the wait
  QString Destination;                   // shown by the progress window meanwhile
  QString LogDir;                        // folder of the session log "ArcavelVss.log"
  bool VssLog = false;                   // preference: write the session log
  int TimeoutSeconds = 300;              // longest wait for the snapshot
};

class TShadowCopyStep {
 public:
  explicit TShadowCopyStep(TShadowCopyHost host);
  // Deletes a snapshot still in use (without task-log lines: the log may be closed by then).
  ~TShadowCopyStep();
  TShadowCopyStep(const TShadowCopyStep &) = delete;
  TShadowCopyStep &operator=(const TShadowCopyStep &) = delete;

  // Makes the shadow copy for the first source folder (enabled or not). True when it is in use;
  // false after the failure lines were written (the run goes on and reads live files).
  bool Begin(const QString &firstSource);

  bool Active() const { return active_; }
  // The drive (mount point) named in the log lines; the reason of the last failure.
  const QString &Drive() const { return drive_; }
  const QString &FailReason() const { return failReason_; }
  // Where the snapshot's copy of the source's subvolume is, while Active.
  QString ShadowDeviceName() const;

  // Where the walker reads a live path (see TSnapshotPath); the live path when not Active. The
  // first path met below each nested subvolume or mount writes one "  ### " line to the task
  // log; newNested (when given) tells the caller that this call wrote it.
  TSnapshotPath MapPath(const QString &path, bool isFolder = false, bool *newNested = nullptr);

  // Ends the shadow copy: the deleting line, the session's completion and the deletion of the
  // snapshot. A failed deletion is logged ("  *** ", not counted as an error of the run) and
  // returned as false; the snapshot is removed at the next start then.
  bool End();

 private:
  void Log(TLogLevel level, const QString &line) const;
  void Mail(const QString &line) const;

  TShadowCopyHost host_;
  std::unique_ptr<TSnapshotThread> thread_;
  bool active_ = false;
  QString drive_;
  QString failReason_;
  QStringList reportedNested_;
};

}  // namespace arcavel
