#pragma once
// Emptying the destination folder of a source before a full, differential or incremental
// backup: files first, then the folders they leave empty, depth first. Links are removed as
// links and never entered; a folder that is or holds a source is never emptied; the run's own
// lock file stays. Stops at once when the run is stopped.

#include "backup/DestinationChecks.h"
#include "backup/ProgressModel.h"
#include "backup/RunControl.h"
#include "backup/TaskLog.h"

#include <QString>

namespace arcavel {

class TDestinationClearing {
 public:
  // root: the run's destination root (its lock file stays); total: the files expected (the
  // scale of the step progress); shownBefore: deletions shown before this folder.
  TDestinationClearing(TTaskLog &log, TProgressModel *progress, const TRunControl *control,
                       const TDestinationChecks &checks, QString root, int total, int shownBefore)
      : log_(log), progress_(progress), control_(control), checks_(checks), root_(std::move(root)), total_(total),
        shownBefore_(shownBefore) {}
  // Empties dir (which stays). True when everything went.
  bool Clear(const QString &dir) { return ClearTree(dir, QString(), false); }
  int Deleted() const { return deleted_; }
  int Errors() const { return errors_; }

 private:
  bool ClearTree(const QString &baseDir, const QString &subDir, bool deleteRoot);
  bool DeleteFiles(const QString &f, const QString &subDir, const std::vector<TFindData> &entries, int &seen,
                   int &gone);
  bool RemoveFolder(const QString &f);
  bool Stopped() const { return control_ && control_->Stopped(); }
  TTaskLog &log_;
  TProgressModel *progress_;
  const TRunControl *control_;
  const TDestinationChecks &checks_;
  const QString root_;
  const int total_, shownBefore_;
  int deleted_ = 0, errors_ = 0;
};

}  // namespace arcavel
