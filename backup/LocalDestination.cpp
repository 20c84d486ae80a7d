// A backup destination that is a folder of this machine.

#include "backup/LocalDestination.h"

#include "backup/ArchiveSecCopies.h"
#include "backup/CopiedSources.h"
#include "backup/DestinationChecks.h"
#include "backup/DestinationClearing.h"
#include "backup/DestinationFiles.h"
#include "backup/DestinationFolder.h"
#include "backup/LinkInfoFile.h"
#include "backup/OldVersions.h"
#include "backup/SyncDestination.h"
#include "backup/TaskLog.h"
#include "backup/TimeStampFile.h"
#include "base/Drives.h"
#include "base/FileUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "base/SysErrorText.h"
#include "platform/CaseFolding.h"
#include "platform/NoFollowFolder.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

namespace arcavel {

bool TLocalDestination::BeginSource(const QString &sourcePath, const QString &destPath) {
  h_.Files->CreateFolder(destPath, false);
  // Where the file system folds case, "Report.txt" and "report.txt" meet as the task's case
  // change makes them meet: the walk keeps one and refuses the others by name.
  TNoFollowFolder folder;
  foldsCase_ = folder.OpenInside(h_.Files->Root(), destPath) == 0 &&
               ProbeCaseFolding(folder.Fd()) == TCaseFolding::Folded;
  if (foldsCase_)
    h_.Log->WriteToLog(llLong, QStringLiteral("      ") +
                              SafeFormat(_("The file system of \"%s\" does not tell names apart by case: names "
                                           "that differ only in case are stored as one"),
                                         {destPath}));
  h_.Checks->RefreshDestinationIds(h_.BaseDir, destPath);
  engine_.BeginSource(sourcePath, destPath);
  return true;
}

void TLocalDestination::Clear(const QString &destPath, int expected) {
  TBackupOutcome &out = *h_.Out;
  TTaskLog &log = *h_.Log;
  TDestinationClearing clearing(log, h_.Progress, h_.Control, *h_.Checks, h_.BaseDir, expected, out.DeletedCount);
  const bool cleared = clearing.Clear(destPath);
  const int n = clearing.Deleted();
  out.ErrorTotal += clearing.Errors();
  if (cleared) {
    out.DeletedCount += n;
    if (n > 0)
      log.WriteToLog(llShort, QStringLiteral("  ->  ") + SafeFormat(_("Contents of directory was deleted: \"%s\""), {destPath}) +
                            QStringLiteral(" (") + PluralText(_("No files"), _("1 file"), _("%u files"), n) + u')');
  } else {
    log.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error deleting contents of directory: \"%s\""), {destPath}));
  }
}

bool TLocalDestination::HoldsFiles(const QString &destPath) { return DestinationHoldsFiles(destPath); }

TSyncOutcome TLocalDestination::Synchronise(const TSyncRequest &r, TSyncHost &h) { return SyncDestination(r, h); }

// Dated security folders past their age go once the source's copies are in place, from the
// folder the old versions of this source are moved to.
void TLocalDestination::NoteCopiedSource(TCopiedSources &sources, const TCopyProps &p, bool plainCopy) {
  sources.Note(p, true, plainCopy);
}

void TLocalDestination::EndSource(const QString &destPath, TBuStatus status, bool) {
  const TBackupTask &t = *h_.Task;
  if (t.EmptyDirs && !h_.Request->Simulate) RemoveEmptySourceFolder(destPath);
  if (!t.BakFiles || status != bsOK) return;
  TArchiveSecCopies secCopies(t.BakSec, *h_.Log);
  secCopies.DeleteOldSecurityDirs(h_.BaseDir, SecurityDriveRoot(destPath, h_.BaseDir), h_.Log->CurrentLogMode());
  h_.Out->ErrorTotal += secCopies.Counters().Errors;
}

// The destination folder of a source that received nothing (every file filtered out) goes,
// with its parents that it leaves empty, up to the destination itself. A drive's root and the
// destination stay. Every copy of the source is in place by now: with empty folders removed,
// the walk waits for the copies of each folder.
void TLocalDestination::RemoveEmptySourceFolder(const QString &destPath) {
  const QString base = h_.BaseDir;
  for (QString dir = destPath; IsSubPath(base, dir) && !SamePath(base, dir) && !IsRootPath(dir) &&
                               ExtractDrive(dir) != dir && PathIsFolder(dir, false) && IsDirectoryEmpty(dir);
       dir = ParentDir(dir)) {
    if (const uint32_t rc = RemoveEmptyFolderInside(DestRootFor(h_, dir), dir)) {
      h_.Log->WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Error deleting directory: \"%s\""), {dir}));
      h_.Log->WriteToLog(llVerbose, QStringLiteral("      => ") + SafeFormat(_("System error: %s"), {SystemErrorText(rc)}));
      return;
    }
    h_.Log->WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Empty directory was deleted: \"%s\""), {dir}));
  }
}

bool TLocalDestination::EnterFolder(const QString &, const QString &subDir, const QString &destDir,
                                    bool &createFailed) {
  if (subDir.isEmpty() || h_.Task->EmptyDirs || h_.Request->Simulate) return true;
  // A folder its parent's listing shows is not opened level by level again: the folder's
  // own listing, read without following links, is what its files are decided on, and a
  // copy into it makes it again should it have gone.
  const qsizetype slash = destDir.lastIndexOf(u'/');
  TFolderPrefetch *prefetch = h_.ReadAhead();
  if (!(prefetch && slash > 0 && prefetch->HasFolder(destDir.left(slash), destDir.mid(slash + 1))))
    createFailed = !h_.Files->CreateFolder(destDir, true);
  if (createFailed) ++h_.Out->ErrorTotal;
  return true;
}

void TLocalDestination::WriteLinkInfo(const QString &destDir, const QString &target, TReparseType type) {
  if (!h_.Files->CreateFolder(ParentDir(destDir), true)) return;
  TNoFollowFolder folder;
  if (folder.OpenInside(h_.Files->Root(), ParentDir(destDir)) == 0) WriteJunctionInfoIn(folder.Fd(), destDir, target, type);
}

void TLocalDestination::File(const TFolderFiles &f, const TFindData &e, TCopyProps &pending, bool &endFolder) {
  TFileChoice c;
  if (h_.Choose(f, e, true, c)) engine_.CopyFile(f, e, c, pending, endFolder);
}

uint32_t TLocalDestination::EndRun(const TFolderRunEnd &end) { return EndRunInFolder(h_.BaseDir, end); }

}  // namespace arcavel
