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

  // The run's start and the scale of its total progress (bytes or files of the selected sources,
  // as the task's statistics of its last run tell; 0 when it has none). decimalSizes: the
  // amount in powers of 1000.
  void SetRun(const QDateTime &start, int64_t total, bool decimalSizes = false);
  // The estimate never stays below what the run will have examined once the folder it starts
  // now is through (examined so far plus the folder's files): a task without statistics, or
  // with old ones, still shows its total rise file by file.
  void RaiseEstimate(int64_t bytes, int64_t count);
  // During the copy of a file: the part of it done so far, added to the total shown.
  void ShowCopying(int64_t bytesDone);
  // Copies started beside the walk are examined when they start, but the total counts them
  // when they end: a pool of copies would else show the whole folder done at once.
  void CopyUnderWay(int64_t bytes, int count) {
    underWayBytes_ += bytes;
    underWayCount_ += count;
  }
  // After each file: elapsed time, counts and total progress, a few times a second at most.
  void ShowTotal(const TBackupOutcome &out);
  // "n files copied - m errors" (or warnings).
  void ShowCopyStatus(const TBackupOutcome &out);

 private:
  TProgressModel *const p_;
  const bool sizeProgress_;
  bool decimal_ = false;
  QDateTime start_;
  int64_t total_ = 0;
  int64_t underWayBytes_ = 0, underWayCount_ = 0;
  int lastPercent_ = -1;
  int64_t lastShown_ = 0;  // steady-clock ms of the last total-progress update
  uint32_t ticks_ = 0;     // files since the start, for the look at the clock
  int64_t bytes_ = 0;      // examined bytes at the last look
};

}  // namespace arcavel
