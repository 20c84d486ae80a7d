// The copies of a backup run as they end, counted, and the end of the run handed to its report.

#include "backup/BackupRun.h"

#include "backup/BackupReport.h"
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
  progress_.ShowCopyStatus(out_);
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

// The end of the run: the time stamp of a run that reached its end, the shadow copy ended,
// then the result and the report (backup/BackupReport.h).
void TBackupRun::Complete() {
  // A run that missed a source or was cancelled leaves the old time stamp, so that the next run
  // still starts the destination afresh.
  const bool cancelled = buStatus_ != bsOK || (host_.Control && host_.Control->CancelScope() != csNone);
  if (runOk_ && exitCode_ != ecSourceFailed && !cancelled && !baseDir_.isEmpty() &&
      (clear_ || t_.WriteTsFile || req_.CmdBackupMode > 0) && !req_.Simulate && dest_)
    dest_->WriteTimeStamp(startTime_);
  source_.EndShadowCopy();
  TBackupReport report(t_, req_, host_, log_, mail_);
  const TBackupReport::TEnd end =
      report.Complete(RunFacts(), startTime_, setup_.Plan().RunDesc, setup_.ExternalContext(baseDir_), out_);
  buStatus_ = end.Status;
  SetExit(end.ExitCode);
  statusText_ = end.StatusText;
}

TRunFacts TBackupRun::RunFacts() const {
  TRunFacts f;
  f.Status = buStatus_;
  f.ExitCode = exitCode_;
  f.FailText = failText_;
  f.ExternalFailed = setup_.Plan().ExternalFailed;
  f.ExamCount = out_.ExamCount;
  f.CopiedCount = out_.CopiedCount;
  f.ErrorTotal = out_.ErrorTotal;
  f.WarningTotal = out_.WarningTotal;
  f.ExamBytes = out_.ExamBytes;
  f.CopiedBytes = out_.CopiedBytes;
  f.FailedBytes = out_.FailedBytes;
  f.SyncAllowed = setup_.Plan().SyncAllowed;
  f.SyncFailed = syncFailed_;
  f.SyncDeleted = syncDeleted_;
  f.DecimalSizes = host_.Settings.DecimalSizes;
  f.Simulate = req_.Simulate;
  return f;
}

}  // namespace arcavel
