// One backup run to a local folder: preparation, destination checks, the loop over the source
// folders with the directory walker and the per-file decision, the copies, and the result.

#include "backup/BackupEngine.h"
#include "backup/BackupCopyThread.h"
#include "backup/DestinationLock.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/EncryptedFile.h"
#include "copyengine/GzipVariant.h"
#include "backup/EngineText.h"
#include "backup/ExternalProgram.h"
#include "backup/FileSelection.h"
#include "backup/LinkInfoFile.h"
#include "backup/ShadowCopyStep.h"
#include "backup/SyncDestination.h"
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
#include "base/XlFileUtils.h"
#include "copyengine/CopyErrors.h"
#include "model/Destinations.h"
#include "model/Placeholders.h"
#include "model/RunningLock.h"
#include "model/SecCopyNames.h"
#include "model/TaskFile.h"
#include "model/Volumes.h"
#include "model/TaskTexts.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "platform/Clock.h"
#include "platform/ArchiveState.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileStat.h"
#include "platform/NoFollowFolder.h"
#include "platform/OwnTemporaries.h"
#include "platform/SafeWrite.h"
#include "platform/Translate.h"

#include "platform/FileName.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <climits>
#include <future>
#include <memory>
#include <thread>

#include <dirent.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

namespace {


bool IsDirEntry(const TFindData &e) { return e.Stat.IsDir(); }
bool IsLinkEntry(const TFindData &e) { return e.Stat.IsLink(); }
bool IsFileEntry(const TFindData &e) { return e.Stat.IsRegular(); }
bool PathExists(const QString &p) { return FileGetAttributes(p, false) != INVALID_FILE_ATTRIBUTES; }

// A destination file as the comparison needs it: one statx, no archive-state look-up (the
// destination's archive bit plays no part). 0 or the error code.
// dirFd: an open folder that holds path (its name is then looked up there), or -1.
uint32_t DestinationEntry(const QString &path, TFindData &data, int dirFd = -1) {
  data = TFindData();
  const QByteArray bytes = FileNameToBytes(path);
  const qsizetype slash = bytes.lastIndexOf('/');
  if (uint32_t rc = dirFd >= 0 ? StatAt(dirFd, bytes.constData() + slash + 1, false, data.Stat)
                               : StatPath(bytes, false, data.Stat))
    return rc;
  data.FileName = path.mid(path.lastIndexOf(u'/') + 1);
  data.Attr = AttributesWithoutArchive(bytes.constData() + slash + 1, bytes.size() - slash - 1, data.Stat);
  data.Size = data.Stat.IsRegular() ? data.Stat.size : 0;
  data.LastWriteTime = TimeSpecToFileTime(data.Stat.mtime);
  data.LastAccessTime = TimeSpecToFileTime(data.Stat.atime);
  return 0;
}

// The file type (key of FileTypeSelected) is one the task stores without compression.
bool IsNoCompType(const QStringList &types, const QString &ext) {
  for (QString t : types) {
    t = t.trimmed();
    if (t.startsWith(u'.')) t.remove(0, 1);
    if (t.compare(ext, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

// The size of the file a destination copy holds: from the single-file zip, the gzip header or
// the encrypted file's prefix; 0 when it cannot be read.
int64_t PlainDestinationSize(const QString &destName, int64_t destSize, bool compress, bool zipCompress,
                             bool encrypt) {
  TGzFileInfo info;
  if (zipCompress) return 0;  // a zip copy is compared by its time only
  if (compress) return GetGzFileInfo(destName, info) ? info.USize : 0;
  if (encrypt) return GetEncFileInfo(destName, info) ? info.USize : 0;
  return destSize;
}

// The entries of a folder without "." and "..", links described themselves. 0 or the error
// code; an empty folder is no error.
uint32_t ListFolder(const QString &dir, std::vector<TFindData> &out) {
  out.clear();
  TSearchRec rec;
  uint32_t rc = FindFirst(AddPathDelimiter(dir) + u'*', faAnyFile, rec);
  while (rc == 0) {
    if (rec.Name != QLatin1String(".") && rec.Name != QLatin1String("..")) out.push_back(rec.FindData);
    rc = FindNext(rec);
  }
  FindClose(rec);
  return (rc == ERROR_NO_MORE_FILES || rc == ERROR_FILE_NOT_FOUND) ? 0 : rc;
}

// The replacement name of a file whose old version could not be moved away: "-dup" before
// the plain name's extension and after it the compression or encryption extension
// (a.txt.gz becomes a-dup.txt.gz).
QString DupName(const QString &eName, const QString &dName) {
  const QString x = eName != dName ? eName.mid(dName.size()) : QString();
  return AddNameSuffix(dName, QStringLiteral("-dup")) + x;
}

// The last level of a path as the file system's bytes.
QByteArray BaseName(const QString &path) { return FileNameToBytes(path.mid(path.lastIndexOf(u'/') + 1)); }

// The names in one destination folder, read once when the walk enters it, so that a name that
// is not there costs no system call (most names of a first backup are new). The folder is
// opened level by level from the destination root without following links; the copies of its
// files are written and renamed relative to it. Temporary files that a killed run left there
// are removed while the names are read.
class TFolderNames {
 public:
  TFolderNames() = default;
  TFolderNames(const TFolderNames &) = delete;
  TFolderNames &operator=(const TFolderNames &) = delete;
  ~TFolderNames() { Close(); }
  // 0, or the error of opening dir below root (ERROR_CANT_RESOLVE_FILENAME: a link stands in
  // its place; Folder().FailedPath() names it). A folder that is not there holds nothing.
  // removeLeftovers: false in a simulation, which changes nothing.
  uint32_t Load(const QString &root, const QString &dir, bool removeLeftovers = true) {
    Close();
    dir_ = dir;
    names_.clear();
    known_ = false;
    const uint32_t rc = folder_.OpenInside(root, dir);
    if (rc != 0) {
      known_ = rc == ERROR_PATH_NOT_FOUND;  // a folder that is not there holds nothing
      return known_ ? 0 : rc;
    }
    // Read from the open folder itself: no second descriptor and no directory stream.
    const uint32_t readRc = ReadFolderNames(folder_.Fd(), [&](const char *name, size_t len) {
      if (removeLeftovers && IsOwnTempName(name) && RemoveOwnLeftover(folder_.Fd(), name)) return;
      names_.insert(FileNameFromBytes(name, qsizetype(len)));
    });
    known_ = readRc == 0;
    return 0;
  }
  bool IsOpen(const QString &dir) const { return folder_.IsOpen() && dir == dir_; }
  const TNoFollowFolder &Folder() const { return folder_; }
  // The destination entry of path; looked up in the open folder when it lies there.
  uint32_t Entry(const QString &path, TFindData &data) const {
    const qsizetype slash = path.lastIndexOf(u'/');
    const bool here = folder_.IsOpen() && slash >= 0 && QStringView(path).left(slash) == dir_;
    return DestinationEntry(path, data, here ? folder_.Fd() : -1);
  }
  // False only when the name is certainly not in the folder.
  bool MayExist(const QString &path) const {
    if (!known_) return true;
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0 || QStringView(path).left(slash) != dir_) return true;
    return names_.contains(path.mid(slash + 1));
  }

 private:
  void Close() { folder_.Close(); }
  QString dir_;
  QSet<QString> names_;
  TNoFollowFolder folder_;
  bool known_ = false;
};

// The forms a copy can take beside the plain name; an earlier run may have left any of them.
constexpr const char *kVariants[] = {"", ".enc", ".gz", ".gze", ".zip"};

// The destination of one file copy while it is under way.
struct TCopyProps {
  QString SName, DName, EName, TName, DDir, Rel;
  TFindData SInfo;
  bool DExist = false;
  bool Valid = false;
  QString DestRoot;  // destination folder of the source folder
  TFindData DInfo;   // the old version at the destination
  uint8_t Variants = 0xFF;  // bit i: kVariants[i] of the plain name may exist
  uint64_t DirDev = 0, DirIno = 0;  // the folder the copy was written in
};

class TBackupRun {
 public:
  TBackupRun(const TBackupTask &task, const TBackupRequest &req, TBackupHost &host, TTaskLog &log)
      : t_(task), req_(req), host_(host), log_(log), taskName_(req.TaskPath),
        bufferSize_(task.TaskBufferSize > 0 ? task.TaskBufferSize : 1 << 20) {}

  TBackupOutcome Run();

 private:
  // Phases
  bool Prepare();
  bool CancelBeforeBackup(const QString &reason);
  std::unique_ptr<TEncryption> NewEncryption() const;
  bool SetUpDestination();
  bool CheckDestinationFolders(const QString &base);
  bool LockDestination(const QString &base);
  void RefreshDestinationIds();
  bool IsDestinationFolder(const QString &path, const TFindData &e) const;
  bool HoldsSource(const QString &dir) const;
  QString SourceVolumeName() const;
  void SourceLoop();
  void LogSourceHeader(int index, const QString &path, const QString &volume);
  void LogDestinationLine(const QString &dest);
  void Complete();

  // Walker and per-file steps
  void BackupDirectory(const QString &srcRoot, const QString &destRoot, const QString &subDir, TExtensionList &src,
                       const QString &linkBase = QString());
  void HandleFile(const QString &srcRoot, const QString &destRoot, const QString &subDir,
                  const TExtensionList &src, const TFindData &e, TCopyProps &pending, bool &endFolder);
  void ResetSourceArchive(const QString &path, const TFindData &e, bool &reset);
  bool FileSelected(const QString &subDir, const TExtensionList &src, const TFindData &e, const QString &rel,
                    QString &ext);
  int CompleteFileCopy(int c, TCopyProps &p);
  int PlaceFileCopy(int c, TCopyProps &p);
  int FinishPendingCopy(TCopyProps &p);
  int FinishCopy(int c, TCopyProps &p);
  void CopyOnThisThread(TCopyProps p, std::unique_ptr<TBackupCopyThread> copy, bool &endFolder);
  void SetFolderTimes(const QString &dir, const TFileTimestamps &times);
  // Starts the sync of the batch and places the one synced before; all: waits for both.
  void FlushBatch(bool all = true);
  struct TBatchEntry;
  void PlaceBatch(std::vector<TBatchEntry> &entries, uint32_t syncResult);
  QString SecurityFolder(const QString &dDir, const QString &destRoot) const;
  bool KeepOldVersion(const TCopyProps &p, int dirFd);
  int PlacementFolder(const TCopyProps &p);
  void LogFolderLink(const QString &dir, const TNoFollowFolder &folder, uint32_t code);
  void PruneOldVersions(const QString &dDir, const QString &destRoot, const QString &dName, const QString &eName);
  bool FileDelete(const QString &path, int dirFd = -1);
  bool FileRename(const QString &from, const QString &to);
  int EvaluateCopyResult(int code, TCopyProps &p);
  int WaitForCopy(TCopyProps &p);
  // Zip archives of the task (one for the run, one per source folder).
  void OpenZipDestination();
  int AddToZip(const QString &srcRoot, const QString &subDir, const TExtensionList &src, const TFindData &e);
  bool LogCreateDirectory(const QString &dir, bool subDir);
  bool DeleteBackupFiles(const QString &baseDir, const QString &subDir, const QString &gmsg, bool deleteRoot,
                         bool deleteFiles, bool writeLog, int total, int offset, int &deleted, int &errors);
  bool SyncStep(TExtensionList &src, const QString &sourcePath, const QString &destPath);
  void ShowTotalProgress();

  bool Stopped() const { return host_.Control && host_.Control->Stopped(); }
  void SetExit(int code) { exitCode_ = code; }
  TProgressModel *P() { return host_.Progress; }
  QString Size(int64_t n) const { return SizeToStr(n, host_.Settings.DecimalSizes); }

  const TBackupTask &t_;
  const TBackupRequest &req_;
  TBackupHost &host_;
  TTaskLog &log_;
  const QString taskName_;
  const int bufferSize_;
  // The backup mode of this run (0 update, 1 full, 2 differential, 3 incremental) and the
  // archive-bit options it gives.
  int modeIndex_ = 0;
  bool clear_ = false, useArch_ = false, resetArch_ = false;
  double lastStamp_ = 0;
  QString actPwd_;  // the run's encryption password; never written anywhere
  bool extFailed_ = false;  // an external program failed or was not found
  bool lockTaken_ = false;  // this run made the running-backup lock and releases it
  int64_t lastShown_ = 0;  // steady-clock ms of the last total-progress update
  TExternalContext ExternalContext(const QString &dest);
  QString ExpandedDestination(bool &volumeMissing);
  TSelectionContext selection_;
  TBackupOutcome out_;

  // The shadow copy of the first source folder's file system. Files are read through it (the
  // read points ask SourceReadPath); log lines, destination names and archive-state records
  // keep the live paths. The guard ends it on every way out of the run, with its log line.
  struct TShadowCopyGuard {
    std::unique_ptr<TShadowCopyStep> Step;
    ~TShadowCopyGuard() {
      try {
        if (Step) Step->End();
      } catch (...) {
      }
    }
  } vss_;
  uint64_t vssLiveDev_ = 0;  // device of the live subvolume the snapshot copies
  void BeginShadowCopy();
  TSnapshotPath SourceReadPath(const QString &livePath, bool isFolder);
  uint32_t ListSourceFolder(const QString &dir, std::vector<TFindData> &out);
  bool LinkedFileEntry(const QString &srcPath, const QString &subDir, const TFindData &link, TFindData &target);

  int exitCode_ = 0;
  TBuStatus buStatus_ = bsOK;
  QDateTime startTime_;
  QString runDesc_;
  QString baseDir_;
  QString failText_;
  QString statusText_;
  bool runOk_ = true;
  int64_t totalSize_ = 0;
  int timeOutCount_ = 0;
  std::unique_ptr<TBackupCopyThread> copy_;
  // Completed copies under their temporary names, waiting for one sync of their file systems
  // before they are renamed into place (and folder times to set after those renames).
  struct TBatchEntry {
    TCopyProps Props;
    bool Folder = false;
    TFileTimestamps Times;
  };
  std::vector<TBatchEntry> batch_;
  std::unique_ptr<TSyncSet> batchSync_ = std::make_unique<TSyncSet>();
  // The batch whose sync runs while the walk goes on.
  std::vector<TBatchEntry> syncing_;
  std::future<uint32_t> syncResult_;
  int batchFiles_ = 0;
  int64_t batchBytes_ = 0;
  int64_t batchStartMs_ = 0;
  TFolderNames destNames_;  // of the destination folder whose files are being handled
  // The folder in which copies are being put in place, and the path it was opened for.
  TNoFollowFolder placeDir_;
  QString placeKey_;
  bool deferSync_ = true;  // copies synced per batch (not write-through, not to a share)
  // Small files between local disks are copied on the run's own thread: handing each to a
  // worker costs more than the copy, and a local disk does not stall the way a share can.
  bool localDest_ = false, localSource_ = false;
  std::unique_ptr<TEncryption> encryption_;  // the run's cipher when it encrypts
  std::unique_ptr<TZipDestination> zip_;
  QString lastSysErrorText_;
  QString curDir_;
  QString lastDestPath_;
  // Synchronisation: allowed by the task's structure, its deletions, whether a step failed, and
  // the names this run wrote (never obsolete, whatever their names say).
  bool syncAllowed_ = false;
  bool syncFailed_ = false;
  int syncDeleted_ = 0;
  QSet<QString> written_;
  // The source folders in normal form (in the task's order), the identities of every folder
  // that is or holds one of them (never emptied), and those of the destination folders (never
  // walked as part of a source).
  std::vector<QString> sources_;
  std::vector<TFolderId> sourceHolders_;
  std::vector<TFolderId> destIds_;
  TDestinationLock destLock_;  // held from the destination's set-up to the end of the run
};

bool TBackupRun::Prepare() {
  startTime_ = Clock().NowLocal();
  const QString title = taskName_.isEmpty()
                            ? _("New backup task")
                            : _("Backup task") + QStringLiteral(": ") + QFileInfo(taskName_).completeBaseName();
  log_.InitLog(_("Data backup"));
  if (t_.Destination.isEmpty() || t_.Dirs.empty()) {
    log_.BeginLog(startTime_, title);
    // The check that failed is named on the console (the status) and in the log.
    statusText_ = _("Invalid task configuration") + QStringLiteral(": ") +
                  (t_.Destination.isEmpty() ? _("No destination specified!") : _("No source folder specified!"));
    log_.WriteToLog(1, QStringLiteral("  *** ") + statusText_);
    SetExit(ecInvalidTask);
    return false;
  }
  // Marks the running backup for other instances; a lock that cannot be made (another run holds
  // it, a read-only settings folder) does not stop this run.
  if (!host_.Settings.LockFolder.isEmpty()) lockTaken_ = CreateRunningLock(host_.Settings.LockFolder, taskName_);
  timeOutCount_ = t_.TimeOutMax;
  clear_ = t_.ClearDest;
  useArch_ = t_.UseArch;
  resetArch_ = t_.ArchBit;
  if (req_.SpecMode >= 1 && req_.SpecMode <= 3) {
    // Full copies everything and resets the archive bits; differential selects by the bit and
    // keeps it; incremental selects and resets; both partial modes start from an empty folder.
    modeIndex_ = req_.SpecMode;
    useArch_ = (req_.SpecMode & 2) != 0;
    resetArch_ = (req_.SpecMode & 1) != 0;
    if (req_.SpecMode > 1 && t_.DestMode < 4) clear_ = true;
  } else {
    modeIndex_ = !clear_ ? 0 : !useArch_ ? 1 : resetArch_ ? 3 : 2;
  }
  selection_.Today = std::floor(DateTimeToDays(startTime_));
  selection_.LastBackupTime = t_.LastBackupTime;
  selection_.CmdTmPeriod = req_.CmdTmPeriod;
  runDesc_ = title;
  static const char *const suffix[] = {"", " (F)", " (D)", " (I)"};
  if (req_.SpecMode >= 1 && req_.SpecMode <= 3) runDesc_ += QLatin1String(suffix[req_.SpecMode]);

  // The encryption password: the stored one, else asked for when the run may ask. A run that
  // may not ask ends here instead of waiting for an answer nobody gives.
  actPwd_.clear();
  bool pwdFailed = false, pwdCancelled = false;
  if (t_.Encrypt > 0) {
    if (t_.FixPassword) actPwd_ = t_.CryptPwd;
    const bool mayAsk = host_.Prompts && (req_.InterAct == iaPrompt || req_.InterAct == iaErrorPrompt);
    if (actPwd_.isEmpty() && !mayAsk) {
      pwdFailed = true;
    } else if (actPwd_.isEmpty()) {
      QString pwd;
      if (host_.Prompts->InputPassword(_("File encryption"), title + QStringLiteral("\r\n") + _("uses file encryption!"),
                                       false, pwd) != mrOk) {
        pwdCancelled = true;
      } else if (pwd.isEmpty() &&
                 !host_.Prompts->Confirm(_("No encryption password specified!\r\nContinue backup without encryption?"))) {
        pwdCancelled = true;
      } else {
        actPwd_ = pwd;
      }
    }
  }
  if (!actPwd_.isEmpty()) runDesc_ += (runDesc_ == title ? QStringLiteral(" ") : QStringLiteral("+")) + _("(Encrypted)");
  log_.BeginLog(startTime_, runDesc_);
  log_.WriteToLog(3, QStringLiteral("  ") + _("Filename:") + u' ' + taskName_);
  // A damaged archive-state store was replaced when it was opened: the run that opened it says
  // where it went, since every file now counts as changed.
  if (const QString aside = TArchiveStateStore::Default().TakeRenewal(); !aside.isEmpty())
    log_.WriteToLog(1, QStringLiteral("  ") +
                           SafeFormat(_("The archive-state store \"%s\" was damaged: it was moved to \"%s\" and a "
                                        "new one was started (every file counts as changed)"),
                                      {TArchiveStateStore::Default().DatabasePath(), aside}));
  if (pwdFailed || pwdCancelled) {
    statusText_ = pwdCancelled ? _("Canceled by user")
                               : _("No encryption password specified!") + u' ' +
                                     _("A backup without user interaction cannot ask for it.");
    log_.WriteToLog(1, QStringLiteral("  *** ") + statusText_);
    if (host_.EventLog && IsQuietMode(req_.InterAct)) host_.EventLog(0xC0000011, statusText_);
    SetExit(pwdCancelled ? ecCancelled : ecInvalidTask);
    return false;
  }
  // Destinations this engine does not write yet are refused rather than written wrongly.
  QString unsupported;
  if (t_.BuFtp) unsupported = _("FTP destinations");

  encryption_ = NewEncryption();
  if (!unsupported.isEmpty()) {
    statusText_ = SafeFormat(_("%s are not supported by this version"), {unsupported});
    log_.WriteToLog(1, QStringLiteral("  *** ") + _("Invalid task configuration") + QStringLiteral(": ") + statusText_);
    SetExit(ecInvalidTask);
    return false;
  }
  if (req_.CmdTmPeriod.Mode == tmPrompt) {
    // A run that may not ask ends here instead of waiting for an answer nobody gives.
    const bool mayAsk = host_.Prompts && (req_.InterAct == iaPrompt || req_.InterAct == iaErrorPrompt);
    TTimePeriod period = req_.CmdTmPeriod;
    if (!mayAsk) {
      const QString reason =
          _("No time slot selected!") + u' ' + _("A backup without user interaction cannot ask for it.");
      log_.WriteToLog(1, QStringLiteral("  *** ") + reason);
      return CancelBeforeBackup(reason);
    }
    if (!host_.Prompts->SelectTimeSlot(period) || period.Mode == tmPrompt || period.Mode == tmError) {
      log_.WriteToLog(1, QStringLiteral("  *** ") + _("Canceled by user"));
      return CancelBeforeBackup(_("Canceled by user"));
    }
    selection_.CmdTmPeriod = period;
  }
  if (req_.CmdTmPeriod.Mode == tmError) {
    log_.WriteToLog(1, QStringLiteral("  *** ") + _("Invalid time slot from command line!"));
    return CancelBeforeBackup(_("Invalid time slot from command line!"));
  }
  if (P()) {
    P()->Start(runDesc_, _("Destination"), QString(), poBackup | poMinimize | poPause, 0, clear_);
  }
  if (ExternalProgramEnabled(t_.BuPreCmd)) {
    bool missing = false;
    const TExternalContext context = ExternalContext(ExpandedDestination(missing));
    if (P()) P()->UpdatePrompt(ssNoSrc, _("External program before backup"), ExternalCommandText(t_.BuPreCmd.Command, -1, context), 0);
    const TExternalResult r = RunExternalProgram(t_.BuPreCmd, -1, context);
    extFailed_ = r.Code != 1;
    // A program before the backup that failed or was not accepted ends the run before it.
    if (r.Code == 2 || r.Code == 3) return CancelBeforeBackup(_("External program failed"));
  }
  return true;
}

// A symbolic link where a destination folder belongs: the folder is not written, its target
// stays untouched.
void TBackupRun::LogFolderLink(const QString &dir, const TNoFollowFolder &folder, uint32_t code) {
  const QString link = folder.FailedPath().isEmpty() ? dir : folder.FailedPath();
  log_.WriteErrorToLog(1, QStringLiteral("B"),
                       SafeFormat(_("Could not create directory: \"%s\""), {dir}) + QStringLiteral(" (") +
                           SafeFormat(_("Symbolic link: \"%s\""), {link}) + u')',
                       code);
}

bool TBackupRun::CancelBeforeBackup(const QString &reason) {
  log_.WriteToLog(3, QString());
  log_.WriteToLog(1, QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(Clock().NowLocal()) +
                         QStringLiteral(" - ") + runDesc_);
  statusText_ = _("Backup was canceled!") + QStringLiteral(" (") + reason + u')';
  SetExit(ecErrors);
  return false;
}

bool TBackupRun::LogCreateDirectory(const QString &dir, bool subDir) {
  QString rel;
  if (!baseDir_.isEmpty() && RelativeInside(baseDir_, dir, rel) && !rel.isEmpty()) {
    // Below the destination root every level is opened or made relative to its parent, never
    // through a link: a link planted there must not lead the run elsewhere.
    TNoFollowFolder folder;
    uint32_t err = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
      bool created = false;
      err = folder.Open(baseDir_, rel, true, &created);
      if (err == 0) {
        if (created && subDir)
          log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Creating subdirectory: \"%s\""), {dir}));
        else if (created)
          log_.WriteToLog(2, QStringLiteral("  ") + SafeFormat(_("Creating directory: \"%s\""), {dir}));
        return true;
      }
      if (err == ERROR_ACCESS_DENIED || err == ERROR_DISK_FULL || err == ERROR_CANT_RESOLVE_FILENAME ||
          err == ERROR_DIRECTORY)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(host_.Settings.MaxWaitTime * 1000 / 5));
    }
    if (err == ERROR_CANT_RESOLVE_FILENAME)
      LogFolderLink(dir, folder, err);
    else
      log_.WriteErrorToLog(1, QStringLiteral("B"), SafeFormat(_("Could not create directory: \"%s\""), {dir}), err);
    return false;
  }
  if (XlDirectoryExists(dir, true)) return true;
  uint32_t err = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (XlForceDirectories(dir)) {
      if (subDir)
        log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Creating subdirectory: \"%s\""), {dir}));
      else
        log_.WriteToLog(2, QStringLiteral("  ") + SafeFormat(_("Creating directory: \"%s\""), {dir}));
      return true;
    }
    err = LastError();
    if (err == ERROR_ACCESS_DENIED || err == ERROR_DISK_FULL) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(host_.Settings.MaxWaitTime * 1000 / 5));
  }
  log_.WriteErrorToLog(1, QStringLiteral("B"), SafeFormat(_("Could not create directory: \"%s\""), {dir}), err);
  return false;
}

// The label of the volume of the first source folder, empty when it has none.
QString TBackupRun::SourceVolumeName() const {
  if (t_.Dirs.empty()) return QString();
  QString label;
  return GetVolumeLabel(t_.Dirs.front().SPath, label) ? label.trimmed() : QString();
}

// Placeholders, the backup mode and a medium named by its label give the folder of this run.
QString TBackupRun::ExpandedDestination(bool &volumeMissing) {
  static const char *const modeNames[] = {"Updt", "Full", "Diff", "Incr"};
  QString base = t_.Destination;
  if (!req_.BuDir.isEmpty()) base = req_.BuDir.startsWith(u'/') ? req_.BuDir : AddPath(base, req_.BuDir);
  QString volume;
  const bool prompt = req_.InterAct == iaPrompt || req_.InterAct == iaErrorPrompt;
  volumeMissing = ResolveVolumePath(base, volume, prompt, host_.Prompts) == 2 && !base.isEmpty();
  base = ReplacePathPlaceholders(base);
  base = ReplaceText(base, QStringLiteral("%mode%"), QLatin1String(modeNames[modeIndex_]));
  base = ReplaceNamePlaceholders(base, SourceVolumeName(), t_.BackupCount);
  return RemovePathDelimiters(base);
}

TExternalContext TBackupRun::ExternalContext(const QString &dest) {
  TExternalContext c;
  c.TaskName = QFileInfo(taskName_).completeBaseName();
  c.Dest = dest;
  c.TaskDir = QFileInfo(taskName_).absolutePath();
  c.HideCommand = t_.CmdEnc == 1;
  c.InterAct = req_.InterAct;
  c.Prompts = host_.Prompts;
  c.Control = host_.Control;
  c.Log = &log_;
  return c;
}

// The shadow copy is made for the first source folder (selected or not); when it cannot be
// made, the step's lines say why and the run reads the live files.
void TBackupRun::BeginShadowCopy() {
  if (!t_.UseVss || t_.Dirs.empty()) return;
  TShadowCopyHost h;
  TTaskLog *log = &log_;
  h.WriteToLog = [log](int mode, const QString &line) { log->WriteToLog(mode, line); };
  h.Progress = P();
  h.Control = host_.Control;
  h.Destination = t_.Destination;
  h.LogDir = host_.Settings.Log.LogDir;
  h.VssLog = host_.Settings.VssLog;
  vss_.Step = std::make_unique<TShadowCopyStep>(std::move(h));
  const QString first = RemovePathDelimiters(t_.Dirs.front().SPath);
  if (!vss_.Step->Begin(first)) return;
  TFileStat st;
  if (StatPath(AbsolutePathBytes(FileNameToBytes(first)), true, st) == 0) vssLiveDev_ = st.dev;
  if (host_.ShadowCopyReady) host_.ShadowCopyReady();
}

// Where a source path is read: in the shadow copy when one is in use and holds it. A folder
// that the snapshot does not hold (a nested subvolume or a mount) is read live; its first path
// writes a line to the log and counts as a warning, so that the run does not look consistent
// where it is not.
TSnapshotPath TBackupRun::SourceReadPath(const QString &livePath, bool isFolder) {
  if (!vss_.Step) {
    TSnapshotPath live;
    live.Path = livePath;
    return live;
  }
  bool newNested = false;
  TSnapshotPath p = vss_.Step->MapPath(livePath, isFolder, &newNested);
  if (newNested) ++out_.WarningTotal;
  return p;
}

// The entries of a source folder, read in the shadow copy when the folder is in it. There they
// describe each file as it was when the snapshot was made, on a device of the snapshot's own:
// the device becomes the live one and the archive bit is that of the live file, so that the
// state recorded for a copy is the state copied and a file changed since is copied next time.
uint32_t TBackupRun::ListSourceFolder(const QString &dir, std::vector<TFindData> &out) {
  const TSnapshotPath from = SourceReadPath(RemovePathDelimiters(dir), true);
  if (from.Kind == spkStore) {
    out.clear();
    return 0;
  }
  const uint32_t rc = ListFolder(from.Path, out);
  if (rc != 0 || from.Kind != spkSnapshot || vssLiveDev_ == 0) return rc;
  TArchiveStateStore &store = TArchiveStateStore::Default();
  const auto records = store.DirectoryRecords(AbsolutePathBytes(FileNameToBytes(RemovePathDelimiters(dir))));
  for (TFindData &e : out) {
    e.Stat.dev = vssLiveDev_;
    e.Attr &= ~uint32_t(faArchive | faNormal);
    if (store.IsArchiveSet(records, FileNameToBytes(e.FileName), e.Stat)) e.Attr |= faArchive;
    if (e.Attr == 0) e.Attr = faNormal;
  }
  return rc;
}

// The entry of a source link's target under the link's name, when the target is a file. A link
// whose target cannot be reached is a warning; links to folders are walked as folders and
// links to anything else are left out like the things they point to.
bool TBackupRun::LinkedFileEntry(const QString &srcPath, const QString &subDir, const TFindData &link,
                                 TFindData &target) {
  const QString path = srcPath + link.FileName;
  if (const uint32_t rc = GetFileAttributeData(path, target, true); rc != 0 || IsLinkEntry(target)) {
    uint32_t code = rc;
    if (code == 0) {
      TFileStat st;
      code = StatPath(FileNameToBytes(path), true, st);
    }
    log_.WriteErrorToLog(1, QStringLiteral("B"),
                         SafeFormat(_("Warning: link target not found: \"%s\""), {AddPath(subDir, link.FileName)}),
                         code != 0 ? code : uint32_t(ERROR_FILE_NOT_FOUND));
    ++out_.WarningTotal;
    return false;
  }
  target.FileName = link.FileName;
  return IsFileEntry(target);
}

bool TBackupRun::SetUpDestination() {
  bool volumeMissing = false;
  const QString base = ExpandedDestination(volumeMissing);
  if (P()) P()->SetDestination(base);
  bool ok = !volumeMissing && !base.isEmpty() && base.startsWith(u'/');
  const int32_t kind = ok ? GetDriveKind(base) : dkUnknown;
  // A destination on a medium that is not mounted would land on the disk below its folder.
  if (kind == dkUnknown) ok = false;
  // A destination that would write into, empty or lie beside a source refuses the whole task
  // before anything is made.
  if (ok && !CheckDestinationFolders(base)) return false;
  if (ok) ok = LogCreateDirectory(base, false);
  if (ok && !LockDestination(base)) return false;
  if (ok) {
    // A write test: a temporary file that is removed at once.
    TSafeFileWriter probe;
    if (probe.Open(AddPathDelimiter(base) + QStringLiteral(".arcavel-write-test")) != 0) {
      ok = false;
      log_.WriteToLog(1, QStringLiteral("  *** ") + SafeFormat(_("Could not write to path \"%s\"!"), {base}));
    }
    probe.Abort();
  }
  if (!ok) {
    SetExit(ecDestinationUnavailable);
    failText_ = SafeFormat(_("Directory \"%s\" not available for backup!"), {base});
    log_.WriteToLog(1, QStringLiteral("  *** ") + failText_);
    return false;
  }
  baseDir_ = base;
  localDest_ = IsLocalDrive(base);
  // A share may not pass a file-system sync on to its server: there each copy syncs itself.
  deferSync_ = !t_.NoWriteCache && localDest_;
  log_.WriteToLog(1, QStringLiteral("  ") + _("Destination volume: ") + Size(GetFreeDiskSpace(base)) +
                         _(" free of ") + Size(GetDiskSize(base)));
  static const char *const modes[] = {"Update", "Full (new)", "Differential", "Incremental"};
  if (clear_) lastStamp_ = ReadTimeStampFile(baseDir_);
  log_.WriteToLog(1, QStringLiteral("  ") + _("Backup mode") + QStringLiteral(": ") + _(modes[modeIndex_]) +
                         _(" to ") + u'"' + baseDir_ + u'"');
  syncAllowed_ = t_.SyncMode > 0 && (t_.DestMode == 0 || t_.DestMode == 1 || t_.DestMode == 3 ||
                                      (t_.DestMode == 2 && t_.Dirs.size() <= 1));
  totalSize_ = 0;
  for (const TExtensionList &s : t_.Dirs)
    if (s.Selected) totalSize_ += host_.Settings.SizeProgress ? s.IBytes : s.ICount;
  return true;
}

// Every destination folder of the task (per source, after placeholders and the folder
// structure) must lie inside the destination and must neither be nor hold a source folder:
// emptying or synchronising it would delete that source. Compared by folder identity.
bool TBackupRun::CheckDestinationFolders(const QString &base) {
  sources_.clear();
  sourceHolders_.clear();
  for (const TExtensionList &d : t_.Dirs) {
    sources_.push_back(NormalizedPath(RemovePathDelimiters(d.SPath)));
    const TFolderChain chain = FolderChainOf(sources_.back());
    if (chain.Exists) sourceHolders_.insert(sourceHolders_.end(), chain.Ids.begin(), chain.Ids.end());
  }
  QString reason;
  for (size_t i = 0; i < t_.Dirs.size() && reason.isEmpty(); ++i) {
    if (!t_.Dirs[i].Selected || !sources_[i].startsWith(u'/')) continue;
    const QString dest = RemovePathDelimiters(DestinationDir(t_.DestMode, t_.DriveId, base, sources_[i]));
    if (!PathLiesWithin(base, dest)) {
      reason = SafeFormat(_("Destination folder \"%s\" lies outside the destination \"%s\""), {dest, base});
      break;
    }
    // An archive is one file in the destination and empties no folder.
    if (IsZipMethod(t_.DestMode)) continue;
    for (const QString &source : sources_) {
      const TPathRelation r = PathRelation(dest, source);
      if (r != prSame && r != prHolds) continue;
      reason = SafeFormat(r == prSame ? _("Destination folder \"%s\" is the source folder \"%s\"")
                                      : _("Destination folder \"%s\" holds the source folder \"%s\""),
                          {dest, source});
      break;
    }
  }
  if (reason.isEmpty()) return true;
  SetExit(ecInvalidTask);
  failText_ = _("Invalid task configuration") + QStringLiteral(": ") + reason;
  log_.WriteToLog(1, QStringLiteral("  *** ") + failText_);
  return false;
}

// One run at a time writes into a destination. A second run asks whether to try again when it
// may ask, else ends at once: two runs replacing and deleting each other's copies lose files.
bool TBackupRun::LockDestination(const QString &base) {
  const bool mayAsk = host_.Prompts && (req_.InterAct == iaPrompt || req_.InterAct == iaErrorPrompt);
  for (;;) {
    const TDestinationLock::TState state = destLock_.Acquire(base);
    if (state == TDestinationLock::dlHeld) return true;
    if (state == TDestinationLock::dlUnavailable) {
      // No place for a lock file at all: the run goes on as it did before locks existed.
      log_.WriteToLog(1, QStringLiteral("  *** ") +
                             SafeFormat(_("The destination \"%s\" could not be locked against other runs"), {base}));
      return true;
    }
    const QString text =
        SafeFormat(_("Another backup run uses the destination \"%s\" (lock file \"%s\")"), {base, destLock_.Path()});
    if (mayAsk && host_.Prompts->ConfirmRetry(text + QStringLiteral("\r\n") + _("Try again once that run has ended?")))
      continue;
    SetExit(ecDestinationUnavailable);
    failText_ = text;
    log_.WriteToLog(1, QStringLiteral("  *** ") + text);
    return false;
  }
}

// The identities of the destination root and of the destination folders that exist now.
void TBackupRun::RefreshDestinationIds() {
  destIds_.clear();
  TFolderId id;
  if (FolderIdOf(baseDir_, id)) destIds_.push_back(id);
  for (size_t i = 0; i < t_.Dirs.size() && i < sources_.size(); ++i)
    if (t_.Dirs[i].Selected && FolderIdOf(DestinationDir(t_.DestMode, t_.DriveId, baseDir_, sources_[i]), id))
      destIds_.push_back(id);
}

// A folder met in a source walk is one of the destination folders (e: its entry; a link is
// followed).
bool TBackupRun::IsDestinationFolder(const QString &path, const TFindData &e) const {
  TFolderId id{e.Stat.dev, e.Stat.ino};
  if (!IsDirEntry(e) && !FolderIdOf(path, id)) return false;
  return std::find(destIds_.begin(), destIds_.end(), id) != destIds_.end();
}

bool TBackupRun::HoldsSource(const QString &dir) const {
  TFolderId id;
  return FolderIdOf(dir, id) && std::find(sourceHolders_.begin(), sourceHolders_.end(), id) != sourceHolders_.end();
}

void TBackupRun::ShowTotalProgress() {
  if (!P()) return;
  // A display refreshes a few times a second; reading the clock for every file costs more.
  const int64_t now = SteadyMs();
  if (now - lastShown_ < 50) return;
  lastShown_ = now;
  P()->SetElapsed(startTime_.msecsTo(Clock().NowLocal()));
  if (totalSize_ <= 0) return;
  const double v = host_.Settings.SizeProgress ? double(out_.ExamBytes) : double(out_.ExamCount);
  P()->SetTotalProgress(int(100.0 / double(totalSize_) * v));
}

// Deletes a destination tree depth first: files, then the folders they leave empty. Links
// are removed as links and never entered. Stops at once when the run is stopped.
bool TBackupRun::DeleteBackupFiles(const QString &baseDir, const QString &subDir, const QString &gmsg,
                                   bool deleteRoot, bool deleteFiles, bool writeLog, int total, int offset,
                                   int &deleted, int &errors) {
  bool result = true;
  const QString f = subDir.isEmpty() ? RemovePathDelimiters(baseDir) : AddPath(baseDir, subDir);
  if (!XlDirectoryExists(f, false)) return true;
  // A folder that is or holds a source is never emptied, whatever led here.
  if (HoldsSource(f)) {
    ++errors;
    log_.WriteErrorToLog(1, gmsg, SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {f}));
    return false;
  }
  const bool atRoot = RemovePathDelimiters(f) == baseDir_;
  std::vector<TFindData> entries;
  const uint32_t rc = ListFolder(f, entries);
  for (const TFindData &e : entries) {
    if (Stopped() || !result) break;
    if (IsDirEntry(e))
      result = DeleteBackupFiles(baseDir, AddPath(subDir, e.FileName), gmsg, false, deleteFiles, writeLog, total,
                                 offset, deleted, errors);
  }
  if (Stopped() || rc != 0) return result && rc == 0;
  int seen = 0, gone = 0;
  for (const TFindData &e : entries) {
    if (IsDirEntry(e)) continue;
    ++seen;
    if (!deleteFiles) continue;
    // The run's own lock stays while the run holds it.
    if (atRoot && e.FileName == QString::fromUtf16(kRunLockFileName)) continue;
    const QString path = AddPath(f, e.FileName);
    if (uint32_t code = XlDeleteFile(path, true)) {
      ++errors;
      if (writeLog)
        log_.WriteErrorToLog(1, gmsg, SafeFormat(_("Error deleting file: \"%s\""), {path}),
                             SafeFormat(_("System error: %s"), {SystemErrorText(code)}));
      result = false;
    } else {
      ++deleted;
      ++gone;
      if (P()) {
        P()->WriteStatus(2, PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), offset + deleted, true));
        if (total > 0) P()->SetStepProgress(int(std::lround(100.0 / total * deleted)));
      }
      if (writeLog)
        log_.WriteToLog(3, QStringLiteral("     -> ") + SafeFormat(_("File was deleted: \"%s\""), {AddPath(subDir, e.FileName)}));
    }
    if (Stopped()) return result;
  }
  if (seen == gone && (deleteRoot || !subDir.isEmpty())) {
    XlChangeFileAttr(f, faReadOnly, true, false);
    if (uint32_t code = XlRemoveDirectory(f)) {
      if (writeLog)
        log_.WriteErrorToLog(1, gmsg, SafeFormat(_("Error deleting directory: \"%s\""), {f}),
                             SafeFormat(_("System error: %s"), {SystemErrorText(code)}));
      result = false;
    } else if (writeLog) {
      log_.WriteToLog(3, QStringLiteral("     -> ") + SafeFormat(_("Empty directory was deleted: \"%s\""), {f}));
    }
  }
  return result;
}

// Heading lines of a source folder: index = position + 1, negative for one not selected. A
// folder on a labelled medium shows in the volume form with the path in brackets.
void TBackupRun::LogSourceHeader(int index, const QString &path, const QString &volume) {
  log_.SetLogTime(false);
  if (log_.Writes(3)) log_.WriteToLog(3, QString());
  QString line = QStringLiteral("  ") + OrdinalText(std::abs(index)) + _("Directory") + QStringLiteral(": ");
  if (index < 0) line += SafeFormat(_("Not selected: \"%s\""), {path});
  log_.WriteToLog(1, line);
  if (index < 0) return;
  QString folder = path;
  if (!volume.isEmpty()) {
    const QString rel = MakeRelativePath(ExtractDrive(path), path);
    folder = u':' + volume + QStringLiteral(":/") + rel + QStringLiteral(" (") + path + u')';
  }
  log_.WriteToLog(1, QStringLiteral("    ") + _("Source: ") + folder);
}

// The destination line of a source folder; from here on verbose lines carry the time.
void TBackupRun::LogDestinationLine(const QString &dest) {
  log_.WriteToLog(1, QStringLiteral("    ") + _("Dest.: ") + dest);
  log_.SetLogTime(true);
}

bool TBackupRun::SyncStep(TExtensionList &src, const QString &sourcePath, const QString &destPath) {
  TSyncRequest r;
  r.Source = sourcePath;
  r.Dest = destPath;
  r.BaseDir = baseDir_;
  r.Task = &t_;
  r.Entry = &src;
  r.StartTime = startTime_;
  r.MayPrompt = req_.InterAct == iaPrompt || req_.InterAct == iaErrorPrompt;
  r.Written = &written_;
  TSyncHost h;
  h.Log = &log_;
  h.Progress = P();
  h.Control = host_.Control;
  h.Prompts = host_.Prompts;
  const TSyncOutcome o = SyncDestination(r, h);
  syncDeleted_ += o.Deleted;
  if (o.SourceFailed) ++out_.ErrorTotal;
  return o.Ok;
}

void TBackupRun::SourceLoop() {
  std::vector<QString> clearedDest;  // destinations emptied or filled by earlier sources
  std::vector<QString> walkedSources;
  OpenZipDestination();
  for (size_t i = 0; i < t_.Dirs.size(); ++i) {
    TExtensionList src = t_.Dirs[i];
    if (Stopped()) break;
    if (!src.Selected) {
      LogSourceHeader(-int(i + 1), src.SPath, QString());
      continue;
    }
    // In normal form: "sub/.." must not name a destination folder beside the destination.
    const QString sourcePath = i < sources_.size() ? sources_[i] : RemovePathDelimiters(src.SPath);
    LogSourceHeader(int(i + 1), sourcePath, src.VName);

    // The folder must be there and readable, and must lie on a mounted volume: an empty mount
    // folder would otherwise pass and a full backup would then empty the destination.
    uint32_t code = 0;
    TFindData info;
    if (GetDriveKind(sourcePath) == dkUnknown || !IsDriveReady(sourcePath)) {
      code = ERROR_INVALID_DRIVE;
    } else if (uint32_t rc = GetFileAttributeData(SourceReadPath(sourcePath, true).Path, info, true)) {
      code = rc;
    } else if (!IsDirEntry(info)) {
      code = ERROR_DIRECTORY;
    } else {
      std::vector<TFindData> probe;
      code = ListSourceFolder(sourcePath, probe);
      // An empty source is what an unmounted medium leaves behind: backing it up would clear
      // the destination of a full backup and tell nothing.
      if (code == 0 && probe.empty()) code = ERROR_NOT_READY;
    }
    if (code != 0) {
      const QString text = (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
                               ? SafeFormat(_("Directory \"%s\" not found!"), {sourcePath})
                           : code == ERROR_NOT_READY
                               ? SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {sourcePath})
                               : SafeFormat(_("Error accessing directory: \"%s\""), {sourcePath});
      SetExit(ecSourceFailed);
      log_.WriteErrorToLog(1, QStringLiteral("B"), text, code);
      ++out_.ErrorTotal;
      continue;
    }

    localSource_ = IsLocalDrive(sourcePath);
    QString destPath = DestinationDir(t_.DestMode, t_.DriveId, baseDir_, sourcePath);
    destPath = RemovePathDelimiters(destPath);
    if (P()) P()->SetDestination(baseDir_);
    LogDestinationLine(destPath);

    // With the archive bit a destination is started afresh only once a day: a second partial
    // run of the day adds to what the first one wrote. An archive replaces itself whole.
    if (!zip_ && clear_ && (!useArch_ || std::floor(DateTimeToDays(startTime_)) > std::floor(lastStamp_))) {
      // Never empty a destination that an earlier source of this run has filled, or one that
      // holds or lies inside it (one-folder structures, equal folder names).
      bool overlap = false;
      for (const QString &w : walkedSources) overlap = overlap || IsSubPath(sourcePath, w);
      for (const QString &d : clearedDest) overlap = overlap || IsSubPath(destPath, d) || IsSubPath(d, destPath);
      if (overlap) {
        log_.WriteErrorToLog(1, QStringLiteral("B"), SafeFormat(_("Overlapping directory was not deleted: \"%s\""), {destPath}));
      } else {
        int n = 0, errors = 0;
        if (P()) P()->UpdatePrompt(ssDir, _("is being deleted"), destPath, 0);
        const bool cleared = DeleteBackupFiles(destPath, QString(), QStringLiteral("B"), false, true, true, src.ICount,
                                               out_.DeletedCount, n, errors);
        out_.ErrorTotal += errors;
        if (cleared) {
          out_.DeletedCount += n;
          if (n > 0)
            log_.WriteToLog(1, QStringLiteral("  ->  ") + SafeFormat(_("Contents of directory was deleted: \"%s\""), {destPath}) +
                                   QStringLiteral(" (") + PluralText(_("No files"), _("1 file"), _("%u files"), n) + u')');
        } else {
          log_.WriteErrorToLog(1, QStringLiteral("B"), SafeFormat(_("Error deleting contents of directory: \"%s\""), {destPath}));
        }
      }
    }
    clearedDest.push_back(destPath);
    walkedSources.push_back(sourcePath);
    if (Stopped()) break;

    if (zip_ && !zip_->OpenForSource(baseDir_, sourcePath)) break;
    if (!zip_) LogCreateDirectory(destPath, false);
    RefreshDestinationIds();
    // A destination that the run empties needs no synchronisation; a simulation changes nothing.
    // An archive replaces itself whole.
    const bool syncHere = syncAllowed_ && !t_.ClearDest && req_.SpecMode <= 1 && !req_.Simulate && !zip_;
    if (syncHere) {
      if (t_.SyncBefore && !SyncStep(src, sourcePath, destPath)) syncFailed_ = true;
      log_.WriteToLog(1, QStringLiteral("  ->  ") + _("Data backup"));
    }
    const int exam0 = out_.ExamCount, copied0 = out_.CopiedCount, err0 = out_.ErrorTotal;
    const int64_t bytes0 = out_.ExamBytes;
    curDir_ = destPath;
    BackupDirectory(sourcePath, destPath, QString(), src);
    FlushBatch();
    lastDestPath_ = destPath;
    if (buStatus_ == bsOK || buStatus_ == bsFull) {
      src.ICount = out_.ExamCount - exam0;
      src.IBytes = out_.ExamBytes - bytes0;
    }
    QString line = QStringLiteral("    => ") + _("Status: ") +
                   PluralText(_("No files copied"), _("1 file copied"), _("%u files copied"), out_.CopiedCount - copied0, true);
    if (t_.Verify) line += _(" and verified");
    if (out_.ErrorTotal > err0)
      line += QStringLiteral(" (") + PluralText(QString(), _("1 error"), _("%u errors"), out_.ErrorTotal - err0) + u')';
    log_.WriteToLog(1, line);
    // A stopped walk left its archive incomplete.
    if (zip_ && t_.DestMode == 5) zip_->FinishSourceArchive(Stopped() && buStatus_ == bsOK ? bsCanceled : buStatus_);
    if (t_.BakFiles && buStatus_ == bsOK && !zip_) {
      TArchiveSecCopies secCopies(t_.BakSec, log_);
      secCopies.DeleteOldSecurityDirs(destPath, log_.CurrentLogMode());
      out_.ErrorTotal += secCopies.Counters().Errors;
    }
    if (syncHere && !t_.SyncBefore && buStatus_ == bsOK && !Stopped() && !SyncStep(src, sourcePath, destPath))
      syncFailed_ = true;
    out_.DirCounts[i] = {src.ICount, src.IBytes, src.SyncCount};
    if (buStatus_ != bsOK) break;
  }
  if (zip_ && t_.DestMode == 4) {
    if (host_.Control && host_.Control->CancelScope() != csNone && buStatus_ == bsOK)
      buStatus_ = host_.Control->CancelScope() == csAll ? bsCancelAll : bsCanceled;
    zip_->FinishTaskArchive(Stopped() && buStatus_ == bsOK ? bsCanceled : buStatus_, failText_);
  }
  zip_.reset();
  log_.WriteErrorSummary();
}

void TBackupRun::BackupDirectory(const QString &srcRoot, const QString &destRoot, const QString &subDir,
                                 TExtensionList &src, const QString &linkBaseIn) {
  const QString srcPath = AddPathDelimiter(AddPath(srcRoot, subDir));
  const QString destDir = RemovePathDelimiters(AddPath(destRoot, subDir));
  bool selected;
  if (src.IncludeDirs)
    selected = subDir.isEmpty() || src.SubDirList.Contains(srcPath);
  else
    selected = !src.SubDirList.Contains(srcPath);
  // Links below the root: walked when the task allows it (unless they lead back into the
  // tree), else recorded in a link-information file or only logged.
  QString linkBase = RemovePathDelimiters(srcPath);
  TFindData self;
  const bool isLink = !subDir.isEmpty() && GetFileAttributeData(RemovePathDelimiters(srcPath), self, false) == 0 && IsLinkEntry(self);
  if (isLink) {
    if (!selected) return;
    QString target;
    TReparseType type = rtSymbolic;
    GetReparseInfo(RemovePathDelimiters(srcPath), int32_t(self.Attr), target, type);
    const QString msg = QStringLiteral("      ") +
                        SafeFormat(type == rtJunction   ? _("Directory junction: \"%s\" => \"%s\"")
                                   : type == rtSymbolic ? _("Symbolic link: \"%s\" => \"%s\"")
                                                        : _("Other reparse point: \"%s\" => \"%s\""),
                                   {srcPath, target});
    if (t_.UseJunctions) {
      if (target.isEmpty() || IsSubPath(target, linkBaseIn.isEmpty() ? RemovePathDelimiters(srcRoot) : linkBaseIn)) {
        log_.WriteToLog(3, msg + QStringLiteral(" - ") + _("recursive (skipped)"));
        return;
      }
      log_.WriteToLog(2, msg);
      linkBase = target;
    } else {
      if (!t_.IgnoreJunctions && !target.isEmpty() && t_.DestMode < 4 && !req_.Simulate) {
        if (LogCreateDirectory(ParentDir(destDir), true))
          WriteJunctionInfo(destDir, target, type);
        log_.WriteToLog(3, msg + QStringLiteral(" - ") + _("write info"));
      } else {
        log_.WriteToLog(3, msg + QStringLiteral(" - ") + _("ignored"));
      }
      return;
    }
  }
  if (!selected && !src.IncludeDirs) {
    log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Excluded directory: \"%s\""), {srcPath}));
    return;
  }
  bool createFailed = false;
  if (selected) {
    log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Current directory: \"%s\""), {srcPath}));
    if (zip_) {
      if (!req_.Simulate && !zip_->FolderEntry(srcPath, subDir)) return;
    } else if (!subDir.isEmpty() && !t_.EmptyDirs && !req_.Simulate) {
      createFailed = !LogCreateDirectory(destDir, true);
      if (createFailed) ++out_.ErrorTotal;
    }
  }

  std::vector<TFindData> entries;
  const uint32_t rc = ListSourceFolder(srcPath, entries);
  if (rc != 0) {
    log_.WriteErrorToLog(1, QStringLiteral("B"), SafeFormat(_("Error accessing directory: \"%s\""), {srcPath}), rc);
    ++out_.ErrorTotal;
    return;
  }
  // Subfolders first, then the files of this folder.
  for (const TFindData &e : entries) {
    if (Stopped()) return;
    // The snapshot folder holds copies of the whole subvolume, never the user's data.
    if (IsDirEntry(e) && TVolumeSnapshot::IsSnapshotStore(srcPath + e.FileName)) {
      log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Excluded directory: \"%s\""), {srcPath + e.FileName}));
      continue;
    }
    if (!IsDirEntry(e) && !(IsLinkEntry(e) && XlDirectoryExists(srcPath + e.FileName, true))) continue;
    // A destination inside the source would be copied into itself again and again.
    if (IsDestinationFolder(srcPath + e.FileName, e)) {
      log_.WriteToLog(1, QStringLiteral("      ") +
                             SafeFormat(_("Destination directory is left out: \"%s\""), {srcPath + e.FileName}));
      continue;
    }
    BackupDirectory(srcRoot, destRoot, AddPath(subDir, e.FileName), src, linkBase);
  }
  // A folder that is not selected was only searched for selected subfolders.
  if (Stopped() || !selected) return;
  if (P()) P()->UpdatePrompt(ssDir, _("is being scanned:"), srcPath, 0);
  TCopyProps pending;
  bool endFolder = false;
  // An archive of its own for the folder's files (one archive per folder).
  const bool zipFiles = zip_ && zip_->OpenFolder(srcPath, destDir, subDir);
  if (!zip_) {
    if (const uint32_t rc = destNames_.Load(baseDir_, destDir, !req_.Simulate)) {
      // No file of the folder is written through a link (or into what is no folder): each one
      // is an error.
      if (!createFailed) {
        if (rc == ERROR_CANT_RESOLVE_FILENAME)
          LogFolderLink(destDir, destNames_.Folder(), rc);
        else
          log_.WriteErrorToLog(1, QStringLiteral("B"), SafeFormat(_("Error accessing directory: \"%s\""), {destDir}), rc);
      }
      for (const TFindData &e : entries) {
        if (!IsFileEntry(e)) continue;
        ++out_.ExamCount;
        out_.ExamBytes += e.Size;
        ++out_.ErrorTotal;
        out_.FailedBytes += e.Size;
      }
      return;
    }
  }
  for (const TFindData &entry : entries) {
    if (host_.Control) host_.Control->WaitWhilePaused();
    if (Stopped() || endFolder) break;
    // A link to a file stands for its target: selected, compared and copied by the target's
    // values under the link's name.
    TFindData target;
    if (IsLinkEntry(entry) && !LinkedFileEntry(srcPath, subDir, entry, target)) continue;
    const TFindData &e = IsLinkEntry(entry) ? target : entry;
    if (!IsFileEntry(e)) continue;
    if (e.FileName.compare(QStringLiteral("Arcavel.lock"), Qt::CaseInsensitive) == 0) continue;
    if (e.FileName == QString::fromUtf16(kRunLockFileName)) continue;
    if (zip_) {
      if (!zipFiles || AddToZip(srcRoot, subDir, src, e) == 1) endFolder = true;
      continue;
    }
    HandleFile(srcRoot, destRoot, subDir, src, e, pending, endFolder);
  }
  if (zip_) {
    zip_->EndFolder();
    return;
  }
  // The folder's last copy is completed before the folder ends.
  if (pending.Valid && copy_) FinishPendingCopy(pending);
  if (!subDir.isEmpty() && XlDirectoryExists(destDir, false)) {
    if (t_.EmptyDirs && XlIsDirectoryEmpty(destDir)) {
      if (XlRemoveDirectory(destDir) == 0)
        log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Empty directory was deleted: \"%s\""), {destDir}));
    } else {
      TFindData sdir;
      if (GetFileAttributeData(SourceReadPath(RemovePathDelimiters(srcPath), true).Path, sdir, true) == 0)
        SetFolderTimes(destDir, FindDataTimestamps(sdir));
    }
  }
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

// Selection of the folder: file type, name, attributes, size and time. With one archive per
// folder and an include list, the files of the source's root are not selected. ext: the file
// type found.
bool TBackupRun::FileSelected(const QString &subDir, const TExtensionList &src, const TFindData &e, const QString &rel,
                              QString &ext) {
  const bool selected = !(t_.DestMode >= 6 && src.InclMode == buInclude && subDir.isEmpty()) &&
                        FileTypeSelected(e.FileName, src, ext) &&
                        FileDataMatchesFilter(FileInfoOfFindData(e, SelectionNeedsTimes(src, selection_)), src, selection_);
  if (!selected && log_.Writes(3))
    log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Not selected: \"%s\""), {rel}) + QStringLiteral(" (") +
                           Size(e.Size) + u' ' + FileAttrToStr(e.Attr) + u')');
  return selected;
}

void TBackupRun::HandleFile(const QString &srcRoot, const QString &destRoot, const QString &subDir,
                            const TExtensionList &src, const TFindData &e, TCopyProps &pending, bool &endFolder) {
  const QString rel = AddPath(subDir, e.FileName);
  const QString sName = AddPath(srcRoot, rel);
  const bool archiveSet = (e.Attr & faArchive) != 0;
  QString ext;
  if (!FileSelected(subDir, src, e, rel, ext)) return;
  if (useArch_ && (t_.OnlyArch || clear_ || t_.DestMode >= 4) && !archiveSet) {
    ++out_.ExamCount;
    out_.ExamBytes += e.Size;
    ShowTotalProgress();
    if (log_.Writes(3))
      log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Skipped - archive bit not set at source: \"%s\""), {rel}));
    return;
  }
  const QString dDir = RemovePathDelimiters(AddPath(destRoot, subDir));
  const QString dName = AddPath(dDir, e.FileName);
  // Compression (unless the type is stored as it is) and encryption give the name its suffix.
  const bool compress = t_.Compress && !IsNoCompType(t_.AktNoComp, ext);
  const bool encrypt = encryption_ != nullptr;
  QString eName = dName;
  if (t_.CompressAsZip) eName += QStringLiteral(".zip");
  else if (compress && encrypt) eName += QStringLiteral(".gze");
  else if (compress) eName += QStringLiteral(".gz");
  else if (encrypt) eName += QStringLiteral(".enc");
  TFindData dest;
  const bool dExist = destNames_.MayExist(eName) && destNames_.Entry(eName, dest) == 0 && IsFileEntry(dest);
  bool copy = !dExist;
  if (useArch_) {
    copy = archiveSet || (!dExist && !t_.OnlyArch && !clear_);
  } else if (dExist) {
    // Whole seconds, source minus copy; the tolerance absorbs file systems with coarse times.
    const int32_t d = int32_t(std::clamp<int64_t>(e.Stat.mtime.sec - dest.Stat.mtime.sec, INT32_MIN, INT32_MAX));
    const bool dst = (t_.DstIgnore & 1) != 0;
    const int64_t plain = PlainDestinationSize(eName, dest.Size, compress, t_.CompressAsZip, encrypt);
    const bool sizesDiffer = e.Size > 0 && plain > 0 && e.Size != plain;
    switch (t_.CompareMode) {
      case 0: copy = SourceTimeIsNewer(d, t_.DeltaTime, dst); break;
      case 1: copy = FileTimesDiffer(d, t_.DeltaTime, dst); break;
      case 2: copy = FileTimesDiffer(d, t_.DeltaTime, dst) || sizesDiffer; break;
      default: copy = sizesDiffer; break;
    }
  }
  if (!copy) {
    ++out_.ExamCount;
    out_.ExamBytes += e.Size;
    if (dExist && t_.BakFiles && t_.BakSec.AgeInWeeks > 0 && t_.BakSec.DirMode != sdRootDate && !req_.Simulate)
      PruneOldVersions(dDir, destRoot, dName, eName);
    bool reset = false;
    if (resetArch_ && !useArch_ && archiveSet && !req_.Simulate) ResetSourceArchive(sName, e, reset);
    if (!log_.Writes(3)) {
    } else if (useArch_) {
      log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Skipped - archive bit not set at source: \"%s\""), {rel}));
    } else {
      log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("File at destination is up to date: \"%s\""), {rel}) +
                             QStringLiteral(" (") + Size(e.Size) + u')' + (reset ? QStringLiteral(" (A)") : QString()));
    }
    ShowTotalProgress();
    return;
  }
  // The previous copy of this folder is completed before the next one starts.
  if (pending.Valid && copy_ && FinishPendingCopy(pending) == 1) {
    endFolder = true;
    return;
  }
  if (Stopped()) {
    ++out_.ExamCount;
    out_.ExamBytes += e.Size;
    endFolder = true;
    return;
  }
  // Every new version is written under a temporary name and renamed into place once it is
  // complete, so that an interrupted copy never stands under the final name. The name has a
  // fixed length (a final name may be as long as a name can be) and the file a mark, so that
  // the next run in this folder removes what a killed run left.
  const QString tName = AddPath(dDir, QString::fromLatin1(NewOwnTempName()));
  if (log_.Writes(3))
    log_.WriteToLog(3, QStringLiteral("      ") +
                           SafeFormat(_("Copying of \"%s\" (%s) to \"%s\""), {rel, Size(e.Size), tName}));
  if (P()) P()->UpdatePrompt(ssFile, QString(), sName, e.Size);
  if (P()) P()->SetAction(paCopy);
  if (req_.Simulate) {
    ++out_.ExamCount;
    out_.ExamBytes += e.Size;
    return;
  }
  if (RemovePathDelimiters(dDir) != RemovePathDelimiters(curDir_)) {
    if (!LogCreateDirectory(dDir, true)) {
      ++out_.ErrorTotal;
      endFolder = true;
      return;
    }
    curDir_ = dDir;
  }
  // The copy is written in the folder opened without following links (made just now, when it
  // was not there before).
  if (!destNames_.IsOpen(dDir)) {
    if (const uint32_t rc = destNames_.Load(baseDir_, dDir); rc != 0 || !destNames_.IsOpen(dDir)) {
      if (rc == ERROR_CANT_RESOLVE_FILENAME) LogFolderLink(dDir, destNames_.Folder(), rc);
      else log_.WriteErrorToLog(1, QStringLiteral("B"), SafeFormat(_("Error accessing directory: \"%s\""), {dDir}), rc ? rc : uint32_t(ERROR_PATH_NOT_FOUND));
      ++out_.ErrorTotal;
      endFolder = true;
      return;
    }
  }
  pending = TCopyProps{sName, dName, eName, tName, dDir, rel, e, dExist, true, destRoot, dest};
  pending.DirDev = destNames_.Folder().Dev();
  pending.DirIno = destNames_.Folder().Ino();
  pending.Variants = 0;
  for (size_t i = 0; i < std::size(kVariants); ++i)
    if (destNames_.MayExist(dName + QLatin1String(kVariants[i]))) pending.Variants |= uint8_t(1u << i);
  TCopyOptions options = CopyOption(coOverwrite);
  if (compress) options |= CopyOption(coCompress);
  if (t_.CompressAsZip) options |= CopyOption(coZipCompress);
  if (t_.Verify) options |= CopyOption(coVerify);
  if (t_.NoWriteCache) options |= CopyOption(coNoCache);
  auto worker = std::make_unique<TBackupCopyThread>(SourceReadPath(sName, false).Path, tName, encryption_.get(), options,
                                                 uint32_t(bufferSize_),
                                                 t_.CopyNoAttributes ? -1 : int32_t(e.Stat.mode & 07777), deferSync_,
                                                 destNames_.Folder().Fd());
  worker->SetVerifyDelay(uint32_t(host_.Settings.MaxWaitTime));
  worker->SetSourceData(FileDataOfFindData(e));  // the listing's values: no second look-up
  ++out_.ExamCount;
  out_.ExamBytes += e.Size;
  // Small files between local disks are copied on this thread: a local disk does not stall the
  // way a share can, so they need no worker with its time-out.
  if (localDest_ && localSource_ && e.Size < (1 << 20) && !encryption_) {
    TCopyProps props = std::move(pending);
    pending = TCopyProps();
    CopyOnThisThread(std::move(props), std::move(worker), endFolder);
    return;
  }
  copy_ = std::move(worker);
  copy_->Start();
}

// A small local copy runs on the walker's own thread and is completed at once: handing each
// file to a worker thread cost more in wake-ups than the copy itself (the full backup of a
// tree of small files took twice the time of `cp -a`).
void TBackupRun::CopyOnThisThread(TCopyProps p, std::unique_ptr<TBackupCopyThread> copy, bool &endFolder) {
  copy->Run();
  const int c = copy->ErrorCode();
  lastSysErrorText_ = copy->SysErrorMsg();
  copy.reset();
  if (FinishCopy(c, p) == 1) endFolder = true;
}

void TBackupRun::OpenZipDestination() {
  if (!TZipDestination::Handles(t_.DestMode) || req_.Simulate) return;
  TZipDestHost zh;
  zh.ResetArchive = resetArch_;
  zh.Log = &log_;
  zh.Out = &out_;
  zh.Progress = P();
  zh.MaxWaitTime = host_.Settings.MaxWaitTime;
  zh.TempDir = host_.Settings.Log.TempDir;
  zh.VolumeName = SourceVolumeName();
  zh.CreateDir = [this](const QString &dir) { return LogCreateDirectory(dir, false); };
  zh.Password = actPwd_;
  // Files are appended in the order they were handed over; each one is evaluated then.
  zh.OnAdded = [this](const QString &sName, const QString &rel, const TFindData &e, int code) {
    TCopyProps p{sName, QString(), QString(), QString(), QString(), rel, e, false, true};
    const int answer = EvaluateCopyResult(code, p);
    ShowTotalProgress();
    return answer;
  };
  zh.Stopped = [this] { return Stopped() || buStatus_ != bsOK; };
  zip_ = std::make_unique<TZipDestination>(t_, std::move(zh));
}

// The file's selection, then it is handed to the archive; 1 ends the walk.
int TBackupRun::AddToZip(const QString &srcRoot, const QString &subDir, const TExtensionList &src, const TFindData &e) {
  const QString rel = AddPath(subDir, e.FileName);
  const QString sName = AddPath(srcRoot, rel);
  QString ext;
  if (!FileSelected(subDir, src, e, rel, ext)) return 0;
  ++out_.ExamCount;
  out_.ExamBytes += e.Size;
  if (useArch_ && (e.Attr & faArchive) == 0) {
    ShowTotalProgress();
    if (log_.Writes(3))
      log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Skipped - archive bit not set at source: \"%s\""), {rel}));
    return 0;
  }
  if (P()) P()->UpdatePrompt(ssFile, QString(), sName, e.Size);
  log_.WriteToLog(3, QStringLiteral("      ") + _("Add to zip archive: ") + rel);
  return zip_->AddFile(sName, rel, e, zip_->Compresses(e.FileName), SourceReadPath(sName, false).Path) ? 0 : 1;
}

int TBackupRun::WaitForCopy(TCopyProps &p) {
  (void)p;
  bool pausedNow = false;
  while (!copy_->Done()) {
    const bool wantPause = host_.Control && host_.Control->Paused();
    if (wantPause != pausedNow) {
      copy_->SetPaused(wantPause);
      pausedNow = wantPause;
    }
    if (Stopped()) copy_->CancelThread();
    copy_->WaitFor(std::chrono::milliseconds(20));
    if (P() && copy_->TotalBytes() > 0)
      P()->SetStepProgress(int(copy_->BytesDone() * 100 / copy_->TotalBytes()));
    // A pause never times out; a copy that reports nothing for the time-out is abandoned.
    if (!pausedNow && t_.CopyTimeout > 0 && SteadyMs() - copy_->LastProgressMs() > int64_t(t_.CopyTimeout) * 1000) {
      copy_->CancelThread();
      if (!copy_->WaitFor(std::chrono::milliseconds(5000))) {
        // A worker stuck in the kernel is left to finish on its own, with the cipher it uses.
        static_cast<void>(copy_.release());
        if (encryption_) {
          static_cast<void>(encryption_.release());
          encryption_ = NewEncryption();
        }
      } else {
        copy_.reset();
      }
      lastSysErrorText_.clear();
      return ecError | 0x11;
    }
  }
  const int code = copy_->ErrorCode();
  lastSysErrorText_ = copy_->SysErrorMsg();
  copy_.reset();
  if (P()) P()->SetStepProgress(100);
  return code;
}

std::unique_ptr<TEncryption> TBackupRun::NewEncryption() const {
  if (actPwd_.isEmpty()) return nullptr;
  // Key mode: automatic by the password's length, or the task's AES-128 / AES-256.
  const QByteArray pwd = PasswordBytes(actPwd_);
  const int mode = t_.Encrypt == 2 ? 1 : t_.Encrypt == 3 ? 3 : PasswordKeyMode(pwd);
  return std::make_unique<TEncryption>(pwd, mode, bufferSize_);
}

bool TBackupRun::FileDelete(const QString &path, int dirFd) {
  uint32_t rc = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // In an open folder the name is removed there (unlink needs no write permission of the file).
    if (dirFd >= 0)
      rc = ::unlinkat(dirFd, BaseName(path).constData(), 0) == 0 ? 0 : LastError();
    else
      rc = XlDeleteFile(path, true);
    if (rc == 0 || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) {
      log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("File was deleted: \"%s\""), {path}));
      return true;
    }
    if (rc == ERROR_ACCESS_DENIED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(host_.Settings.MaxWaitTime * 1000 / 5));
  }
  log_.WriteErrorToLog(3, QStringLiteral("B"), SafeFormat(_("Error deleting file: \"%s\""), {path}),
                       SafeFormat(_("System error: %s"), {SystemErrorText(rc)}));
  ++out_.ErrorTotal;
  return false;
}

bool TBackupRun::FileRename(const QString &from, const QString &to) {
  uint32_t rc = 0;
  int attempts = 0;
  while (attempts < 5) {
    ++attempts;
    rc = XlRenameFile(from, to);
    if (rc == 0) break;
    // A rename that reported a failure may still have happened (network folders).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (!PathExists(from) && PathExists(to)) {
      rc = 0;
      break;
    }
    if (rc == ERROR_FILE_EXISTS || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(host_.Settings.MaxWaitTime * 1000 / 5));
  }
  if (rc == 0) {
    if (log_.Writes(3))
      log_.WriteToLog(3, QStringLiteral("      ") +
                             SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), from, to}));
    return true;
  }
  log_.WriteErrorToLog(2, QStringLiteral("B"), SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), from, to}),
                       SafeFormat(_("System error: %s"), {SystemErrorText(rc)}) + QStringLiteral(" (") +
                           QString::number(attempts) + u')');
  ++out_.ErrorTotal;
  return false;
}

QString TBackupRun::SecurityFolder(const QString &dDir, const QString &destRoot) const {
  const TSecSettings &sec = t_.BakSec;
  const QString b = sec.DirPrefix + sec.DirSuffix;
  switch (sec.DirMode) {
    case sdNone: return RemovePathDelimiters(dDir);
    case sdSubDir: return AddPath(dDir, b);
    case sdSepDir: return RemovePathDelimiters(AddPath(AddPath(destRoot, b), MakeRelativePath(destRoot, dDir)));
    case sdRootDir: return RemovePathDelimiters(AddPath(AddPath(baseDir_, b), MakeRelativePath(baseDir_, dDir)));
    default: {
      const QString folder = sec.DirMode == sdRootDate
                                 ? b + u'-' + startTime_.date().toString(QStringLiteral("yyyy-MM-dd"))
                                 : b;
      const QString rel = MakeRelativePath(baseDir_, dDir);
      const qsizetype slash = rel.indexOf(u'/');
      const QString drive = slash < 0 ? rel : rel.left(slash);
      const QString rest = slash < 0 ? QString() : rel.mid(slash + 1);
      return RemovePathDelimiters(AddPath(AddPath(AddPath(baseDir_, drive), folder), rest));
    }
  }
}

namespace {

// The name of version number i with w digits: the suffix goes before the extension of the
// plain name, the compression or encryption extension x after it.
QString VersionName(const QString &folder, const QString &n, const QString &suffix, int i, int w, const QString &x) {
  QString sfx = suffix;
  sfx.replace(u'#', QStringLiteral("%1").arg(i, w, 10, QLatin1Char('0')));
  return AddPath(folder, AddNameSuffix(n, sfx) + x);
}

}  // namespace

// The old version (in the open folder dirFd) gets its version name before the new copy replaces
// it: a second link, so that the final name holds a complete file at every instant; moved only
// where the file system makes no links. False when it could not be kept.
bool TBackupRun::KeepOldVersion(const TCopyProps &p, int dirFd) {
  const TSecSettings &sec = t_.BakSec;
  const QString n = QFileInfo(p.DName).fileName();
  const QString x = p.EName != p.DName ? p.EName.mid(p.DName.size()) : QString();
  QString suffix, mask;
  if (sec.DirMode == sdNone || !sec.FileSuffix.isEmpty()) {
    suffix = u'.' + ExpandSecFileSuffix(sec.FileSuffix, p.DInfo.LastWriteTime);
    mask = SecCopyMatchMask(u'.' + sec.FileSuffix);
  }
  const QString folder = SecurityFolder(p.DDir, p.DestRoot);
  // A security folder is opened like the destination's folders, never through a link.
  TNoFollowFolder secFolder;
  int secFd = dirFd;
  if (sec.DirMode != sdNone) {
    if (!LogCreateDirectory(folder, true)) return false;  // the old version stays; the new one takes "-dup"
    const uint32_t rc = secFolder.OpenInside(baseDir_, folder);
    if (rc != 0) {
      LogFolderLink(folder, secFolder, rc);
      return false;
    }
    secFd = secFolder.Fd();
  }
  const double ageLimit = std::floor(DateTimeToDays(startTime_)) - 7.0 * sec.AgeInWeeks;
  QString secName;
  if (sec.MaxHist > 1) {
    const int w = sec.MaxHist > 9 ? 2 : 1;
    for (int i = sec.MaxHist; i >= 2; --i) {
      const QString current = VersionName(folder, n, suffix, i, w, x);
      QString previous = VersionName(folder, n, suffix, i - 1, i <= 10 ? 1 : w, x);
      if (i <= 10 && !PathExists(previous)) previous = VersionName(folder, n, suffix, i - 1, 2, x);
      if (!PathExists(previous)) continue;
      if (sec.AgeInWeeks > 0 && i > sec.MinHist && XlFileAge(previous, false) <= ageLimit) {
        FileDelete(previous);
      } else if (!PathExists(current) || FileDelete(current)) {
        FileRename(previous, current);
      }
    }
    for (int i = sec.MaxHist + 1; i <= 99; ++i) {
      if (i < 10) XlDeleteExistingFile(VersionName(folder, n, suffix, i, 1, x), true);
      XlDeleteExistingFile(VersionName(folder, n, suffix, i, 2, x), true);
    }
    secName = VersionName(folder, n, suffix, 1, w, x);
  } else {
    if (sec.AgeInWeeks > 0) XlDeleteOlderFiles(folder, AddNameSuffix(n, mask) + x, ageLimit);
    secName = AddPath(folder, AddNameSuffix(n, suffix) + x);
  }
  const QByteArray eBase = BaseName(p.EName), secBase = BaseName(secName);
  TFileStat st;
  if (StatAt(dirFd, eBase.constData(), false, st) != 0) return true;
  if (StatAt(secFd, secBase.constData(), false, st) == 0 && !FileDelete(secName, secFd)) return false;
  if (::linkat(dirFd, eBase.constData(), secFd, secBase.constData(), 0) != 0) {
    const int err = errno;
    uint32_t rc = LastError();
    // No hard links here (or not to another user's file): moved instead.
    if ((err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == EXDEV) &&
        ::renameat(dirFd, eBase.constData(), secFd, secBase.constData()) == 0)
      rc = 0;
    else if (rc == 0)
      rc = ERROR_ACCESS_DENIED;
    if (rc != 0) {
      log_.WriteErrorToLog(2, QStringLiteral("B"),
                           SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), p.EName, secName}),
                           SafeFormat(_("System error: %s"), {SystemErrorText(rc)}));
      ++out_.ErrorTotal;
      return false;
    }
  }
  if (log_.CurrentLogMode() == 2) {
    if (sec.DirMode == sdNone)
      log_.WriteToLog(2, QStringLiteral("      ") +
                             SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), p.EName, secName}));
    else
      log_.WriteToLog(2, QStringLiteral("      ") +
                             SafeFormat(_("File \"%s\" was moved to: \"%s\""),
                                        {p.EName, (sec.DirMode == sdSubDir || sec.DirMode == sdSepDir)
                                                      ? MakeRelativePath(p.DestRoot, secName)
                                                      : u'/' + MakeRelativePath(baseDir_, secName)}));
  }
  return true;
}

void TBackupRun::PruneOldVersions(const QString &dDir, const QString &destRoot, const QString &dName,
                                  const QString &eName) {
  const TSecSettings &sec = t_.BakSec;
  const QString folder = SecurityFolder(dDir, destRoot);
  // Old versions are deleted only in a folder reached without a link.
  TNoFollowFolder secFolder;
  QString rel;
  if (RelativeInside(baseDir_, folder, rel) && secFolder.Open(baseDir_, rel) != 0) return;
  const QString n = QFileInfo(dName).fileName();
  const QString x = eName != dName ? eName.mid(dName.size()) : QString();
  const double ageLimit = std::floor(DateTimeToDays(startTime_)) - 7.0 * sec.AgeInWeeks;
  if (sec.MaxHist > 1) {
    const QString suffix = u'.' + sec.FileSuffix;
    const int w = sec.MaxHist > 9 ? 2 : 1;
    for (int i = sec.MaxHist; i >= std::max(sec.MinHist, 1); --i) {
      QString name = VersionName(folder, n, suffix, i, w, x);
      if (i < 10 && !PathExists(name)) name = VersionName(folder, n, suffix, i, 1, x);
      if (i <= sec.MinHist) break;
      if (PathExists(name) && XlFileAge(name, false) <= ageLimit) FileDelete(name);
    }
  } else {
    const QString mask = (sec.DirMode != sdNone && sec.FileSuffix.isEmpty()) ? QString()
                                                                             : SecCopyMatchMask(u'.' + sec.FileSuffix);
    if (XlDirectoryExists(folder, true)) XlDeleteOlderFiles(folder, AddNameSuffix(n, mask) + x, ageLimit);
  }
}

// Completes a copy that ended with c at once, or queues a complete copy for the batch sync (-1).
int TBackupRun::CompleteFileCopy(int c, TCopyProps &p) {
  if (c == 0 && deferSync_) {
    batchSync_->Add(p.DDir);
    if (batch_.empty()) batchStartMs_ = SteadyMs();
    batch_.push_back(TBatchEntry{p, false, {}});
    ++batchFiles_;
    batchBytes_ += p.SInfo.Size;
    p.Valid = false;
    // Bounded, so that a crash loses little work and a long run does not hold many names back.
    if (batchFiles_ >= 4096 || batchBytes_ >= (int64_t(512) << 20) || SteadyMs() - batchStartMs_ > 10000) FlushBatch(false);
    return -1;
  }
  return PlaceFileCopy(c, p);
}

// 1 when the walk must end (full destination), else 0.
int TBackupRun::FinishPendingCopy(TCopyProps &p) { return FinishCopy(WaitForCopy(p), p); }

// The copy ended with c: queued for the batch sync, or completed and evaluated at once.
int TBackupRun::FinishCopy(int c, TCopyProps &p) {
  c = CompleteFileCopy(c, p);
  if (c == -1) return 0;
  const int answer = EvaluateCopyResult(c, p);
  ShowTotalProgress();
  return answer;
}

void TBackupRun::SetFolderTimes(const QString &dir, const TFileTimestamps &times) {
  // Renames still to come would change the folder's time again.
  if (!batch_.empty() || !syncing_.empty()) {
    TBatchEntry folder;
    folder.Folder = true;
    folder.Props.DDir = dir;
    folder.Times = times;
    batch_.push_back(std::move(folder));
    return;
  }
  SetFileTimestamps(dir, times, false, true, false);
}

// One sync of every file system that holds copies of the batch, then each copy goes under its
// name in the order written. A failed sync fails the copies: their temporary files are removed
// and the previous versions stay.
void TBackupRun::FlushBatch(bool all) {
  if (syncResult_.valid()) {
    const uint32_t rc = syncResult_.get();
    PlaceBatch(syncing_, rc);
  }
  if (batch_.empty()) return;
  syncing_.swap(batch_);
  batch_.clear();
  batchFiles_ = 0;
  batchBytes_ = 0;
  std::shared_ptr<TSyncSet> set(std::move(batchSync_));
  batchSync_ = std::make_unique<TSyncSet>();
  syncResult_ = std::async(std::launch::async, [set] { return set->SyncAll(); });
  if (all) PlaceBatch(syncing_, syncResult_.get());
}

void TBackupRun::PlaceBatch(std::vector<TBatchEntry> &entries, uint32_t rc) {
  for (TBatchEntry &e : entries) {
    if (e.Folder) {
      SetFileTimestamps(e.Props.DDir, e.Times, false, true, false);
      continue;
    }
    int code;
    if (rc == 0) {
      code = PlaceFileCopy(0, e.Props);
    } else {
      lastSysErrorText_ = SafeFormat(_("System error: %s"), {SystemErrorText(rc)});
      code = PlaceFileCopy(rc == ERROR_DISK_FULL ? (ecError | ceDiskFull) : (ecError | ceWrite), e.Props);
    }
    EvaluateCopyResult(code, e.Props);
  }
  entries.clear();
  ShowTotalProgress();
}

// The folder of a copy, opened again from the destination root without following links for
// its placement; -1 when it is no longer the folder the copy was written in.
int TBackupRun::PlacementFolder(const TCopyProps &p) {
  if (placeKey_ != p.DDir || !placeDir_.IsOpen()) {
    placeKey_ = p.DDir;
    placeDir_.OpenInside(baseDir_, p.DDir);
  }
  return placeDir_.Is(p.DirDev, p.DirIno) ? placeDir_.Fd() : -1;
}

int TBackupRun::PlaceFileCopy(int c, TCopyProps &p) {
  int result = c == 0 ? 2 : c;
  if ((c & 0xFFF) == ceDiskFull) result = 3;
  const int dirFd = PlacementFolder(p);
  const QByteArray tBase = BaseName(p.TName);
  if (c == 0 && dirFd < 0) {
    // The folder was replaced (by a link, say) since the copy was written there: nothing is
    // renamed or deleted; the marked temporary file goes with the next run.
    log_.WriteErrorToLog(3, QStringLiteral("B"), SafeFormat(_("Could not rename temporary file: \"%s\""), {p.TName}),
                         uint32_t(ERROR_CANT_RESOLVE_FILENAME));
    return 0x123;
  }
  if (c == 0) {
    // The new version is complete. rename(2) puts it over the old one in one step, so that the
    // name holds the old or the new file at every instant; a version to keep got its second
    // name before. Only an old version that cannot be replaced leaves the new one the "-dup"
    // name.
    QString finalName = p.EName;
    const QByteArray eBase = BaseName(p.EName);
    // Access list and times go on the complete copy before it takes the name: a copy under the
    // final name never looks newer than its source, even when the run is killed right after.
    if (t_.CopyPermissions && !t_.CopyNoAttributes) CopyFileAcl(p.SName, p.TName);
    const uint32_t timeRc = SetFileTimestampsAt(dirFd, tBase, FindDataTimestamps(p.SInfo), false, true, false);
    TFileStat old;
    // A name that was free when the walk looked is not looked up again: the rename below
    // refuses one that appeared since.
    bool oldThere = p.DExist && StatAt(dirFd, eBase.constData(), false, old) == 0;
    bool replace = true;
    if (oldThere) {
      log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Temporary file was copied successfully: \"%s\""), {p.TName}));
      // A file that appeared since the walk looked is not somebody else's to lose.
      if (!old.IsRegular() || !p.DExist || (t_.BakFiles && !KeepOldVersion(p, dirFd))) replace = false;
    }
    uint32_t rc = 0;
    if (replace) {
      // A name that was free when the walk looked is not taken over from somebody else.
      int r = oldThere ? ::renameat(dirFd, tBase.constData(), dirFd, eBase.constData())
                       : ::renameat2(dirFd, tBase.constData(), dirFd, eBase.constData(), RENAME_NOREPLACE);
      if (r != 0 && !oldThere && (errno == EINVAL || errno == ENOSYS)) {
        if (StatAt(dirFd, eBase.constData(), false, old) == 0) errno = EEXIST;
        else r = ::renameat(dirFd, tBase.constData(), dirFd, eBase.constData());
      }
      rc = r == 0 ? 0 : LastError();
      if (r != 0 && !oldThere && errno == EEXIST) {
        // A file that appeared since the walk looked is not somebody else's to lose.
        log_.WriteToLog(3, QStringLiteral("      ") + SafeFormat(_("Temporary file was copied successfully: \"%s\""), {p.TName}));
        rc = 0;
        replace = false;
      } else if (rc != 0) {
        log_.WriteErrorToLog(3, QStringLiteral("B"),
                             SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), p.TName, p.EName}), rc);
        replace = false;
      }
    }
    if (!replace) {
      finalName = DupName(p.EName, p.DName);
      log_.WriteErrorToLog(3, QStringLiteral("B"), _("Copying to replacement file") + QStringLiteral(": ") + finalName);
      const QByteArray dupBase = BaseName(finalName);
      TFileStat dup;
      if (StatAt(dirFd, dupBase.constData(), false, dup) == 0) FileDelete(finalName, dirFd);
      rc = ::renameat(dirFd, tBase.constData(), dirFd, dupBase.constData()) == 0 ? 0 : LastError();
    }
    if (rc != 0) {
      log_.WriteErrorToLog(3, QStringLiteral("B"), SafeFormat(_("Could not rename temporary file: \"%s\""), {p.TName}), rc);
      result = 0x123;
    } else if (finalName != p.EName) {
      p.EName = finalName;
      if (result == 2) result = 0x123;
    }
    if (result == 0x123) {
      // The old version must not look up to date: nothing is applied to it.
    } else {
      written_.insert(p.EName);
      // Only now that the new copy exists do its other forms go (the plain copy after
      // compression was switched on, and so on).
      for (size_t i = 0; i < std::size(kVariants); ++i) {
        if ((p.Variants & (1u << i)) == 0) continue;
        const QString variant = p.DName + QLatin1String(kVariants[i]);
        TFileStat st;
        if (variant != p.EName && variant != finalName && StatAt(dirFd, BaseName(variant).constData(), false, st) == 0 &&
            st.IsRegular())
          FileDelete(variant, dirFd);
      }
      if (timeRc != 0) {
        log_.WriteErrorToLog(6, QStringLiteral("B"), SafeFormat(_("Timestamp could not be set: \"%s\""), {p.EName}), timeRc);
        result = 0x200;
      }
    }
  } else {
    {
      const QString text = IsUserBreak(c) ? _("Terminated by user") : _("Error copying file");
      log_.WriteErrorToLog(3, QStringLiteral("B"), text + QStringLiteral(": \"") + p.Rel + u'"',
                           lastSysErrorText_);
    }
    if (!req_.RetainTemp && dirFd >= 0) ::unlinkat(dirFd, tBase.constData(), 0);
  }
  return result;
}

int TBackupRun::EvaluateCopyResult(int code, TCopyProps &p) {
  p.Valid = false;
  if (code == 3) {
    // Full destination: an unattended run cannot ask for another medium.
    log_.WriteToLog(1, QStringLiteral("  *** ") + _("Canceled because of full destination volume"));
    out_.FailedBytes += p.SInfo.Size;
    if (host_.Control) host_.Control->Stop();
    buStatus_ = bsFull;
    return 1;
  }

  // An archive resets the bits of its sources itself, once it is in place.
  if ((code == 2 || (code & 0x300) == 0x200) && resetArch_ && !zip_) {
    bool reset = false;
    ResetSourceArchive(p.SName, p.SInfo, reset);
  }
  if (code == 2) {
    out_.CopiedBytes += p.SInfo.Size;
    ++out_.CopiedCount;
    QString detail = p.DExist ? QStringLiteral("(U)") : QString();
    log_.WriteToLog(2, (log_.CurrentLogMode() == 3 ? QStringLiteral("     -> ") : QStringLiteral("      ")) +
                           SafeFormat(_("Copied: \"%s\" %s"), {p.Rel, detail}));
  } else if (code > 4) {
    if (code & 0x100) {
      out_.FailedBytes += p.SInfo.Size;
      ++out_.ErrorTotal;
    } else if (code & 0x200) {
      out_.CopiedBytes += p.SInfo.Size;
      ++out_.WarningTotal;
      ++out_.CopiedCount;
    }
    if ((code & 0xFF) == 0x11) {
      --timeOutCount_;
      if (timeOutCount_ == 0 && host_.Control) {
        host_.Control->Stop();
        buStatus_ = bsCanceled;
      }
    }
    if (log_.CurrentLogMode() < 3 && (code & 0x100))
      log_.WriteErrorToLog(1, QStringLiteral("B"), SafeFormat(_("Error copying file: \"%s\""), {p.Rel}));
  }
  if (P()) {
    QString s = PluralText(_("No files copied"), _("1 file copied"), _("%u files copied"), out_.CopiedCount, true);
    if (out_.ErrorTotal > 0)
      s += QStringLiteral(" - ") + PluralText(QString(), _("1 error"), _("%u errors"), out_.ErrorTotal, true);
    else if (out_.WarningTotal > 0)
      s += QStringLiteral(" - ") + PluralText(QString(), _("1 warning"), _("%u warnings"), out_.WarningTotal, true);
    P()->WriteStatus(1, s);
  }
  return 0;
}

void TBackupRun::Complete() {
  // A run that missed a source or was cancelled leaves the old time stamp, so that the next run
  // still starts the destination afresh.
  const bool cancelled = buStatus_ != bsOK || (host_.Control && host_.Control->CancelScope() != csNone);
  if (runOk_ && exitCode_ != ecSourceFailed && !cancelled && !baseDir_.isEmpty() &&
      (clear_ || t_.WriteTsFile || req_.SpecMode > 0) && !req_.Simulate)
    WriteTimeStampFile(baseDir_, startTime_);
  if (vss_.Step) vss_.Step->End();
  const QDateTime end = Clock().NowLocal();
  log_.WriteToLog(1, QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(end) +
                         QStringLiteral(" - ") + runDesc_);
  if (host_.Control && host_.Control->CancelScope() != csNone && buStatus_ == bsOK)
    buStatus_ = host_.Control->CancelScope() == csAll ? bsCancelAll : bsCanceled;
  if (ExternalProgramEnabled(t_.BuPostCmd)) {
    // The status handed to the program after the backup, and its conditions.
    int status = exitCode_;
    if (buStatus_ != bsOK) status = ecCancelled;
    else if ((status == 0 && !failText_.isEmpty()) || out_.ErrorTotal + out_.WarningTotal > 0) status = ecErrors;
    if (PostProgramRunsFor(t_.BuPostCmd, status, out_.CopiedCount)) {
      const TExternalContext context = ExternalContext(baseDir_);
      if (P()) P()->UpdatePrompt(ssNoSrc, _("External program after backup"), ExternalCommandText(t_.BuPostCmd.Command, -1, context), 0);
      if (RunExternalProgram(t_.BuPostCmd, status, context).Code != 1) extFailed_ = true;
    } else {
      log_.WriteToLog(1, QStringLiteral("  ### ") + _("External program after backup") + u' ' + _("was skipped") +
                             QStringLiteral(" [") + QString::number(status) + u']');
    }
  }
  const QString copied = SafeFormat(_("%u of %u files copied (%s of %s)"),
                                    {unsigned(out_.CopiedCount), unsigned(out_.ExamCount), Size(out_.CopiedBytes),
                                     Size(out_.ExamBytes)});
  if (host_.Control && host_.Control->CancelScope() != csNone && buStatus_ == bsOK)
    buStatus_ = host_.Control->CancelScope() == csAll ? bsCancelAll : bsCanceled;
  TResultStatus mode = psOK;
  if (buStatus_ != bsOK) {
    statusText_ = buStatus_ == bsFull ? _("Canceled because of full destination volume")
                  : buStatus_ == bsBroken ? _("FTP connection lost!")
                                          : _("Canceled by user");
    SetExit(ecCancelled);
    out_.Result = brError;
    mode = psCancel;
    if (host_.EventLog && req_.InterAct == iaQuiet) host_.EventLog(0xC0000011, statusText_);
  } else if (!failText_.isEmpty()) {
    if (exitCode_ == 0) SetExit(ecErrors);
    statusText_ = failText_;
    out_.Result = brError;
    mode = psError;
  } else if (out_.ErrorTotal + out_.WarningTotal > 0) {
    if (out_.ErrorTotal > 0) {
      statusText_ = PluralText(QString(), _("1 error"), _("%u errors"), out_.ErrorTotal, true) + _(" during backup");
      if (out_.FailedBytes > 0) statusText_ += QStringLiteral(" (") + Size(out_.FailedBytes) + u')';
      if (exitCode_ == 0) SetExit(ecErrors);
      mode = psError;
    } else {
      statusText_ = PluralText(QString(), _("1 warning"), _("%u warnings"), out_.WarningTotal, true) + _(" during backup");
      mode = psWarning;
    }
    out_.Result = brOK;
  } else {
    statusText_ = _("OK");
    out_.Result = brOK;
  }
  if (extFailed_) {
    statusText_ += QStringLiteral(" (") + _("External program failed") + u')';
    // A failed program is no success for those who read only the exit code.
    if (exitCode_ == 0) SetExit(ecErrors);
    if (mode == psOK) mode = psWarning;
  }
  const QString syncText = PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), syncDeleted_, true);
  const QString syncWarning = syncFailed_ ? _("Warning: There were errors during synchronization!") : QString();
  QString status1 = mode == psOK ? copied : statusText_ + QStringLiteral(" - ") + copied;
  if (mode == psOK && syncAllowed_ && syncDeleted_ > 0) status1 += QStringLiteral(" (") + syncText + u')';
  if (P()) P()->ShowFinal(mode, _("Backup completed"), status1, syncWarning, mode == psOK ? 0x3000 : 0xFF);
  const QString l1 = QStringLiteral("  ") + _("Status: ") + statusText_ + QStringLiteral(" - ") + _("Elapsed time: ") +
                     ElapsedText(startTime_.msecsTo(end));
  const QString prefix = QStringLiteral("  ") + _("Status: ");
  const QString l2 = QString(prefix.size(), u' ') + _("Backup: ") + copied;
  log_.WriteToLog(1, l1);
  log_.WriteToLog(1, l2);
  out_.SummaryText = l1 + QStringLiteral("\r\n") + l2;
  if (syncAllowed_) {
    const QString l3 = QString(prefix.size(), u' ') + _("Synchronization: ") + syncText;
    log_.WriteToLog(1, l3);
    out_.SummaryText += QStringLiteral("\r\n") + l3;
  }
  // Statistics and the last-backup time only for a run that completed without errors, so that
  // files that failed are selected again next time.
  out_.RecordStatistics = buStatus_ == bsOK && failText_.isEmpty() && out_.ErrorTotal == 0 && !req_.Simulate;
}

TBackupOutcome TBackupRun::Run() {
  // The machine stays awake, and a running-backup lock this run made stays, until the run has
  // ended, however it ends.
  const TKeepAwake awake(t_.DisplayOff, QStringLiteral("Arcavel"),
                         SafeFormat(_("Backup task \"%s\" is running"), {QFileInfo(taskName_).completeBaseName()}));
  struct TLockRelease {
    bool &taken;
    ~TLockRelease() {
      if (taken) ReleaseRunningLock();
      taken = false;
    }
  } lockRelease{lockTaken_};
  for (const TExtensionList &d : t_.Dirs) out_.DirCounts.push_back({d.ICount, d.IBytes, d.SyncCount});
  if (Prepare()) {
    BeginShadowCopy();
    runOk_ = SetUpDestination();
    if (runOk_) SourceLoop();
    FlushBatch();
    Complete();
  } else {
    out_.Result = brError;
  }
  if (copy_) copy_->CancelThread();
  copy_.reset();
  if (resetArch_) TArchiveStateStore::Default().Flush();
  log_.FlushLogFile(1);
  if (P()) P()->Finish();
  out_.ExitCode = exitCode_;
  out_.StatusText = statusText_;
  out_.StartTime = startTime_;
  out_.LogFile = log_.LastLogFile();
  return out_;
}

}  // namespace

TBackupOutcome RunBackupTask(const TBackupTask &task, const TBackupRequest &request, TBackupHost &host,
                             TTaskLog &log) {
  TBackupRun run(task, request, host, log);
  return run.Run();
}

TTaskLoader TaskFileLoader(IUserPrompts *prompts) {
  return [prompts](const TBackupRequest &request, TBackupTask &task, QString &error) {
    TTaskLoadOptions options;
    options.Interaction = request.InterAct;
    options.Prompts = prompts;
    // A replacement source folder takes the place of the task's first folder.
    options.ReplSourceDir = request.ReplSourceDir;
    switch (LoadTaskFile(request.TaskPath, task, options, &error)) {
      case tlOK: return true;
      case tlMissing: error = _("File not found") + QStringLiteral(": ") + request.TaskPath; return false;
      case tlCancelled: if (error.isEmpty()) error = _("Canceled by user"); return false;
      default: return false;
    }
  };
}

TBackupOutcome DoBackupJob(const TBackupRequest &request, TBackupHost &host, const TTaskLoader &loader) {
  TBackupOutcome out;
  TTaskLog log(host.Settings.Log);
  const bool prompt = request.InterAct == iaPrompt || request.InterAct == iaErrorPrompt;
  if (!PathExists(request.TaskPath)) {
    out.ExitCode = ecTaskMissing;
    out.StatusText = _("File not found") + QStringLiteral(": ") + request.TaskPath;
    log.CheckLogError(log.OpenLogFile(1, QString(), false), prompt);
    log.InitLog(_("Data backup"));
    log.BeginLog(Clock().NowLocal(), _("Backup task") + QStringLiteral(": ") + request.TaskPath);
    log.WriteToLog(1, QStringLiteral("  *** ") + FormatLogDateTime(Clock().NowLocal()) + QStringLiteral(" - ") +
                          _("File not found") + QStringLiteral(": ") + request.TaskPath);
    if (request.InterAct == iaQuiet) {
      if (host.EventLog) host.EventLog(0xC000000E, request.TaskPath);
    } else if (host.Prompts) {
      host.Prompts->Error(SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {request.TaskPath}),
                          prompt ? 0 : 10);
    }
    out.LogFile = log.LastLogFile();
    log.CloseLogFile(true, out.ExitCode);
    return out;
  }
  TBackupTask task;
  QString error;
  const TTaskLoader read = loader ? loader : TaskFileLoader(host.Prompts);
  if (!read(request, task, error)) {
    out.ExitCode = ecInvalidTask;
    out.StatusText = error.isEmpty() ? _("Invalid task configuration") : error;
    // The task's own log settings were not read: the line goes to the default log.
    log.CheckLogError(log.OpenLogFile(1, QString(), false), prompt);
    log.InitLog(_("Data backup"));
    log.BeginLog(Clock().NowLocal(), _("Backup task") + QStringLiteral(": ") + request.TaskPath);
    log.WriteToLog(1, QStringLiteral("  *** ") + out.StatusText);
    out.LogFile = log.LastLogFile();
    log.CloseLogFile(true, out.ExitCode);
    return out;
  }
  if (!request.CmdZip.isEmpty()) {
    // The run's archive name from the command line, given with or without its extension.
    task.UserZipName = request.CmdZip;
    if (task.UserZipName.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) task.UserZipName.chop(4);
  }
  log.CheckLogError(log.OpenLogFile(task.TaskProtMode, task.TaskLogName, false), prompt);
  log.SetTaskProtMode(task.TaskProtMode);
  out = RunBackupTask(task, request, host, log);
  // The statistics of a clean run go back into the task file; with a replacement source folder
  // they belong to another folder.
  if (out.RecordStatistics && request.ReplSourceDir.isEmpty()) {
    for (size_t i = 0; i < task.Dirs.size() && i < out.DirCounts.size(); ++i) {
      task.Dirs[i].ICount = out.DirCounts[i].FileCount;
      task.Dirs[i].IBytes = out.DirCounts[i].ByteCount;
      task.Dirs[i].SyncCount = out.DirCounts[i].SyncCount;
    }
    UpdateTaskFile(request.TaskPath, task, DateTimeToDays(out.StartTime),
                   [&log](const QString &line) { log.WriteToLog(1, line); });
  }
  log.CloseLogFile(true, out.ExitCode);
  return out;
}

TBackupRunner::TBackupRunner(Job job) {
  thread_ = std::thread([this, job = std::move(job)] {
    // No exception leaves the runner thread.
    try {
      outcome_ = job();
    } catch (...) {
      outcome_.ExitCode = ecErrors;
      outcome_.Result = brError;
      outcome_.StatusText = _("Unexpected error during backup");
    }
    done_ = true;
  });
}

TBackupRunner::~TBackupRunner() {
  if (thread_.joinable()) thread_.join();
}

bool TBackupRunner::Wait(int ms) {
  const int64_t until = SteadyMs() + ms;
  while (!done_ && SteadyMs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (done_ && thread_.joinable()) thread_.join();
  return done_;
}

}  // namespace arcavel
