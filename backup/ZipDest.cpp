#include "backup/ZipDest.h"

#include "backup/ArchiveSecCopies.h"
#include "backup/FtpDest.h"
#include "backup/FtpZip.h"
#include "base/Drives.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/WorkPool.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/ReparsePoints.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/RateLimit.h"
#include "copyengine/SegmentFiles.h"
#include "copyengine/ZipWrite.h"
#include "model/Destinations.h"
#include "model/Placeholders.h"
#include "model/TaskTexts.h"
#include "net/FtpListing.h"
#include "platform/ArchiveState.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/NoFollowFolder.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathCalls.h"
#include "platform/StagingFolder.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"
#include "platform/SafeWrite.h"
#include "platform/Streams.h"
#include "base/SysErrorText.h"


#include <algorithm>
#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <memory>
#include <mutex>
#include <thread>

namespace arcavel {

namespace {

QString ZipNameWithoutExt(const QString &name) {
  return ExtractExt(name).isEmpty() ? name : RemoveFileExt(name);
}

// Key mode of the archive writer from the task's encryption: AES-128, AES-256, or automatic by
// the password's length, as for encrypted separate files (the writer's own automatic rule
// would give 128 bit to every password shorter than 32 bytes).
int KeyModeOf(int encrypt, const QString &password) {
  return encrypt == 2 ? 1 : encrypt == 3 ? 3 : PasswordKeyMode(PasswordBytes(password));
}

// Staged data of one entry kept in memory before it goes to a file in the staging folder.
constexpr int64_t kQueuedMemoryLimit = 8 << 20;
// Files prepared ahead of the archive: a memory budget (each file counts with what it may keep
// in memory, at most kQueuedMemoryLimit) and a count. A budget in bytes rather than a count of
// files keeps every thread busy behind a file that takes long while many small ones follow.
constexpr int64_t kQueuedMemoryBudget = 64 << 20;
constexpr size_t kQueuedFileLimit = 1024;
int64_t QueuedWeight(int64_t size) { return std::min(size, kQueuedMemoryLimit) + 4096; }

}  // namespace

TZipDestination::TZipDestination(const TBackupTask &task, TZipDestHost host)
    : t_(task), h_(std::move(host)), log_(*h_.Log), cancel_(std::make_shared<std::atomic<bool>>(false)) {
  int n = h_.Workers;
  if (n <= 0) n = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
  // A few threads prepare entries; the archive itself is written by the walker's thread.
  pieces_ = std::make_unique<TWorkPool>(n);
  pool_ = std::make_unique<TWorkPool>(n);
}

TZipDestination::~TZipDestination() {
  // A run that ends without finishing leaves no temporary archive behind.
  DropQueue();
  if (zip_) Discard();
}

QString TaskArchiveName(const TBackupTask &t, const QString &modeName, const QString &volumeName) {
  QString name = t.UserZipName.isEmpty() ? t.ZipDefault : t.UserZipName;
  name = ReplaceNamePlaceholders(ReplaceText(name, QStringLiteral("%mode%"), modeName), volumeName, t.BackupCount);
  if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) name += QStringLiteral(".zip");
  return name;
}

QString SourceArchiveName(const TBackupTask &t, const QString &sourcePath, const QString &modeName,
                          const QString &volumeName) {
  const QString path = RemovePathDelimiters(sourcePath);
  QString root;
  if (ExtractDrive(path) == path)
    root = RemovePathDelimiters(DriveFolderName(t.DriveId, path));
  else
    root = FileNameOfPath(path);
  const QString user = t.UserZipName.isEmpty() ? t.ZipDefault : t.UserZipName;
  const qsizetype dash = user.indexOf(u'-');
  // The part from the first "-" on is the task's pattern; its placeholders as in the whole
  // task's archive name.
  const QString pattern = ReplaceText(user.mid(dash), QStringLiteral("%mode%"), modeName);
  QString name = root + (dash >= 0 ? ReplaceNamePlaceholders(pattern, volumeName, t.BackupCount) : QString());
  if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) name += QStringLiteral(".zip");
  return name;
}

QString ArchiveNameError(const TBackupTask &t, const QString &modeName, const QString &volumeName) {
  if (!IsZipMethod(t.DestMode)) return QString();
  // Placeholders count as expanded: an environment variable may hold a path.
  const auto bad = [](const QString &name) {
    return name.contains(u'/') || name.contains(QChar(0));
  };
  const auto error = [](const QString &name) {
    return SafeFormat(_("The archive name \"%s\" does not name a file in the destination folder"), {name});
  };
  if (t.DestMode != bmZipPerSource) {
    const QString name = TaskArchiveName(t, modeName, volumeName);
    return bad(name) ? error(name) : QString();
  }
  for (const TExtensionList &d : t.Dirs) {
    if (!d.Selected) continue;
    const QString name = SourceArchiveName(t, d.SPath, modeName, volumeName);
    if (bad(name)) return error(name);
  }
  return QString();
}

QString TZipDestination::TaskArchiveName() const { return arcavel::TaskArchiveName(t_, h_.ModeName, h_.VolumeName); }

QString TZipDestination::SourceArchiveName(const QString &sourcePath) const {
  return arcavel::SourceArchiveName(t_, sourcePath, h_.ModeName, h_.VolumeName);
}

void TZipDestination::Error(const QString &text, const QString &detail) {
  log_.WriteErrorToLog(llShort, QStringLiteral("B"), text, detail);
}
void TZipDestination::Error(const QString &text, uint32_t code) {
  log_.WriteErrorToLog(llShort, QStringLiteral("B"), text, code);
}

void TZipDestination::CreateArchive(const QString &zipFile, const QString &baseDir) {
  // A local archive's folder is opened from the destination root without following links and
  // held: its parts are made, checked, renamed and removed there, wherever another user who can
  // change the folder's path points it meanwhile. The parts of an archive that a killed run was
  // writing there are removed first (the staging folder of an FTP destination is shared by
  // parallel runs and holds unique names only).
  TSharedFolder held;
  parts_.clear();
  folder_.Close();
  if (!h_.Ftp) {
    const QString dir = FolderOfPath(zipFile);
    if (const uint32_t rc = folder_.OpenInside(h_.Root.isEmpty() ? dir : h_.Root, dir)) {
      QString detail = SystemErrorText(rc);
      if (rc == ERROR_CANT_RESOLVE_FILENAME)
        detail = SafeFormat(_("Symbolic link: \"%s\""), {folder_.FailedPath().isEmpty() ? dir : folder_.FailedPath()});
      throw EZipError(CopyErrorText(ceCreate), ceCreate, detail);
    }
    RemoveOwnLeftovers(folder_.Fd());
    held = std::make_shared<const TFolderFd>(folder_.Fd());
  }
  const QString password = t_.Encrypt > 0 ? h_.Password : QString();
  memberModes_ = 0666;
  zip_ = std::make_unique<TZipWrite>(zipFile, baseDir, t_.MaxZipSize, password, KeyModeOf(t_.Encrypt, password),
                                     t_.TaskBufferSize, std::move(held));
  zip_->SetTempDir(h_.TempDir);
  zip_->SetEncryptNames(t_.EncryptFilenames);
  zip_->ResetArchiveBit = t_.NoArchive;
  if (t_.MaxRate > 0 && !rateLimit_) rateLimit_ = std::make_shared<TRateLimit>(t_.MaxRate);
  zip_->SetRateLimit(rateLimit_);
  if (h_.Progress) {
    TProgressModel *p = h_.Progress;
    // A negative count announces the total of a step, the others tell how far it got.
    auto total = std::make_shared<int64_t>(0);
    auto progress = [p, total](TFileAction, int64_t count, bool) {
      if (count < 0) *total = -count;
      else if (*total > 0) p->SetStepProgress(int(std::min<int64_t>(count, *total) * 100 / *total));
    };
    zip_->SetOnProgress(progress);
    zip_->OnVerifyProgress = progress;
  }
}

bool TZipDestination::OpenForSource(const QString &baseDir, const QString &sourcePath) {
  // The walker opens the archives of its folders itself.
  if (PerFolder()) return true;
  if (t_.DestMode == bmOneZip && zip_) {
    log_.WriteToLog(llShort, QStringLiteral("    ") + _("Zip archive: ") + zipFile_);
    return true;
  }
  const bool perSource = t_.DestMode == bmZipPerSource;
  const QString name = perSource ? SourceArchiveName(sourcePath) : TaskArchiveName();
  zipFile_ = h_.Ftp ? JoinFtpPath(RemoveFtpDelimiter(baseDir), name) : AddPathDelimiter(baseDir) + name;
  tempZipName_ = NewTemporary(zipFile_);
  if (!h_.Ftp && h_.CreateDir) h_.CreateDir(baseDir);
  failed_ = false;
  try {
    if (tempZipName_.isEmpty()) throw EZipError(CopyErrorText(ceCreate), ceCreate, _("No staging folder"));
    CreateArchive(tempZipName_, perSource ? RemovePathDelimiters(sourcePath) : ExtractDrive(sourcePath));
  } catch (const EZipError &e) {
    zip_.reset();
    creationFailed_ = true;
    Error(CopyErrorText(e.ZipError()), e.SysErrorMsg());
    return false;
  }
  opened_ = true;
  // Nothing goes to the server while the archive grows; the upload connects again.
  if (h_.Ftp) h_.Ftp->Disconnect();
  if (h_.Progress) h_.Progress->SetDestination(zipFile_);
  log_.WriteToLog(llShort, QStringLiteral("    ") + _("Zip archive: ") + zipFile_);
  return true;
}

bool TZipDestination::FolderEntry(const QString &srcDir, const QString &subDir) {
  if (PerFolder()) return true;
  if (walkEnded_) return false;
  if (!zip_ || (subDir.isEmpty() && t_.EmptyDirs)) return zip_ != nullptr;
  // The folder the entry names start from has no entry of its own.
  if (RemovePathDelimiters(srcDir) == RemovePathDelimiters(zip_->BaseDir())) return true;
  // Written after the files handed over before it, so that the archive keeps the walker's order
  // while those are still being deflated.
  TQueued q;
  q.Kind = TQueuedKind::Folder;
  q.Path = RemovePathDelimiters(srcDir);
  queue_.push_back(std::move(q));
  return AppendReady();
}

void TZipDestination::AppendFolder(const QString &srcDir) {
  if (!zip_) return;
  try {
    zip_->AddDir(srcDir);
  } catch (const EZipError &e) {
    Error(_("Error writing to zip archive"), e.SysErrorMsg());
  }
}

bool TZipDestination::Compresses(const QString &fileName) const {
  const QString ext = ExtractExt(fileName);
  if (ext.isEmpty()) return true;
  for (QString nc : t_.NoCompTypes) {
    nc = nc.trimmed();
    if (nc.startsWith(QLatin1String("*."))) nc = nc.mid(2);
    else if (nc.startsWith(u'.')) nc = nc.mid(1);
    if (nc.compare(ext, Qt::CaseInsensitive) == 0) return false;
  }
  return true;
}

bool TZipDestination::IsRunArchive(const QString &fileName) const {
  if (IsOwnTempName(FileNameToBytes(fileName).constData())) return true;
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot <= 0) return false;
  const QString ext = fileName.mid(dot + 1);
  // ".zip", or a part ".z01", ".z02", ...
  const bool archiveExt = ext.compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0 ||
                          (ext.size() >= 3 && ext[0].toLower() == u'z' &&
                           std::all_of(ext.begin() + 1, ext.end(), [](QChar c) { return c.isDigit(); }));
  if (!archiveExt) return false;
  // The archive's own name, and names that add to it (the temporary ".tmp.zip", numbered copies,
  // the second name kept while parts are replaced).
  const auto ofArchive = [&](const QString &archive) {
    const QString stem = archive.left(archive.size() - 4);
    return fileName.startsWith(stem + u'.', Qt::CaseInsensitive);
  };
  if (ofArchive(TaskArchiveName())) return true;
  if (t_.DestMode == bmZipPerSource)
    for (const TExtensionList &d : t_.Dirs)
      if (d.Selected && ofArchive(SourceArchiveName(d.SPath))) return true;
  return false;
}

bool TZipDestination::OpenFolder(const QString &srcDir, const QString &destDir, const QString &subDir) {
  rootFolder_ = subDir.isEmpty();
  if (!PerFolder()) return zip_ != nullptr;
  folderAdded_ = 0;
  folderSub_ = subDir;
  folderDest_ = RemovePathDelimiters(destDir);
  const QString name = TaskArchiveName();
  folderText_ = subDir.isEmpty() ? name : AddPathDelimiter(subDir) + name;
  if (!h_.Ftp && h_.CreateDir && !h_.CreateDir(folderDest_)) {
    ++h_.Out->ErrorTotal;
    return false;
  }
  zipFile_ = h_.Ftp ? JoinFtpPath(RemoveFtpDelimiter(folderDest_), name) : AddPathDelimiter(folderDest_) + name;
  tempZipName_ = NewTemporary(zipFile_);
  log_.WriteToLog(llLong, QStringLiteral("   => ") + _("Write to zip archive: ") + folderText_);
  failed_ = false;
  try {
    if (tempZipName_.isEmpty()) throw EZipError(CopyErrorText(ceCreate), ceCreate, _("No staging folder"));
    CreateArchive(tempZipName_, RemovePathDelimiters(srcDir));
  } catch (const EZipError &e) {
    zip_.reset();
    Error(e.Message(), e.SysErrorMsg());
    return false;
  }
  if (h_.Progress) h_.Progress->SetDestination(zipFile_);
  return true;
}

bool TZipDestination::AddFile(const QString &sourcePath, const QString &rel, const TFindData &e, bool compress,
                              const QString &readPath) {
  if (walkEnded_) return false;
  if (!zip_) {
    const int answer = h_.OnAdded ? h_.OnAdded(sourcePath, rel, e, ceCreate) : wnGoOn;
    return answer != wnEndWalk;
  }
  memberModes_ &= (e.Stat.mode & 0666) | 0600;
  TZipEntrySettings settings = zip_->EntrySettings();
  settings.MemoryLimit = kQueuedMemoryLimit;
  settings.DeflatePool = pieces_.get();
  auto cancel = cancel_;
  TQueued q{TQueuedKind::File, sourcePath, rel, e, {}};
  const QString from = readPath.isEmpty() ? sourcePath : readPath;
  // The files read ahead for the archive move under the run's speed limit too.
  std::shared_ptr<TRateLimit> limit = settings.SpeedLimit ? zip_->RateLimit() : nullptr;
  q.Data = pool_->Run<TZipPreparedEntry>([settings, from, compress, cancel, limit] {
    return PrepareZipEntry(settings, from, compress, RateLimitedProgress(nullptr, limit, cancel.get()), cancel.get());
  });
  queue_.push_back(std::move(q));
  ++queuedFiles_;
  queuedWeight_ += QueuedWeight(e.Size);
  // A bounded amount of files is prepared ahead of the archive (the newest is always let in).
  while (queuedFiles_ > kQueuedFileLimit || (queuedFiles_ > 1 && queuedWeight_ > kQueuedMemoryBudget))
    if (!AppendFront()) return false;
  return AppendReady();
}

bool TZipDestination::AppendReady() {
  // What is ready already goes in, so the walker hears of it soon.
  while (!queue_.empty() && (queue_.front().Kind != TQueuedKind::File ||
                             queue_.front().Data.wait_for(std::chrono::seconds(0)) == std::future_status::ready))
    if (!AppendFront()) return false;
  return !walkEnded_;
}

bool TZipDestination::AppendFront() {
  TQueued q = std::move(queue_.front());
  queue_.pop_front();
  switch (q.Kind) {
    case TQueuedKind::Folder:
      AppendFolder(q.Path);
      return true;
    case TQueuedKind::FolderEnd:
      AppendFolderEnd();
      return true;
    case TQueuedKind::File:
      --queuedFiles_;
      queuedWeight_ -= QueuedWeight(q.Find.Size);
      return AppendFile(q);
  }
  return true;
}

bool TZipDestination::AppendFile(TQueued &q) {
  // Waiting for the data: a cancel reaches the preparing thread.
  while (q.Data.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
    if (h_.Stopped && h_.Stopped()) cancel_->store(true);
  int code = afAdded;
  QString errMsg;
  TZipPreparedEntry entry;
  try {
    entry = q.Data.get();
  } catch (const std::exception &ex) {
    entry.Error = ceRead;
    entry.SysErrMsg = QString::fromLocal8Bit(ex.what());
  }
  if (entry.Error == 0 && entry.USize != q.Find.Size) {
    entry.Error = ceRead;
    entry.SysErrMsg = _("The file changed while it was read");
  }
  if (cancel_->load() && entry.Error == 0) entry.Error = ceUserBreak;
  if (!zip_) {
    code = ceCreate;
  } else {
    TZipSourceData data;
    data.Size = q.Find.Size;
    data.LastWrite = q.Find.LastWriteTime;
    data.Attr = q.Find.Attr;
    // Entry names are relative to the archive's base folder.
    const QString base = zip_->BaseDir();
    const QString name = !base.isEmpty() && q.Path.startsWith(base) ? q.Path.mid(base.size()) : q.Path;
    int ratio = -1;
    try {
      zip_->AddPrepared(name, data, std::move(entry), ratio);
    } catch (const EZipError &ex) {
      errMsg = ex.SysErrorMsg();
      code = ex.ZipError();
      log_.WriteErrorToLog(llVerbose, QStringLiteral("B"), CopyErrorText(code, q.Path), errMsg);
      // Low disk space is a full volume: the archive cannot be completed.
      if ((code & 0xFF) == (ceDiskFull & 0xFF)) {
        code = afVolumeFull;
        failed_ = true;
      }
    }
  }
  if (code == afAdded) {
    ++folderAdded_;
    if (h_.ResetArchive.value_or(t_.ArchBit) || t_.DeleteFile) pending_.push_back({q.Path, q.Rel, q.Find.Stat});
  }
  const int answer = h_.OnAdded ? h_.OnAdded(q.Path, q.Rel, q.Find, code) : wnGoOn;
  if (answer == wnEndWalk) {
    walkEnded_ = true;
    DropQueue();
    return false;
  }
  return true;
}

bool TZipDestination::Flush() {
  while (!queue_.empty())
    if (!AppendFront()) return false;
  return !walkEnded_;
}

void TZipDestination::DropQueue() {
  if (queue_.empty()) return;
  cancel_->store(true);
  for (TQueued &q : queue_)
    if (q.Data.valid()) q.Data.wait();
  queue_.clear();
  queuedFiles_ = 0;
  queuedWeight_ = 0;
  cancel_ = std::make_shared<std::atomic<bool>>(false);
}

void TZipDestination::EndFolder() {
  if (!PerFolder()) {
    // The end of a folder's files takes its turn behind them: files of several folders are
    // deflated at once. The source folder's own files end its walk, and the run counts each
    // source's files when the walk returns: everything handed over is appended then.
    if (zip_ && !walkEnded_) queue_.push_back(TQueued{TQueuedKind::FolderEnd, {}, {}, {}, {}});
    if (rootFolder_) Flush();
    else AppendReady();
    return;
  }
  const bool stopped = !Flush() || (h_.Stopped && h_.Stopped());
  if (!zip_) return;
  if (stopped || failed_) {
    Discard();
    return;
  }
  FinishFolderArchive();
}

void TZipDestination::AppendFolderEnd() {
  if (!zip_ || !t_.EmptyDirs || folderAdded_ > 0) {
    folderAdded_ = 0;
    return;
  }
  const QString removed = zip_->RemLastDir();
  if (!removed.isEmpty())
    log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Empty directory was deleted: \"%s\""), {removed}));
}

void TZipDestination::FinishFolderArchive() {
  if (folderAdded_ == 0 && !folderSub_.isEmpty()) {
    // Nothing of this folder was selected: no archive, an older one stays.
    CloseArchive();
    DropTemporary();
    pending_.clear();
    log_.WriteToLog(llLong, QStringLiteral("   => ") + _("Delete empty zip archive: ") + folderText_);
    // Only the folder held for the archive goes, and only while it is empty; its parent is
    // reached from the destination root without following links.
    if (!h_.Ftp && t_.EmptyDirs && folder_.IsOpen())
      RemoveEmptyFolderInside(h_.Root.isEmpty() ? folderDest_ : h_.Root, folderDest_, &folder_);
    return;
  }
  CompleteArchive(folderText_, zip_->ErrorFlag() || failed_ ? 0x4000 : 0);
}

void TZipDestination::CloseArchive() {
  if (!zip_) return;
  numSeg_ = zip_->NumberOfSegments();
  // A complete archive in a held folder is placed or removed here from now on.
  if (zip_->Written()) parts_ = zip_->TakeParts();
  zip_.reset();  // an unfinished archive removes its own parts
}

void TZipDestination::Discard() {
  DropQueue();
  CloseArchive();
  DropTemporary();
  pending_.clear();
}

// A part goes only while its name still holds it: a name that somebody took since is theirs.
uint32_t TZipDestination::DropTemporary() {
  if (h_.Ftp) return tempZipName_.isEmpty() ? 0 : DeleteZipArchive(tempZipName_, -1);
  uint32_t rc = 0;
  for (const TArchivePart &p : parts_) {
    if (!folder_.IsOpen() || !NameHolds(folder_.Fd(), p.Name.constData(), p.Id) ||
        !OwnTempStillNamed(folder_.Fd(), p.Name.constData()))
      continue;
    if (sys::UnlinkAt(folder_.Fd(), p.Name.constData(), 0) != 0 && rc == 0) rc = LastError();
  }
  parts_.clear();
  return rc;
}

bool TZipDestination::PartsStillNamed() const {
  if (parts_.empty() || !folder_.IsOpen()) return false;
  for (const TArchivePart &p : parts_)
    if (!NameHolds(folder_.Fd(), p.Name.constData(), p.Id)) return false;
  return true;
}

QString TZipDestination::PartPath(size_t i) const {
  return AddPathDelimiter(FolderOfPath(zipFile_)) + (i < parts_.size() ? FileNameFromBytes(parts_[i].Name) : QString());
}

QString TZipDestination::NewTemporary(const QString &zipFile) {
  if (!h_.Ftp) return AddNameSuffix(zipFile, QStringLiteral(".tmp"));
  uint32_t rc = 0;
  const QString name = NewStagedArchiveName(&rc);
  if (name.isEmpty()) Error(_("Could not create directory: ") + StagingBase(), rc);
  return name;
}

// The complete archive goes up to the server; its sources change once it has its final name
// there. The staged parts are removed either way.
bool TZipDestination::Upload(bool keepOnFailure) {
  TFtpDestination &ftp = *h_.Ftp;
  const qsizetype slash = zipFile_.lastIndexOf(u'/');
  const QString dir = slash > 0 ? zipFile_.left(slash) : QStringLiteral("/");
  const QString name = zipFile_.mid(slash + 1);
  if (h_.Progress) {
    h_.Progress->SetSourceType(ssTempZip);
    h_.Progress->SetPrompt(QString());
  }
  TFtpZipResult r;
  if (!ftp.Reconnect()) {
    Error(_("FTP connection lost!"));
    log_.WriteToLog(llShort, _("Connection to FTP server failed"));
    r.Code = kFtpClosed;
  } else {
    TFtpZipOptions o;
    o.Verify = t_.Verify;
    o.TimeoutSec = t_.CopyTimeout;
    o.BufSize = t_.TaskBufferSize > 0 ? uint32_t(t_.TaskBufferSize) : 1u << 20;
    r = CopyZipToFtp(ftp, tempZipName_, dir, name, o);
  }
  if (r.Code == 0 || !keepOnFailure) DeleteZipArchive(tempZipName_, -1);
  if (r.Code == 0) {
    log_.WriteToLog(llLong, QStringLiteral("   => ") + SafeFormat(_("Zip archive \"%s\" was copied to FTP server"), {name}) +
                           (t_.Verify ? _(" and verified") : QString()) + ZipSizeText(r.Segments, r.Size, h_.DecimalSizes));
    CommitSources();
    return true;
  }
  log_.WriteToLog(llShort, QStringLiteral("  *** ") + _("Error writing to FTP server: ") + name +
                         ZipSizeText(r.Segments, r.Size, h_.DecimalSizes));
  pending_.clear();
  if (r.Full && h_.DestinationFull) h_.DestinationFull();
  if (ftp.Broken() && h_.ConnectionLost) h_.ConnectionLost();
  return false;
}

// The archive of the run that did not reach the server: at the user's word it stays in the
// staging folder under its own name, else it goes.
void TZipDestination::OfferToKeep(const QString &name) {
  const int segments = [this] {
    try {
      return GetZipSegmentCount(tempZipName_) + 1;
    } catch (const Exception &) {
      return 1;
    }
  }();
  if (!h_.Prompts->Confirm(_("Error copying zip archive to FTP server!\r\nSave temporary zip archive?"))) {
    DeleteZipArchive(tempZipName_, -1);
    return;
  }
  const QString target = AddPathDelimiter(FolderOfPath(tempZipName_)) + name;
  if (uint32_t rc = RenameZipArchive(tempZipName_, target, h_.MaxWaitTime)) {
    Error(SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), tempZipName_, target}), rc);
    DeleteZipArchive(tempZipName_, -1);
    return;
  }
  // The archive the user keeps is no leftover of this run any more: a later run's sweep of the
  // staging folder must not take it.
  for (int i = 1; i < segments; ++i) UnmarkOwnTemp(FileNameToBytes(SegmentFileName(target, i - 1)));
  UnmarkOwnTemp(FileNameToBytes(target));
  log_.WriteToLog(llVerbose, QStringLiteral("      => ") + SafeFormat(_("Temporary zip archive saved as \"%s\""), {target}) +
                         (segments > 1 ? QStringLiteral(" (") + QString::number(segments) + QStringLiteral(" S)") : QString()));
}

bool TZipDestination::PutInPlace(bool rotate) {
  if (h_.Ftp) {
    if (Upload()) return true;
    ++h_.Out->ErrorTotal;
    return false;
  }
  if (h_.ArchiveWritten) h_.ArchiveWritten();
  // The folder reached from the destination root now must still be the one written in, and
  // each part's name must still hold the part: a folder swapped for a link to another (root's,
  // say) takes nothing, and a file somebody put under a part's name takes no archive's name.
  const QString dir = FolderOfPath(zipFile_);
  TNoFollowFolder now;
  const bool sameFolder =
      folder_.IsOpen() && now.OpenInside(h_.Root.isEmpty() ? dir : h_.Root, dir) == 0 && now.Is(folder_.Dev(), folder_.Ino());
  now.Close();
  if (!sameFolder || !PartsStillNamed()) {
    if (!sameFolder)
      Error(SafeFormat(_("Could not rename temporary file: \"%s\""), {PartPath(parts_.size() - 1)}),
            uint32_t(ERROR_CANT_RESOLVE_FILENAME));
    else
      Error(SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), PartPath(parts_.size() - 1), zipFile_}),
            uint32_t(ERROR_FILE_INVALID));
    DropTemporary();
    ++h_.Out->ErrorTotal;
    pending_.clear();
    return false;
  }
  TakeMembersMode();
  if (rotate) {
    TArchiveSecCopies copies(t_.BakSec, log_, h_.CreateDir);
    copies.SetFolder(folder_.Fd());
    copies.RotateSecurityCopies(zipFile_);
    h_.Out->ErrorTotal += copies.Counters().Errors;
  }
  const int fd = folder_.Fd();
  const QString finalName = FileNameOfPath(zipFile_);
  const QByteArray finalBytes = FileNameToBytes(finalName);
  const auto segmentsOf = [fd](const QString &name) {
    try {
      return GetZipSegmentCountAt(fd, name);
    } catch (const Exception &) {
      return -1;
    }
  };
  struct stat old {};
  const bool oldThere = sys::FStatAt(fd, finalBytes.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(old.st_mode);
  // A single-part archive takes the place of a single-part one in one rename, which replaces
  // it atomically: the name holds the old or the new archive at every instant.
  if (parts_.size() == 1 && (!oldThere || segmentsOf(finalName) == 0)) {
    if (OwnTempStillNamed(fd, parts_[0].Name.constData()) &&
        sys::RenameAt(fd, parts_[0].Name.constData(), fd, finalBytes.constData()) == 0) {
      parts_.clear();
      CommitSources();
      return true;
    }
  }
  // Parts cannot be replaced all at once: the old archive first gets a second name (copy 01
  // already has one), so that a complete archive stands somewhere at every instant; the new
  // parts are then renamed over the old ones, the archive file last, and what is left of the
  // old archive goes only once the new one is in place.
  const int oldSegments = oldThere ? std::max(0, segmentsOf(finalName)) : 0;
  QString aside;
  if (oldThere && !rotate) {
    aside = finalName.left(finalName.size() - ExtractExt(finalName).size() - 1) + QStringLiteral(".old.zip");
    DeleteZipArchiveAt(fd, aside, -1);
    if (LinkZipArchiveAt(fd, finalName, aside) != 0) aside.clear();
  }
  const int newSegments = int(parts_.size()) - 1;
  for (size_t i = 0; i < parts_.size(); ++i) {
    const QByteArray to = FileNameToBytes(int(i) < newSegments ? SegmentFileName(finalName, int(i)) : finalName);
    uint32_t rc = ERROR_FILE_INVALID;
    // A busy network folder may refuse a rename for a moment.
    if (OwnTempStillNamed(fd, parts_[i].Name.constData()))
      for (int attempt = 0;; ++attempt) {
        rc = sys::RenameAt(fd, parts_[i].Name.constData(), fd, to.constData()) == 0 ? 0 : LastError();
        if (rc == 0 || h_.MaxWaitTime <= 0 || attempt >= 25) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(h_.MaxWaitTime * 1000 / 25));
      }
    if (rc != 0) {
      Error(SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), PartPath(i), zipFile_}), rc);
      parts_.erase(parts_.begin(), parts_.begin() + qsizetype(i));
      DropTemporary();
      ++h_.Out->ErrorTotal;
      pending_.clear();
      return false;
    }
  }
  parts_.clear();
  for (int i = newSegments; i < oldSegments; ++i)
    sys::UnlinkAt(fd, FileNameToBytes(SegmentFileName(finalName, i)).constData(), 0);
  if (!aside.isEmpty()) DeleteZipArchiveAt(fd, aside, oldSegments);
  CommitSources();
  return true;
}

// Nobody reads through a backup what they cannot read at the source: the archive (made 0600)
// gets the permission bits all its files share, as far as the umask allows, before it takes its
// name; each part through its own descriptor, opened in the held folder without following a link.
void TZipDestination::TakeMembersMode() {
  const mode_t mode = mode_t(memberModes_) & ~ProcessUmask() & 0666;
  for (const TArchivePart &p : parts_) {
    const int fd = OpenRegularFile(p.Name, O_RDONLY | O_NOFOLLOW, 0, folder_.Fd());
    if (fd < 0) continue;
    const TFileIdentity id = IdentityOfFd(fd);
    if (id.Dev == p.Id.Dev && id.Ino == p.Id.Ino) sys::FChMod(fd, mode);
    sys::Close(fd);
  }
}

void TZipDestination::CommitSources() {
  TArchiveStateStore *store = h_.ResetArchive.value_or(t_.ArchBit) ? &TArchiveStateStore::Default() : nullptr;
  for (const TPendingSource &s : pending_) {
    const QByteArray abs = AbsolutePathBytes(FileNameToBytes(s.Path));
    if (store) {
      if (uint32_t rc = store->Clear(abs, s.Stat)) {
        Error(SafeFormat(_("Error setting attributes of \"%s\""), {s.Path}), rc);
        ++h_.Out->ErrorTotal;
      }
    }
    if (t_.DeleteFile) {
      // A source that changed after it was read is not in the archive as it is now; one that
      // is goes through the handle of its folder, never by its path, and is compared there
      // (backup/SourceDeletion.h).
      if (!deletion_) {
        deletion_ = std::make_unique<TSourceDeletion>();
        deletion_->SetOnOpen(h_.SourceFolderOpen);
      }
      const uint32_t rc = deletion_->Trash(s.Path.left(s.Path.size() - s.Rel.size()), s.Path, s.Stat);
      if (rc != 0) {
        Error(_("Could not delete source file: ") + s.Path, rc);
        ++h_.Out->ErrorTotal;
      } else {
        if (store) store->Forget(abs);
        log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("File was moved to Trash: \"%s\""), {s.Path}));
      }
    }
  }
  if (store) store->Flush();
  pending_.clear();
}

void TZipDestination::FinishSourceArchive(TBuStatus status) {
  if (!zip_) return;
  if (status == bsOK && (!Flush() || (h_.Stopped && h_.Stopped()))) status = bsCanceled;
  if (status != bsOK) {
    Discard();
    return;
  }
  CompleteArchive(zipFile_, zip_->ErrorFlag() || failed_ ? 0x4000 : 0);
}

// Writes the archive's directory and verifies the archive when the task asks; raises EZipError.
void TZipDestination::WriteDirectory(const QString &name) {
  zip_->WriteDirectory();
  // An upload is verified by reading it back from the server.
  if (!t_.Verify || h_.Ftp) return;
  if (h_.Progress) {
    h_.Progress->SetSourceType(ssZip);
    h_.Progress->SetPrompt(QString());
    h_.Progress->SetAction(paZipVerify);
  }
  zip_->Verify();
  log_.WriteToLog(llLong, QStringLiteral("      ") + SafeFormat(_("Zip archive \"%s\" was verified"), {name}));
}

// Writes the directory of a complete archive (code 0), verifies it when the task asks, and puts
// it in place; a failure (or a code given) discards it and the previous archive stays.
void TZipDestination::CompleteArchive(const QString &name, int code) {
  if (code == 0) {
    try {
      WriteDirectory(name);
    } catch (const EZipError &e) {
      Error(e.Message(), e.SysErrorMsg());
      code = e.ZipError();
    }
  }
  CloseArchive();
  if (code != 0) {
    Discard();
    Error(SafeFormat(_("Zip archive \"%s\" was not created!"), {name}), CopyErrorText(code));
    ++h_.Out->ErrorTotal;
    return;
  }
  PutInPlace(false);
}

void TZipDestination::FinishTaskArchive(TBuStatus status, QString &failText) {
  bool zipEmpty = false;
  if (status == bsOK && zip_ && (!Flush() || (h_.Stopped && h_.Stopped()))) status = bsCanceled;
  if (status != bsOK) {
    if (zip_ || opened_) {
      Discard();
      Error(SafeFormat(_("Zip archive \"%s\" was not created!"), {ZipNameWithoutExt(tempZipName_)}));
    }
    return;
  }
  if (creationFailed_) {
    failText = _("Error writing to zip archive");
    return;
  }
  if (!zip_) return;
  QString fail;
  if (zip_->ErrorFlag() || failed_) {
    fail = _("Error writing to zip archive");
  } else {
    try {
      WriteDirectory(tempZipName_);
      zipEmpty = zip_->IsEmpty();
    } catch (const EZipError &e) {
      const QString text = e.Message() + QStringLiteral(" (") + ZipNameWithoutExt(tempZipName_) + u')';
      Error(text, e.SysErrorMsg());
      fail = CopyErrorIndex(e.ZipError()) == CopyErrorIndex(ceVerify) ? _("Error verifying zip archive!")
                                                                       : _("Error writing to zip archive");
    }
  }
  CloseArchive();
  if (!fail.isEmpty()) {
    failText = fail;
    const uint32_t rc = DropTemporary();
    pending_.clear();
    Error(SafeFormat(_("Zip archive \"%s\" was not created!"), {ZipNameWithoutExt(tempZipName_)}), rc);
    return;
  }
  if (t_.EmptyDirs && zipEmpty) {
    // Nothing was selected: no archive is left, the previous one stays.
    DropTemporary();
    pending_.clear();
    return;
  }
  if (h_.Ftp) {
    const QString name = zipFile_.mid(zipFile_.lastIndexOf(u'/') + 1);
    if (!Upload(h_.Prompts != nullptr)) {
      failText = _("Error writing to FTP server: ") + name;
      if (h_.Prompts) OfferToKeep(name);
    }
    return;
  }
  PutInPlace(t_.BakFiles);
}

}  // namespace arcavel
