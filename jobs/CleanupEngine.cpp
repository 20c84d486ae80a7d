// The cleanup of a backup in a local or network folder or on an FTP server: start checks, the
// walk that fills the work list, the free-space choice, deleting, removing empty folders, final
// status and log; every listing and change goes through the storage (copyengine/Storage.h).

#include "jobs/CleanupEngine.h"

#include "backup/DestinationLock.h"
#include "backup/EngineText.h"
#include "backup/VisibleFiles.h"
#include "base/Drives.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/NetworkConnections.h"
#include "base/PathIdentity.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/ReparsePoints.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/LocalStorage.h"
#include "copyengine/GzipVariant.h"
#include "copyengine/SegmentFiles.h"
#include "jobs/CleanupSelection.h"
#include "jobs/FileTransferList.h"
#include "jobs/JobFiles.h"
#include "jobs/JobRun.h"
#include "model/Destinations.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "net/ExtFtp.h"
#include "net/FtpConnect.h"
#include "net/FtpListing.h"
#include "net/FtpStorage.h"
#include "platform/OldVersionMark.h"
#include "platform/Clock.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/Exception.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/RootedTree.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QSet>

#include <QLocale>

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace arcavel {

namespace {

const QString kCat = QStringLiteral("C");

QString WithSlash(const QString &p) { return p.endsWith(u'/') ? p : p + u'/'; }

QString NoSlash(QString p) {
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p;
}

bool EndsWithCi(const QString &s, const char16_t *ext) { return s.endsWith(QStringView(ext), Qt::CaseInsensitive); }

QString Plural(uint32_t n, const QString &none, const QString &one, const QString &many) {
  if (n == 0 && !none.isEmpty()) return none;
  if (n == 1) return one;
  return SafeFormat(many, {n});
}

QString FilesDeletedText(uint32_t n) {
  return Plural(n, _("No files deleted"), _("1 file deleted"), _("%u files deleted"));
}
QString DirsDeletedText(uint32_t n) {
  return Plural(n, _("No directory deleted"), _("1 directory deleted"), _("%u directories deleted"));
}
QString ErrorsText(uint32_t n) { return Plural(n, QString(), _("1 error"), _("%u errors")); }

// The source of a comparison can be listed (by its path, as the comparison reads it).
bool FolderListable(const QString &folder) {
  TSearchRec rec;
  rec.WithoutArchiveBit = true;
  const uint32_t rc = FindFirst(JoinPath(folder, QStringLiteral("*")), faAnyFile, rec);
  FindClose(rec);
  return rc == 0 || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_NO_MORE_FILES;
}

// Whether a folder holds a file anywhere below it (links are not entered).
bool HoldsFiles(IStorage &st, const QString &folder, int depth = 0) {
  std::vector<TStorageEntry> list;
  if (st.List(folder, list) != 0) return true;  // cannot tell: assume it does
  for (const TStorageEntry &e : list) {
    if (e.Kind != TStorageKind::Folder || e.Link) return true;
    if (depth < 64 && HoldsFiles(st, StoragePath(folder, e.Name), depth + 1)) return true;
  }
  return false;
}

bool RealFolder(const TStorageEntry &e) { return e.Kind == TStorageKind::Folder && !e.Link && e.NameUse == TNameUse::Usable; }

// One pair of folders the walk compares: the backup folder and the folder of the source.
struct TScanRoot {
  QString Base;     // in the backup, below the storage's root
  QString Compare;  // empty: no comparison
  QString Shown;    // "C:\... <=>" line of the work list, or empty
};

class TCleanupRun;

// Where the backup folder is: a folder on a file system or on an FTP server. The place is
// reached, locked and named here; everything else (the walk, deleting, removing empty folders)
// goes through the storage it opens, the same for every place.
class ICleanupPlace {
 public:
  virtual ~ICleanupPlace() = default;
  // Reaches and locks the backup folder; false with the line that says why not.
  virtual bool Open(QString &failure) = 0;
  // The backup folder as the log names it (local: with "/"), the place for the progress, and
  // the folder for the log's header.
  virtual QString Root() const = 0;
  virtual QString Shown() const = 0;
  virtual QString ShownDir() const = 0;
  // The storage for the scan.
  virtual std::unique_ptr<IStorage> ScanStorage() = 0;
  // The scan is over (its storage is gone): what it held is let go.
  virtual void EndScan() {}
  // A storage opened afresh for deleting (what the scan saw may have changed); null when
  // deleting cannot start, with the run's end written.
  virtual std::unique_ptr<IStorage> DeleteStorage(bool files) = 0;
  virtual void Close() {}
};

class TCleanupRun {
 public:
  TCleanupRun(const TCleanupRequest &req, TCleanupHost &host, TTaskLog &log)
      : req_(req),
        t_(req.Task),
        host_(host),
        log_(log),
        sel_(req.Task, Clock().NowLocal()),
        // A server holds the names as the task's case change made them; a local backup is
        // compared without case, as it always was.
        lookup_(req.Task.FtpBackup ? req.Task.FtpPar.CaseMode : tcLower),
        // The trash is the desktop's: a server's files are deleted.
        trash_(req.Task.UseRecycler && !req.Task.FtpBackup) {}

  TCleanupOutcome Run();

 private:
  friend class TLocalPlace;
  friend class TFtpPlace;
  bool Stopped() const { return host_.Control && host_.Control->Stopped(); }
  void Fail(int code, const QString &message);
  // The task's settings that make a run impossible; false with the run ended.
  bool TaskUsable(bool freeSpace);
  // One run at a time deletes in a folder, and none while a backup writes there: two cleanups
  // deleting the same files fail on each other's, and a backup would lose copies it just made.
  // False with the line that says why.
  bool TakeLock(TDestinationLock &lock, const QString &folder, bool remote, QString &failure);
  bool Syncing() const { return t_.Subject != csRootDirs && t_.SyncMode != csyNone; }
  // The folders the walk compares (found: the source of the backup is known).
  std::vector<TScanRoot> FindRoots(bool &found);
  bool CompareRootsUsable(const std::vector<TScanRoot> &roots, bool local);
  // The comparison folder can be used: empty string, else the reason why not. base: the backup
  // folder whose files make an empty comparison folder suspect (null: always suspect).
  QString CheckCompareFolder(const QString &folder, const QString *base) const;
  // The storage of the phase, or the one the host puts in its place.
  void UseStorage(std::unique_ptr<IStorage> own);
  // A storage path as the log names it.
  QString Named(const QString &path) const { return path.isEmpty() ? NoSlash(dir_) : JoinPath(dir_, path); }
  // Lists a folder; a failure is said (a folder that is not there only while scanning; a lost
  // connection once) and the walk leaves the folder out.
  uint32_t ListFolder(const QString &folder, std::vector<TStorageEntry> &out, bool scan);
  // The error line of a failed change ("Error deleting file: ..."), with the storage's reason.
  void ChangeFailed(const QString &format, const QString &path, uint32_t code);
  // The name a copy stands for; compressed, zip: what kind of packed single copy it is.
  QString PlainName(const QString &path, const TStorageEntry &e, bool &compressed, bool &zip);
  // The file carries the mark the backup gives each old version it keeps (only a local copy can).
  bool MarkedOldVersion(const QString &path, const TStorageEntry &e);
  // The folder is one the backup made for its copies: the folder of old versions by its whole
  // name, or a folder that carries the mark of the synchronisation (only a local one can).
  bool OwnCopyFolder(const QString &path, const TStorageEntry &e);
  void ScanRootDirs(const QString &base);
  void ScanDir(const QString &base, const QString &compare, const QString &sub, int kind);
  // Whether a file of folder is selected.
  bool Selected(const QString &folder, const QString &compare, const QString &sub, int kind,
                const TStorageEntry &e, const QString &plain);
  void ChooseOldest();
  void DeleteFiles();
  // Removes the empty folders below Folder, and Folder itself with RemoveSelf; true when
  // nothing is left of it (or it stays empty as asked).
  bool RemoveEmptyFolders(const QString &folder, bool removeSelf, int depth);
  // A comparison is on and its source still has the folder of the backup (when it cannot be
  // told, it has it).
  bool SourceHasFolder(const QString &folder);
  void DeleteDirs();
  // Deletes a root folder (to the trash when asked): true with its line; files: those deleted.
  bool DeleteRootFolder(const QString &path, uint32_t &files, QString &done);
  // Deletes what folder holds, and folder itself with deleteSelf; links to folders stay (and
  // so does the folder that holds them). True when all went.
  bool DeleteTree(const QString &folder, bool deleteSelf, bool top, uint32_t &files, int depth = 0);
  uint32_t CountFiles(const QString &folder, int depth = 0);
  // Why nothing is deleted (nothing found, the list declined), empty to go on. A run that may ask
  // says so in a message, or shows the list, whose unticked entries stay.
  QString ConfirmList(bool found);
  // The header lines of the log, then the end of a run with nothing to delete (true) or false.
  bool LogHeaderAndNothingToDo(const QString &message, const QString &shownDir);
  void FinishDeleting();
  void Prompt(TSourceSelection kind, const QString &name) {
    if (host_.Progress) host_.Progress->UpdatePrompt(kind, _("is being deleted"), name, 0);
  }

  const TCleanupRequest &req_;
  const TCleanupTask &t_;
  TCleanupHost &host_;
  TTaskLog &log_;
  TCleanupSelection sel_;
  TSourceLookup lookup_;
  const bool trash_;
  std::unique_ptr<ICleanupPlace> place_;  // outlives the storages it opens
  std::unique_ptr<IStorage> own_;
  IStorage *st_ = nullptr;  // where the phase lists and deletes
  TFileTransferList list_;
  std::vector<TScanRoot> roots_;  // the pairs of folders the walk compared
  QString dir_;  // the backup folder as the log names it (local: with "/")
  QString taskText_, modeText_;
  QString lockNote_;  // the folder could not be locked: said after the log's header
  QSet<QString> toldMounts_;
  bool lost_ = false;  // the connection is lost: the walk ends
  QHash<QString, QString> storedAs_;  // a listed file's own path -> its path in the storage
  uint32_t count_ = 0, files_ = 0, dirs_ = 0, errors_ = 0;
  // Names shaped like old versions beside their files that were kept: nothing proved them old
  // versions (no comparison, no mark).
  uint32_t unproved_ = 0;
  TCleanupOutcome out_;
};

// ---- the local place ----------------------------------------------------------------------

class TLocalPlace : public ICleanupPlace {
 public:
  explicit TLocalPlace(TCleanupRun &run) : run_(run), t_(run.t_) {}
  bool Open(QString &failure) override {
    QString d = t_.Directory;
    const bool quiet = !(run_.req_.InterAct == iaPrompt || run_.req_.InterAct == iaErrorPrompt);
    if (!ConnectDestination(_("Delete files"), t_.UserAccount, t_.UserPwd, d, quiet, run_.host_.Prompts) ||
        NoSlash(d).isEmpty() || !PathIsFolder(d)) {
      failure = SafeFormat(_("Could not find directory: \"%s\""), {t_.Directory});
      return false;
    }
    // "/" by any name ("/.", "/x/..", a link to it): told by the folder itself, not its text.
    TFolderId id, top;
    if (FolderIdOf(d, id) && FolderIdOf(QStringLiteral("/"), top) && id == top) {
      failure = SafeFormat(_("The folder \"%s\" is the root folder \"/\": a cleanup never deletes there"), {t_.Directory});
      return false;
    }
    root_ = WithSlash(d);
    // Reached through another user's link, nothing in the backup folder is deleted.
    TRootedTree tree(root_);
    QString refused;
    if (const uint32_t rc = tree.OpenRoots(refused)) {
      failure = refused.isEmpty() ? SafeFormat(_("Could not find directory: \"%s\""), {t_.Directory}) +
                                        LinkedFolderNote(rc, tree.FailedPath())
                                  : refused;
      return false;
    }
    return run_.TakeLock(lock_, NoSlash(root_), false, failure);
  }
  QString Root() const override { return root_; }
  QString Shown() const override { return root_; }
  QString ShownDir() const override { return root_; }
  std::unique_ptr<IStorage> ScanStorage() override { return Storage(); }
  std::unique_ptr<IStorage> DeleteStorage(bool) override { return Storage(); }

 private:
  std::unique_ptr<IStorage> Storage() {
    auto st = std::make_unique<TLocalStorage>(NoSlash(root_));
    st->SetOnOpen(run_.host_.OnFolderOpen);
    st->KeepOutOfMounts();
    return st;
  }
  TCleanupRun &run_;
  const TCleanupTask &t_;
  QString root_;  // with "/"
  TDestinationLock lock_;  // held for the whole run
};

// ---- the FTP place ------------------------------------------------------------------------

class TFtpPlace : public ICleanupPlace {
 public:
  explicit TFtpPlace(TCleanupRun &run) : run_(run), t_(run.t_), url_(FtpServerUrl(run.t_.FtpPar)) {}
  ~TFtpPlace() override { Close(); }
  bool Open(QString &failure) override {
    QString error;
    bool missing = false;
    ftp_ = Connect(error, &missing);
    if (missing) {
      failure = SafeFormat(_("Directory \"%s\" not found!"), {t_.FtpPar.Directory}) +
                (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')');
      return false;
    }
    if (!ftp_) {
      failure = _("Connection to FTP server failed") + QStringLiteral(": ") + url_ +
                (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')');
      return false;
    }
    root_ = ftp_->RetrieveName(ftp_->GetCurrentDir());
    // Named as a backup into that folder names its lock.
    if (!run_.TakeLock(lock_, ShownDir(), true, failure)) {
      Close();
      return false;
    }
    return true;
  }
  QString Root() const override { return root_; }
  QString Shown() const override { return url_; }
  QString ShownDir() const override { return FtpDirUrl(t_.FtpPar, root_); }
  std::unique_ptr<IStorage> ScanStorage() override { return Storage(); }
  void EndScan() override {
    secure_ = ftp_ && ftp_->IsSecure();
    // The connection is not held while nothing happens on it; the client stays, with the
    // password the user typed, for the deleting.
    try {
      if (ftp_) ftp_->Disconnect();
    } catch (...) {
    }
  }
  std::unique_ptr<IStorage> DeleteStorage(bool files) override {
    TTaskLog &log = run_.log_;
    if (t_.FtpPar.SecureMode > 0) {
      if (secure_)
        log.WriteToLog(llLong, kSix + QStringLiteral("=> ") + _("Using secure connection (TLS)"));
      else
        log.WriteToLog(llShort, QStringLiteral("  *** ") +
                                    SafeFormat(_("Requested secure connection is not available%son connection with \"%s\"!"),
                                               {QStringLiteral(" "), t_.FtpPar.Host}));
    }
    // Deleting needs a connection of its own; without one nothing is deleted and the run failed.
    QString error;
    if (ftp_) {
      // The same client again: what the first connection used is not asked a second time.
      if (!ftp_->DoConnect(t_.FtpPar.ConnAttempts, true) || !ftp_->ChangeToDir(root_)) {
        error = ftp_->TakeLastError();
        Close();
      }
    } else {
      ftp_ = Connect(error);
    }
    if (!ftp_) {
      TCleanupOutcome &out = run_.out_;
      out.StatusText = _("Connection to FTP server failed");
      out.ExitCode = ecSourceFailed;
      out.Result = brError;
      log.WriteToLog(llShort, QStringLiteral("  *** ") + out.StatusText + QStringLiteral(": ") + url_ +
                                  (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')'));
      log.WriteToLog(llShort, QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(Clock().NowLocal()));
      log.WriteToLog(llShort, QStringLiteral("  ") + _("Status: ") + out.StatusText + QStringLiteral(" (") +
                                  FilesDeletedText(0) + u')');
      return nullptr;
    }
    if (files) log.WriteToLog(llVerbose, QStringLiteral("   => ") + SafeFormat(_("FTP root directory: \"%s\""), {root_}));
    return Storage();
  }
  void Close() override {
    if (!ftp_) return;
    try {
      ftp_->Disconnect();
    } catch (...) {
    }
    ftp_.reset();
  }

 private:
  std::unique_ptr<IStorage> Storage() {
    return std::make_unique<TFtpStorage>(*ftp_, ShownDir(), t_.FtpPar.CaseMode, [this] { return run_.Stopped(); });
  }
  // Connects and enters the backup folder; a folder that is not there is never made (a cleanup
  // of a mistyped folder would leave an empty one behind), missing says so.
  std::unique_ptr<TExtFtp> Connect(QString &error, bool *missing = nullptr) {
    if (run_.host_.ConnectFtp) return run_.host_.ConnectFtp(t_.FtpPar, error);
    if (!run_.host_.Prompts) {
      error = _("Connection to FTP server failed");
      return nullptr;
    }
    std::unique_ptr<TExtFtp> ftp;
    if (RunMayAsk(run_.req_.InterAct)) {
      ftp = ConnectFtpSession(t_.FtpPar, *run_.host_.Prompts, &error);
    } else {
      THeadlessPrompts quiet(run_.req_.InterAct);
      ftp = ConnectFtpSession(t_.FtpPar, quiet, &error);
    }
    if (ftp && !ftp->ChangeToDir(t_.FtpPar.Directory)) {
      error = ftp->TakeLastError();
      if (missing) *missing = true;
      try {
        ftp->Disconnect();
      } catch (...) {
      }
      return nullptr;
    }
    return ftp;
  }

  TCleanupRun &run_;
  const TCleanupTask &t_;
  const QString url_;
  std::unique_ptr<TExtFtp> ftp_;
  QString root_;
  bool secure_ = false;
  TDestinationLock lock_;  // held for the whole run
};

// ---- the flow -----------------------------------------------------------------------------

bool TCleanupRun::TakeLock(TDestinationLock &lock, const QString &folder, bool remote, QString &failure) {
  const bool mayAsk = RunMayAsk(req_.InterAct, host_.Prompts);
  bool lookedAgain = false;
  for (;;) {
    const TDestinationLock::TState state = remote ? lock.AcquireRemote(folder) : lock.Acquire(folder);
    if (state == TDestinationLock::dlHeld) return true;
    if (state == TDestinationLock::dlUnavailable) {
      // No place for a lock file at all: the run goes on unlocked and says so.
      lockNote_ = SafeFormat(_("The folder \"%s\" could not be locked against other runs"), {folder});
      return true;
    }
    // A pass of the folder monitor ends within moments: waited for, as a backup waits.
    if (lock.BusyByMonitor() && !Stopped()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A monitor pass that ended between the two looks leaves the lock free.
    if (!lookedAgain) {
      lookedAgain = true;
      continue;
    }
    failure = SafeFormat(_("Another run uses the folder \"%s\" (lock file \"%s\")"), {folder, lock.Path()});
    if (mayAsk && !Stopped() &&
        host_.Prompts->ConfirmRetry(failure + QStringLiteral("\r\n") + _("Try again once that run has ended?"))) {
      lookedAgain = false;
      continue;
    }
    return false;
  }
}

void TCleanupRun::Fail(int code, const QString &message) {
  out_.ExitCode = code;
  out_.Result = brError;
  out_.StatusText = message;
  log_.BeginLog(Clock().NowLocal(), taskText_);
  log_.WriteToLog(llShort, QStringLiteral("  *** ") + message);
}

// Without its source every copy would look obsolete: a comparison root that cannot be used
// fails the run before anything is scanned, and nothing is deleted.
bool TCleanupRun::CompareRootsUsable(const std::vector<TScanRoot> &roots, bool local) {
  if (!Syncing()) return true;
  for (const TScanRoot &r : roots) {
    const QString why =
        r.Compare.isEmpty()
            ? SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {local ? Named(r.Base) : JoinPath(dir_, r.Base)})
            : CheckCompareFolder(r.Compare, local ? &r.Base : nullptr);
    if (!why.isEmpty()) {
      Fail(ecSourceFailed, why);
      return false;
    }
  }
  return true;
}

QString TCleanupRun::CheckCompareFolder(const QString &folder, const QString *base) const {
  const QString f = NoSlash(folder);
  // A folder where a medium is mounted when present stands for nothing while it is absent.
  if (f.isEmpty() || !IsPathReachable(f) || GetDriveKind(f) == dkUnknown)
    return SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {f});
  uint32_t code = 0;
  if (!PathIsFolder(f) || !CanReadDirectoryEx(f, code))
    return SafeFormat(_("Could not find directory: \"%s\""), {f});
  if (!FolderListable(f)) return SafeFormat(_("Could not find directory: \"%s\""), {f});
  // An emptied source (nothing but hidden names and the program's own files) beside a backup
  // that holds files would make every copy "missing".
  if (!HoldsVisibleFiles(f) && (!base || HoldsFiles(*st_, *base)))
    return SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {f});
  return {};
}

void TCleanupRun::UseStorage(std::unique_ptr<IStorage> own) {
  own_ = std::move(own);
  IStorage *given = own_ && host_.Storage ? host_.Storage(*own_) : nullptr;
  st_ = given ? given : own_.get();
}

uint32_t TCleanupRun::ListFolder(const QString &folder, std::vector<TStorageEntry> &out, bool scan) {
  const uint32_t rc = st_->List(folder, out);
  switch (rc) {
    case 0:
    case ERROR_CANCELLED:
      break;
    case ERROR_NOT_SAME_DEVICE:
      // A volume mounted there shows folders that are not the backup's.
      if (!toldMounts_.contains(folder)) {
        toldMounts_.insert(folder);
        log_.WriteToLog(llShort, kSix + SafeFormat(_("A volume is mounted on \"%s\": nothing below it is deleted"),
                                                   {folder}));
      }
      break;
    case ERROR_CONNECTION_ABORTED:
      if (!lost_) {
        ++errors_;
        log_.WriteErrorToLog(llShort, kCat, st_->LastError());
      }
      lost_ = true;
      break;
    case ERROR_PATH_NOT_FOUND:
      // Gone meanwhile, or refused: the walk leaves it out and says so.
      if (scan)
        log_.WriteToLog(llShort, QStringLiteral("  *** ") + SafeFormat(_("Directory \"%s\" not found!"), {Named(folder)}) +
                                     QStringLiteral(" (") + st_->LastError() + u')');
      break;
    default:
      // What cannot be listed is neither walked nor known to be empty.
      ++errors_;
      log_.WriteErrorToLog(llShort, kCat, SafeFormat(_("Could not find directory: \"%s\""), {Named(folder)}),
                           st_->LastError());
  }
  return rc;
}

void TCleanupRun::ChangeFailed(const QString &format, const QString &path, uint32_t code) {
  if (code == ERROR_CANCELLED && Stopped()) return;  // the cancel ends the run, no error
  if (code == ERROR_CONNECTION_ABORTED) {
    if (lost_) return;  // said once
    lost_ = true;
  }
  ++errors_;
  log_.WriteErrorToLog(llShort, kCat, SafeFormat(format, {path}), st_->LastError());
}

QString TCleanupRun::PlainName(const QString &path, const TStorageEntry &e, bool &compressed, bool &zip) {
  compressed = zip = false;
  const QString &n = e.Name;
  // A local copy tells by its header which file it holds; elsewhere the name tells.
  const QString local = e.Link ? QString() : st_->LocalPath(path);
  if (local.isEmpty()) {
    const QString plain = sel_.ReducedName(n, &compressed);
    zip = EndsWithCi(n, u".zip");
    return plain;
  }
  if (t_.Compressed) {
    const bool gz = EndsWithCi(n, u".gz") || EndsWithCi(n, u".gze");
    const bool isZip = EndsWithCi(n, u".zip");
    if (gz || isZip) {
      TGzFileInfo info;
      bool ok = false;
      try {
        ok = gz ? GetGzFileInfo(local, info) : GetZipFileInfo(local, info) == 0;
      } catch (const Exception &) {
        ok = false;
      }
      if (ok) {
        compressed = true;
        zip = isZip;
        const QString chopped = n.left(n.lastIndexOf(u'.'));
        if (sel_.SecMode() || !IsSafeOutsideName(info.Filename)) return chopped;
        return info.Filename;
      }
    }
  }
  if (t_.IgnoreEnc && EndsWithCi(n, u".enc")) return n.left(n.size() - 4);
  return n;
}

bool TCleanupRun::MarkedOldVersion(const QString &path, const TStorageEntry &e) {
  const QString local = e.Link ? QString() : st_->LocalPath(path);
  if (local.isEmpty()) return false;  // a server keeps no marks
  const QString of = OldVersionMarkOf(local);
  return !of.isEmpty() && of != e.Name;
}

bool TCleanupRun::OwnCopyFolder(const QString &path, const TStorageEntry &e) {
  bool dated = false;
  // A dated folder of old versions lies where the drive's folder is: the cleanup's folder or
  // one level below it. Deeper, that name is a folder the backup copied (an older backup on a
  // disk that was backed up), and all of it would be taken once its date is old enough.
  if (sel_.IsVersionsFolder(e.Name, &dated) && (!dated || path.count(u'/') <= 1)) return true;
  const QString local = e.Link ? QString() : st_->LocalPath(path);
  return !local.isEmpty() && !KeptFolderMarkOf(local).isEmpty();
}

void TCleanupRun::ScanRootDirs(const QString &base) {
  std::vector<TStorageEntry> list;
  ListFolder(base, list, true);
  for (const TStorageEntry &e : list) {
    if (Stopped()) return;
    if (!RealFolder(e)) continue;  // links to folders are never deleted into
    const uint32_t time = e.TimeKnown ? ClampUnixTime32(e.Time) : 0;
    if (!sel_.RootDirQualifies(e.Name, time)) continue;
    ++count_;
    list_.AddItem(e.Name, ftDir, StoragePath(base, e.Name), e.Name, QDateTime::fromSecsSinceEpoch(time), faDirectory, 0,
                  0, 0, false, false, false, true);
  }
}

bool TCleanupRun::Selected(const QString &folder, const QString &compare, const QString &sub, int kind,
                           const TStorageEntry &e, const QString &plain) {
  if (kind == sfkExpired) return true;
  const uint32_t time = e.TimeKnown ? ClampUnixTime32(e.Time) : 0;
  if (!sel_.PassesSecTest(e.Name, kind) || !sel_.PassesCommon(plain, plain, time)) return false;
  bool take = true;
  if (sel_.SecAgeOn()) {
    take = sel_.IsExpiredSecCopy(e.Name);
  } else if (Syncing()) {
    // The copy stays when the source holds the file under any name the copy stands for.
    QStringList names{plain};
    if (e.Name != plain) names << e.Name;
    const QString reduced = sel_.ReducedName(e.Name);
    if (!names.contains(reduced)) names << reduced;
    const bool addedExt = EndsWithCi(e.Name, u".gz") || EndsWithCi(e.Name, u".gze") || EndsWithCi(e.Name, u".zip") ||
                          EndsWithCi(e.Name, u".enc");
    if (addedExt) {
      const QString chopped = e.Name.left(e.Name.lastIndexOf(u'.'));
      if (!names.contains(chopped)) names << chopped;
    }
    take = lookup_.Missing(compare, sub, names);
  }
  // Beside the files, a name shaped like an old version or a synchronisation copy may be a
  // user's file of that name ("a.bak.txt" beside "a.txt"): compared, the source holds it; else
  // only the mark the backup gave its copy tells. A server keeps no marks: in doubt it stays.
  if (take && kind == sfkNone && sel_.SecMode() && (sel_.IsBakCopy(e.Name) || sel_.IsSyncCopy(e.Name))) {
    if (!Syncing()) {
      take = MarkedOldVersion(StoragePath(folder, e.Name), e);
      if (!take) ++unproved_;
    } else if (sel_.SecAgeOn()) {
      take = lookup_.Missing(compare, sub, {e.Name});
    }
  }
  return take;
}

void TCleanupRun::ScanDir(const QString &base, const QString &compare, const QString &sub, int kind) {
  if (Stopped() || lost_) return;
  const QString folder = StoragePath(base, sub);
  std::vector<TStorageEntry> list;
  if (ListFolder(folder, list, true) != 0) return;
  if (host_.Progress) host_.Progress->SetPrompt(Named(folder));
  const int dirEntry = list_.AddItem(sub.isEmpty() ? Named(base) : QStringLiteral("./") + sub, ftDir, folder, sub,
                                     QDateTime(), faDirectory, 0, 0, 0, false, false, false, true);
  bool any = false;
  for (const TStorageEntry &e : list) {
    if (Stopped()) return;
    // Folders, links to them and names no command reaches are never selected.
    if (e.NameUse != TNameUse::Usable || e.Kind == TStorageKind::Folder) continue;
    // The backup's own files (time stamp, run lock) belong to the next backup run.
    if (IsSpecialDestFile(true, e.Name) || IsRunTemporaryName(e.Name)) continue;
    const QString path = StoragePath(folder, e.Name);
    bool compressed = false, zip = false;
    const QString plain = PlainName(path, e, compressed, zip);
    if (!Selected(folder, compare, sub, kind, e, plain)) continue;
    any = true;
    ++count_;
    const uint32_t time = e.TimeKnown ? ClampUnixTime32(e.Time) : 0;
    // The list (and the confirmation's view of a file) holds the file's own path; the walk
    // deletes it through the storage under its path there.
    const QString shown = Named(path);
    storedAs_.insert(shown, path);
    list_.AddItem(plain, ftFile, shown, JoinPath(sub, e.Name), QDateTime::fromSecsSinceEpoch(time), 0, 0, e.Size,
                  e.Size, compressed, zip, EndsWithCi(e.Name, u".enc"), true);
  }
  if (!any && dirEntry == list_.Count() - 1) list_.RemoveEntry(dirEntry);
  for (const TStorageEntry &e : list) {
    if (Stopped() || lost_) return;
    if (!RealFolder(e)) continue;
    int k = sel_.SubFolderKind(kind, e.Name);
    // Deleting copies takes a folder as a copy folder only when it is provably the backup's;
    // any other of that shape ("~bakery") is walked as the user's folder it is.
    if (k != sfkNone && kind == sfkNone && sel_.SecMode() && !OwnCopyFolder(StoragePath(folder, e.Name), e)) k = sfkNone;
    if (!sel_.EntersFolder(k)) continue;
    ScanDir(base, compare, JoinPath(sub, e.Name), k);
  }
}

void TCleanupRun::ChooseOldest() {
  std::vector<int> files;
  for (int i = 0; i < list_.Count(); ++i)
    if (list_.GetFileType(i) == ftFile) files.push_back(i);
  if (files.empty()) return;
  std::stable_sort(files.begin(), files.end(), [this](int a, int b) {
    return list_.GetFileTransferInfo(a).FTimeStamp < list_.GetFileTransferInfo(b).FTimeStamp;
  });
  // The oldest files while their sum stays within the target, and the one that exceeds it.
  int64_t sum = 0;
  std::vector<bool> keep(size_t(list_.Count()), false);
  for (int i : files) {
    if (sum > t_.SpaceSize) break;
    sum += list_.GetFileTransferInfo(i).FSize;
    keep[size_t(i)] = true;
  }
  count_ = 0;
  for (int i = list_.Count() - 1; i >= 0; --i) {
    if (list_.GetFileType(i) != ftFile) continue;
    if (keep[size_t(i)])
      ++count_;
    else
      list_.RemoveEntry(i);
  }
}

void TCleanupRun::DeleteFiles() {
  const int total = list_.Count();
  for (int i = 0; i < total; ++i) {
    if (Stopped() || lost_) break;
    const TFileTransferInfo &item = list_.GetFileTransferInfo(i);
    if (item.FType != ftFile || !item.IsSelected) continue;
    const QString path = storedAs_.value(item.FSource, item.FSource);
    Prompt(ssFile, path);
    // A failed move to the trash is an error; the file is never deleted instead.
    const uint32_t rc = trash_ ? st_->MoveToTrash(path) : st_->Remove(path);
    if (rc == 0) {
      ++files_;
      log_.WriteToLog(llLong, kSix + SafeFormat(trash_ ? _("File was moved to Trash: \"%s\"") : _("File was deleted: \"%s\""),
                                                {path}));
    } else {
      ChangeFailed(_("Error deleting file: \"%s\""), path, rc);
    }
    if (host_.Progress) {
      host_.Progress->WriteStatus(1, SafeFormat(_("%u files deleted"), {files_}));
      host_.Progress->SetTotalProgress(int(qRound(100.0 * (i + 1) / total)));
    }
  }
  if (t_.EmptyDirs && !Stopped() && !lost_) {
    log_.WriteToLog(llLong, QStringLiteral("   => ") + _("Delete empty directories"));
    RemoveEmptyFolders(QString(), t_.EmptyRoot, 0);
  }
}

bool TCleanupRun::RemoveEmptyFolders(const QString &folder, bool removeSelf, int depth) {
  std::vector<TStorageEntry> list;
  // A folder that cannot be listed counts as holding something: a server says "not found"
  // also of one it refuses to enter.
  if (ListFolder(folder, list, false) != 0) return false;
  uint32_t k = 0;
  for (const TStorageEntry &e : list) {
    if (Stopped() || lost_) return false;
    // Deeper than any walk of a server goes, a folder counts as holding something.
    if (!RealFolder(e) || depth >= kMaxFtpDepth || !RemoveEmptyFolders(StoragePath(folder, e.Name), true, depth + 1)) ++k;
  }
  if (k > 0) {
    log_.WriteToLog(llVerbose, kSix + SafeFormat(_("Directory is not empty: \"%s\"") + QStringLiteral(" (%s)"),
                                                 {Named(folder), Plural(k, QString(), _("1 file"), _("%u files"))}));
    return false;
  }
  // An empty folder that the source still has is part of what the backup mirrors.
  if (!removeSelf || SourceHasFolder(folder)) return !removeSelf;
  if (const uint32_t rc = st_->Remove(folder)) {
    ChangeFailed(_("Error deleting directory: \"%s\""), Named(folder), rc);
    return false;
  }
  // Every folder the cleanup removes is named where its files are.
  log_.WriteToLog(llLong, kSix + SafeFormat(_("Empty directory was deleted: \"%s\""), {Named(folder)}));
  return true;
}

bool TCleanupRun::SourceHasFolder(const QString &folder) {
  if (!Syncing()) return false;
  for (const TScanRoot &r : roots_) {
    if (r.Compare.isEmpty()) continue;
    QString rel;
    if (folder != r.Base) {
      if (!r.Base.isEmpty() && !folder.startsWith(r.Base + u'/')) continue;
      rel = r.Base.isEmpty() ? folder : folder.mid(r.Base.size() + 1);
    }
    return !lookup_.FolderGone(r.Compare, rel);
  }
  return false;
}

uint32_t TCleanupRun::CountFiles(const QString &folder, int depth) {
  std::vector<TStorageEntry> list;
  if (depth > kMaxFtpDepth || st_->List(folder, list) != 0) return 0;
  uint32_t n = 0;
  for (const TStorageEntry &e : list) n += RealFolder(e) ? CountFiles(StoragePath(folder, e.Name), depth + 1) : 1;
  return n;
}

bool TCleanupRun::DeleteTree(const QString &folder, bool deleteSelf, bool top, uint32_t &files, int depth) {
  std::vector<TStorageEntry> list;
  if (ListFolder(folder, list, false) != 0) return false;  // gone or refused: not deleted here
  bool ok = true;
  for (const TStorageEntry &e : list) {
    if (!RealFolder(e)) continue;
    // Deeper than any walk of a server goes, a folder stays.
    if (depth >= kMaxFtpDepth || !DeleteTree(StoragePath(folder, e.Name), true, false, files, depth + 1)) ok = false;
  }
  if (Stopped() || lost_) return false;
  Prompt(ssDir, folder);
  for (const TStorageEntry &e : list) {
    if (Stopped() || lost_) return false;
    // A link to a folder stays (deleting it is no part of the folder's files), and so does a
    // name no command reaches.
    if (e.Kind == TStorageKind::Folder || e.NameUse != TNameUse::Usable) continue;
    const QString p = StoragePath(folder, e.Name);
    if (const uint32_t rc = st_->Remove(p)) {
      ok = false;
      ChangeFailed(_("Error deleting file: \"%s\""), p, rc);
      continue;
    }
    ++files;
    log_.WriteToLog(llVerbose, kSix + SafeFormat(_("File was deleted: \"%s\""), {p}));
  }
  if (!deleteSelf) return ok;
  const uint32_t rc = st_->Remove(folder);
  if (rc == 0) {
    if (!top) log_.WriteToLog(llVerbose, kSix + SafeFormat(_("Empty directory was deleted: \"%s\""), {folder}));
    return ok;
  }
  if (rc == ERROR_DIR_NOT_EMPTY && !top) {
    // What keeps it (a link) is reported where the root folder stays.
    log_.WriteToLog(llVerbose, kSix + SafeFormat(_("Directory is not empty: \"%s\""), {folder}));
    return false;
  }
  if (top) return false;  // the caller reports the root folder
  ChangeFailed(_("Error deleting directory: \"%s\""), folder, rc);
  return false;
}

bool TCleanupRun::DeleteRootFolder(const QString &path, uint32_t &files, QString &done) {
  files = 0;
  bool ok = false;
  if (trash_) {
    files = CountFiles(path);
    ok = st_->MoveToTrash(path) == 0;
  } else {
    ok = DeleteTree(path, t_.EmptyRoot, true, files);
  }
  done = SafeFormat(trash_ ? _("Directory was moved to Trash: \"%s\"") : _("Directory was deleted: \"%s\""), {path}) +
         QStringLiteral(" (") + Plural(files, _("No files"), _("1 file"), _("%u files")) + u')';
  return ok;
}

void TCleanupRun::DeleteDirs() {
  const int total = list_.Count();
  for (int i = 0; i < total; ++i) {
    if (Stopped() || lost_) break;
    const TFileTransferInfo &item = list_.GetFileTransferInfo(i);
    if (item.FType != ftDir || !item.IsSelected) continue;
    const QString &r = item.FSource;
    Prompt(ssDir, r);
    log_.WriteToLog(llVerbose, QStringLiteral("   => ") + _("Subdirectory") + QStringLiteral(": ") + r);
    ++dirs_;
    uint32_t n = 0;
    QString done;
    const bool ok = DeleteRootFolder(r, n, done);
    files_ += n;
    if (ok) {
      log_.WriteToLog(llLong, kSix + done);
    } else if (!Stopped()) {
      // A root folder that had to go but stayed (something in it was kept, a link) is an
      // error, never a deleted folder.
      ++errors_;
      log_.WriteErrorToLog(llShort, kCat, SafeFormat(_("Error deleting directory: \"%s\""), {r}), st_->LastError());
    }
    if (host_.Progress) {
      host_.Progress->WriteStatus(1, SafeFormat(_("%u directories deleted"), {dirs_}));
      host_.Progress->SetTotalProgress(int(qRound(100.0 * (i + 1) / total)));
    }
  }
}

bool TCleanupRun::TaskUsable(bool freeSpace) {
  if (!t_.FtpBackup && t_.Directory.trimmed().isEmpty()) {
    Fail(ecInvalidTask, _("No directory specified!"));
    return false;
  }
  if ((t_.AgeMode == 5 || t_.AgeMode == 6) && t_.DateUnread) {
    // Today in its place would delete everything older than today.
    Fail(ecSourceFailed, t_.DateText.trimmed().isEmpty()
                             ? _("The task names no date for its age selection")
                             : SafeFormat(_("The date \"%s\" of the age selection cannot be read"), {t_.DateText}));
    return false;
  }
  if (Syncing() && t_.SyncMode == csySelect && t_.SyncDir.trimmed().isEmpty()) {
    Fail(ecInvalidTask, _("No directory for the comparison specified!"));
    return false;
  }
  if (freeSpace && t_.SpaceSize <= 0) {
    Fail(ecInvalidTask, _("Invalid size value!"));
    return false;
  }
  return true;
}

std::vector<TScanRoot> TCleanupRun::FindRoots(bool &found) {
  std::vector<TScanRoot> roots;
  found = true;
  if (!Syncing() || t_.SyncMode != csyOrigin) {
    roots.push_back({QString(), Syncing() ? t_.SyncDir : QString(), QString()});
    return roots;
  }
  found = false;
  const TTextChange caseMode = t_.FtpBackup ? t_.FtpPar.CaseMode : tcNone;
  const TPathOrigin origin = OriginOfPath(dir_, t_.DriveIdent, caseMode);
  if (origin.At >= 0) {
    found = true;
    roots.push_back({QString(), origin.Folder, DriveLetterFromTemplate(origin.Component, t_.DriveIdent) + QStringLiteral(" <=>")});
    return roots;
  }
  // Folders named after the drives their files came from.
  std::vector<TStorageEntry> subs;
  ListFolder(QString(), subs, true);
  for (const TStorageEntry &e : subs) {
    QString dr;
    if (!RealFolder(e) || !DriveOfComponent(e.Name, t_.DriveIdent, dr, caseMode)) continue;
    found = true;
    roots.push_back({e.Name, dr, DriveLetterFromTemplate(e.Name, t_.DriveIdent) + QStringLiteral(" <=>")});
  }
  return roots;
}

TCleanupOutcome TCleanupRun::Run() {
  taskText_ = req_.TaskPath.isEmpty()
                  ? _("Cleanup")
                  : _("Cleanup task") + QStringLiteral(": ") + FileNameOfPath(req_.TaskPath);
  // The progress window's caption names the run, a task never saved as well.
  if (host_.Progress) host_.Progress->SetTitle(taskText_);
  // No free-space mode on a server.
  const bool freeSpace = t_.FreeSpace && t_.SyncMode == csyNone && t_.Subject != csRootDirs && !t_.FtpBackup;
  if (!TaskUsable(freeSpace)) return out_;
  if (t_.FtpBackup)
    place_ = std::make_unique<TFtpPlace>(*this);
  else
    place_ = std::make_unique<TLocalPlace>(*this);
  ICleanupPlace *place = place_.get();
  QString failure;
  if (!place->Open(failure)) {
    Fail(ecSourceFailed, failure);
    return out_;
  }
  dir_ = place->Root();
  UseStorage(place->ScanStorage());

  // What the walk compares with; every comparison folder is checked before anything is read.
  bool found = true;
  const std::vector<TScanRoot> roots = FindRoots(found);
  if (!CompareRootsUsable(roots, !t_.FtpBackup)) return out_;
  roots_ = roots;

  if (host_.Progress) {
    host_.Progress->SetDestination(place->Shown());
    host_.Progress->SetAction(acScan);
  }
  if (t_.Subject == csRootDirs) {
    ScanRootDirs(QString());
  } else {
    for (const TScanRoot &r : roots) {
      if (Stopped() || lost_) break;
      if (!r.Shown.isEmpty()) list_.AddItem(r.Shown, ftTarget, r.Compare, QString(), QDateTime(), 0);
      // The folder the list's folders are shown below (the confirmation's tree starts there).
      list_.AddItem(ShortenPath(Named(r.Base), 50), ftRoot, Named(r.Base), QString(), QDateTime(), 0);
      ScanDir(r.Base, r.Compare, QString(), sfkNone);
    }
  }
  UseStorage(nullptr);
  place->EndScan();
  if (Stopped()) {
    out_.ExitCode = ecCancelled;
    out_.Result = brError;
    out_.StatusText = _("Canceled by user");
    return out_;
  }
  if (freeSpace) ChooseOldest();
  out_.Selected = count_;

  if (LogHeaderAndNothingToDo(ConfirmList(found), place->ShownDir())) return out_;
  std::unique_ptr<IStorage> deleting = place->DeleteStorage(t_.Subject != csRootDirs);
  if (!deleting) return out_;
  UseStorage(std::move(deleting));
  lost_ = false;
  try {
    if (t_.Subject == csRootDirs)
      DeleteDirs();
    else
      DeleteFiles();
  } catch (const std::exception &e) {
    const auto *own = dynamic_cast<const Exception *>(&e);
    log_.WriteToLog(llShort, QStringLiteral("  *** ") + _("Unexpected error") + QStringLiteral(" (") +
                           (own ? own->Message() : QString::fromLocal8Bit(e.what())) + u')');
    out_.StatusText = _("Unexpected error");
    ++errors_;
  }
  UseStorage(nullptr);
  place->Close();
  FinishDeleting();
  return out_;
}

QString TCleanupRun::ConfirmList(bool found) {
  QString message;
  if (!found)
    message = _("No info found for synchronizing with origin!");
  else if (count_ == 0)
    message = t_.Subject == csRootDirs ? _("No matching directories found!") : _("No matching files for Cleanup found!");
  // Only a run started by the user shows the list: an unattended one deletes what it found.
  const bool prompt = req_.InterAct == iaPrompt && host_.Prompts;
  if (!message.isEmpty()) {
    if (prompt) host_.Prompts->Info(message);
  } else if (prompt && host_.Confirm && !host_.Confirm(list_, true)) {
    message = _("Canceled by user");
  }
  return message;
}

bool TCleanupRun::LogHeaderAndNothingToDo(const QString &message, const QString &shownDir) {
  const QString syncText = !Syncing() ? QString()
                           : t_.SyncMode == csyOrigin
                               ? _("will be synchronized with source directory")
                               : SafeFormat(_("will be synchronized with \"%s\""), {ShortenPath(t_.SyncDir, 40)});
  log_.BeginLog(Clock().NowLocal(), taskText_);
  modeText_ = t_.Subject == csRootDirs    ? _("Delete root directories")
              : t_.Subject == csSecCopies ? _("Delete security backups")
                                          : _("Delete files");
  log_.WriteToLog(llShort, QStringLiteral("  ") + SafeFormat(_("Mode: %s"), {modeText_}));
  TTextFilter f(true, true);
  QString selText = QStringLiteral("  ") + _("Selection: ") + sel_.AgeText();
  if (t_.MakeFilter(f) && t_.FilterMode != fmOff) selText += QStringLiteral(" [") + t_.Filter + u']';
  if (t_.TypesMode != 0) selText += u' ' + sel_.TypesText();
  log_.WriteToLog(llShort, selText);
  log_.WriteToLog(llShort, QStringLiteral("  ") + _("Directory") + QStringLiteral(": ") + shownDir);
  if (!syncText.isEmpty()) log_.WriteToLog(llShort, QStringLiteral("    ") + syncText);
  if (!lockNote_.isEmpty()) log_.WriteToLog(llShort, QStringLiteral("  *** ") + lockNote_);
  if (unproved_ > 0)
    log_.WriteToLog(llShort, QStringLiteral("    ") +
                           SafeFormat(_("Kept beside their files: %u file(s) named like old versions that carry no "
                                        "mark of a backup (a comparison with the source tells them apart)"),
                                      {unproved_}));

  if (message.isEmpty()) {
    if (host_.Progress) host_.Progress->SetActionHint(modeText_);
    return false;
  }
  log_.WriteToLog(llShort, QStringLiteral("  ==> ") + message);
  out_.Errors = errors_;
  out_.ExitCode = errors_ > 0 ? ecRunErrors : ecSuccess;
  out_.Result = brOK;
  out_.StatusText = message;
  if (host_.Progress) host_.Progress->Finish();
  return true;
}

void TCleanupRun::FinishDeleting() {
  const QString fText = FilesDeletedText(files_);
  const QString dText = DirsDeletedText(dirs_);
  const bool dirsMode = t_.Subject == csRootDirs;
  QString counts = dirsMode ? dText + QStringLiteral(" (") + fText + u')' : fText;
  if (errors_ > 0) {
    counts = dirsMode ? dText + QStringLiteral(" - ") + ErrorsText(errors_) + QStringLiteral(" (") + fText + u')'
                      : fText + QStringLiteral(" - ") + ErrorsText(errors_);
    if (out_.StatusText.isEmpty()) out_.StatusText = SafeFormat(_("%u error(s) on deleting"), {errors_});
    out_.ExitCode = ecRunErrors;
    out_.Result = brOK;
    if (host_.Progress) host_.Progress->ShowFinal(psError, _("Cleanup completed"), counts, QString());
  } else if (Stopped()) {
    out_.StatusText = _("Canceled by user");
    out_.ExitCode = ecCancelled;
    out_.Result = brOK;
  } else {
    out_.StatusText = QStringLiteral("OK");
    out_.ExitCode = ecSuccess;
    out_.Result = brOK;
    if (host_.Progress) host_.Progress->ShowFinal(psOK, _("Cleanup completed"), counts, QString());
  }
  log_.WriteErrorSummary();
  log_.WriteToLog(llShort, QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(Clock().NowLocal()));
  log_.WriteToLog(llShort, QStringLiteral("  ") + _("Status: ") + out_.StatusText + QStringLiteral(" (") +
                         (dirsMode ? dText + QStringLiteral(" - ") + fText : fText) + u')');
  if (host_.Progress) host_.Progress->Finish();
  out_.Files = files_;
  out_.Dirs = dirs_;
  out_.Errors = errors_;
}

}  // namespace

TCleanupOutcome RunCleanup(const TCleanupRequest &request, TCleanupHost &host, TTaskLog &log) {
  TCleanupRun run(request, host, log);
  return RunReported<TCleanupOutcome>(
      log, request.Task, host.Mail, host.Progress, request.TaskPath, request.InterAct, _("Clean up backup directory"),
      _("Cleanup task") + QStringLiteral(": ") + FileNameOfPath(request.TaskPath), _("Cleanup on "),
      [&] { return RunCatching<TCleanupOutcome>(log, _("Unexpected error"), [&] { return run.Run(); }); });
}

TCleanupOutcome DoCleanupJob(const QString &taskPath, TInteraction interAct, TCleanupHost &host,
                             const TTaskLogSettings &logSettings, const TCleanupDefaults &defaults) {
  return RunJobFile<TCleanupOutcome, TCleanupRequest>(
      taskPath, interAct, logSettings, _("Clean up backup directory"), _("Cleanup task"),
      [&](TCleanupRequest &req, QString *error) { return LoadCleanupTask(req.TaskPath, req.Task, defaults, error); },
      [&](const TCleanupRequest &req, TTaskLog &log) { return RunCleanup(req, host, log); });
}

}  // namespace arcavel
