// The progress a backup run shows while it walks.

#include "backup/BackupProgress.h"

#include "backup/BackupCopyThread.h"
#include "base/StrUtils.h"
#include "model/TaskSummaries.h"
#include "platform/Clock.h"
#include "platform/Translate.h"

#include <algorithm>
#include <climits>

namespace arcavel {

void TBackupProgress::SetRun(const QDateTime &start, int64_t total, bool decimalSizes) {
  start_ = start;
  total_ = total;
  decimal_ = decimalSizes;
  if (p_ && total_ > 0)
    p_->SetTotalAmount(sizeProgress_ ? FormatSize(total_, decimal_) : FileCountText(int32_t(std::min<int64_t>(total_, INT32_MAX)), false));
}

void TBackupProgress::RaiseEstimate(int64_t bytes, int64_t count) {
  const int64_t v = sizeProgress_ ? bytes : count;
  if (v <= total_) return;
  total_ = v;
  if (p_)
    p_->SetTotalAmount(sizeProgress_ ? FormatSize(total_, decimal_) : FileCountText(int32_t(std::min<int64_t>(total_, INT32_MAX)), false));
}

void TBackupProgress::ShowCopying(int64_t bytesDone) {
  if (!p_ || !sizeProgress_ || total_ <= 0) return;
  p_->SetTempTotalProgress(int(100.0 * double(bytesDone) / double(total_)));
}

void TBackupProgress::ShowTotal(const TBackupOutcome &out) {
  if (!p_) return;
  // A display refreshes a few times a second; reading the clock for every file costs more. A
  // few small files go by without a look; a large one, or one that moves the total, is worth one.
  const int64_t doneBytes = out.ExamBytes - underWayBytes_;
  const double v = sizeProgress_ ? double(doneBytes) : double(out.ExamCount - underWayCount_);
  const int percent = total_ > 0 ? int(100.0 / double(total_) * v) : -1;
  const bool moved = percent != lastPercent_;
  if (++ticks_ % 32 != 0 && doneBytes - bytes_ < (1 << 20) && !moved) return;
  const int64_t now = SteadyMs();
  // A change of the total is never held back: copies of a pool end close together and the walk
  // then waits for the next one, so a step dropped here stayed unseen until the next file (a run
  // of a few files showed 0 and then 99). It changes at most a few hundred times a run.
  if (now - lastShown_ < 50 && !moved) return;
  lastShown_ = now;
  bytes_ = doneBytes;
  lastPercent_ = percent;
  p_->SetElapsed(start_.msecsTo(Clock().NowLocal()));
  p_->SetCounts(ProgressCounts(out));
  if (total_ <= 0) return;
  p_->SetTotalProgress(percent);
}

void TBackupProgress::ShowCopyStatus(const TBackupOutcome &out) {
  if (!p_) return;
  QString s =
      PluralText(_("No files copied"), _("1 file copied"), _("%u files copied"), out.CopiedCount, true);
  if (out.ErrorTotal > 0)
    s += QStringLiteral(" - ") + PluralText(QString(), _("1 error"), _("%u errors"), out.ErrorTotal, true);
  else if (out.WarningTotal > 0)
    s += QStringLiteral(" - ") +
         PluralText(QString(), _("1 warning"), _("%u warnings"), out.WarningTotal, true);
  p_->WriteStatus(1, s);
}

}  // namespace arcavel
