// The copies of a backup run as they end, counted, and the end of the run with its result.

#include "backup/BackupRun.h"

#include "backup/EngineText.h"
#include "backup/TimeStampFile.h"
#include "base/FileUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "base/SysErrorText.h"
#include "copyengine/CopyErrors.h"
#include "model/TaskSummaries.h"
#include "platform/ArchiveState.h"
#include "platform/Clock.h"
#include "platform/FileAttributes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"
#include "base/ShellServices.h"
#include "platform/ErrorCodes.h"
#include "platform/FileStat.h"

#include <fcntl.h>
#include <unistd.h>

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace arcavel {

void TBackupRun::ShowTotalProgress() {
  if (!P()) return;
  // A display refreshes a few times a second; reading the clock for every file costs more. A
  // few small files go by without a look; a large one is worth one.
  if (++progressTicks_ % 32 != 0 && out_.ExamBytes - progressBytes_ < (1 << 20)) return;
  progressBytes_ = out_.ExamBytes;
  const int64_t now = SteadyMs();
  if (now - lastShown_ < 50) return;
  lastShown_ = now;
  P()->SetElapsed(startTime_.msecsTo(Clock().NowLocal()));
  P()->SetCounts(ProgressCounts(out_));
  if (totalSize_ <= 0) return;
  const double v = host_.Settings.SizeProgress ? double(out_.ExamBytes) : double(out_.ExamCount);
  P()->SetTotalProgress(int(100.0 / double(totalSize_) * v));
}

void TBackupRun::ResetSourceArchive(const QString &path, const TFindData &e, bool &reset) {
  reset = false;
  // The values seen when the file was listed are recorded, so that a file changed while it
  // was copied keeps its archive bit and is copied again next time.
  if (uint32_t rc = TArchiveStateStore::Default().Clear(AbsolutePathBytes(FileNameToBytes(path)), e.Stat)) {
    log_.WriteErrorToLog(6, QStringLiteral("B"), CopyErrorText(cwAttributes, path, FileAttrToStr(e.Attr)),
                         SafeFormat(_("System error: %s"), {SystemErrorText(rc)}));
    ++out_.ErrorTotal;
    return;
  }
  reset = true;
}

// The destination's copies under way, taken in the walk's order.
int TBackupRun::SettleCopies() { return dest_ ? dest_->Settle() : 0; }

TCopyPipelineHost TBackupRun::PipelineHost() {
  TCopyPipelineHost h;
  h.Task = &t_;
  h.Log = &log_;
  h.Control = host_.Control;
  h.Progress = host_.Progress;
  h.Files = &files_;
  h.OldVersions = &oldVersions_;
  h.RetainTemp = req_.RetainTemp;
  h.Written = &written_;
  h.Evaluate = [this](TCopyProps &p, TCopyEnd end) { EvaluateCopyResult(end, p); };
  h.ShowProgress = [this] { ShowTotalProgress(); };
  // The lines of a batch's copies, and the status lines of the sources that waited for them,
  // go before the lines the walk wrote meanwhile, in the form those sources' lines have.
  h.Placing = [this](bool begin) {
    if (begin) {
      placeCopied0_ = out_.CopiedCount;
      placeErrors0_ = out_.ErrorTotal;
      placeLogTime_ = log_.LogTime();
      log_.SetAhead(true);
      if (!sourceEnds_.empty()) log_.SetLogTime(true);
      return;
    }
    TakePlacedCounts();
    log_.SetAhead(false);
    log_.SetLogTime(placeLogTime_);
  };
  h.Limits = host_.Batches;
  h.Synced = host_.BatchSynced;
  h.Abandoned = [this] {
    // The abandoned worker keeps the cipher it was given.
    if (encryption_) {
      static_cast<void>(encryption_.release());
      encryption_ = NewEncryption();
    }
  };
  return h;
}

// Counts a copy by how it ended; 1 when the walk must end (full destination), else 0.
int TBackupRun::EvaluateCopyResult(TCopyEnd end, TCopyProps &p) {
  p.Valid = false;
  if (end.Result == TCopyResult::DestinationFull) {
    // Full destination: an unattended run cannot ask for another medium.
    log_.WriteToLog(1, QStringLiteral("  *** ") + _("Canceled because of full destination volume"));
    out_.FailedBytes += p.SInfo.Size;
    if (host_.Control) host_.Control->Stop();
    buStatus_ = bsFull;
    return 1;
  }
  const bool placed = end.Result == TCopyResult::Copied || end.Result == TCopyResult::CopiedNoTimes;
  const bool failed = end.Result == TCopyResult::Failed || end.Result == TCopyResult::TimedOut;
  // An archive resets the bits of its sources itself, once it is in place.
  const bool archive = dest_ && dest_->ReplacesWhole();
  if (placed && resetArch_ && !archive) {
    bool reset = false;
    ResetSourceArchive(p.SourcePath, p.SInfo, reset);
  }
  if (placed && t_.DeleteFile && !archive && !req_.Simulate) NoteCopiedSource(p);
  if (end.Result == TCopyResult::Copied) {
    out_.CopiedBytes += p.SInfo.Size;
    ++out_.CopiedCount;
    QString detail = p.DExist ? QStringLiteral("(U)") : QString();
    log_.WriteToLog(2, (log_.CurrentLogMode() == 3 ? QStringLiteral("     -> ") : QStringLiteral("      ")) +
                           SafeFormat(_("Copied: \"%s\" %s"), {p.Rel, detail}));
  } else if (failed) {
    out_.FailedBytes += p.SInfo.Size;
    ++out_.ErrorTotal;
  } else if (end.Result == TCopyResult::CopiedNoTimes) {
    out_.CopiedBytes += p.SInfo.Size;
    ++out_.WarningTotal;
    ++out_.CopiedCount;
  }
  if (end.Result == TCopyResult::TimedOut && --timeOutCount_ == 0 && host_.Control) {
    host_.Control->Stop();
    buStatus_ = bsCanceled;
  }
  if (log_.CurrentLogMode() < 3 && failed)
    log_.WriteErrorToLog(1, QStringLiteral("B"), SafeFormat(_("Error copying file: \"%s\""), {p.Rel}));
  ShowCopyStatus();
  return 0;
}

TCopiedSources::THost TBackupRun::CopiedSourcesHost() {
  TCopiedSources::THost h;
  h.Task = &t_;
  h.Log = &log_;
  h.ErrorTotal = &out_.ErrorTotal;
  h.ResetArchive = &resetArch_;
  h.MayDelete = [this] {
    return !Stopped() && buStatus_ == bsOK && !(host_.Control && host_.Control->CancelScope() != csNone);
  };
  h.Stopped = [this] { return Stopped(); };
  h.SourceFolderOpen = host_.SourceFolderOpen;
  return h;
}

void TBackupRun::NoteCopiedSource(const TCopyProps &p) {
  copiedSources_.Note(p, dest_->LocalFolders(), p.FinalName == p.PlainName && !encryption_);
}

void TBackupRun::ShowCopyStatus() {
  if (!P()) return;
  QString s = PluralText(_("No files copied"), _("1 file copied"), _("%u files copied"), out_.CopiedCount, true);
  if (out_.ErrorTotal > 0)
    s += QStringLiteral(" - ") + PluralText(QString(), _("1 error"), _("%u errors"), out_.ErrorTotal, true);
  else if (out_.WarningTotal > 0)
    s += QStringLiteral(" - ") + PluralText(QString(), _("1 warning"), _("%u warnings"), out_.WarningTotal, true);
  P()->WriteStatus(1, s);
}

void TBackupRun::Complete() {
  // A run that missed a source or was cancelled leaves the old time stamp, so that the next run
  // still starts the destination afresh.
  const bool cancelled = buStatus_ != bsOK || (host_.Control && host_.Control->CancelScope() != csNone);
  if (runOk_ && exitCode_ != ecSourceFailed && !cancelled && !baseDir_.isEmpty() &&
      (clear_ || t_.WriteTsFile || req_.CmdBackupMode > 0) && !req_.Simulate && dest_)
    dest_->WriteTimeStamp(startTime_);
  source_.EndShadowCopy();
  const QDateTime end = Clock().NowLocal();
  const QString endLine = QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(end) +
                          QStringLiteral(" - ") + runDesc_;
  log_.WriteToLog(1, endLine);
  // The digest: what went wrong, then the end and the outcome; the whole log is the attachment.
  const QStringList &errors = log_.ErrorList();
  for (qsizetype i = 0; i < errors.size() && i < 100; ++i) mail_.AddToMail(QStringLiteral("  *** ") + errors[i]);
  if (!failText_.isEmpty()) mail_.AddToMail(QStringLiteral("  *** ") + failText_);
  mail_.AddToMail(endLine);
  if (host_.Control && host_.Control->CancelScope() != csNone && buStatus_ == bsOK)
    buStatus_ = host_.Control->CancelScope() == csAll ? bsCancelAll : bsCanceled;
  if (ExternalProgramEnabled(t_.BuPostCmd)) {
    // The status handed to the program after the backup, and its conditions.
    const int status = PostProgramStatus(RunFacts(0));
    if (PostProgramRunsFor(t_.BuPostCmd, status, out_.CopiedCount)) {
      const TExternalContext context = ExternalContext(baseDir_);
      if (P()) P()->UpdatePrompt(ssNoSrc, _("External program after backup"), ExternalCommandText(t_.BuPostCmd.Command, -1, context), 0);
      if (RunExternalProgram(t_.BuPostCmd, status, context).Code != 1) extFailed_ = true;
    } else {
      log_.WriteToLog(1, QStringLiteral("  ### ") + _("External program after backup") + u' ' + _("was skipped") +
                             QStringLiteral(" [") + QString::number(status) + u']');
    }
  }
  if (host_.Control && host_.Control->CancelScope() != csNone && buStatus_ == bsOK)
    buStatus_ = host_.Control->CancelScope() == csAll ? bsCancelAll : bsCanceled;
  const TRunResult r = RunResultOf(RunFacts(startTime_.msecsTo(end)));
  statusText_ = r.StatusText;
  SetExit(r.ExitCode);
  out_.Result = r.Result;
  if (r.Mode == psCancel && host_.EventLog && req_.InterAct == iaQuiet) host_.EventLog(0xC0000011, statusText_);
  if (P()) {
    P()->SetCounts(ProgressCounts(out_));
    // The amount the final status shows after its 100 %: what was copied, nothing when the
    // run copied nothing or was stopped.
    const bool stopped = host_.Control && host_.Control->Stopped();
    P()->SetTotalAmount(out_.CopiedCount > 0 && !stopped
                            ? (host_.Settings.SizeProgress ? FormatSize(out_.CopiedBytes, true)
                                                           : FileCountText(out_.CopiedCount, false))
                            : QString());
    P()->ShowFinal(r.Mode, _("Backup completed"), r.FinalLine, r.SyncWarning);
  }
  for (const QString &line : r.Summary) log_.WriteToLog(1, line);
  out_.SummaryText = r.Summary.join(QStringLiteral("\r\n"));
  out_.RecordStatistics = r.RecordStatistics;
  SendReport(end);
}

void TBackupRun::SendReport(const QDateTime &end) {
  if (buStatus_ != bsOK) mail_.AddToMail(QStringLiteral("  *** ") + statusText_);
  TReportRun run;
  run.Start = startTime_;
  run.End = end;
  run.Task = taskName_;
  run.Subject = _("Backup on ");
  run.Text = out_.SummaryText;
  run.Status = statusText_;
  run.Error = out_.ErrorTotal > 0 || out_.Result == brError;
  run.InterAct = req_.InterAct;
  mail_.SendMail(log_, run);
}

TRunFacts TBackupRun::RunFacts(int64_t elapsedMs) const {
  TRunFacts f;
  f.Status = buStatus_;
  f.ExitCode = exitCode_;
  f.FailText = failText_;
  f.ExternalFailed = extFailed_;
  f.ExamCount = out_.ExamCount;
  f.CopiedCount = out_.CopiedCount;
  f.ErrorTotal = out_.ErrorTotal;
  f.WarningTotal = out_.WarningTotal;
  f.ExamBytes = out_.ExamBytes;
  f.CopiedBytes = out_.CopiedBytes;
  f.FailedBytes = out_.FailedBytes;
  f.SyncAllowed = syncAllowed_;
  f.SyncFailed = syncFailed_;
  f.SyncDeleted = syncDeleted_;
  f.ElapsedMs = elapsedMs;
  f.DecimalSizes = host_.Settings.DecimalSizes;
  f.Simulate = req_.Simulate;
  return f;
}

}  // namespace arcavel
