// A backup destination that is a folder on an FTP server.

#include "backup/FtpBackupDestination.h"

#include "backup/CopyDecision.h"
#include "base/FileTimes.h"
#include "backup/FtpSync.h"
#include "backup/LinkInfoFile.h"
#include "backup/ProgressModel.h"
#include "backup/SourceReader.h"
#include "backup/TaskLog.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/StrUtils.h"
#include "base/SafeFormat.h"
#include "copyengine/CopyErrors.h"
#include "net/FtpListing.h"
#include "platform/Translate.h"

#include <QScopeGuard>

namespace arcavel {

namespace {

// A path as a line of the log can show it: a line break or other control character in a name
// as "\n", "\r" or "\xNN", so that the line stays one line and names the file.
QString ShownPath(const QString &path) {
  QString out;
  for (QChar c : path) {
    const char16_t u = c.unicode();
    if (u == u'\n') {
      out += QStringLiteral("\\n");
    } else if (u == u'\r') {
      out += QStringLiteral("\\r");
    } else if (u < 0x20 || u == 0x7F) {
      out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Empties the remote folder of a source before its backup; a connection that cannot be
// restored ends the run.
void TFtpBackupDestination::Clear(const QString &destPath, int) {
  TBackupOutcome &out = *h_.Out;
  TTaskLog &log = *h_.Log;
  TFtpClearing c;
  const bool cleared = ClearFtpFolder(ftp_->Client(), destPath, log, h_.Progress, h_.Control, out.DeletedCount, c);
  out.DeletedCount += c.Deleted;
  out.ErrorTotal += c.Errors;
  if (c.Lost) {
    ftp_->SetBroken();
    h_.ConnectionLost();
    return;
  }
  if (cleared) {
    if (c.Deleted > 0)
      log.WriteToLog(llShort, QStringLiteral("  ->  ") + SafeFormat(_("Contents of directory was deleted: \"%s\""), {destPath}) +
                            QStringLiteral(" (") + PluralText(_("No files"), _("1 file"), _("%u files"), c.Deleted) + u')');
  } else if (!Stopped()) {
    log.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error deleting contents of directory: \"%s\""), {destPath}));
  }
}

bool TFtpBackupDestination::HoldsFiles(const QString &destPath) { return FtpFolderHoldsFiles(ftp_->Client(), destPath); }

TSyncOutcome TFtpBackupDestination::Synchronise(const TSyncRequest &r, TSyncHost &h) {
  const TSyncOutcome o = SyncFtpDestination(r, h, ftp_->Client());
  if (o.ConnectionLost) {
    ftp_->SetBroken();
    h_.ConnectionLost();
  }
  return o;
}

// With "delete empty folders" the folders of separate copies that stayed empty go, the source's
// own remote folder kept; the client then stands in the destination's folder again.
void TFtpBackupDestination::EndSource(const QString &destPath, TBuStatus, bool stopped) {
  const TBackupTask &t = *h_.Task;
  const QString folder = RemoveFtpDelimiter(destPath);
  if (ftp_->Broken() || h_.Request->Simulate) return;
  if (t.EmptyDirs && !stopped && !IsZipMethod(t.DestMode) && !folder.isEmpty() && folder != RemoveFtpDelimiter(ftp_->BaseDir())) {
    TTaskLog &log = *h_.Log;
    if (h_.Progress) h_.Progress->UpdatePrompt(ssDir, _("Deleting empty directories"), destPath, 0);
    log.WriteToLog(llLong, QStringLiteral("   => ") + _("Deleting empty directories"));
    int deleted = 0;
    ftp_->Client().DeleteEmptyDirs(folder, false, deleted, [this] { return Stopped(); });
    log.WriteToLog(llVerbose, QStringLiteral("      ") + PluralText(_("No directory deleted"), _("1 directory deleted"),
                                                            _("%u directories deleted"), deleted));
  }
  ftp_->EnterFolder(ftp_->BaseDir());
}

void TFtpBackupDestination::EndSources(TBuStatus &status, QString &) {
  if (ftp_->Broken() && status == bsOK) h_.ConnectionLost();
}

// Beside where the folder would be on the server. It moves the run's connection: the uploads
// handed over before it end first.
void TFtpBackupDestination::WriteLinkInfo(const QString &destDir, const QString &target, TReparseType type) {
  h_.SettleCopies();
  if (!WriteFtpJunctionInfo(ftp_->Client(), destDir, target, type) && !ftp_->Broken())
    h_.Log->WriteToLog(llShort, QStringLiteral("  *** ") +
                              SafeFormat(_("Link information could not be written: \"%s\""), {JunctionInfoName(destDir)}) +
                              QStringLiteral(" (") + ftp_->Client().TakeLastError() + u')');
}

// The remote folder of a folder's files, entered (made where missing) by its absolute path;
// false when its files cannot be uploaded, each one then counted as an error.
bool TFtpBackupDestination::BeginFiles(const TFolderFiles &f) {
  if (h_.Request->Simulate || ftp_->EnterFolder(f.DestDir)) return true;
  ++h_.Out->ErrorTotal;
  const bool named = ftp_->FolderNameRefused();
  for (const TFindData &e : *f.Entries) {
    if (!e.Stat.IsRegular()) continue;
    // Each file that stays behind for its folder's name is named.
    if (named) {
      const QString rel = ShownPath(AddPath(f.SubDir, e.FileName));
      h_.Log->WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error copying file: \"%s\""), {rel}));
    }
    h_.CountExamined(e);
    h_.Out->FailedBytes += e.Size;
  }
  if (ftp_->Broken()) h_.ConnectionLost();
  return false;
}

void TFtpBackupDestination::File(const TFolderFiles &f, const TFindData &e, TCopyProps &, bool &endFolder) {
  TFileChoice c;
  if (h_.Choose(f, e, false, c)) Upload(CopyPropsOf(f, e, c.CopyName), c.Compress, endFolder);
}

// A file chosen for an FTP destination: its remote copy is compared by the listing (time, and
// size for plain copies), then it is uploaded under a temporary name and renamed into place.
void TFtpBackupDestination::Upload(TCopyProps p, bool compress, bool &endFolder) {
  const TBackupTask &t = *h_.Task;
  const bool simulate = h_.Request->Simulate;
  TTaskLog &log = *h_.Log;
  TEncryption *encryption = h_.Encryption->get();
  const TFindData &e = p.SInfo;
  const QString eName = CopyName(e.FileName, compress, encryption != nullptr, t.CompressAsZip);
  if (!simulate) {
    if (const QString problem = ftp_->ClaimName(eName, e.FileName); !problem.isEmpty()) {
      // Its end comes after those of the uploads under way, in the walk's order.
      if (h_.SettleCopies() == 1) {
        endFolder = true;
        return;
      }
      h_.CountExamined(e);
      const QString text = _("File cannot be stored under its name on the FTP server: \"%s\"");
      log.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(text, {ShownPath(p.Rel)}), problem);
      if (h_.Evaluate({TCopyResult::Failed, ceCreate}, p) == 1) endFolder = true;
      h_.ShowProgress();
      return;
    }
  }
  const TFtpFileInfo *remote = simulate ? nullptr : ftp_->Entry(eName);
  p.DExist = remote != nullptr;
  const bool plain = !compress && !encryption && !t.CompressAsZip;
  const TDestinationState dest{p.DExist, p.DExist && (h_.UseArchive || t.CompareMode != 3) ? ftp_->RemoteMtime(eName) : 0,
                               p.DExist && plain ? remote->Size : -1};
  if (!CopyNeeded(t, h_.UseArchive, h_.Clear, e, dest)) {
    // The line of a file up to date shows the server's time, asked for only to be shown.
    if (p.DExist && log.Writes(llVerbose)) {
      const int64_t mtime = dest.MtimeSec != 0 ? dest.MtimeSec : ftp_->RemoteMtime(eName);
      p.DInfo.LastWriteTime = UnixTimeToFileTime(uint32_t(std::max<int64_t>(0, mtime)));
    }
    h_.SkipUpToDate(p, 10);
    return;
  }
  if (Stopped()) {
    h_.CountExamined(e);
    endFolder = true;
    return;
  }
  TFtpUpload u;
  u.Source = h_.Source->ReadPath(p.SourcePath, false).Path;
  u.FinalName = eName;
  u.PlainName = e.FileName;
  u.Exists = p.DExist;
  u.SInfo = e;
  u.Taken = p.Taken;
  u.Encryption = encryption;
  if (compress) u.Options |= CopyOption(coCompress);
  if (t.CompressAsZip) u.Options |= CopyOption(coZipCompress);
  if (t.Verify) u.Options |= CopyOption(coVerify);
  u.BufSize = h_.BufferSize;
  u.TimeoutSec = t.CopyTimeout;
  QStringList copying;
  if (log.Writes(llVerbose)) {
    // The two lines of the copy: what is written how, and what the server holds.
    TCopyDetail detail;
    detail.Indent = 10;
    detail.DestExists = p.DExist;
    detail.ByArchiveState = h_.UseArchive && (e.Attr & faArchive) != 0;
    if (t.CompareMode == 3 && p.DExist) {
      detail.Indent = 9;
      detail.SizeText = SizeToStr(e.Size, h_.DecimalSizes);
    }
    detail.DestTime = FileTimeToLocalDateTimeDef(UnixTimeToFileTime(uint32_t(std::max<int64_t>(0, dest.MtimeSec))));
    copying << CopyStartLine(t, compress || t.CompressAsZip, encryption != nullptr, p.Rel,
                             SizeToStr(e.Size, h_.DecimalSizes), FtpTemporaryName(eName, p.DExist))
            << CopyDetailLine(e, detail);
  }
  if (!simulate && ftp_->MayPool(u)) {
    // Its line waits with its end, so that the walk goes on to the next file.
    if (h_.Progress) h_.Progress->UpdatePrompt(ssFile, QString(), p.SourcePath, e.Size);
    if (h_.Progress) h_.Progress->SetAction(paFtpWrite);
    h_.CountExamined(e);
    auto job = std::make_shared<TFtpPooledUpload>();
    for (const QString &line : copying) job->Lines.Line(llVerbose, line);
    job->Upload = std::move(u);
    job->Props = std::move(p);
    ftp_->AddUpload(std::move(job));
    // A few wait beside those under way; the ends are taken in the walk's order.
    const size_t limit = size_t(2 * kFtpRunConnections);
    while (ftp_->PooledUploads() > limit || ftp_->FrontUploadDone())
      if (TakePooledUpload() == wnEndWalk) endFolder = true;
    return;
  }
  // The uploads under way end before this one begins.
  if (h_.SettleCopies() == wnEndWalk) {
    endFolder = true;
    return;
  }
  for (const QString &line : copying) log.WriteToLog(llVerbose, line);
  if (h_.Progress) h_.Progress->UpdatePrompt(ssFile, QString(), p.SourcePath, e.Size);
  if (h_.Progress) h_.Progress->SetAction(paFtpWrite);
  h_.CountExamined(e);
  if (simulate) return;
  QString error;
  const TCopyEnd end = ftp_->Upload(u, error);
  if (EndUpload(end, u, p, error) == wnEndWalk) endFolder = true;
}

// The end of an upload counted and told: other forms of the file go once the new one stands
// under its name. wnEndWalk when the walk ends.
int TFtpBackupDestination::EndUpload(TCopyEnd end, const TFtpUpload &u, TCopyProps &p, const QString &error,
                                     const TFtpPooledUpload *job) {
  TTaskLog &log = *h_.Log;
  h_.Out->ErrorTotal += ftp_->TakeRefusedVersions();
  if (end.Result == TCopyResult::Copied || end.Result == TCopyResult::CopiedNoTimes) {
    if (job)
      ftp_->DeleteStaleVariants(*job);
    else
      ftp_->DeleteStaleVariants(u.PlainName, u.FinalName, u.Taken.get());
    h_.Written->insert(p.FinalName);
  } else if (end.Result == TCopyResult::Failed && log.CurrentLogMode() == llVerbose) {
    log.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error copying file: \"%s\""), {p.Rel}), error);
  }
  if (ftp_->Broken()) {
    h_.Evaluate(end, p);
    h_.ConnectionLost();
    return wnEndWalk;
  }
  const int answer = h_.Evaluate(end, p);
  h_.ShowProgress();
  return answer;
}

int TFtpBackupDestination::Settle() {
  int answer = wnGoOn;
  while (ftp_->PooledUploads() > 0) answer |= TakePooledUpload();
  return answer;
}

// The oldest pooled upload, taken at its end with its lines; wnEndWalk when the walk ends.
int TFtpBackupDestination::TakePooledUpload() {
  std::shared_ptr<TFtpPooledUpload> job = ftp_->TakeUpload();
  TCopyProps &p = job->Props;
  *h_.TakingCopy = true;
  const auto taken = qScopeGuard([this] { *h_.TakingCopy = false; });
  if (job->State == TFtpPooledUpload::NotRun) {
    if (*h_.PooledFull) {
      // Handed over after the upload that found the server full: as if the walk had not come to it.
      --h_.Out->ExamCount;
      h_.Out->ExamBytes -= p.SInfo.Size;
      return wnEndWalk;
    }
    // A stopped walk: counted, not copied, as it would have been.
    if (Stopped() || ftp_->Broken()) return wnGoOn;
    // No connection of its own took it: it goes over the run's.
    job->Lines.WriteTo(*h_.Log);
    QString error;
    const TCopyEnd end = ftp_->UploadPooled(*job, error);
    return EndUpload(end, job->Upload, p, error, job.get());
  }
  job->Lines.WriteTo(*h_.Log);
  const int answer = EndUpload(job->End, job->Upload, p, job->ErrorText, job.get());
  if (answer == wnEndWalk) {
    *h_.PooledFull = true;
    ftp_->HaltUploads();
  }
  return answer;
}

}  // namespace arcavel
