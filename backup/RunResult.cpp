/*
 * Derives the outcome of a backup from its counters and flags. RunResultOf picks status, mode and
 * exit code from the first case that applies, lets a failed external program lower a good mode,
 * and only then builds the final line and the summary, which depend on both. PostProgramStatus
 * gives the program after the backup its own, stricter code.
 */
#include "backup/RunResult.h"

#include "backup/EngineText.h"
#include "backup/ExitCodes.h"
#include "base/NumUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"

namespace arcavel {

// Any error or warning replaces the exit code here, even one already set. RunResultOf differs:
// with ExitCode 0 and one warning this returns ecRunErrors, while the result keeps 0.
int PostProgramStatus(const TRunFacts &f) {
  if (f.Status != bsOK) return ecCancelled;
  if ((f.ExitCode == 0 && !f.FailText.isEmpty()) || f.ErrorTotal + f.WarningTotal > 0) return ecRunErrors;
  return f.ExitCode;
}

TRunResult RunResultOf(const TRunFacts &f) {
  TRunResult r;
  r.ExitCode = f.ExitCode;
  auto size = [&f](int64_t n) { return SizeToStr(n, f.DecimalSizes); };
  // Counts from 10,000 on get thousands separators.
  const QString copied = CopiedFilesText(int32_t(f.CopiedCount), int32_t(f.ExamCount), f.CopiedBytes, f.ExamBytes,
                                         f.DecimalSizes);
  // The order of the cases is their rank: a cancelled run that also counted errors reports the
  // cancellation, and errors hide warnings.
  if (f.Status != bsOK) {
    r.StatusText = f.Status == bsFull     ? _("Canceled because of full destination volume")
                   : f.Status == bsBroken ? _("FTP connection lost!")
                                          : _("Canceled by user");
    r.ExitCode = ecCancelled;
    r.Result = brError;
    r.Mode = psCancel;
  } else if (!f.FailText.isEmpty()) {
    // A code set earlier, say 2, is more specific and stays; only 0 is replaced.
    if (r.ExitCode == 0) r.ExitCode = ecRunErrors;
    r.StatusText = f.FailText;
    r.Result = brError;
    r.Mode = psError;
  } else if (f.ErrorTotal > 0) {
    r.StatusText = PluralText(QString(), _("1 error"), _("%u errors"), f.ErrorTotal, true) + _(" during backup");
    if (f.FailedBytes > 0) r.StatusText += QStringLiteral(" (") + size(f.FailedBytes) + u')';
    if (r.ExitCode == 0) r.ExitCode = ecRunErrors;
    r.Mode = psError;
    // Result is brOK although Mode is psError, as the walk reached its end; ErrorTotal still keeps
    // RecordStatistics false below.
    r.Result = brOK;
  } else if (f.WarningTotal > 0) {
    r.StatusText = PluralText(QString(), _("1 warning"), _("%u warnings"), f.WarningTotal, true) + _(" during backup");
    r.Mode = psWarning;
    r.Result = brOK;
  } else {
    r.StatusText = _("OK");
    r.Result = brOK;
  }
  if (f.ExternalFailed) {
    // The backup itself is what the exit code reports; the status says the program failed.
    r.StatusText += QStringLiteral(" (") + _("External program failed") + u')';
    // Only psOK is lowered; a cancel or error mode outranks the program's failure. The final line
    // then starts with "OK (External program failed)" instead of showing the copied files alone.
    if (r.Mode == psOK) r.Mode = psWarning;
  }
  const QString syncText = PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), f.SyncDeleted, true);
  if (f.SyncFailed) r.SyncWarning = _("Warning: There were errors during synchronization!");
  r.FinalLine = r.Mode == psOK ? copied : r.StatusText + QStringLiteral(" - ") + copied;
  // The final line mentions deletions only when there were some, while the summary also says that
  // no files were deleted.
  if (r.Mode == psOK && f.SyncAllowed && f.SyncDeleted > 0) r.FinalLine += QStringLiteral(" (") + syncText + u')';
  const QString prefix = QStringLiteral("  ") + _("Status: ");
  const QString indent(prefix.size(), u' ');
  r.Summary << prefix + r.StatusText + QStringLiteral(" - ") + _("Elapsed time: ") + ElapsedText(f.ElapsedMs)
            << indent + _("Backup: ") + copied;
  if (f.SyncAllowed) r.Summary << indent + _("Synchronization: ") + syncText;
  // Statistics and the last-backup time only for a run that completed without errors, so that
  // files that failed are selected again next time.
  r.RecordStatistics = f.Status == bsOK && f.FailText.isEmpty() && f.ErrorTotal == 0 && !f.Simulate;
  return r;
}

}  // namespace arcavel
