// The progress a backup run shows while it walks.

#include "backup/BackupProgress.h"

#include "backup/BackupCopyThread.h"
#include "base/StrUtils.h"
#include "platform/Clock.h"
#include "platform/Translate.h"

namespace arcavel {

void TBackupProgress::ShowTotal(const TBackupOutcome &out) {
  if (!p_) return;
  // A display refreshes a few times a second; reading the clock for every file costs more. A
  // few small files go by without a look; a large one is worth one.
  if (++ticks_ % 32 != 0 && out.ExamBytes - bytes_ < (1 << 20)) return;
  bytes_ = out.ExamBytes;
  const int64_t now = SteadyMs();
  if (now - lastShown_ < 50) return;
  lastShown_ = now;
  p_->SetElapsed(start_.msecsTo(Clock().NowLocal()));
  p_->SetCounts(ProgressCounts(out));
  if (total_ <= 0) return;
  const double v = sizeProgress_ ? double(out.ExamBytes) : double(out.ExamCount);
  p_->SetTotalProgress(int(100.0 / double(total_) * v));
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
