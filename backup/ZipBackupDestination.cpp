// A backup destination that is the task's zip archives.

#include "backup/ZipBackupDestination.h"

#include "backup/DestinationChecks.h"
#include "backup/DestinationFiles.h"
#include "backup/ProgressModel.h"
#include "backup/SourceReader.h"
#include "backup/TaskLog.h"
#include "backup/TimeStampFile.h"
#include "backup/RunControl.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "platform/FileAttributes.h"
#include "base/PathIdentity.h"
#include "platform/Translate.h"

namespace arcavel {

TZipDestHost TZipBackupDestination::ArchiveHooks(const TBackupDestinationHost &walk) {
  TZipDestHost zh;
  zh.Out = walk.Out;
  zh.CreateDir = [files = walk.Files](const QString &dir) { return files->CreateFolder(dir, false); };
  zh.Root = walk.Files ? walk.Files->Root() : QString();
  // Files are appended in the order they were handed over; each one is evaluated then.
  zh.OnAdded = [evaluate = walk.Evaluate, show = walk.ShowProgress](const QString &sName, const QString &rel,
                                                                      const TFindData &e, int code) {
    TCopyProps p{sName, QString(), QString(), QString(), QString(), rel, e, false, true};
    const int answer = evaluate(CopyEndOfArchive(code), p);
    show();
    return answer;
  };
  zh.Stopped = [stopped = walk.Stopped, status = walk.Status] { return stopped() || *status != bsOK; };
  // A server that refuses to store an archive ends the run as a full destination does.
  zh.DestinationFull = [log = walk.Log, control = walk.Control, status = walk.Status] {
    if (*status != bsOK && *status != bsFull) return;
    if (*status == bsOK) log->WriteToLog(llShort, QStringLiteral("  *** ") + _("Canceled because of full destination volume"));
    *status = bsFull;
    if (control) control->Stop();
  };
  zh.ConnectionLost = [walk] { walk.ConnectionLost(); };
  return zh;
}

bool TZipBackupDestination::BeginSource(const QString &sourcePath, const QString &destPath) {
  if (!zip_->OpenForSource(h_.BaseDir, sourcePath)) return false;
  // A server's folders are no local folders.
  if (!ftp_) h_.Checks->RefreshDestinationIds(h_.BaseDir, destPath);
  return true;
}

// One archive per source folder: a stopped walk left it incomplete.
void TZipBackupDestination::EndSource(const QString &, TBuStatus status, bool stopped) {
  if (h_.Task->DestMode == bmZipPerSource) zip_->FinishSourceArchive(stopped && status == bsOK ? bsCanceled : status);
}

void TZipBackupDestination::EndSources(TBuStatus &status, QString &failText) {
  if (ftp_ && ftp_->Broken() && status == bsOK) h_.ConnectionLost();
  if (h_.Task->DestMode == bmOneZip) {
    if (h_.Control && h_.Control->CancelScope() != csNone && status == bsOK)
      status = h_.Control->CancelScope() == csAll ? bsCancelAll : bsCanceled;
    zip_->FinishTaskArchive(h_.Stopped() && status == bsOK ? bsCanceled : status, failText);
  }
  zip_.reset();
}

bool TZipBackupDestination::BeginFiles(const TFolderFiles &f) {
  // An archive of its own for the folder's files (one archive per folder).
  folderOpen_ = zip_->OpenFolder(f.SrcPath, f.DestDir, f.SubDir);
  // A folder that receives this run's archives and is walked as a source (a destination inside
  // its own source): the archives are not archived again, else each would hold the one before
  // it, and the one being written.
  archivesHere_ = !ftp_ && (h_.Checks->IsDestinationPath(f.SrcPath) || PathRelation(f.SrcPath, f.DestDir) == prSame);
  return true;
}

void TZipBackupDestination::File(const TFolderFiles &f, const TFindData &e, TCopyProps &, bool &endFolder) {
  if (archivesHere_ && zip_->IsRunArchive(e.FileName)) {
    h_.Log->WriteToLog(llShort, QStringLiteral("      ") +
                              SafeFormat(_("An archive of this run is left out: \"%s\""), {f.SrcPath + e.FileName}));
    return;
  }
  if (!folderOpen_ || Add(f, e) == wnEndWalk) endFolder = true;
}

// The file's selection, then it is handed to the archive; 1 ends the walk.
int TZipBackupDestination::Add(const TFolderFiles &f, const TFindData &e) {
  TBackupOutcome &out = *h_.Out;
  TTaskLog &log = *h_.Log;
  const QString rel = AddPath(f.SubDir, e.FileName);
  const QString sName = AddPath(f.SrcRoot, rel);
  QString ext;
  if (!h_.Selected(f.SubDir, *f.Source, e, ext)) return wnGoOn;
  ++out.ExamCount;
  out.ExamBytes += e.Size;
  if (h_.UseArchive && (e.Attr & faArchive) == 0) {
    h_.ShowProgress();
    if (log.Writes(llVerbose))
      log.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Skipped - not marked as changed at source: \"%s\""), {rel}));
    return wnGoOn;
  }
  if (h_.Progress) h_.Progress->UpdatePrompt(ssFile, QString(), sName, e.Size);
  log.WriteToLog(llVerbose, QStringLiteral("      ") + _("Add to zip archive: ") + rel);
  return zip_->AddFile(sName, rel, e, zip_->Compresses(e.FileName), h_.Source->ReadPath(sName, false).Path)
             ? wnGoOn
             : wnEndWalk;
}

void TZipBackupDestination::EndFiles(const TFolderFiles &, TCopyProps &) {
  h_.SettleCopies();
  zip_->EndFolder();
}

uint32_t TZipBackupDestination::EndRun(const TFolderRunEnd &end) {
  if (!ftp_) return EndRunInFolder(h_.BaseDir, end);
  if (end.WriteStamp) ftp_->WriteTimeStamp(end.Start);
  return 0;
}

}  // namespace arcavel
