#pragma once
// What a backup run shows while it walks: the total progress with the counts, and the copy
// status line. Owned by the run (backup/BackupRun.h); used on its thread.

#include "backup/BackupEngine.h"
#include "backup/ProgressModel.h"

#include <QDateTime>

#include <cstdint>

namespace arcavel {

class TBackupProgress {
 public:
  // progress: the run's progress model, or null; sizeProgress: the scale is bytes, not files.
  TBackupProgress(TProgressModel *progress, bool sizeProgress) : p_(progress), sizeProgress_(sizeProgress) {}

  // The run's start and the scale of its total progress (bytes or files of the selected sources).
  void SetRun(const QDateTime &start, int64_t total) {
    start_ = start;
    total_ = total;
  }
  // After each file: elapsed time, counts and total progress, a few times a second at most.
  void ShowTotal(const TBackupOutcome &out);
  // "n files copied - m errors" (or warnings).
  void ShowCopyStatus(const TBackupOutcome &out);

 private:
  TProgressModel *const p_;
  const bool sizeProgress_;
  QDateTime start_;
  int64_t total_ = 0;
  int64_t lastShown_ = 0;  // steady-clock ms of the last total-progress update
  uint32_t ticks_ = 0;     // files since the start, for the look at the clock
  int64_t bytes_ = 0;      // examined bytes at the last look
};

}  // namespace arcavel
