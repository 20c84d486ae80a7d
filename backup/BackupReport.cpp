// The end of a backup run with its result and its report.

#include "backup/BackupReport.h"

#include "backup/EngineText.h"
#include "model/TaskSummaries.h"
#include "platform/Clock.h"
#include "platform/Translate.h"

#include <QStringList>

namespace arcavel {

// Ends the run in a fixed order: end line and mail digest, program after the backup, result, final
// progress, summary, mail. Each step reads what the ones before it left in facts, out or the log,
// so moving one changes what the later ones report.
TBackupReport::TEnd TBackupReport::Complete(TRunFacts facts, const QDateTime &start, const QString &runDesc,
                                            const TExternalContext &postProgram, TBackupOutcome &out) {
  // Taken before the program after the backup starts, so neither the end line nor the elapsed time
  // includes that program's run.
  const QDateTime end = Clock().NowLocal();
  const QString endLine = QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") +
                          FormatLogDateTime(end) + QStringLiteral(" - ") + runDesc;
  log_.WriteToLog(llShort, endLine);
  // The digest: what went wrong, then the end and the outcome; the whole log is the attachment.
  const QStringList &errors = log_.ErrorList();
  // With 130 errors the digest takes the first 100; the failure text and the end line still
  // follow.
  for (qsizetype i = 0; i < errors.size() && i < 100; ++i)
    mail_.AddToMail(QStringLiteral("  *** ") + errors[i]);
  if (!facts.FailText.isEmpty()) mail_.AddToMail(QStringLiteral("  *** ") + facts.FailText);
  mail_.AddToMail(endLine);
  // Only bsOK gives way to a cancel; a status such as bsFull stays. This comes before
  // PostProgramStatus so that the program is told of the cancel.
  if (CancelSeen() && facts.Status == bsOK)
    facts.Status = host_.Control->CancelScope() == csAll ? bsCancelAll : bsCanceled;
  if (ExternalProgramEnabled(t_.BuPostCmd)) {
    // The status handed to the program after the backup, and its conditions.
    const int status = PostProgramStatus(facts);
    if (PostProgramRunsFor(t_.BuPostCmd, status, out.CopiedCount)) {
      if (P())
        P()->UpdatePrompt(ssNoSrc, _("External program after backup"),
                          ExternalCommandText(t_.BuPostCmd.Command, -1, postProgram), 0);
      // Must be set before RunResultOf, which takes the failure into the result.
      if (RunExternalProgram(t_.BuPostCmd, status, postProgram).Code != xeAccepted) facts.ExternalFailed = true;
    } else {
      log_.WriteToLog(llShort, QStringLiteral("  ### ") + _("External program after backup") + u' ' +
                             _("was skipped") + QStringLiteral(" [") + QString::number(status) + u']');
    }
  }
  // Asked again because a cancel may arrive while the program runs; it changes the run's result,
  // not the status the program was given.
  if (CancelSeen() && facts.Status == bsOK)
    facts.Status = host_.Control->CancelScope() == csAll ? bsCancelAll : bsCanceled;
  facts.ElapsedMs = start.msecsTo(end);
  const TRunResult r = RunResultOf(facts);
  const TEnd result{facts.Status, r.ExitCode, r.StatusText};
  out.Result = r.Result;
  if (r.Mode == psCancel && host_.EventLog && req_.InterAct == iaQuiet)
    host_.EventLog(0xC0000011, result.StatusText);
  if (P()) {
    P()->SetCounts(ProgressCounts(out));
    // The amount the final status shows after its 100 %: what was copied, nothing when the
    // run copied nothing or was stopped.
    const bool stopped = host_.Control && host_.Control->Stopped();
    P()->SetTotalAmount(out.CopiedCount > 0 && !stopped
                            ? (host_.Settings.SizeProgress ? FormatSize(out.CopiedBytes, true)
                                                           : FileCountText(out.CopiedCount, false))
                            : QString());
    P()->ShowFinal(r.Mode, _("Backup completed"), r.FinalLine, r.SyncWarning);
  }
  // Logged before SendReport, which hands the log to the mail.
  for (const QString &line : r.Summary) log_.WriteToLog(llShort, line);
  out.SummaryText = r.Summary.join(QStringLiteral("\r\n"));
  out.RecordStatistics = r.RecordStatistics;
  SendReport(result, start, end, out);
  return result;
}

void TBackupReport::SendReport(const TEnd &result, const QDateTime &start, const QDateTime &end,
                               const TBackupOutcome &out) {
  // Comes after the end line in the digest, as the status is settled only once the program has
  // run.
  if (result.Status != bsOK) mail_.AddToMail(QStringLiteral("  *** ") + result.StatusText);
  TReportRun run;
  run.Start = start;
  run.End = end;
  run.Task = req_.TaskPath;
  run.Subject = _("Backup on ");
  run.Text = out.SummaryText;
  run.Status = result.StatusText;
  // Independent of the status: a bsOK run with ErrorTotal 1 is mailed as an error, though its
  // digest gets no status line.
  run.Error = out.ErrorTotal > 0 || out.Result == brError;
  run.InterAct = req_.InterAct;
  mail_.SendMail(log_, run);
}

}  // namespace arcavel
