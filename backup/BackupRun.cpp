// The walk of a backup run: the loop over the source folders, the directory walker and the
// per-file decision; then the copies counted as they end, and the end of the run handed to its
// report.

#include "backup/BackupRun.h"

#include <QScopeGuard>

#include "backup/BackupEngine.h"
#include "backup/BackupReport.h"
#include "backup/CopyDecision.h"
#include "backup/CopyPipeline.h"
#include "backup/DestinationChecks.h"
#include "backup/DestinationClearing.h"
#include "backup/DestinationFiles.h"
#include "backup/SourceReader.h"
#include "backup/DestinationFolder.h"
#include "backup/OldVersions.h"
#include "backup/DestinationLock.h"
#include "copyengine/AesCrypt.h"
#include "backup/EngineText.h"
#include "backup/ExternalProgram.h"
#include "backup/FileSelection.h"
#include "backup/FtpSync.h"
#include "backup/LinkInfoFile.h"
#include "backup/RunResult.h"
#include "backup/RunSetup.h"
#include "backup/ShadowCopyStep.h"
#include "backup/SyncDestination.h"
#include "backup/VisibleFiles.h"
#include "backup/TimeStampFile.h"
#include "backup/ArchiveSecCopies.h"
#include "backup/ZipDest.h"
#include "base/Drives.h"
#include "base/FileData.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/KeepAwake.h"
#include "base/PathIdentity.h"
#include "base/ReparsePoints.h"
#include "copyengine/CopyErrors.h"
#include "model/DestNames.h"
#include "model/Destinations.h"
#include "model/EntrySummary.h"
#include "model/Placeholders.h"
#include "model/RunningLock.h"
#include "model/SecCopyNames.h"
#include "model/TaskFile.h"
#include "model/Volumes.h"
#include "model/TaskTexts.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/StrUtils.h"
#include "base/SysErrorText.h"
#include "model/TaskSummaries.h"
#include "platform/Clock.h"
#include "platform/ArchiveState.h"
#include "platform/DeferredClose.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileStat.h"
#include "platform/MountTable.h"
#include "platform/NoFollowFolder.h"
#include "platform/SafeWrite.h"
#include "platform/Translate.h"

#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <climits>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <dirent.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

namespace {

bool IsDirEntry(const TFindData &e) { return e.Stat.IsDir(); }
bool IsLinkEntry(const TFindData &e) { return e.Stat.IsLink(); }
bool IsFileEntry(const TFindData &e) { return e.Stat.IsRegular(); }

// The file type (key of FileTypeSelected) is one the task stores without compression.
bool IsNoCompType(const QStringList &types, const QString &ext) {
  for (QString t : types) {
    t = t.trimmed();
    if (t.startsWith(u'.')) t.remove(0, 1);
    if (t.compare(ext, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// With an include list: a listed folder lies below path (with a trailing "/").
bool ListedBelow(const TExtensionList &src, const QString &path) {
  if (!src.IncludeDirs) return false;
  for (const QString &listed : src.SubDirList.Paths())
    if (listed.size() > path.size() && listed.startsWith(path)) return true;
  return false;
}

// The mount point of the volume that holds a folder (links followed); empty when unknown.
// now: read the system's tables again, past the run's snapshot of them.
QString SourceMountPoint(const QString &path, bool now = false) {
  const TMountTable table = now ? TMountTable(TMountTable::DefaultRoot()) : TMountTable();  // the entry lives in it
  const TMountEntry *m = table.MountOf(path);
  return m ? m->MountPoint : QString();
}

// The folder's volume was mounted at recorded when it was last backed up, and nothing is
// mounted there now: the folder seen is the mount folder beneath, on the volume that holds it
// (current). A record that does not hold the folder (its path was changed) tells nothing.
bool VolumeGone(const QString &recorded, const QString &current, const QString &source) {
  if (recorded.isEmpty() || current.isEmpty() || recorded == current) return false;
  QString real = source;
  if (char *r = sys::RealPath(FileNameToBytes(source).constData(), nullptr)) {
    real = FileNameFromBytes(QByteArray(r));
    std::free(r);
  }
  if (!IsSubPath(recorded, source) && !IsSubPath(recorded, real)) return false;
  return IsSubPath(current, recorded);
}

}  // namespace

// Heading lines of a source folder: index = position + 1, negative for one not selected. A
// folder on a labelled medium shows in the volume form with the path in brackets.
void TBackupRun::LogSourceHeader(int index, const QString &path, const QString &volume) {
  log_.SetLogTime(false);
  if (log_.Writes(llVerbose)) log_.WriteToLog(llVerbose, QString());
  QString line = QStringLiteral("  ") + OrdinalText(std::abs(index)) + _("Directory") + QStringLiteral(": ");
  if (index < 0) line += SafeFormat(_("Not selected: \"%s\""), {path});
  log_.WriteToLog(llShort, line);
  if (index < 0) return;
  QString folder = path;
  if (!volume.isEmpty()) {
    const QString rel = MakeRelativePath(ExtractDrive(path), path);
    folder = u':' + volume + QStringLiteral(":/") + rel + QStringLiteral(" (") + path + u')';
  }
  log_.WriteToLog(llShort, QStringLiteral("    ") + _("Source: ") + folder);
}

// The destination line of a source folder; from here on verbose lines carry the time.
void TBackupRun::LogDestinationLine(const QString &dest) {
  log_.WriteToLog(llShort, QStringLiteral("    ") + _("Dest.: ") + dest);
  log_.SetLogTime(true);
}

void TBackupRun::SourceLoop() {
  std::vector<QString> clearedDest;  // destinations emptied or filled by earlier sources
  std::vector<QString> emptiedDest;  // of those: the ones this run emptied before filling them
  std::vector<QString> walkedSources;
  for (size_t i = 0; i < t_.Dirs.size(); ++i) {
    TExtensionList src = t_.Dirs[i];
    if (Stopped()) break;
    if (!src.Selected) {
      if (log_.Writes(llLong)) LogSourceHeader(-int(i + 1), src.SPath, QString());
      continue;
    }
    // In normal form: "sub/.." must not name a destination folder beside the destination.
    const QString sourcePath = i < checks_.Sources().size() ? checks_.Sources()[i] : RemovePathDelimiters(src.SPath);
    LogSourceHeader(int(i + 1), sourcePath, src.VName);
    if (log_.Writes(llLong)) log_.WriteToLog(llLong, QStringLiteral("    ") + SafeFormat(_("Filter: %s"), {EntrySummary(src, false).trimmed()}));
    if (!ReportFilterErrors(src) || !SourceUsable(sourcePath, src)) continue;
    const QString destPath = RemovePathDelimiters(dest_->SourceFolder(baseDir_, sourcePath, t_.DriveId));
    if (P()) P()->SetDestination(baseDir_);
    LogDestinationLine(destPath);
    // What empties or synchronises a destination, and a walk in or around a destination whose
    // copies still wait for their names, sees every copy before it in place.
    if (!sourceEnds_.empty() &&
        (clear_ || t_.SyncBefore || NearWaitingSource(sourcePath) || NearWaitingSource(destPath)))
      SettleSources();
    // With the archive bit a destination is started afresh only once a day: a second partial
    // run of the day adds to what the first one wrote. An archive replaces itself whole.
    if (dest_->ClearedOnFreshStart() && clear_ &&
        (!useArch_ || std::floor(DateTimeToDays(startTime_)) > std::floor(setup_.Plan().LastStamp)) &&
        !EmptiedSource(sourcePath, destPath))
      if (ClearDestination(sourcePath, destPath, src.ICount, walkedSources, clearedDest, emptiedDest))
        emptiedDest.push_back(destPath);
    clearedDest.push_back(destPath);
    walkedSources.push_back(sourcePath);
    if (Stopped() || !BackupSource(i, src, sourcePath, destPath)) break;
  }
  SettleSources();
  dest_->EndSources(buStatus_, failText_);
  log_.WriteErrorSummary();
}

// A filter text the task file holds but the filter refused: the filter stands at its match-all
// text, which would pass everything (include) or nothing (exclude) - neither is what the task
// asks for. The folder is left as it is (no copy, no synchronisation) and the error says why.
bool TBackupRun::ReportFilterErrors(const TExtensionList &src) {
  if (src.FilterErrors.isEmpty()) return true;
  for (const QString &text : src.FilterErrors) {
    log_.WriteErrorToLog(llShort, QStringLiteral("B"), text);
    mail_.AddToMail(QStringLiteral("  *** ") + text);
    ++out_.ErrorTotal;
  }
  return false;
}

bool TBackupRun::SourceUsable(const QString &sourcePath, TExtensionList &src) {
  // The folder must be there and readable, and must lie on its volume. Whether the volume is
  // mounted is told by the mount table: a mount folder left with a stray file must not stand
  // for its medium. An empty folder is backed up as empty; what would delete at its
  // destination asks first whether it was emptied (EmptiedSource, the synchronisation's check).
  uint32_t code = 0;
  QString text;
  TFindData info;
  const QString mount = SourceMountPoint(sourcePath);
  if (GetDriveKind(sourcePath) == dkUnknown || !IsDriveReady(sourcePath)) {
    code = ERROR_NOT_READY;
    text = SafeFormat(_("The volume of directory \"%s\" is not mounted!"), {sourcePath});
  } else if (VolumeGone(src.MountPoint, mount, sourcePath)) {
    code = ERROR_NOT_READY;
    text = SafeFormat(_("The volume of directory \"%s\" is not mounted at \"%s\"!"), {sourcePath, src.MountPoint});
  } else if (uint32_t rc = GetFileAttributeData(source_.ReadPath(sourcePath, true).Path, info, true)) {
    code = rc;
  } else if (!IsDirEntry(info)) {
    code = ERROR_DIRECTORY;
  } else {
    std::vector<TFindData> probe;
    code = source_.List(sourcePath, probe);
    // The walk starts from this listing: reading a folder goes down its path one folder at a
    // time, which a task of many small folders would otherwise pay twice for each.
    if (code == 0) {
      rootListing_ = std::move(probe);
      rootListingPath_ = RemovePathDelimiters(sourcePath);
    }
  }
  if (code != 0) {
    if (text.isEmpty())
      text = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                 ? SafeFormat(_("Directory \"%s\" not found!"), {sourcePath})
                 : SafeFormat(_("Error accessing directory: \"%s\""), {sourcePath});
    SetExit(ecSourceFailed);
    // A task that skips missing folders says so in its log alone.
    if (RunMayAsk(req_.InterAct) && !t_.SkipDir && host_.Prompts) host_.Prompts->Error(text);
    mail_.AddToMail(QStringLiteral("  *** ") + text);
    log_.WriteErrorToLog(llShort, QStringLiteral("B"), text, code);
    ++out_.ErrorTotal;
    return false;
  }
  // Recorded with the task's statistics after a clean run.
  src.MountPoint = mount;
  return true;
}

// A source folder that holds no file (backup/VisibleFiles.h) while its destination folder does:
// a medium that is missing, a mount that failed, a folder emptied by mistake. Clearing would
// leave no copy of anything; the destination stays as it is and the source counts as failed.
bool TBackupRun::EmptiedSource(const QString &sourcePath, const QString &destPath) {
  if (req_.Simulate || HoldsVisibleFiles(source_.ReadPath(sourcePath, true).Path) || !dest_->HoldsFiles(destPath))
    return false;
  const QString text = SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {sourcePath});
  mail_.AddToMail(QStringLiteral("  *** ") + text);
  log_.WriteErrorToLog(llShort, QStringLiteral("B"), text, ERROR_NOT_READY);
  ++out_.ErrorTotal;
  SetExit(ecSourceFailed);
  return true;
}

// Empties the destination folder of a source before its backup (expected: the files it held
// last time, the scale of the progress).
bool TBackupRun::ClearDestination(const QString &sourcePath, const QString &destPath, int expected,
                                  const std::vector<QString> &walkedSources, const std::vector<QString> &clearedDest,
                                  const std::vector<QString> &emptiedDest) {
  // A destination inside one this run emptied before an earlier source filled it (a source
  // below an earlier one, "src" and "src/Photos") holds nothing older than this run: it is
  // started afresh already, and the copies the earlier source just made there stay.
  bool overlap = false;
  for (const QString &w : walkedSources) overlap = overlap || IsSubPath(sourcePath, w);
  bool fresh = false;
  // Strictly inside: two sources into the same folder still say that the second one is not emptied.
  for (const QString &d : emptiedDest) fresh = fresh || (IsSubPath(d, destPath) && !IsSubPath(destPath, d));
  if (!overlap && fresh) return true;
  // Never empty a destination that an earlier source of this run has filled, or one that
  // holds or lies inside it (one-folder structures, equal folder names).
  for (const QString &d : clearedDest) overlap = overlap || IsSubPath(destPath, d) || IsSubPath(d, destPath);
  if (overlap) {
    const QString text = SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {destPath});
    mail_.AddToMail(QStringLiteral("  *** ") + text);
    log_.WriteErrorToLog(llShort, QStringLiteral("B"), text);
    return false;
  }
  if (P()) P()->UpdatePrompt(ssDir, _("is being deleted"), destPath, 0);
  dest_->Clear(destPath, expected);
  return true;
}

// The walk of one source folder, the synchronisation around it and its status line; false
// ends the run's loop over the sources.
bool TBackupRun::BackupSource(size_t i, TExtensionList &src, const QString &sourcePath, const QString &destPath) {
  if (!dest_->BeginSource(sourcePath, destPath)) return false;
  // A destination that the run empties needs no synchronisation; a simulation changes nothing.
  // An archive replaces itself whole.
  const bool syncHere = setup_.Plan().SyncAllowed && !t_.ClearDest && req_.CmdBackupMode <= 1 &&
                        !req_.Simulate && dest_->Synchronised();
  if (syncHere) {
    if (t_.SyncBefore && !SyncStep(src, sourcePath, destPath)) syncFailed_ = true;
    log_.WriteToLog(llShort, QStringLiteral("  ->  ") + _("Data backup"));
  }
  const int exam0 = out_.ExamCount, copied0 = out_.CopiedCount - placedCopied_, err0 = out_.ErrorTotal - placedErrors_;
  const int64_t bytes0 = out_.ExamBytes;
  if (SourceReadAhead()) {
    // The readers go down into the folders the walk will enter, decided as BackupSubFolders and
    // FolderSelected do; destination folders only where the walk reads them too.
    using TDescent = TFolderPrefetch::TDescent;
    const bool destAhead = dest_->WalkReadsAhead();
    prefetch_->SetDescent(
        [includeDirs = src.IncludeDirs, listed = src.SubDirList, isDest = checks_.DestinationFolderTest(),
         destAhead, sourcePath](const QString &path, const TFindData &e) {
          if (TVolumeSnapshot::IsSnapshotStore(RemovePathDelimiters(path)) || isDest(e.Stat)) return TDescent::Skip;
          const bool selected = includeDirs ? InListedFolder(listed, path, sourcePath) : !listed.Contains(path);
          if (!selected) return includeDirs ? TDescent::Search : TDescent::Skip;
          return destAhead ? TDescent::Walk : TDescent::Search;
        },
        sourcePath, destPath, MapsNames() ? t_.FnMode : 0);
  }
  walkKey_.clear();
  BackupDirectory(sourcePath, destPath, QString(), src);
  rootListing_.clear();
  rootListingPath_.clear();
  // The source's counts and status line take the ends of all its uploads.
  SettleCopies();
  if (prefetch_) {
    // Nothing read for this tree is left for the steps after the walk or the next source.
    prefetch_->SetDescent({}, QString(), QString());
    prefetch_->DropBelow(AddPathDelimiter(sourcePath), destPath);
  }
  // The status line counts the copies once they stand under their names: it waits for their
  // batch unless a step after the walk needs them in place now.
  const bool pruneSecurityDirs =
      t_.BakFiles && dest_->RunPrunesOldVersions() && t_.BakSec.AgeInWeeks > 0 && t_.BakSec.DirMode == sdRootDate;
  if (!dest_->CopiesWaitForBatch() || (syncHere && !t_.SyncBefore) || pruneSecurityDirs) SettleSources();
  // Sources go in groups once their copies stand under their names (NoteCopiedSource), the
  // rest at the end of the run: one sync of the destination for each group, not one for each
  // source folder.
  lastDestPath_ = destPath;
  if (buStatus_ == bsOK || buStatus_ == bsFull) {
    src.ICount = out_.ExamCount - exam0;
    src.IBytes = out_.ExamBytes - bytes0;
  }
  // Copies placed for the sources before this one are theirs.
  const int copied = out_.CopiedCount - placedCopied_ - copied0, errors = out_.ErrorTotal - placedErrors_ - err0;
  if (pipeline_.Settled()) {
    WriteSourceStatus(copied, errors);
  } else {
    const QString key = AddPathDelimiter(destPath);
    sourceEnds_.push_back({key, copied, errors});
    waitingDests_.insert(key);
    log_.HoldLater();
    pipeline_.AfterQueued([this] { SourceEndReached(); });
    pipeline_.FlushIfDue();
  }
  dest_->EndSource(destPath, buStatus_, Stopped());
  if (syncHere && !t_.SyncBefore && buStatus_ == bsOK && !Stopped() && !SyncStep(src, sourcePath, destPath))
    syncFailed_ = true;
  out_.DirCounts[i] = {src.ICount, src.IBytes, src.SyncCount, src.MountPoint};
  return buStatus_ == bsOK;
}

bool TBackupRun::SyncStep(TExtensionList &src, const QString &sourcePath, const QString &destPath) {
  // The volume the folder lay on when the run began may have gone since (unmounted while the
  // walk read it): the mount folder beneath, even with a stray file in it, is not the source.
  if (VolumeGone(src.MountPoint, SourceMountPoint(sourcePath, true), sourcePath)) {
    const QString text = _("Synchronize") + QStringLiteral(" - ") +
                         SafeFormat(_("The volume of directory \"%s\" is not mounted at \"%s\"!"), {sourcePath, src.MountPoint});
    mail_.AddToMail(QStringLiteral("  *** ") + text);
    log_.WriteErrorToLog(llShort, QStringLiteral("S"), text, SafeFormat(_("System error: %s"), {SystemErrorText(ERROR_NOT_READY)}));
    ++out_.ErrorTotal;
    SetExit(ecSourceFailed);
    return false;
  }
  TSyncRequest r;
  r.Source = sourcePath;
  r.Dest = destPath;
  r.BaseDir = baseDir_;
  r.Task = &t_;
  r.Entry = &src;
  r.StartTime = startTime_;
  r.MayPrompt = RunMayAsk(req_.InterAct);
  r.Written = &written_;
  // The "selected files" modes cover what the backup selects, with the run's own period.
  r.Selection = selection_;
  TSyncHost h;
  h.Log = &log_;
  h.Progress = P();
  h.Control = host_.Control;
  h.Prompts = host_.Prompts;
  h.AddToMail = [this](const QString &line) { mail_.AddToMail(line); };
  const int errorsBefore = out_.ErrorTotal;
  const TSyncOutcome o = dest_->Synchronise(r, h);
  syncDeleted_ += o.Deleted;
  // A step that failed (an entry that could not be renamed or deleted) is an error of the run,
  // counted once where the destination did not count it already.
  if (o.SourceFailed || (!o.Ok && !Stopped() && out_.ErrorTotal == errorsBefore)) ++out_.ErrorTotal;
  // An emptied source that would have emptied its destination: nothing was deleted, and the
  // run says a source failed.
  if (o.SourceFailed) SetExit(ecSourceFailed);
  return o.Ok;
}

void TBackupRun::WriteSourceStatus(int copied, int errors) {
  QString line = QStringLiteral("    => ") + _("Status: ") +
                 PluralText(_("No files copied"), _("1 file copied"), _("%u files copied"), copied, true);
  // Nothing copied was nothing verified either.
  if (t_.Verify && copied > 0) line += _(" and verified");
  mail_.AddToMail(line);  // the mail has the count alone; the log adds the folder's errors
  if (errors > 0) line += QStringLiteral(" (") + PluralText(QString(), _("1 error"), _("%u errors"), errors) + u')';
  log_.WriteToLog(llShort, line);
}

// Counts placed since the last look belong to the oldest source that waits (the batch holds
// its copies first), or to the source being walked when none waits.
void TBackupRun::TakePlacedCounts() {
  if (!sourceEnds_.empty()) {
    const int copied = out_.CopiedCount - placeCopied0_, errors = out_.ErrorTotal - placeErrors0_;
    sourceEnds_.front().Copied += copied;
    sourceEnds_.front().Errors += errors;
    placedCopied_ += copied;
    placedErrors_ += errors;
  }
  placeCopied0_ = out_.CopiedCount;
  placeErrors0_ = out_.ErrorTotal;
}

// Every copy of the oldest waiting source is in place: its status line, then what the walk
// wrote after it.
void TBackupRun::SourceEndReached() {
  TakePlacedCounts();
  const TSourceEnd end = std::move(sourceEnds_.front());
  sourceEnds_.pop_front();
  waitingDests_.erase(waitingDests_.find(end.DestKey));
  WriteSourceStatus(end.Copied, end.Errors);
  log_.WriteOldestHeld();
}

void TBackupRun::SettleSources() {
  if (!pipeline_.Placing()) pipeline_.FlushBatch();
}

bool TBackupRun::NearWaitingSource(const QString &path) const {
  if (waitingDests_.empty()) return false;
  const QString key = AddPathDelimiter(path);
  const auto below = waitingDests_.lower_bound(key);
  if (below != waitingDests_.end() && below->startsWith(key)) return true;
  for (qsizetype slash = key.indexOf(u'/'); slash >= 0 && slash + 1 < key.size(); slash = key.indexOf(u'/', slash + 1))
    if (waitingDests_.count(key.left(slash + 1)) > 0) return true;
  return false;
}

void TBackupRun::BackupDirectory(const QString &srcRoot, const QString &destRoot, const QString &subDir,
                                 TExtensionList &src, const QString &linkBaseIn, const TFindData *entry,
                                 bool inSelected) {
  const QString srcPath = AddPathDelimiter(AddPath(srcRoot, subDir));
  const QString destDir = DestDirOf(destRoot, subDir);
  const bool selected = FolderSelected(src, srcPath, subDir, inSelected);
  QString linkBase = RemovePathDelimiters(srcPath);
  TFindData self;
  // A plain folder of the parent's listing is not looked at again; a link is, for its target.
  const bool isLink = !subDir.isEmpty() && (!entry || IsLinkEntry(*entry)) &&
                      GetFileAttributeData(RemovePathDelimiters(srcPath), self, false) == 0 && IsLinkEntry(self);
  if (isLink && (!selected || !FollowFolderLink(srcRoot, srcPath, destDir, self, linkBaseIn, linkBase))) return;
  if (!selected) {
    // With an include list a folder not on it is still searched for listed folders below.
    if (log_.Writes(llVerbose))
      log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(src.IncludeDirs ? _("Not selected: \"%s\"")
                                                                               : _("Excluded directory: \"%s\""),
                                                               {srcPath}));
    if (!src.IncludeDirs) return;
  }
  bool createFailed = false;
  if (selected) {
    if (log_.Writes(llVerbose))
      log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Current directory: \"%s\""), {srcPath}));
    if (!dest_->EnterFolder(srcPath, subDir, destDir, createFailed)) return;
  }
  // The destination folder is read on a read-ahead thread while the source folder is read here
  // (unless it was read with the folder's siblings); a listing the walk does not take is
  // dropped on the way out. A server's folders are no local folders.
  const bool readAhead = selected && dest_->WalkReadsAhead() && !createFailed && Prefetch();
  if (readAhead) {
    TWalkKey key = walkKey_;
    key.push_back(kWalkEnd);
    prefetch_->Request(destDir, key);
  }
  const auto dropListing = qScopeGuard([&] {
    if (readAhead && prefetch_) prefetch_->Drop(destDir, false);
  });
  std::vector<TFindData> entries;
  // Freed on the reading threads once the folder is done, as its destination listing is.
  const auto discard = qScopeGuard([&] {
    if (prefetch_ && !entries.empty()) prefetch_->Discard(std::move(entries));
  });
  uint32_t rc;
  if (std::unique_ptr<TSourceListing> read = prefetch_ ? prefetch_->TakeSource(srcPath) : nullptr) {
    rc = read->Rc;
    entries = std::move(read->Entries);
  } else if (subDir.isEmpty() && !rootListingPath_.isEmpty() && rootListingPath_ == RemovePathDelimiters(srcPath)) {
    rc = 0;
    entries = std::move(rootListing_);
  } else {
    rc = source_.List(srcPath, entries);
  }
  if (subDir.isEmpty()) {
    rootListing_.clear();
    rootListingPath_.clear();
  }
  if (rc != 0) {
    // A folder the include list leaves out is no error of the backup, unless a listed folder
    // lies below it and is missed with it.
    if (selected || ListedBelow(src, srcPath)) {
      log_.WriteErrorToLog(llShort, QStringLiteral("B"), DirErrorText(rc, srcPath), rc);
      ++out_.ErrorTotal;
    }
    return;
  }
  // Subfolders first, then the files of this folder.
  BackupSubFolders(srcRoot, destRoot, subDir, src, entries, linkBase, inSelected);
  // A folder that is not selected was only searched for selected subfolders. The files of the
  // source folder itself are not taken with an include list (an archive per folder still gets
  // its archive, which then holds no file).
  if (Stopped() || !selected || (src.IncludeDirs && subDir.isEmpty() && !dest_->ArchivePerFolder())) return;
  BackupFolderFiles(srcRoot, destRoot, subDir, src, entries, createFailed, entry);
}

// Links below the root: walked when the task allows it (unless they lead back into the tree),
// else recorded in a link-information file or only logged. True: the walk follows the link
// (linkBase: its target).
bool TBackupRun::FollowFolderLink(const QString &srcRoot, const QString &srcPath, const QString &destDir,
                                  const TFindData &self, const QString &linkBaseIn, QString &linkBase) {
  QString target;
  TReparseType type = rtSymbolic;
  GetReparseInfo(RemovePathDelimiters(srcPath), int32_t(self.Attr), target, type);
  const QString msg = QStringLiteral("      ") +
                      SafeFormat(type == rtJunction   ? _("Folder link: \"%s\" => \"%s\"")
                                 : type == rtSymbolic ? _("Symbolic link: \"%s\" => \"%s\"")
                                                      : _("Other reparse point: \"%s\" => \"%s\""),
                                 {srcPath, target});
  if (t_.UseJunctions) {
    if (target.isEmpty() || IsSubPath(target, linkBaseIn.isEmpty() ? RemovePathDelimiters(srcRoot) : linkBaseIn)) {
      log_.WriteToLog(llVerbose, msg + QStringLiteral(" - ") + _("recursive (skipped)"));
      return false;
    }
    log_.WriteToLog(llLong, msg);
    linkBase = target;
    return true;
  }
  if (!t_.IgnoreJunctions && !target.isEmpty() && dest_->RecordsFolderLinks() && !req_.Simulate) {
    dest_->WriteLinkInfo(destDir, target, type);
    log_.WriteToLog(llVerbose, msg + QStringLiteral(" - ") + _("write info"));
  } else {
    log_.WriteToLog(llVerbose, msg + QStringLiteral(" - ") + _("ignored"));
  }
  return false;
}

bool TBackupRun::FolderSelected(const TExtensionList &src, const QString &srcPath, const QString &subDir,
                                bool &inSelected) const {
  if (!src.IncludeDirs) return !src.SubDirList.Contains(srcPath);
  // Every folder below a listed one takes part; the source folder itself is walked for them,
  // but it does not take the folders below it along.
  inSelected = inSelected || src.SubDirList.Contains(srcPath);
  return subDir.isEmpty() || inSelected;
}

TFolderPrefetch *TBackupRun::Prefetch() {
  const int readers = TFolderPrefetch::Readers();
  if (readers == 0) return nullptr;
  if (!prefetch_ || prefetch_->Root() != baseDir_)
    prefetch_ = std::make_unique<TFolderPrefetch>(baseDir_, !req_.Simulate, readers);
  return prefetch_.get();
}

bool TBackupRun::SourceReadAhead() { return !source_.ReadsSnapshot() && !t_.UseJunctions && Prefetch(); }

void TBackupRun::BackupSubFolders(const QString &srcRoot, const QString &destRoot, const QString &subDir,
                                  TExtensionList &src, const std::vector<TFindData> &entries, const QString &linkBase,
                                  bool inSelected) {
  const QString srcPath = AddPathDelimiter(AddPath(srcRoot, subDir));
  // The next subfolders, and their destination folders, are read on the read-ahead threads
  // while this one is walked; the walk still takes them one by one, in its order.
  const bool ahead = SourceReadAhead();
  const bool destAhead = ahead && dest_->WalkReadsAhead();
  std::vector<const TFindData *> folders;  // the plain subfolders, in the walk's order
  if (ahead)
    for (const TFindData &e : entries)
      if (IsDirEntry(e) && !IsLinkEntry(e)) folders.push_back(&e);
  const size_t window = size_t(2 * TFolderPrefetch::Readers());
  size_t requested = 0, taken = 0;
  const auto childSrc = [&](const TFindData *e) { return AddPathDelimiter(AddPath(srcRoot, AddPath(subDir, e->FileName))); };
  const auto childDest = [&](const TFindData *e) { return DestDirOf(destRoot, AddPath(subDir, e->FileName)); };
  // Only folders the walk will enter and write in have their destination read ahead.
  const auto entered = [&](const TFindData *e) {
    const QString path = srcPath + e->FileName;
    bool below = inSelected;
    return FolderSelected(src, AddPathDelimiter(path), AddPath(subDir, e->FileName), below) &&
           !TVolumeSnapshot::IsSnapshotStore(path) && !checks_.IsDestinationFolder(path, *e);
  };
  const auto drop = [&](const TFindData *e) {
    if (!prefetch_) return;
    prefetch_->Drop(childSrc(e), true);
    if (destAhead) prefetch_->Drop(childDest(e), false);
  };
  // What the walk did not take is dropped on every way out, with what was read below. Below a
  // folder without subfolders nothing was queued from its listing, and whatever an older
  // listing of it queued goes with its parent's sweep: most folders are such leaves, and a
  // sweep looks at every listing read ahead.
  const auto dropRest = qScopeGuard([&] {
    for (; taken < requested; ++taken) drop(folders[taken]);
    if (ahead && prefetch_ && !folders.empty()) prefetch_->DropBelow(srcPath);
  });
  const auto keyOf = [&](size_t index, bool dest) {
    TWalkKey key = walkKey_;
    key.push_back(uint32_t(index));
    if (dest) key.push_back(kWalkEnd);
    return key;
  };
  // Folders whose names meet at the destination: the second would mix its files with the
  // first's copies, and its synchronisation would delete them.
  const QHash<QString, QString> folderLosers = NamesRefused(entries, true, [&](const TFindData &e) {
    if (!(IsDirEntry(e) && !IsLinkEntry(e)) && !(t_.UseJunctions && IsLinkEntry(e) && (e.Attr & faDirectory)))
      return false;
    bool below = inSelected;
    return src.IncludeDirs ||
           FolderSelected(src, AddPathDelimiter(srcPath + e.FileName), AddPath(subDir, e.FileName), below);
  });
  uint32_t plainIndex = 0;
  for (const TFindData &e : entries) {
    if (Stopped()) return;
    const bool plain = IsDirEntry(e) && !IsLinkEntry(e);
    if (ahead && plain && prefetch_) {
      for (; requested < std::min(folders.size(), taken + 1 + window); ++requested) {
        const TFindData *sub = folders[requested];
        prefetch_->RequestSource(childSrc(sub), keyOf(requested, false));
        // A folder the walk makes when it enters it is read again then.
        if (destAhead && entered(sub)) prefetch_->Request(childDest(sub), keyOf(requested, true));
      }
    }
    if (plain) ++plainIndex;
    const auto next = qScopeGuard([&] {
      if (ahead && plain && taken < requested) drop(folders[taken++]);
    });
    // The snapshot folder holds copies of the whole subvolume, never the user's data.
    if (IsDirEntry(e) && TVolumeSnapshot::IsSnapshotStore(srcPath + e.FileName)) {
      log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Excluded directory: \"%s\""), {srcPath + e.FileName}));
      continue;
    }
    if (!IsDirEntry(e) && !(IsLinkEntry(e) && PathIsFolder(srcPath + e.FileName))) continue;
    // A destination inside the source would be copied into itself again and again.
    if (checks_.IsDestinationFolder(srcPath + e.FileName, e)) {
      log_.WriteToLog(llShort, QStringLiteral("      ") +
                             SafeFormat(_("Destination directory is left out: \"%s\""), {srcPath + e.FileName}));
      continue;
    }
    if (const auto loser = folderLosers.constFind(e.FileName); loser != folderLosers.cend()) {
      ++out_.ErrorTotal;
      log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                           SafeFormat(_("Directory cannot be stored under its name at the destination: \"%s\""),
                                      {srcPath + e.FileName}),
                           SafeFormat(_("At the destination its name is that of \"%s\""), {srcPath + *loser}));
      continue;
    }
    // A folder named as the folder of old versions at this place would meet them: its copy
    // would take them for its own files, or its files for old versions. It is refused.
    if (t_.BakFiles && IsSecurityFolderName(t_.BakSec, DestDirOf(destRoot, subDir), destRoot, baseDir_,
                                            MapsNames() ? DestinationDirName(e.FileName, t_.FnMode) : e.FileName)) {
      ++out_.ErrorTotal;
      log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                           SafeFormat(_("Not copied: the folder has the name of the folder of older versions: \"%s\""),
                                      {srcPath + e.FileName}),
                           QString(), QString());
      continue;
    }
    if (plain) walkKey_.push_back(plainIndex - 1);
    BackupDirectory(srcRoot, destRoot, AddPath(subDir, e.FileName), src, linkBase, &e, inSelected);
    if (plain) walkKey_.pop_back();
  }
}

void TBackupRun::BackupFolderFiles(const QString &srcRoot, const QString &destRoot, const QString &subDir,
                                   const TExtensionList &src, const std::vector<TFindData> &entries, bool createFailed,
                                   const TFindData *self) {
  const QString srcPath = AddPathDelimiter(AddPath(srcRoot, subDir));
  const QString destDir = DestDirOf(destRoot, subDir);
  // Translated once a run: the walk shows it for every folder.
  if (P() && scanningText_.isEmpty()) scanningText_ = _("is being scanned:");
  if (P()) P()->UpdatePrompt(ssDir, scanningText_, srcPath, 0);
  TCopyProps pending;
  bool endFolder = false;
  TFolderFiles f{srcRoot, destRoot, subDir,       srcPath, destDir,
                 &src,    &entries, createFailed, self,    MapsNames() ? &t_ : nullptr};
  const bool encrypt = encryption_ != nullptr;
  TakeNamesOf(f, entries, [&](const QString &plain) {
    const bool compress = t_.Compress && !IsNoCompType(t_.NoCompTypes, FileTypeKey(plain));
    if (!encrypt && CopyNameTooLong(plain, compress, false, t_.CompressAsZip)) return plain;
    return CopyName(plain, compress, encrypt, t_.CompressAsZip);
  });
  if (!dest_->BeginFiles(f)) return;
  {
    int64_t bytes = 0, count = 0;
    for (const TFindData &e : entries)
      if (IsFileEntry(e)) bytes += e.Size, ++count;
    progress_.RaiseEstimate(out_.ExamBytes + bytes, out_.ExamCount + count);
  }
  // Files whose names meet at the destination: one copy cannot stand for both.
  const QHash<QString, QString> fileLosers = NamesRefused(entries, false, [&](const TFindData &e) {
    if (e.FileName.compare(QStringLiteral("Arcavel.lock"), Qt::CaseInsensitive) == 0 ||
        e.FileName == QStringView(kRunLockFileName))
      return false;
    QString ext;
    return (IsFileEntry(e) && FileSelectedQuietly(subDir, src, e, ext)) ||
           (IsLinkEntry(e) && !(e.Attr & faDirectory) && FileTypeSelected(e.FileName, src, ext));
  });
  for (const TFindData &entry : entries) {
    if (host_.Control) host_.Control->WaitWhilePaused();
    if (Stopped() || endFolder) break;
    if (const auto loser = fileLosers.constFind(entry.FileName); loser != fileLosers.cend()) {
      CountExamined(entry);
      ++out_.ErrorTotal;
      out_.FailedBytes += entry.Size;
      log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                           SafeFormat(_("File cannot be stored under its name at the destination: \"%s\""),
                                      {AddPath(subDir, entry.FileName)}),
                           SafeFormat(_("At the destination its name is that of \"%s\""),
                                      {AddPath(subDir, *loser)}));
      ShowTotalProgress();
      continue;
    }
    // A link to a file stands for its target: selected, compared and copied by the target's
    // values under the link's name.
    TFindData target;
    if (IsLinkEntry(entry) && !source_.LinkedFileEntry(srcRoot, srcPath, subDir, entry, target)) continue;
    const TFindData &e = IsLinkEntry(entry) ? target : entry;
    if (!IsFileEntry(e)) continue;
    if (e.FileName.compare(QStringLiteral("Arcavel.lock"), Qt::CaseInsensitive) == 0) continue;
    if (e.FileName == QStringView(kRunLockFileName)) continue;
    dest_->File(f, e, pending, endFolder);
  }
  dest_->EndFiles(f, pending);
}

// Selection of the folder: file type, name, attributes, size and time. With one archive per
// folder and an include list, the files of the source's root are not selected. ext: the file
// type found.
bool TBackupRun::FileSelectedQuietly(const QString &subDir, const TExtensionList &src, const TFindData &e,
                                     QString &ext) const {
  return !(dest_->ArchivePerFolder() && src.IncludeDirs && subDir.isEmpty()) && FileTypeSelected(e.FileName, src, ext) &&
         FileDataMatchesFilter(FileInfoOfFindData(e, SelectionNeedsTimes(src, selection_)), src, selection_);
}

bool TBackupRun::FileSelected(const QString &subDir, const TExtensionList &src, const TFindData &e, QString &ext) {
  const bool selected = FileSelectedQuietly(subDir, src, e, ext);
  if (!selected && log_.Writes(llVerbose))
    log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Not selected: \"%s\""), {AddPath(subDir, e.FileName)}) +
                           QStringLiteral(" (") +
                           Size(e.Size) + u' ' + FileAttrToStr(e.Attr) + u')');
  return selected;
}

bool TBackupRun::MapsNames() const {
  return dest_->NamesCopiesByTask() && (t_.FnMode != 0 || t_.ReplMode == cpSimple);
}

QString TBackupRun::StoredNameOf(const QString &name, bool folder) const {
  if (!MapsNames()) return dest_->StoredName(name);
  return dest_->StoredName(folder ? DestinationDirName(name, t_.FnMode)
                                  : DestinationFileName(name, t_.FnMode, t_.ReplMode, t_.ReplChar));
}

QHash<QString, QString> TBackupRun::NamesRefused(const std::vector<TFindData> &entries, bool folders,
                                                 const std::function<bool(const TFindData &)> &takesPart) const {
  const auto stored = [this, folders](const QString &name) { return StoredNameOf(name, folders); };
  // Most folders hold no names that meet: only those that do are asked whether they take part.
  QHash<QString, int> uses;
  for (const TFindData &e : entries) ++uses[stored(e.FileName)];
  QStringList names;
  for (const TFindData &e : entries) {
    const QString key = stored(e.FileName);
    if (!key.isEmpty() && uses.value(key) > 1 && takesPart(e)) names.append(e.FileName);
  }
  return names.size() > 1 ? NamesThatMeet(names, stored) : QHash<QString, QString>();
}

QString TBackupRun::DestDirOf(const QString &destRoot, const QString &subDir) const {
  return RemovePathDelimiters(AddPath(destRoot, MapsNames() ? DestinationDirName(subDir, t_.FnMode) : subDir));
}

bool TBackupRun::ChooseFile(const TFolderFiles &f, const TFindData &e, bool limitNames, TFileChoice &c) {
  const QString &srcRoot = f.SrcRoot, &subDir = f.SubDir;
  const TExtensionList &src = *f.Source;
  const bool archiveSet = (e.Attr & faArchive) != 0;
  QString ext;
  if (!FileSelected(subDir, src, e, ext)) return false;
  if (useArch_ && (t_.OnlyArch || clear_ || !dest_->ComparesWithCopies()) && !archiveSet) {
    CountExamined(e);
    ShowTotalProgress();
    if (log_.Writes(llVerbose))
      log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Skipped - not marked as changed at source: \"%s\""),
                                                               {AddPath(subDir, e.FileName)}));
    return false;
  }
  // Compression (unless the type is stored as it is) and encryption give the name its suffix.
  bool compress = t_.Compress && !IsNoCompType(t_.NoCompTypes, ext);
  // A name that leaves no room for the copy's extension: a compressed copy becomes a plain one
  // under the file's own name (as for a type that is not compressed); an encrypted copy cannot
  // be made, since a plain copy would give away what the task keeps secret.
  bool plainForLength = false;
  const QString dName = DestFileNameOf(f, e.FileName);
  if (limitNames && CopyNameTooLong(dName, compress, encryption_ != nullptr, t_.CompressAsZip)) {
    if (encryption_) {
      CountExamined(e);
      ++out_.ErrorTotal;
      log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                           SafeFormat(_("Not copied: the name of the encrypted copy would be longer than 255 bytes: \"%s\""),
                                      {AddPath(srcRoot, AddPath(subDir, e.FileName))}),
                           QString(), QString());
      ShowTotalProgress();
      return false;
    }
    compress = false;
    plainForLength = true;
  }
  c.CopyName = plainForLength ? dName : CopyName(dName, compress, encryption_ != nullptr, t_.CompressAsZip);
  // The name of the compressed or encrypted copy is another source file's own ("data.tar.gz",
  // stored as it is, beside "data.tar"): the file keeps its plain name, which every reader
  // knows, rather than take that file's place. An encrypted copy cannot go plain.
  if (c.CopyName != dName && f.CopyNames && f.CopyNames->value(c.CopyName) > 1) {
    if (encryption_) {
      CountExamined(e);
      ++out_.ErrorTotal;
      log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                           SafeFormat(_("Not copied: the name of the encrypted copy is the name of another source "
                                        "file: \"%s\""),
                                      {AddPath(srcRoot, AddPath(subDir, e.FileName))}),
                           QString(), QString());
      ShowTotalProgress();
      return false;
    }
    compress = false;
    c.CopyName = dName;
    c.PlainForName = true;
  }
  c.Compress = compress;
  c.PlainForLength = plainForLength;
  return true;
}

void TBackupRun::CountExamined(const TFindData &e) {
  ++out_.ExamCount;
  out_.ExamBytes += e.Size;
}

// A file the walk does not copy: its old versions may be past their age, and its archive bit
// goes when the run resets the bits.
bool TBackupRun::PrunesOnSkip(bool destExists) const {
  return destExists && dest_->RunPrunesOldVersions() && t_.BakFiles && t_.BakSec.AgeInWeeks > 0 && t_.BakSec.DirMode != sdRootDate &&
         !req_.Simulate;
}

bool TBackupRun::ResetsOnSkip(const TFindData &e) const {
  return resetArch_ && !useArch_ && (e.Attr & faArchive) != 0 && !req_.Simulate;
}

bool TBackupRun::LogsUpToDate() const {
  return log_.Writes(llVerbose) || (log_.Writes(llLong) && (log_.ActMode() & 3) == 2 && (log_.ActMode() & lmDetails) != 0);
}

bool TBackupRun::SkipUpToDate(const TCopyProps &p, int detailIndent) {
  const TFindData &e = p.SInfo;
  CountExamined(e);
  const bool prune = PrunesOnSkip(p.DExist);
  if (prune) oldVersions_.PruneOldVersions({p.PlainName, p.FinalName, p.DDir, p.DestRoot, 0, p.Taken.get()});
  bool reset = false;
  if (ResetsOnSkip(e)) ResetSourceArchive(p.SourcePath, e, reset);
  if (!LogsUpToDate()) {
  } else if (useArch_) {
    if (log_.Writes(llVerbose))
      log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Skipped - not marked as changed at source: \"%s\""), {p.Rel}));
  } else {
    const QString line = SafeFormat(_("File at destination is up to date: \"%s\""), {p.Rel}) + QStringLiteral(" (") +
                         Size(e.Size) + u')' + (reset ? QStringLiteral(" (A)") : QString());
    if (log_.Writes(llVerbose)) {
      // The times that made the file count as up to date.
      log_.WriteToLog(llVerbose, QStringLiteral("      ") + line);
      log_.WriteToLog(llVerbose, QString(detailIndent, u' ') + FileAttrToStr(e.Attr) + u' ' +
                             FormatTimestamp(FileTimeToLocalDateTimeDef(e.LastWriteTime)) + QStringLiteral(" <-> ") +
                             FormatTimestamp(FileTimeToLocalDateTimeDef(p.DInfo.LastWriteTime)));
    } else {
      log_.WriteToLog(llLong, QStringLiteral("      * ") + line);
    }
  }
  ShowTotalProgress();
  return prune;
}

bool TBackupRun::CountUpToDate(const TFolderFiles &f, const TFindData &e, const QString &copyName, bool dExist,
                               TFindData &dInfo) {
  if (!SkipChanges(e, dExist) && !LogsUpToDate()) {
    CountExamined(e);
    ShowTotalProgress();
    return false;
  }
  TCopyProps p = CopyPropsOf(f, e, copyName);
  p.DExist = dExist;
  p.DInfo = std::move(dInfo);
  return SkipUpToDate(p);
}

// The set-up's decisions, taken after each of its steps: what the walk uses, and why the
// set-up ended the run.
void TBackupRun::TakePlan() {
  const TBackupPlan &plan = setup_.Plan();
  startTime_ = plan.StartTime;
  oldVersions_.SetRunStart(startTime_);
  oldVersions_.SetOnFolderOpen(host_.VersionsFolderOpen);
  progress_.SetRun(startTime_, plan.TotalSize, host_.Settings.DecimalSizes);
  clear_ = plan.Clear;
  useArch_ = plan.UseArch;
  resetArch_ = plan.ResetArch;
  selection_ = plan.Selection;
  baseDir_ = plan.BaseDir;
  exitCode_ = plan.ExitCode;
  statusText_ = plan.StatusText;
  failText_ = plan.FailText;
}

// The destination of the run, chosen once: the walk then writes through it alone.
bool TBackupRun::SetUpDestination() {
  const bool ok = setup_.CheckDestination(files_, checks_);
  TakePlan();
  if (!ok) return false;
  dest_ = setup_.NewDestination(DestinationHost());
  return true;
}

std::unique_ptr<TEncryption> TBackupRun::NewEncryption() const { return setup_.NewEncryption(); }

TBackupDestinationHost TBackupRun::DestinationHost() {
  TBackupDestinationHost h;
  h.Task = &t_;
  h.Request = &req_;
  h.Log = &log_;
  h.Progress = P();
  h.Control = host_.Control;
  h.Out = &out_;
  h.Files = &files_;
  h.Checks = &checks_;
  h.Source = &source_;
  h.Written = &written_;
  h.Encryption = &encryption_;
  h.BaseDir = baseDir_;
  h.BufferSize = uint32_t(bufferSize_);
  h.MaxWaitTime = host_.Settings.MaxWaitTime;
  h.Pipeline = &pipeline_;
  h.DecimalSizes = host_.Settings.DecimalSizes;
  h.UseArchive = useArch_;
  h.Clear = clear_;
  h.TakingCopy = &takingCopy_;
  h.PooledFull = &pooledFull_;
  h.Evaluate = [this](TCopyEnd end, TCopyProps &p) { return EvaluateCopyResult(end, p); };
  h.SkipUpToDate = [this](const TCopyProps &p, int detailIndent) { SkipUpToDate(p, detailIndent); };
  h.CountExamined = [this](const TFindData &e) { CountExamined(e); };
  h.CopyUnderWay = [this](int64_t bytes, int count) { progress_.CopyUnderWay(bytes, count); };
  h.ShowProgress = [this] { ShowTotalProgress(); };
  h.SettleCopies = [this] { return SettleCopies(); };
  h.Status = &buStatus_;
  h.Stopped = [this] { return Stopped(); };
  h.Selected = [this](const QString &subDir, const TExtensionList &src, const TFindData &e, QString &ext) {
    return FileSelected(subDir, src, e, ext);
  };
  h.Choose = [this](const TFolderFiles &f, const TFindData &e, bool limitNames, TFileChoice &c) {
    return ChooseFile(f, e, limitNames, c);
  };
  h.ReadAhead = [this] { return prefetch_.get(); };
  h.UpToDate = [this](const TFolderFiles &f, const TFindData &e, const QString &copyName, bool dExist,
                      TFindData &dInfo) { return CountUpToDate(f, e, copyName, dExist, dInfo); };
  return h;
}

TBackupOutcome TBackupRun::Run() {
  // The machine stays awake, and a running-backup lock this run made stays, until the run has
  // ended, however it ends.
  const TKeepAwake awake(t_.DisplayOff, QStringLiteral("Arcavel"),
                         SafeFormat(_("Backup task \"%s\" is running"), {BaseNameOfPath(taskName_)}));
  const auto lockRelease = qScopeGuard([this] { setup_.ReleaseRunningLock(); });
  for (const TExtensionList &d : t_.Dirs) out_.DirCounts.push_back({d.ICount, d.IBytes, d.SyncCount, d.MountPoint});
  // A line the walk writes comes after the ends of the copies it started before.
  // (Not while one of them is being ended: its own lines are in their place.)
  // (Nor while copies are being put in place: those lines come before the walk's.) A numbered
  // error, or a long wait, first writes the lines held behind sources whose copies wait.
  log_.SetBeforeWrite([this](bool release) {
    if (pipeline_.Placing()) return;
    if (!takingCopy_) SettleCopies();
    if (release) SettleSources();
  });
  const auto unhook = qScopeGuard([this] { log_.SetBeforeWrite({}); });
  const bool prepared = setup_.Prepare();
  TakePlan();
  if (prepared) {
    timeOutCount_ = t_.TimeOutMax;
    encryption_ = setup_.NewEncryption();
    source_.BeginShadowCopy();
    runOk_ = SetUpDestination();
    if (runOk_) SourceLoop();
    SettleCopies();
    pipeline_.FlushBatch();
    copiedSources_.DeleteAll();
    // The old versions this run removed are freed before it reports its end.
    WaitForLaterCloses();
    Complete();
    dest_.reset();
  } else {
    out_.Result = brError;
  }
  pipeline_.CancelWorker();
  if (resetArch_) TArchiveStateStore::Default().Flush();
  log_.FlushLogFile(llShort);
  if (P()) P()->Finish();
  out_.ExitCode = exitCode_;
  out_.StatusText = statusText_;
  out_.StartTime = startTime_;
  out_.LogFile = log_.LastLogFile();
  out_.Failures = log_.Failures();
  return out_;
}

TBackupOutcome RunBackupTask(const TBackupTask &task, const TBackupRequest &request, TBackupHost &host,
                             TTaskLog &log) {
  // Every source asks where its volume is mounted: the tables are read once per run.
  const TMountTableSnapshot mounts;
  TBackupRun run(task, request, host, log);
  return run.Run();
}

// ---- The copies as they end, counted, and the end of the run handed to its report.

void TBackupRun::ResetSourceArchive(const QString &path, const TFindData &e, bool &reset) {
  reset = false;
  // The values seen when the file was listed are recorded, so that a file changed while it
  // was copied keeps its archive bit and is copied again next time.
  if (uint32_t rc = TArchiveStateStore::Default().Clear(AbsolutePathBytes(FileNameToBytes(path)), e.Stat)) {
    log_.WriteErrorToLog(llDetail, QStringLiteral("B"), CopyErrorText(cwAttributes, path, FileAttrToStr(e.Attr)),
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
  h.ShowCopying = [this](int64_t done) { progress_.ShowCopying(done); };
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

// Counts a copy by how it ended; wnEndWalk when the walk must end (full destination), else wnGoOn.
int TBackupRun::EvaluateCopyResult(TCopyEnd end, TCopyProps &p) {
  p.Valid = false;
  if (end.Result == TCopyResult::DestinationFull) {
    // Full destination: an unattended run cannot ask for another medium.
    log_.WriteToLog(llShort, QStringLiteral("  *** ") + _("Canceled because of full destination volume"));
    out_.FailedBytes += p.SInfo.Size;
    if (host_.Control) host_.Control->Stop();
    buStatus_ = bsFull;
    return wnEndWalk;
  }
  const bool placed = end.Result == TCopyResult::Copied || end.Result == TCopyResult::CopiedNoTimes;
  const bool failed = end.Result == TCopyResult::Failed || end.Result == TCopyResult::TimedOut;
  // An archive resets the bits of its sources itself, once it is in place.
  const bool archive = dest_ && dest_->FinishesSourcesItself();
  // The detail of the copy's line: "(A" archive bit reset, "U" an older copy replaced, the
  // stored size of a compressed copy.
  QString detail;
  if (placed && resetArch_ && !archive) {
    bool reset = false;
    ResetSourceArchive(p.SourcePath, p.SInfo, reset);
    if (reset) detail = QStringLiteral("(A");
  }
  if (placed && t_.DeleteFile && !archive && !req_.Simulate) NoteCopiedSource(p);
  if (end.Result == TCopyResult::Copied) {
    out_.CopiedBytes += p.SInfo.Size;
    ++out_.CopiedCount;
    if (p.DExist) detail += detail.isEmpty() ? QStringLiteral("(U") : QStringLiteral(",U");
    if (p.Ratio >= 0) {
      const QString ratio = QString::number(p.Ratio / 10.0, 'f', 1) + QStringLiteral("%)");
      detail += detail.isEmpty() ? QStringLiteral("(") + ratio : QStringLiteral(" - ") + ratio;
    } else if (!detail.isEmpty()) {
      detail += u')';
    }
    log_.WriteToLog(llLong, (log_.CurrentLogMode() == llVerbose ? QStringLiteral("     -> ") : QStringLiteral("      ")) +
                           CopiedText(p.Rel, detail, t_.Verify && !archive));
  } else if (failed) {
    out_.FailedBytes += p.SInfo.Size;
    ++out_.ErrorTotal;
  } else if (end.Result == TCopyResult::CopiedNoTimes) {
    out_.CopiedBytes += p.SInfo.Size;
    ++out_.WarningTotal;
    ++out_.CopiedCount;
    // A copy with a warning still has its line; the full log of a local copy has told the
    // warning itself already.
    const bool told = dest_ && dest_->CopiesTellTheirFailures();
    if (log_.CurrentLogMode() < llVerbose || !told) {
      if ((end.Code & 0xFF) != 0) log_.WriteErrorToLog(llDetail, QStringLiteral("B"), CopyFailureText(p, end));
      log_.WriteToLog(llLong, QStringLiteral("      ") + CopiedText(p.Rel, QString(), false));
    } else if (end.Code == 0x200) {
      log_.WriteToLog(llVerbose, QStringLiteral("     -> ") + CopiedText(p.Rel, QString(), false));
    }
  }
  if (end.Result == TCopyResult::TimedOut && --timeOutCount_ == 0 && host_.Control) {
    host_.Control->Stop();
    buStatus_ = bsCanceled;
  }
  // At level 3 the copy's own lines have told the failure already.
  if (log_.CurrentLogMode() < llVerbose && failed)
    log_.WriteErrorToLog(llShort, QStringLiteral("B"), CopyFailureText(p, end),
                         dest_ && dest_->CopiesTellTheirFailures() && !archive ? pipeline_.ErrorDetail() : QString());
  progress_.ShowCopyStatus(out_);
  return wnGoOn;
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
  dest_->NoteCopiedSource(copiedSources_, p, p.FinalName == p.PlainName && !encryption_);
}

// The end of the run: the time stamp of a run that reached its end, the shadow copy ended,
// then the result and the report (backup/BackupReport.h).
void TBackupRun::Complete() {
  // Every run that reached its destination records its start, also one that missed a source or
  // was cancelled (a destination that could not be set up gets none).
  if (runOk_ && !baseDir_.isEmpty() && !req_.Simulate && dest_) {
    TFolderRunEnd end;
    end.Start = startTime_;
    end.WriteStamp = setup_.Plan().WritesTimeStamp;
    end.Alternating = setup_.Plan().Alternating;
    end.FolderOfItsOwn = setup_.Plan().FolderOfItsOwn;
    // The walk gave a destination it wrote into directly its source's time; copies all in one
    // folder give it none.
    end.WalkSetTime = lastDestPath_ == baseDir_ && !dest_->OneFolderForAll();
    if (const uint32_t rc = dest_->EndRun(end)) {
      log_.WriteErrorToLog(llDetail, QStringLiteral("B"),
                           CopyErrorText(cwTimeStamp, baseDir_, FormatTimestamp(DateTimeToDays(startTime_))),
                           SafeFormat(_("System error: %s"), {SystemErrorText(rc)}));
      ++out_.ErrorTotal;
    }
  }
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
