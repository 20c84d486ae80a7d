// The copy engine of a backup to a folder of this machine.

#include "backup/LocalCopyEngine.h"

#include "backup/BackupCopyThread.h"
#include "backup/CopyDecision.h"
#include "backup/DestinationFiles.h"
#include "backup/ProgressModel.h"
#include "backup/SourceReader.h"
#include "backup/TaskLog.h"
#include "base/Drives.h"
#include "base/FileData.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/EncryptedFile.h"
#include "copyengine/GzipVariant.h"
#include "copyengine/RateLimit.h"
#include "copyengine/SegmentFiles.h"
#include "model/TaskTexts.h"
#include "platform/ErrorCodes.h"
#include "platform/NoFollowFolder.h"
#include "platform/Exception.h"
#include "platform/FileAttributes.h"
#include "platform/FileStat.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include <chrono>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>

namespace arcavel {

namespace {

bool IsFileEntry(const TFindData &e) { return e.Stat.IsRegular(); }
bool IsLinkEntry(const TFindData &e) { return e.Stat.IsLink(); }

// What a destination copy holds, read from the copy itself.
struct TCopyContent {
  int64_t PlainSize = -1;  // the size of the file it holds (-1: unknown)
  bool ZipRead = false;    // a single-file zip whose entry was read
  bool ZipEncrypted = false;
};

// The size of the file a destination copy holds: the first entry of the single-file zip, the
// gzip header or the encrypted file's prefix; -1 when it cannot be read. Of a zip copy also
// whether its entry is encrypted. destDir, name: the copy's folder and name.
TCopyContent PlainDestinationSize(const QString &destDir, const QString &name, int64_t destSize, bool compress,
                                  bool zipCompress, bool encrypt) {
  TCopyContent c;
  TGzFileInfo info;
  if (zipCompress) {
    try {
      if (GetZipFileInfo(AddPath(destDir, name), info) == 0) {
        c.PlainSize = info.USize;
        c.ZipRead = true;
        c.ZipEncrypted = info.Encrypted;
      }
    } catch (const Exception &) {
      // An unreadable zip copy is compared by its time alone.
    }
  } else if (compress) {
    c.PlainSize = GetGzFileInfo(AddPath(destDir, name), info) ? info.USize : -1;
  } else if (encrypt) {
    c.PlainSize = GetEncFileInfo(AddPath(destDir, name), info) ? info.USize : -1;
  } else {
    c.PlainSize = destSize;
  }
  return c;
}

}  // namespace

// A share may not pass a file-system sync on to its server: there each copy syncs itself.
TLocalCopyEngine::TLocalCopyEngine(const TBackupDestinationHost &h)
    : h_(h), pipeline_(*h.Pipeline), localDest_(IsLocalDrive(h.BaseDir)) {
  pipeline_.SetDeferSync(!h_.Task->NoWriteCache && localDest_);
  if (h_.Task->MaxRate > 0) rateLimit_ = std::make_shared<TRateLimit>(h_.Task->MaxRate);
}

void TLocalCopyEngine::BeginSource(const QString &sourcePath, const QString &destPath) {
  localSource_ = IsLocalDrive(sourcePath);
  curDir_ = destPath;
}

// The destination folder's names, read ahead or here without following links, for the files
// of a folder; false when none of them can be written there.
bool TLocalCopyEngine::OpenFolder(const TFolderFiles &f) {
  folderCopies_ = 0;
  const QString &destDir = f.DestDir;
  TFolderPrefetch *prefetch = h_.ReadAhead();
  std::unique_ptr<TFolderListing> ahead = prefetch ? prefetch->Take(destDir) : nullptr;
  const uint32_t rc = ahead ? destNames_.Adopt(*ahead) : destNames_.Load(h_.BaseDir, destDir, !h_.Request->Simulate);
  if (ahead) prefetch->Discard(std::move(ahead));
  if (rc == 0) return true;
  // No file of the folder is written through a link (or into what is no folder): each one
  // is an error.
  if (!f.CreateFailed) {
    if (rc == ERROR_CANT_RESOLVE_FILENAME)
      h_.Files->LogFolderLink(destDir, destNames_.Folder(), rc);
    else
      h_.Log->WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error accessing directory: \"%s\""), {destDir}), rc);
  }
  TBackupOutcome &out = *h_.Out;
  for (const TFindData &e : *f.Entries) {
    if (!IsFileEntry(e)) continue;
    ++out.ExamCount;
    out.ExamBytes += e.Size;
    ++out.ErrorTotal;
    out.FailedBytes += e.Size;
  }
  return false;
}

// A file chosen for a local destination, compared with the copy the folder's names show; the
// copy's paths are built once the file is known to need more than a look-up (by the run, for
// a file up to date): most files of a run are up to date, and their paths cost the walk more
// than their comparison.
void TLocalCopyEngine::CopyFile(const TFolderFiles &f, const TFindData &e, const TFileChoice &c, TCopyProps &pending,
                                bool &endFolder) {
  const TBackupTask &t = *h_.Task;
  const QString &destDir = f.DestDir, &eName = c.CopyName;
  const bool compress = c.Compress, plainForLength = c.PlainForLength;
  TFindData dInfo;
  const bool dExist = destNames_.FindName(destDir, eName, dInfo) == 0 && IsFileEntry(dInfo);
  TDestinationState dest{dExist, dInfo.Stat.mtime.sec, -1, int32_t(dInfo.Stat.mtime.nsec)};
  const bool zip = t.CompressAsZip && !plainForLength && !c.PlainForName, encrypt = *h_.Encryption != nullptr;
  TCopyContent content;
  if (dExist && !h_.UseArchive) {
    content = PlainDestinationSize(destDir, eName, dInfo.Size, compress, zip, encrypt);
    dest.PlainSize = content.PlainSize;
  }
  bool needed = CopyNeeded(t, h_.UseArchive, h_.Clear, e, dest);
  // Encryption switched on or off since the last backup: a zip copy in the other form is
  // made again, or it would stay readable without the password (or need one no longer set).
  if (!needed && t.EncChg && content.ZipRead && content.ZipEncrypted != encrypt) needed = true;
  if (!needed && dExist && !h_.UseArchive && !t.CopyNoAttributes &&
      ((e.Attr ^ dInfo.Attr) & (faReadOnly | faHidden | faSysFile)) != 0) {
    SetCopyAttributes(f, e, eName, dInfo);
    destNames_.NoteChange();
    return;
  }
  if (!needed) {
    // The run pruned the copy's old versions: the folder's values read before no longer hold.
    if (h_.UpToDate(f, e, eName, dExist, dInfo)) destNames_.NoteChange();
    return;
  }
  TCopyProps p = CopyPropsOf(f, e, eName);
  p.DExist = dExist;
  p.DInfo = std::move(dInfo);
  if (plainForLength) {
    ++h_.Out->WarningTotal;
    h_.Log->WriteToLog(llShort, QStringLiteral("  *** ") +
                              SafeFormat(_("Copied without compression under its own name: the name of the compressed copy "
                                           "would be longer than 255 bytes: \"%s\""),
                                         {p.SourcePath}));
  }
  destNames_.NoteChange();
  // The previous copy of this folder is completed before the next one starts.
  if (pending.Valid && pipeline_.Busy() && FinishPendingCopy(pending) == wnEndWalk) {
    endFolder = true;
    return;
  }
  StartCopy(std::move(p), compress, pending, endFolder);
}

// Only the attributes of the source changed (its time and content did not): the copy takes
// them without being copied again.
void TLocalCopyEngine::SetCopyAttributes(const TFolderFiles &f, const TFindData &e, const QString &eName,
                                         const TFindData &dInfo) {
  const TBackupTask &t = *h_.Task;
  TTaskLog &log = *h_.Log;
  h_.CountExamined(e);
  uint32_t attr = e.Attr & faSettable;
  if (t.NoArchive) attr &= ~uint32_t(faArchive);
  const QString path = AddPath(f.DestDir, eName);
  if (log.Writes(llVerbose))
    log.WriteToLog(llVerbose, QStringLiteral("         ") + FileAttrToStr(e.Attr) + u' ' +
                          FormatTimestamp(FileTimeToLocalDateTimeDef(e.LastWriteTime)) + QStringLiteral(" -> ") +
                          FileAttrToStr(attr) + u' ' + FormatTimestamp(FileTimeToLocalDateTimeDef(dInfo.LastWriteTime)));
  if (!h_.Request->Simulate) {
    // Access denied or a copy gone is not retried; a link is never followed.
    uint32_t rc = 0;
    int attempts = 0;
    for (int i = 0; i < 6; ++i) {
      ++attempts;
      rc = FileSetAttributes(path, attr, false);
      if (rc == 0 || rc == ERROR_ACCESS_DENIED || rc == ERROR_FILE_NOT_FOUND || Stopped()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(h_.MaxWaitTime * 1000 / 5));
    }
    if (rc != 0) {
      log.WriteErrorToLog(llDetail, QStringLiteral("B"), CopyErrorText(cwAttributes, path, FileAttrToStr(attr)),
                          SafeFormat(_("System error: %s"), {SystemErrorText(rc)}) + QStringLiteral(" (") +
                              QString::number(attempts) + u')');
      ++h_.Out->WarningTotal;
    } else {
      const QString text = SafeFormat(_("Attributes of \"%s\" were changed to %s"), {path, FileAttrToStr(attr)});
      if (log.Writes(llVerbose))
        log.WriteToLog(llShort, QStringLiteral("     -> ") + text);
      else
        log.WriteToLog(llLong, QStringLiteral("      ") + text);
    }
  }
  h_.ShowProgress();
}

void TLocalCopyEngine::EndFolder(const TFolderFiles &f, TCopyProps &pending) {
  const QString &destDir = f.DestDir;
  const TBackupTask &t = *h_.Task;
  // Local copies go on while the walk enters the next folder: their ends are still taken in
  // the walk's order, and a folder's times wait in that order for the copies before them. A
  // folder that may be removed when empty waits for its copies here.
  const bool copiesGoOn = !pooled_.empty() && !t.EmptyDirs;
  if (!copiesGoOn) SettleCopies();
  // The folder's last copy is completed before the folder ends.
  if (pending.Valid && pipeline_.Busy()) FinishPendingCopy(pending);
  // A batch that waits for no further copy still goes when it is due.
  pipeline_.FlushIfDue();
  if (!f.SubDir.isEmpty() && (destNames_.IsOpen(destDir) || PathIsFolder(destDir, false))) {
    // An empty folder goes through its parent reached from the destination root without
    // following links; one that holds anything takes its source's times.
    const uint32_t removed = t.EmptyDirs ? RemoveEmptyFolderInside(DestRootFor(h_, destDir), destDir) : ERROR_DIR_NOT_EMPTY;
    if (removed == 0)
      h_.Log->WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Empty directory was deleted: \"%s\""), {destDir}));
    else if (removed == ERROR_DIR_NOT_EMPTY)
      SetFolderTimesFrom(destDir, f.SrcPath, f.Self && !IsLinkEntry(*f.Self) ? f.Self : nullptr);
  }
}

// The destination folder takes its source's times. entry: the source folder as its parent's
// listing showed it, else it is looked at here. Copies into it still under way: the times
// wait in the walk's order behind them. A folder whose modification time already is its
// source's, with no placing still to come in it (none at all, or none of a copy into it), is
// left as it is: its access time is the one this run's own reading gave it, which setting it
// back would only repeat on every run.
void TLocalCopyEngine::SetFolderTimesFrom(const QString &destDir, const QString &srcPath, const TFindData *entry) {
  TFindData read;
  if (!entry) {
    if (GetFileAttributeData(h_.Source->ReadPath(RemovePathDelimiters(srcPath), true).Path, read, true) != 0) return;
    entry = &read;
  }
  if (folderCopies_ > 0 && !pooled_.empty()) {
    TCopyProps folder;
    folder.FolderEnd = true;
    folder.DDir = destDir;
    folder.SInfo = *entry;
    copyPool_->AddMark();
    pooled_.push_back(std::move(folder));
    return;
  }
  if ((pipeline_.Settled() || folderCopies_ == 0) && destNames_.IsOpen(destDir)) {
    TFileStat st;
    if (StatFd(destNames_.Folder().Fd(), st) == 0 && st.mtime == entry->Stat.mtime) return;
  }
  pipeline_.SetFolderTimes(destDir, FindDataTimestamps(*entry));
}

// The copy's folder, made when the walk did not make it and opened without following links;
// false (one error) when the copy cannot be written there.
bool TLocalCopyEngine::OpenCopyFolder(const QString &dDir) {
  if (RemovePathDelimiters(dDir) != RemovePathDelimiters(curDir_)) {
    if (!h_.Files->CreateFolder(dDir, true)) {
      ++h_.Out->ErrorTotal;
      return false;
    }
    curDir_ = dDir;
  }
  if (destNames_.IsOpen(dDir)) return true;
  const uint32_t rc = destNames_.Load(h_.BaseDir, dDir);
  if (rc == 0 && destNames_.IsOpen(dDir)) return true;
  if (rc == ERROR_CANT_RESOLVE_FILENAME)
    h_.Files->LogFolderLink(dDir, destNames_.Folder(), rc);
  else
    h_.Log->WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error accessing directory: \"%s\""), {dDir}),
                            rc ? rc : uint32_t(ERROR_PATH_NOT_FOUND));
  ++h_.Out->ErrorTotal;
  return false;
}

// Every new version is written under a temporary name and renamed into place once it is
// complete, so that an interrupted copy never stands under the final name. The name has a
// fixed length (a final name may be as long as a name can be) and the file a mark, so that the
// next run in this folder removes what a killed run left.
void TLocalCopyEngine::StartCopy(TCopyProps p, bool compress, TCopyProps &pending, bool &endFolder) {
  const TBackupTask &t = *h_.Task;
  TTaskLog &log = *h_.Log;
  TProgressModel *progress = h_.Progress;
  const TFindData &e = p.SInfo;
  if (Stopped()) {
    h_.CountExamined(e);
    endFolder = true;
    return;
  }
  p.TempPath = AddPath(p.DDir, QString::fromLatin1(NewOwnTempName()));
  if (log.Writes(llVerbose)) {
    const bool packed = compress || (t.CompressAsZip && p.FinalName != p.PlainName);
    log.WriteToLog(llVerbose, CopyStartLine(t, packed, *h_.Encryption != nullptr, p.Rel, SizeToStr(e.Size, h_.DecimalSizes),
                                    p.TempPath));
    TCopyDetail dest;
    dest.DestExists = p.DExist;
    dest.ByArchiveState = h_.UseArchive && (e.Attr & faArchive) != 0;
    if (t.CompareMode == 3 && p.DExist) dest.SizeText = SizeToStr(p.DInfo.Size, h_.DecimalSizes);
    dest.DestTime = FileTimeToLocalDateTimeDef(p.DInfo.LastWriteTime);
    log.WriteToLog(llVerbose, CopyDetailLine(e, dest));
  }
  if (progress) progress->UpdatePrompt(ssFile, QString(), p.SourcePath, e.Size);
  if (progress) progress->SetAction(paCopy);
  if (h_.Request->Simulate) {
    h_.CountExamined(e);
    return;
  }
  if (!OpenCopyFolder(p.DDir)) {
    endFolder = true;
    return;
  }
  p.Valid = true;
  ++folderCopies_;
  p.DirDev = destNames_.Folder().Dev();
  p.DirIno = destNames_.Folder().Ino();
  p.Variants = 0;
  for (size_t i = 0; i < std::size(kCopyVariants); ++i)
    if (destNames_.MayExist(p.PlainName + QLatin1String(kCopyVariants[i]))) p.Variants |= uint8_t(1u << i);
  TCopyOptions options = CopyOption(coOverwrite);
  if (compress) options |= CopyOption(coCompress);
  // A plain copy under the file's own name (a name without room for ".zip") is no zip copy.
  if (t.CompressAsZip && p.FinalName != p.PlainName) options |= CopyOption(coZipCompress);
  p.Compressed = HasCopyOption(options, coCompress);
  if (t.Verify) options |= CopyOption(coVerify);
  if (t.NoWriteCache) options |= CopyOption(coNoCache);
  // "Copy file tags and comments": the summary attributes go with the copy.
  if (t.CopySummary) options |= CopyOption(coStorage);
  // One duplicate of the folder's descriptor for all copies into it.
  if (!copyFolder_ || copyFolderDev_ != p.DirDev || copyFolderIno_ != p.DirIno) {
    copyFolder_ = std::make_shared<const TFolderFd>(destNames_.Folder().Fd());
    copyFolderDev_ = p.DirDev;
    copyFolderIno_ = p.DirIno;
  }
  TEncryption *encryption = h_.Encryption->get();
  auto worker = std::make_unique<TBackupCopyThread>(h_.Source->ReadPath(p.SourcePath, false).Path, p.TempPath, encryption,
                                                    options, h_.BufferSize,
                                                    t.CopyNoAttributes ? -1 : int32_t(e.Stat.mode & 07777),
                                                    pipeline_.DeferSync(), copyFolder_);
  worker->SetVerifyDelay(uint32_t(h_.MaxWaitTime));
  // "File permissions": owner, bits and access list through the copy's descriptor.
  worker->SetCopyPermissions(t.CopyPermissions && !t.CopyNoAttributes);
  if (rateLimit_) worker->SetRateLimit(rateLimit_);
  worker->SetSourceData(FileDataOfFindData(e));  // the listing's values: no second look-up
  worker->SetSourceIdentity(e.Stat.dev, e.Stat.ino, e.Stat.uid);
  h_.CountExamined(e);
  // Copies between local disks go on beside the walk, small ones on the copy threads, a large
  // one on a worker of its own; without threads to spare a small one is copied on this thread.
  // The walk waits for each under the task's time-out: a file system that hangs gives the copy up.
  const bool local = localDest_ && localSource_ && !encryption;
  const bool large = e.Size >= (1 << 20);
  if (const int threads = local ? TFolderPrefetch::Readers() : 0; threads > 0) {
    // A verified copy is read again after it is written, which would move its access time.
    if (!t.Verify) worker->SetTimesOnCommit(FindDataTimestamps(e));
    AddPooledCopy(std::move(p), std::move(worker), threads, endFolder, large);
    return;
  }
  if (local && !large) {
    CopyOnThisThread(std::move(p), std::move(worker), endFolder);
    return;
  }
  // One copy on its worker at a time, after the small ones started before.
  if (SettleCopies() == wnEndWalk) {
    endFolder = true;
    return;
  }
  pending = std::move(p);
  pipeline_.Start(std::move(worker));
}

// A small local copy runs on the walker's own thread and is completed at once: handing each
// file to a worker thread cost more in wake-ups than the copy itself (the full backup of a
// tree of small files took twice the time of `cp -a`).
void TLocalCopyEngine::CopyOnThisThread(TCopyProps p, std::unique_ptr<TBackupCopyThread> copy, bool &endFolder) {
  const TCopyEnd end = pipeline_.RunHere(std::move(copy));
  if (FinishCopy(end, p) == wnEndWalk) endFolder = true;
}

// Small copies of unchanged-cost kernel work (a new inode, a mark, a link, the data, the times)
// run on a few threads, so that a tree of small files is not copied one system call after the
// other. Many per thread may wait to be taken, so that a large copy ahead of them holds none of
// the others up; the walk takes each end in its order.
void TLocalCopyEngine::AddPooledCopy(TCopyProps p, std::unique_ptr<TBackupCopyThread> copy, int threads,
                                     bool &endFolder, bool ownThread) {
  if (!copyPool_) copyPool_ = std::make_unique<TCopyPool>(threads);
  // Under way from here: the wait below takes earlier copies and shows the total, which must
  // not count this one, examined already, as done.
  if (h_.CopyUnderWay) h_.CopyUnderWay(p.SInfo.Size, 1);
  if (ownThread) {
    // A few large copies at a time: more would only make a disk seek between them.
    while (copyPool_->OnOwnThreads() >= kLargeCopiesAtOnce)
      if (TakePooledCopy() == wnEndWalk) endFolder = true;
    copyPool_->AddOnOwnThread(std::move(copy));
  } else
    copyPool_->Add(std::move(copy));
  pooled_.push_back(std::move(p));
  const size_t limit = size_t(64 * threads);
  while (!pooled_.empty() && (pooled_.size() > limit || copyPool_->FrontDone()))
    if (TakePooledCopy() == wnEndWalk) endFolder = true;
}

int TLocalCopyEngine::TakePooledCopy() {
  if (pooled_.front().FolderEnd) {
    static_cast<void>(copyPool_->TakeFront());
    pipeline_.SetFolderTimes(pooled_.front().DDir, FindDataTimestamps(pooled_.front().SInfo));
    pooled_.pop_front();
    return 0;
  }
  const bool ownThread = copyPool_->FrontOnOwnThread();
  // The wait for a small copy follows the run's rules too: a stop cancels it, and one on a file
  // system that hangs is given up after the task's time-out.
  TCopyWaitRules rules;
  rules.TimeoutSec = h_.Task->CopyTimeout;
  rules.Stopped = [this] { return Stopped(); };
  rules.Paused = [this] { return h_.Control && h_.Control->Paused(); };
  bool gaveUp = false;
  std::unique_ptr<TBackupCopyThread> copy = copyPool_->TakeFront(rules, &gaveUp);
  TCopyProps p = std::move(pooled_.front());
  pooled_.pop_front();
  if (h_.CopyUnderWay) h_.CopyUnderWay(-p.SInfo.Size, -1);
  TCopyEnd end;
  if (gaveUp) {
    end = pipeline_.TimedOutEnd();
  } else if (ownThread) {
    // A pause or a stop reaches the other large copies under way too.
    end = pipeline_.WaitForCopy(copy, [this](std::optional<bool> pause) {
      copyPool_->ForEachOnOwnThread([&](TBackupCopyThread &w) {
        if (pause)
          w.SetPaused(*pause);
        else
          w.CancelThread();
      });
    });
  } else {
    end = pipeline_.EndOfRun(*copy);
  }
  p.TimesSet = copy && copy->TimesSet();
  p.TimesRc = copy ? copy->TimesRc() : 0;
  p.Temp = copy ? copy->Written() : TFileIdentity();
  copy.reset();
  if (*h_.PooledFull) {
    // Started after the copy that found the destination full: as if the walk had not come
    // to it.
    pipeline_.RemoveTemporary(p);
    --h_.Out->ExamCount;
    h_.Out->ExamBytes -= p.SInfo.Size;
    return wnEndWalk;
  }
  *h_.TakingCopy = true;
  const int answer = FinishCopy(end, p);
  *h_.TakingCopy = false;
  if (answer == wnEndWalk) *h_.PooledFull = true;
  return answer;
}

int TLocalCopyEngine::SettleCopies() {
  int answer = wnGoOn;
  while (!pooled_.empty()) answer |= TakePooledCopy();
  return answer;
}

// wnEndWalk when the walk must end (full destination), else wnGoOn.
int TLocalCopyEngine::FinishPendingCopy(TCopyProps &p) { return FinishCopy(pipeline_.WaitForCopy(), p); }

// The copy ended with c: queued for the batch sync, or completed and counted at once.
int TLocalCopyEngine::FinishCopy(TCopyEnd c, TCopyProps &p) {
  if (p.Compressed && c.Ratio >= 0) p.Ratio = c.Ratio;
  c = pipeline_.CompleteFileCopy(c, p);
  // A copy waiting for its batch to be synced is written and examined: the total shows it now,
  // not when the batch takes its names (at the end of a run of a few large files).
  if (c.Result == TCopyResult::Queued) {
    h_.ShowProgress();
    return wnGoOn;
  }
  const int answer = h_.Evaluate(c, p);
  h_.ShowProgress();
  return answer;
}

}  // namespace arcavel
