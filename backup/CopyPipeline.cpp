#include "backup/CopyPipeline.h"

#include "backup/DestinationFolder.h"
#include "base/FileData.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/PlainCompare.h"
#include "platform/OldVersionMark.h"
#include "platform/OwnTemporaries.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include <cerrno>
#include <chrono>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace arcavel {

namespace {

// The file whose old version a copy replaces, as the old versions know it.
TVersionedFile OldVersionOf(const TCopyProps &p) {
  return {p.PlainName, p.FinalName, p.DDir, p.DestRoot, p.DInfo.LastWriteTime, p.Taken.get()};
}

// The new copy (under its temporary name) holds what the copy it replaces holds: only the
// source's time changed. Keeping the old one as a version would push a real version out of the
// row for a repeat of the copy.
bool SameAsOldCopy(const TCopyProps &p, int dirFd) {
  return CopiesHoldSameData(dirFd, BaseName(p.TempPath), BaseName(p.FinalName),
                            CopyExtension(p.FinalName, p.PlainName) == QLatin1String(".gz"));
}

// The worker's code of a copy abandoned after its time-out.
constexpr int kTimedOutCode = ecError | 0x11;

}  // namespace

TCopyEnd CopyEndOfWorker(int code) {
  if (code == 0) return {TCopyResult::Written, 0};
  if ((code & 0xFFF) == ceDiskFull) return {TCopyResult::DestinationFull, code};
  if (code == kTimedOutCode) return {TCopyResult::TimedOut, code};
  return {TCopyResult::Failed, code};
}

TCopyEnd CopyEndOfArchive(int code) {
  if (code == afAdded) return {TCopyResult::Copied, 0};
  if (code == afVolumeFull) return {TCopyResult::DestinationFull, ceDiskFull};
  if (code > 4 && (code & 0x100))
    return {CopyErrorIndex(code) == CopyErrorIndex(kTimedOutCode) ? TCopyResult::TimedOut : TCopyResult::Failed, code};
  if (code > 4 && (code & 0x200)) return {TCopyResult::CopiedNoTimes, code};
  return {TCopyResult::None, code};
}

QString CopyFailureText(const TCopyProps &p, const TCopyEnd &end) {
  return CopyFileErrorText(p.Rel, p.TempPath.isEmpty() ? p.FinalName : p.TempPath, end.Code);
}

void TCopyPipeline::Start(std::unique_ptr<TBackupCopyThread> worker) {
  copy_ = std::move(worker);
  copy_->Start();
}

TCopyEnd TCopyPipeline::RunHere(std::unique_ptr<TBackupCopyThread> worker) {
  worker->Run();
  return EndOfRun(*worker);
}

TCopyEnd TCopyPipeline::EndOfRun(const TBackupCopyThread &worker) {
  lastSysErrorText_ = worker.SysErrorMsg();
  TCopyEnd end = CopyEndOfWorker(worker.ErrorCode());
  end.Ratio = worker.Ratio();
  return end;
}

TCopyEnd TCopyPipeline::TimedOutEnd() {
  lastSysErrorText_.clear();
  return CopyEndOfWorker(kTimedOutCode);
}

void TCopyPipeline::RemoveTemporary(const TCopyProps &p) {
  const int dirFd = PlacementFolder(p);
  if (!h_.RetainTemp && dirFd >= 0) sys::UnlinkAt(dirFd, BaseName(p.TempPath).constData(), 0);
}

// A worker stuck in the kernel is left to finish on its own, with the cipher it uses; from now
// on it touches no name.
void TCopyPipeline::AbandonWorker() {
  copy_->Abandon();
  static_cast<void>(copy_.release());
  if (h_.Abandoned) h_.Abandoned();
}

TCopyEnd TCopyPipeline::WaitForCopy() {
  const TCopyEnd end = WaitForWorker(nullptr);
  copy_.reset();
  return end;
}

TCopyEnd TCopyPipeline::WaitForCopy(std::unique_ptr<TBackupCopyThread> &worker,
                                    const std::function<void(std::optional<bool> pause)> &others) {
  copy_ = std::move(worker);
  const TCopyEnd end = WaitForWorker(&others);
  worker = std::move(copy_);
  return end;
}

TCopyEnd TCopyPipeline::WaitForWorker(const std::function<void(std::optional<bool> pause)> *others) {
  const int timeout = h_.Task->CopyTimeout;
  // The others are told the state first: a pause may have begun or ended while the walk was
  // elsewhere.
  std::optional<bool> pausedNow;
  if (!others) pausedNow = false;
  bool stopped = false;
  while (!copy_->Done()) {
    const bool wantPause = h_.Control && h_.Control->Paused();
    if (wantPause != pausedNow) {
      copy_->SetPaused(wantPause);
      if (others) (*others)(wantPause);
      pausedNow = wantPause;
    }
    if (h_.Control && h_.Control->Stopped()) {
      copy_->CancelThread();
      if (others && !stopped) (*others)(std::nullopt);
      stopped = true;
    }
    copy_->WaitFor(std::chrono::milliseconds(20));
    if (h_.Progress && copy_->TotalBytes() > 0)
      h_.Progress->SetStepProgress(int(copy_->BytesDone() * 100 / copy_->TotalBytes()));
    if (h_.ShowCopying) h_.ShowCopying(copy_->BytesDone());
    // A pause never times out; a copy that reports nothing for the time-out is abandoned.
    if (!*pausedNow && timeout > 0 && SteadyMs() - copy_->LastProgressMs() > int64_t(timeout) * 1000) {
      copy_->CancelThread();
      if (!copy_->WaitFor(std::chrono::milliseconds(5000)))
        AbandonWorker();
      else
        copy_.reset();
      lastSysErrorText_.clear();
      return CopyEndOfWorker(kTimedOutCode);
    }
  }
  const int code = copy_->ErrorCode();
  lastSysErrorText_ = copy_->SysErrorMsg();
  if (h_.Progress) h_.Progress->SetStepProgress(100);
  TCopyEnd end = CopyEndOfWorker(code);
  end.Ratio = copy_->Ratio();
  return end;
}

void TCopyPipeline::CancelWorker() {
  if (copy_) copy_->CancelThread();
  copy_.reset();
}

void TCopyPipeline::Queue(TBatchEntry entry) {
  if (batch_.empty()) batchStartMs_ = SteadyMs();
  batch_.push_back(std::move(entry));
}

// Bounded, so that a crash loses little work and a long run does not hold many names back.
bool TCopyPipeline::BatchDue() const {
  if (batch_.empty()) return false;
  const TBatchLimits &l = h_.Limits;
  const int64_t age = SteadyMs() - batchStartMs_;
  const bool syncIdle =
      !syncResult_.valid() || syncResult_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  return batchFiles_ >= l.Files || batchBytes_ >= l.Bytes || batchMarks_ >= l.Marks || age > l.AgeMs ||
         (age > l.IdleMs && syncIdle);
}

TCopyEnd TCopyPipeline::CompleteFileCopy(TCopyEnd c, TCopyProps &p) {
  if (c.Result == TCopyResult::Written && deferSync_) {
    batchSync_->Add(p.DDir);
    TBatchEntry entry{p, false, {}};
    // The verbose log tells of each step of a replacement in its place: the walk makes them.
    if (p.DExist && !h_.Log->Writes(llVerbose)) {
      if (h_.Task->BakFiles)
        entry.KeepAs = h_.OldVersions->LinkedVersionName(OldVersionOf(p));
      entry.Replace = !h_.Task->BakFiles || !entry.KeepAs.isEmpty();
    }
    Queue(std::move(entry));
    ++batchFiles_;
    batchBytes_ += p.SInfo.Size;
    p.Valid = false;
    if (BatchDue()) FlushBatch(false);
    return {TCopyResult::Queued, 0};
  }
  return PlaceFileCopy(c, p);
}

void TCopyPipeline::FlushIfDue() {
  if (placing_) return;
  if (BatchDue()) {
    FlushBatch(false);
  } else if (syncResult_.valid() && syncResult_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    const uint32_t rc = syncResult_.get();
    PlaceBatch(syncing_, rc);
  }
}

void TCopyPipeline::AfterQueued(std::function<void()> reached) {
  if (batch_.empty() && syncing_.empty()) {
    reached();
    return;
  }
  TBatchEntry mark;
  mark.Reached = std::move(reached);
  Queue(std::move(mark));
  ++batchMarks_;
}

void TCopyPipeline::SetFolderTimes(const QString &dir, const TFileTimestamps &times) {
  // Renames still to come would change the folder's time again.
  if (!batch_.empty() || !syncing_.empty()) {
    TBatchEntry folder;
    folder.Folder = true;
    folder.Props.DDir = dir;
    folder.Times = times;
    Queue(std::move(folder));
    return;
  }
  SetFolderTimesNow(dir, times);
}

// Through the folder opened from the destination's root without following links: a folder
// that another user put a link in the place of on the way takes no times.
void TCopyPipeline::SetFolderTimesNow(const QString &dir, const TFileTimestamps &times) {
  TNoFollowFolder folder;
  if (folder.OpenInside(h_.Files->Root(), dir) == 0) SetFileTimestampsFd(folder.Fd(), times, false, true);
}

// One sync of every file system that holds copies of the batch, then each copy goes under its
// name in the order written. A failed sync fails the copies: their temporary files are removed
// and the previous versions stay.
void TCopyPipeline::FlushBatch(bool all) {
  // Placing a batch reports its copies, which may end other copies: those wait in the batch.
  if (placing_) return;
  if (syncResult_.valid()) {
    const uint32_t rc = syncResult_.get();
    PlaceBatch(syncing_, rc);
  }
  if (batch_.empty()) return;
  syncing_.swap(batch_);
  batch_.clear();
  batchFiles_ = 0;
  batchBytes_ = 0;
  batchMarks_ = 0;
  std::shared_ptr<TSyncSet> set(std::move(batchSync_));
  batchSync_ = std::make_unique<TSyncSet>();
  // Nothing to sync (the ends of folders without copies): nothing to wait for.
  if (all || set->Empty()) {
    // The walk waits for this sync anyway: on its own thread, without starting one (a task of
    // thousands of small source folders ends a batch after each of them).
    const bool syncs = !set->Empty();
    const uint32_t rc = set->SyncAll();
    if (syncs && h_.Synced) h_.Synced();
    if (rc == 0) PlaceSyncedCopies(syncing_, h_.Files->Root());
    PlaceBatch(syncing_, rc);
    return;
  }
  std::vector<TBatchEntry> *entries = &syncing_;  // left alone by the walk until the result is taken
  syncResult_ = std::async(std::launch::async, [set, entries, root = h_.Files->Root(), synced = h_.Synced] {
    const uint32_t rc = set->SyncAll();
    if (synced) synced();
    if (rc == 0) PlaceSyncedCopies(*entries, root);
    return rc;
  });
}

void TCopyPipeline::PlaceBatch(std::vector<TBatchEntry> &entries, uint32_t rc) {
  placing_ = true;
  if (h_.Placing) h_.Placing(true);
  for (TBatchEntry &e : entries) {
    if (e.Reached) {
      e.Reached();
      continue;
    }
    if (e.Folder) {
      SetFolderTimesNow(e.Props.DDir, e.Times);
      continue;
    }
    TCopyEnd end{TCopyResult::Written, 0};
    if (rc != 0) {
      lastSysErrorText_ = SafeFormat(_("System error: %s"), {SystemErrorText(rc)});
      end = CopyEndOfWorker(rc == ERROR_DISK_FULL ? ceDiskFull : ceWrite);
    }
    // Placed there over an old version that got its second name.
    if (rc == 0 && e.Props.Placed && !e.KeepAs.isEmpty()) h_.OldVersions->ReportKept(OldVersionOf(e.Props), e.KeepAs);
    const TCopyEnd placed = PlaceFileCopy(end, e.Props);
    if (h_.Evaluate) h_.Evaluate(e.Props, placed);
  }
  entries.clear();
  if (h_.Placing) h_.Placing(false);
  placing_ = false;
  if (h_.ShowProgress) h_.ShowProgress();
}

namespace {

// Other forms of the copy's name may exist (not the name itself): they go once it is in place.
bool HasOtherForms(const TCopyProps &p) {
  for (size_t i = 0; i < std::size(kCopyVariants); ++i)
    if ((p.Variants & (1u << i)) != 0 && p.PlainName + QLatin1String(kCopyVariants[i]) != p.FinalName) return true;
  return false;
}

// The temporary's name in its folder still holds the copy that was written (not followed).
bool TempStillWritten(const TCopyProps &p, int dirFd) {
  const QByteArray name = BaseName(p.TempPath);
  if (p.Temp.Known() && !NameHolds(dirFd, name.constData(), p.Temp)) return false;
  return OwnTempStillNamed(dirFd, name.constData());
}

}  // namespace

// Copies with no other form of their name to remove and their times set by their workers are
// renamed to their names on the sync's thread right after the sync, in the order written, each
// in the folder it was written in, opened again without following links; the walk reports them
// when it takes the batch. A new copy takes a name that was free when the walk looked. One
// over an old version replaces a plain file only, after that file got its second name where it
// is kept (a name already taken is the walk's to free). Any other copy, and one whose step
// fails here, is placed by the walk as before: a second name made here for it is taken back.
void TCopyPipeline::PlaceSyncedCopies(std::vector<TBatchEntry> &entries, const QString &root) {
  TNoFollowFolder dir;
  QString key;
  for (TBatchEntry &e : entries) {
    TCopyProps &p = e.Props;
    if (e.Folder || e.Reached || (p.DExist && !e.Replace) || HasOtherForms(p) || !p.TimesSet) continue;
    if (key != p.DDir || !dir.IsOpen()) {
      key = p.DDir;
      dir.OpenInside(root, p.DDir);
    }
    if (!dir.Is(p.DirDev, p.DirIno) || !TempStillWritten(p, dir.Fd())) continue;
    const QByteArray tBase = BaseName(p.TempPath), eBase = BaseName(p.FinalName);
    if (!p.DExist) {
      p.Placed =
          sys::RenameAt2(dir.Fd(), tBase.constData(), dir.Fd(), eBase.constData(), RENAME_NOREPLACE) == 0;
      continue;
    }
    TFileStat old;
    if (StatAt(dir.Fd(), eBase.constData(), false, old) != 0 || !old.IsRegular()) continue;
    if (!e.KeepAs.isEmpty() && SameAsOldCopy(p, dir.Fd())) e.KeepAs.clear();
    const QByteArray keep = e.KeepAs.isEmpty() ? QByteArray() : BaseName(e.KeepAs);
    if (!keep.isEmpty() && sys::LinkAt(dir.Fd(), eBase.constData(), dir.Fd(), keep.constData(), 0) != 0) continue;
    p.Placed = sys::RenameAt(dir.Fd(), tBase.constData(), dir.Fd(), eBase.constData()) == 0;
    if (!p.Placed && !keep.isEmpty()) sys::UnlinkAt(dir.Fd(), keep.constData(), 0);
    // The kept old version is marked as the one kept one by one is (TOldVersions).
    if (p.Placed && !keep.isEmpty()) MarkOldVersion(dir.Fd(), keep, FileNameFromBytes(eBase));
  }
}

// The folder of a copy, opened again from the destination root without following links for
// its placement; -1 when it is no longer the folder the copy was written in.
int TCopyPipeline::PlacementFolder(const TCopyProps &p) {
  if (placeKey_ != p.DDir || !placeDir_.IsOpen()) {
    placeKey_ = p.DDir;
    placeDir_.OpenInside(h_.Files->Root(), p.DDir);
  }
  return placeDir_.Is(p.DirDev, p.DirIno) ? placeDir_.Fd() : -1;
}

TCopyEnd TCopyPipeline::PlaceFileCopy(TCopyEnd c, TCopyProps &p) {
  if (c.Result == TCopyResult::Written && p.Placed) return PlaceNewVersion(p, -1);
  const int dirFd = PlacementFolder(p);
  if (c.Result == TCopyResult::Written && dirFd >= 0 && !TempStillWritten(p, dirFd)) {
    // Whoever can write the folder put something else under the temporary's name: that is
    // neither renamed nor deleted, and the copy fails under its own name.
    h_.Log->WriteErrorToLog(llVerbose, QStringLiteral("B"),
                            SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), p.TempPath, p.FinalName}),
                            uint32_t(ERROR_FILE_INVALID));
    lastSysErrorText_ = SafeFormat(_("System error: %s"), {SystemErrorText(ERROR_FILE_INVALID)});
    return {TCopyResult::Failed, ceRename};
  }
  if (c.Result == TCopyResult::Written) {
    if (dirFd >= 0) return PlaceNewVersion(p, dirFd);
    // The folder was replaced (by a link, say) since the copy was written there: nothing is
    // renamed or deleted; the marked temporary file goes with the next run.
    h_.Log->WriteErrorToLog(llVerbose, QStringLiteral("B"), SafeFormat(_("Could not rename temporary file: \"%s\""), {p.TempPath}),
                            uint32_t(ERROR_CANT_RESOLVE_FILENAME));
    return {TCopyResult::Failed, ceRename};
  }
  h_.Log->WriteErrorToLog(llVerbose, QStringLiteral("B"), CopyFailureText(p, c), lastSysErrorText_);
  if (!h_.RetainTemp && dirFd >= 0) sys::UnlinkAt(dirFd, BaseName(p.TempPath).constData(), 0);
  return c;
}

// rename(2) puts the new version over the old one in one step, so that the name holds the old
// or the new file at every instant; a version to keep got its second name before. Only an old
// version that cannot be replaced leaves the new one the "-dup" name. False: not replaced.
bool TCopyPipeline::ReplaceOldVersion(const TCopyProps &p, int dirFd, QString &finalName, uint32_t &rc) {
  const QByteArray tBase = BaseName(p.TempPath), eBase = BaseName(p.FinalName);
  TFileStat old;
  // A name that was free when the walk looked is not looked up again: the rename below refuses
  // one that appeared since.
  const bool oldThere = p.DExist && StatAt(dirFd, eBase.constData(), false, old) == 0;
  if (oldThere) {
    h_.Log->WriteToLog(llVerbose, QStringLiteral("      ") +
                              SafeFormat(_("Temporary file was copied successfully: \"%s\""), {p.TempPath}));
    // A file that appeared since the walk looked is not somebody else's to lose.
    if (!old.IsRegular() || !p.DExist) return false;
    if (h_.Task->BakFiles && !SameAsOldCopy(p, dirFd) && !h_.OldVersions->KeepOldVersion(OldVersionOf(p), dirFd))
      return false;
  }
  // A name that was free when the walk looked is not taken over from somebody else.
  int r = oldThere ? sys::RenameAt(dirFd, tBase.constData(), dirFd, eBase.constData())
                   : sys::RenameAt2(dirFd, tBase.constData(), dirFd, eBase.constData(), RENAME_NOREPLACE);
  if (r != 0 && !oldThere && (errno == EINVAL || errno == ENOSYS)) {
    if (StatAt(dirFd, eBase.constData(), false, old) == 0) errno = EEXIST;
    else r = sys::RenameAt(dirFd, tBase.constData(), dirFd, eBase.constData());
  }
  rc = r == 0 ? 0 : LastError();
  if (rc == 0) {
    finalName = p.FinalName;
    return true;
  }
  if (!oldThere && errno == EEXIST) {
    // A file that appeared since the walk looked is not somebody else's to lose.
    h_.Log->WriteToLog(llVerbose, QStringLiteral("      ") +
                              SafeFormat(_("Temporary file was copied successfully: \"%s\""), {p.TempPath}));
    rc = 0;
    return false;
  }
  h_.Log->WriteErrorToLog(llVerbose, QStringLiteral("B"),
                          SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), p.TempPath, p.FinalName}), rc);
  return false;
}

// Only now that the new copy exists do its other forms go (the plain copy after compression
// was switched on, and so on).
void TCopyPipeline::RemoveOtherForms(const TCopyProps &p, int dirFd) {
  for (size_t i = 0; i < std::size(kCopyVariants); ++i) {
    if ((p.Variants & (1u << i)) == 0) continue;
    const QString variant = p.PlainName + QLatin1String(kCopyVariants[i]);
    // Another source file's own copy is no form of this one ("b.zip" beside "b").
    if (variant != p.PlainName && p.Taken && p.Taken->contains(FileNameOfPath(variant))) continue;
    TFileStat st;
    if (variant != p.FinalName && StatAt(dirFd, BaseName(variant).constData(), false, st) == 0 && st.IsRegular())
      h_.Files->Delete(variant, dirFd);
  }
}

TCopyEnd TCopyPipeline::PlaceNewVersion(TCopyProps &p, int dirFd) {
  uint32_t timeRc = p.TimesRc;
  if (!p.Placed) {
    // Times go on the complete copy before it takes the name: a copy under the final name never
    // looks newer than its source, even when the run is killed right after. (Owner, bits and
    // access list went on through the copy's descriptor when it was written.)
    if (!p.TimesSet) timeRc = SetFileTimestampsAt(dirFd, BaseName(p.TempPath), FindDataTimestamps(p.SInfo), true, true, false);
    QString finalName;
    uint32_t rc = 0;
    if (!ReplaceOldVersion(p, dirFd, finalName, rc)) {
      finalName = DupName(p.FinalName, p.PlainName);
      h_.Log->WriteErrorToLog(llVerbose, QStringLiteral("B"), _("Copying to replacement file") + QStringLiteral(": ") + finalName);
      // The replacement name may be a user's file (or an earlier run's replacement, which no mark
      // tells apart): it is never taken over; the copy then fails, named, and the old version stays.
      const QByteArray dupBase = BaseName(finalName), tempBase = BaseName(p.TempPath);
      int r = sys::RenameAt2(dirFd, tempBase.constData(), dirFd, dupBase.constData(), RENAME_NOREPLACE);
      if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
        TFileStat dup;
        if (StatAt(dirFd, dupBase.constData(), false, dup) == 0) errno = EEXIST;
        else r = sys::RenameAt(dirFd, tempBase.constData(), dirFd, dupBase.constData());
      }
      rc = r == 0 ? 0 : LastError();
    }
    if (rc != 0) {
      h_.Log->WriteErrorToLog(llVerbose, QStringLiteral("B"), SafeFormat(_("Could not rename temporary file: \"%s\""), {p.TempPath}),
                              rc);
      // The old version stands; a temporary left here would be taken for a file of the backup.
      if (!h_.RetainTemp) sys::UnlinkAt(dirFd, BaseName(p.TempPath).constData(), 0);
      return {TCopyResult::Failed, ceRename};
    }
    if (finalName != p.FinalName) {
      // The replacement is this run's own file: the synchronisation keeps it.
      if (h_.Written) h_.Written->insert(finalName);
      // The old version must not look up to date: nothing is applied to it.
      p.FinalName = finalName;
      return {TCopyResult::Failed, ceRename};
    }
  }
  if (h_.Written) h_.Written->insert(p.FinalName);
  if (p.Variants != 0) RemoveOtherForms(p, dirFd);
  if (timeRc != 0) {
    h_.Log->WriteErrorToLog(llDetail, QStringLiteral("B"), SafeFormat(_("Timestamp could not be set: \"%s\""), {p.FinalName}),
                            timeRc);
    return {TCopyResult::CopiedNoTimes, 0x200};
  }
  return {TCopyResult::Copied, 0};
}

}  // namespace arcavel
