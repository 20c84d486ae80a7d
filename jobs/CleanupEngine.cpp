// The cleanup of a backup in a local or network folder: start checks, the walk that fills the
// work list, the free-space choice, deleting, removing empty folders, final status and log.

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
#include "platform/OldVersionMark.h"
#include "platform/Clock.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/Exception.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/MountTable.h"
#include "platform/RootedTree.h"
#include "platform/Trash.h"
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

// One entry of a folder, links described as links.
struct TEntry {
  QString Name;
  bool Dir = false;   // a real folder (not a link to one)
  bool Link = false;
  bool DirLink = false;  // a link that leads to a folder
  // A server's entry whose name the task's change of names would turn into another: every
  // command would reach that other entry, so it is never selected nor entered, and counts as
  // content of its folder.
  bool Unreachable = false;
  int64_t Size = 0;
  uint32_t Time = 0;  // last write, UTC seconds
};

// 0, or the code of a folder that cannot be listed.
uint32_t ListEntries(const QString &folder, std::vector<TEntry> &out) {
  out.clear();
  TSearchRec rec;
  rec.WithoutArchiveBit = true;
  uint32_t rc = FindFirst(JoinPath(folder, QStringLiteral("*")), faAnyFile, rec);
  const uint32_t first = rc;
  while (rc == 0) {
    if (rec.Name != u"." && rec.Name != u"..") {
      TEntry e;
      e.Name = rec.Name;
      e.Link = (rec.Attr & faReparsePoint) != 0;
      e.Dir = (rec.Attr & faDirectory) != 0 && !e.Link;
      e.DirLink = e.Link && (rec.Attr & faDirectory) != 0;
      e.Size = rec.Size;
      e.Time = ClampUnixTime32(FileTimeToUnixTime(rec.FindData.LastWriteTime));
      out.push_back(e);
    }
    rc = FindNext(rec);
  }
  FindClose(rec);
  return first == 0 || first == ERROR_FILE_NOT_FOUND || first == ERROR_NO_MORE_FILES ? 0 : first;
}

// The same entries read through a folder handle of the run's tree.
uint32_t ListEntries(TRootedTree &tree, const QString &folder, std::vector<TEntry> &out) {
  out.clear();
  std::vector<TTreeEntry> list;
  const uint32_t rc = tree.List(NoSlash(folder), list);
  for (const TTreeEntry &t : list) {
    TEntry e;
    e.Name = t.Name;
    e.Link = t.Stat.IsLink();
    e.Dir = t.IsFolder();
    e.DirLink = t.LinkToFolder;
    e.Size = t.Stat.IsRegular() ? int64_t(t.Stat.size) : 0;
    e.Time = ClampUnixTime32(FileTimeToUnixTime(TimeSpecToFileTime(t.Stat.mtime)));
    out.push_back(e);
  }
  return rc;
}

// Whether a folder holds a file anywhere below it (links are not entered).
bool HoldsFiles(const QString &folder, int depth = 0) {
  std::vector<TEntry> list;
  if (ListEntries(folder, list) != 0) return true;  // cannot tell: assume it does
  for (const TEntry &e : list) {
    if (!e.Dir) return true;
    if (depth < 64 && HoldsFiles(JoinPath(folder, e.Name), depth + 1)) return true;
  }
  return false;
}

// One pair of folders the walk compares: the backup folder and the folder of the source.
struct TScanRoot {
  QString Base;     // in the backup
  QString Compare;  // empty: no comparison
  QString Shown;    // "C:\... <=>" line of the work list, or empty
};

class TCleanupRun;

// Where the cleanup lists and deletes: the backup folder on a file system (through folder
// handles opened without following links) or on an FTP server. The run's one flow walks and
// deletes through it; what differs between the two lives here. Paths are absolute; a failure
// gives the detail of its error line (the system error, the server's reply).
class ICleanupSide {
 public:
  virtual ~ICleanupSide() = default;
  // Reaches the backup folder; false with the line that says why not.
  virtual bool Open(QString &failure) = 0;
  // The backup folder, and how the log and the progress name it.
  virtual QString Root() const = 0;
  virtual QString Shown() const = 0;
  virtual QString ShownDir() const = 0;
  // Local folders only: an empty comparison folder is suspect while this backup holds files.
  virtual bool Local() const = 0;
  // The entries of a folder (a link of unknown kind counts as a link to a folder); false
  // when the folder cannot be read, with the error line logged and counted.
  virtual bool List(const QString &folder, std::vector<TEntry> &out) = 0;
  // The name a copy stands for; compressed, zip: what kind of packed single copy it is.
  virtual QString PlainName(const QString &folder, const TEntry &e, bool &compressed, bool &zip) = 0;
  // The file carries the mark the backup gives each old version it keeps.
  virtual bool MarkedOldVersion(const QString &folder, const TEntry &e) = 0;
  // Stands in a folder for its walk; false (logged) leaves it out with all below it. Back to
  // the parent after the walk.
  virtual bool Enter(const QString &folder, const QString &parent) = 0;
  virtual void Leave(const QString &parent) = 0;
  // The scan is over: what it held is let go. False when deleting cannot start (the run then
  // has ended, with its lines written).
  virtual void EndScan() = 0;
  virtual bool StartDeleting(bool files) = 0;
  virtual void Close() = 0;
  // How an item's name shows in the lines of the run.
  virtual QString ItemName(const TFileTransferInfo &item) const = 0;
  // Deletes a file: true with the format of its line ("File was deleted: \"%s\""), else false
  // with what is added to the error text and the detail.
  virtual bool DeleteFile(const TFileTransferInfo &item, QString &doneFormat, QString &because, QString &detail) = 0;
  // Deletes a root folder with everything in it: true with its line, else false with the
  // detail; files: the files deleted.
  virtual bool DeleteFolder(const TFileTransferInfo &item, uint32_t &files, QString &done, QString &detail) = 0;
  // The entries of a folder for the removal of empty folders; false when it cannot be read
  // (Gone: it is not there).
  virtual bool ListFolder(const QString &folder, std::vector<TEntry> &out, bool &gone) = 0;
  // Removes an empty folder: true, else false with what is added to the error text and the detail.
  virtual bool RemoveFolder(const QString &folder, QString &because, QString &detail) = 0;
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
        lookup_(req.Task.FtpBackup ? req.Task.FtpPar.CaseMode : tcLower) {}

  TCleanupOutcome Run();

 private:
  friend class TLocalSide;
  friend class TFtpSide;
  bool Stopped() const { return host_.Control && host_.Control->Stopped(); }
  void Fail(int code, const QString &message);
  // One run at a time deletes in a folder, and none while a backup writes there: two cleanups
  // deleting the same files fail on each other's, and a backup would lose copies it just made.
  // False with the line that says why.
  bool TakeLock(TDestinationLock &lock, const QString &folder, bool remote, QString &failure);
  bool Syncing() const { return t_.Subject != csRootDirs && t_.SyncMode != csyNone; }
  bool CompareRootsUsable(const std::vector<TScanRoot> &roots, bool local);
  // The comparison folder can be used: empty string, else the reason why not. Base: the backup
  // folder whose files make an empty comparison folder suspect (empty: always suspect).
  QString CheckCompareFolder(const QString &folder, const QString &base) const;
  void ScanRootDirs(ICleanupSide &side, const QString &base);
  void ScanDir(ICleanupSide &side, const QString &base, const QString &compare, const QString &sub, int kind);
  void ChooseOldest();
  void DeleteFiles(ICleanupSide &side);
  // Removes the empty folders below Folder, and Folder itself with RemoveSelf; true when
  // nothing is left of it (or it stays empty as asked).
  bool RemoveEmptyFolders(ICleanupSide &side, const QString &folder, bool removeSelf, int depth);
  // A comparison is on and its source still has the folder of the backup (when it cannot be
  // told, it has it).
  bool SourceHasFolder(const QString &folder);
  void DeleteDirs(ICleanupSide &side);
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
  TFileTransferList list_;
  std::vector<TScanRoot> roots_;  // the pairs of folders the walk compared
  QString dir_;  // the backup folder (local: with "/")
  QString taskText_, modeText_;
  QString lockNote_;  // the folder could not be locked: said after the log's header
  uint32_t count_ = 0, files_ = 0, dirs_ = 0, errors_ = 0;
  // Names shaped like old versions beside their files that were kept: nothing proved them old
  // versions (no comparison, no mark).
  uint32_t unproved_ = 0;
  TCleanupOutcome out_;
};

// ---- the local side -----------------------------------------------------------------------

class TLocalSide : public ICleanupSide {
 public:
  explicit TLocalSide(TCleanupRun &run) : run_(run), t_(run.t_) {}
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
    tree_.AddRoot(root_);
    tree_.SetOnOpen(run_.host_.OnFolderOpen);
    // The backup folder is opened once, here: reached through another user's link, nothing in
    // it is deleted.
    QString refused;
    if (const uint32_t rc = tree_.OpenRoots(refused)) {
      failure = refused.isEmpty() ? SafeFormat(_("Could not find directory: \"%s\""), {t_.Directory}) + Because(rc) : refused;
      return false;
    }
    NoteMounts();
    return run_.TakeLock(lock_, NoSlash(root_), false, failure);
  }
  QString Root() const override { return root_; }
  QString Shown() const override { return root_; }
  QString ShownDir() const override { return root_; }
  bool Local() const override { return true; }
  bool List(const QString &folder, std::vector<TEntry> &out) override {
    const uint32_t rc = ListEntries(tree_, folder, out);
    if (rc == 0 || rc == ERROR_PATH_NOT_FOUND) return rc == 0;  // gone meanwhile: nothing to say
    run_.log_.WriteErrorToLog(llShort, kCat, SafeFormat(_("Could not find directory: \"%s\""), {folder}) + Because(rc), rc);
    ++run_.errors_;
    return false;
  }
  QString PlainName(const QString &folder, const TEntry &e, bool &compressed, bool &zip) override {
    compressed = zip = false;
    const QString &n = e.Name;
    if (t_.Compressed && !e.Link) {
      const bool gz = EndsWithCi(n, u".gz") || EndsWithCi(n, u".gze");
      const bool isZip = EndsWithCi(n, u".zip");
      if (gz || isZip) {
        TGzFileInfo info;
        bool ok = false;
        try {
          ok = gz ? GetGzFileInfo(JoinPath(folder, n), info) : GetZipFileInfo(JoinPath(folder, n), info) == 0;
        } catch (const Exception &) {
          ok = false;
        }
        if (ok) {
          compressed = true;
          zip = isZip;
          const QString chopped = n.left(n.lastIndexOf(u'.'));
          if (run_.sel_.SecMode() || !IsSafeOutsideName(info.Filename)) return chopped;
          return info.Filename;
        }
      }
    }
    if (t_.IgnoreEnc && EndsWithCi(n, u".enc")) return n.left(n.size() - 4);
    return n;
  }
  bool MarkedOldVersion(const QString &folder, const TEntry &e) override {
    if (e.Link) return false;
    const QString of = OldVersionMarkOf(JoinPath(folder, e.Name));
    return !of.isEmpty() && of != e.Name;
  }
  bool Enter(const QString &folder, const QString &) override { return !LeftMount(folder); }
  void Leave(const QString &) override {}
  void EndScan() override {}
  bool StartDeleting(bool) override {
    tree_.Forget();  // each folder is opened again: what the scan saw may have changed
    return true;
  }
  void Close() override {}
  QString ItemName(const TFileTransferInfo &item) const override { return Rel(item.FSource); }
  bool DeleteFile(const TFileTransferInfo &item, QString &doneFormat, QString &because, QString &detail) override {
    if (t_.UseRecycler) {
      // A failed move to the trash is an error; the file is never deleted instead.
      doneFormat = _("File was moved to Trash: \"%s\"");
      const uint32_t rc = tree_.MoveToTrash(item.FSource, trash_);
      detail = Detail(rc);
      return rc == 0;
    }
    doneFormat = _("File was deleted: \"%s\"");
    const uint32_t rc = tree_.DeleteFile(item.FSource);
    because = Because(rc);
    detail = Detail(rc);
    return rc == 0;
  }
  bool DeleteFolder(const TFileTransferInfo &item, uint32_t &files, QString &done, QString &detail) override {
    const QString r = Rel(item.FSource);
    bool ok = false;
    uint32_t code = 0;
    if (t_.UseRecycler) {
      files = uint32_t(std::max(0, CountFiles(item.FSource, true, QString())));
      // Through the handle of the folder that holds it, as files go: a name is bytes, and a
      // folder on the way that became a link is refused, never followed.
      const QString path = NoSlash(item.FSource);
      TFileStat st;
      code = tree_.Stat(path, st);
      if (code == 0 && (!st.IsDir() || st.IsLink())) code = ERROR_DIRECTORY;
      if (code == 0)
        code = trash_.Put(tree_.Folder().Fd(), FileNameToBytes(path.mid(path.lastIndexOf(u'/') + 1)), path, st.dev);
      ok = code == 0;
    } else {
      ok = DeleteDirTree(item.FSource, t_.EmptyRoot, true, files);
      // A root folder that had to go but stayed (something in it was kept, a link) is an
      // error, never a deleted folder.
      TFileStat st;
      if (!ok && StatPath(FileNameToBytes(NoSlash(item.FSource)), false, st) == 0) code = ERROR_DIR_NOT_EMPTY;
    }
    done = SafeFormat(t_.UseRecycler ? _("Directory was moved to Trash: \"%s\"") : _("Directory was deleted: \"%s\""),
                      {r}) +
           QStringLiteral(" (") + Plural(files, _("No files"), _("1 file"), _("%u files")) + u')';
    detail = Detail(code);
    return ok;
  }
  bool ListFolder(const QString &folder, std::vector<TEntry> &out, bool &gone) override {
    // A link stays, and so does the folder that holds it; a mount point is not entered.
    gone = false;
    if (LeftMount(folder)) return false;
    const uint32_t rc = ListEntries(tree_, folder, out);
    gone = rc == ERROR_PATH_NOT_FOUND;
    return rc == 0;
  }
  bool RemoveFolder(const QString &folder, QString &because, QString &detail) override {
    // The backup folder itself is the tree's root, named by the user: it is removed by its path
    // (a link in its place is no folder and stays).
    const uint32_t rc = folder == NoSlash(root_) ? RemoveEmptyDirectory(folder) : tree_.RemoveFolder(folder);
    because = Because(rc);
    detail = Detail(rc);
    return rc == 0;
  }

 private:
  static QString Detail(uint32_t code) {
    return code == 0 ? QString() : SafeFormat(_("System error: %s"), {SystemErrorText(code)});
  }
  // " (Symbolic link: ...)" of a change that met a link where a folder belongs.
  QString Because(uint32_t rc) const { return LinkedFolderNote(rc, tree_.FailedPath()); }
  QString Rel(const QString &path) const { return path.startsWith(root_) ? path.mid(root_.size()) : path; }
  void Error(const QString &text, uint32_t rc) {
    ++run_.errors_;
    run_.log_.WriteErrorToLog(llShort, kCat, text + Because(rc), rc);
  }
  bool DeleteDirTree(const QString &dir, bool deleteSelf, bool top, uint32_t &files);
  // A volume mounted below the backup folder (a bind mount of a source or of "/", a second mount
  // of a volume) shows folders that are not the backup's: the cleanup never enters, empties or
  // deletes them. Known by the identity of the folders mounted there.
  void NoteMounts() {
    const QString real = RealPathOf(NoSlash(root_));
    if (real.isEmpty()) return;
    const TMountTable table;
    for (const TMountEntry &m : table.Entries()) {
      TFolderId id;
      if (m.MountPoint != real && PathLiesWithin(real, m.MountPoint) && FolderIdOf(m.MountPoint, id))
        mounts_.insert({id.Dev, id.Ino});
    }
  }
  // True (and said once in the log) when folder is such a mount point.
  bool LeftMount(const QString &folder) {
    if (mounts_.isEmpty()) return false;
    TFileStat st;
    if (tree_.Stat(NoSlash(folder), st) != 0 || !mounts_.contains({uint64_t(st.dev), uint64_t(st.ino)})) return false;
    if (!toldMounts_.contains(folder)) {
      toldMounts_.insert(folder);
      run_.log_.WriteToLog(llShort, kSix + SafeFormat(_("A volume is mounted on \"%s\": nothing below it is deleted"), {Rel(folder)}));
    }
    return true;
  }

  TCleanupRun &run_;
  const TCleanupTask &t_;
  TRootedTree tree_;  // every change below the backup folder goes through it
  TTrash trash_;      // deletions to the trash go through tree_ into it
  QString root_;      // with "/"
  TDestinationLock lock_;  // held for the whole run
  QSet<QPair<uint64_t, uint64_t>> mounts_;
  QSet<QString> toldMounts_;
};


bool TLocalSide::DeleteDirTree(const QString &dir, bool deleteSelf, bool top, uint32_t &files) {
  bool ok = true;
  if (top && LeftMount(dir)) return false;
  std::vector<TEntry> list;
  if (const uint32_t rc = ListEntries(tree_, dir, list); rc != 0) {
    if (rc == ERROR_PATH_NOT_FOUND) return true;
    Error(SafeFormat(_("Error deleting directory: \"%s\""), {Rel(dir)}), rc);
    return false;
  }
  for (const TEntry &e : list) {
    if (!e.Dir) continue;
    // What a mount below shows stays, and so does every folder that holds it.
    if (LeftMount(JoinPath(dir, e.Name))) {
      ok = false;
      continue;
    }
    if (!DeleteDirTree(JoinPath(dir, e.Name), true, false, files)) ok = false;
  }
  if (run_.Stopped()) return false;
  run_.Prompt(ssDir, Rel(dir));
  for (const TEntry &e : list) {
    if (run_.Stopped()) return false;
    if (e.Dir || e.DirLink) continue;  // a link to a folder stays: deleting it is no part of the folder's files
    const QString p = JoinPath(dir, e.Name);
    const uint32_t rc = tree_.DeleteFile(p);
    if (rc == 0) {
      ++files;
      run_.log_.WriteToLog(llVerbose, kSix + SafeFormat(_("File was deleted: \"%s\""), {Rel(p)}));
    } else {
      ok = false;
      Error(SafeFormat(_("Error deleting file: \"%s\""), {Rel(p)}), rc);
    }
  }
  if (!deleteSelf) return ok;
  const uint32_t rc = tree_.RemoveFolder(dir);
  if (rc == 0) {
    if (!top) run_.log_.WriteToLog(llVerbose, kSix + SafeFormat(_("Empty directory was deleted: \"%s\""), {Rel(dir)}));
    return ok;
  }
  if (rc == ERROR_DIR_NOT_EMPTY && !top) {
    // What keeps it (a link) is reported where the root folder stays.
    run_.log_.WriteToLog(llVerbose, kSix + SafeFormat(_("Directory is not empty: \"%s\""), {Rel(dir)}));
    return ok;
  }
  if (top) return false;  // the caller reports the root folder
  Error(SafeFormat(_("Error deleting directory: \"%s\""), {Rel(dir)}), rc);
  return false;
}

// ---- the FTP side -------------------------------------------------------------------------

uint32_t ListedTime(const TFtpFileInfo &f) {
  const QDateTime t = f.ModifiedDateGMT.isValid() ? f.ModifiedDateGMT : f.ModifiedDate;
  const qint64 s = t.isValid() ? t.toSecsSinceEpoch() : 0;
  return s < 0 ? 0u : s > qint64(UINT32_MAX) ? UINT32_MAX : uint32_t(s);
}

QString FtpFolderOf(const QString &path) {
  const qsizetype at = path.lastIndexOf(u'/');
  return at <= 0 ? QStringLiteral("/") : path.left(at);
}

bool SameFtpDir(QString a, QString b) {
  while (a.size() > 1 && a.endsWith(u'/')) a.chop(1);
  while (b.size() > 1 && b.endsWith(u'/')) b.chop(1);
  return a == b;
}

class TFtpSide : public ICleanupSide {
 public:
  explicit TFtpSide(TCleanupRun &run) : run_(run), t_(run.t_), url_(FtpServerUrl(run.t_.FtpPar)) {}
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
  bool Local() const override { return false; }
  bool List(const QString &, std::vector<TEntry> &out) override {
    out.clear();
    // The client stands in the folder; the files first, then the folders.
    TFileList files;
    if (!ftp_->GetFileList(files)) {
      ++run_.errors_;
      run_.log_.WriteErrorToLog(llShort, kCat, _("FTP connection lost!"), ftp_->TakeLastError());
      return false;
    }
    for (const TFtpFileInfo &f : files) out.push_back(Reachable(Entry(f, false), f));
    TDirectoryList dirs;
    if (ftp_->GetDirList(dirs))
      for (const TFtpFileInfo &d : dirs) out.push_back(Reachable(Entry(d, true), d));
    return true;
  }
  bool MarkedOldVersion(const QString &, const TEntry &) override { return false; }
  QString PlainName(const QString &, const TEntry &e, bool &compressed, bool &zip) override {
    compressed = false;
    const QString plain = run_.sel_.ReducedName(e.Name, &compressed);
    zip = EndsWithCi(e.Name, u".zip");
    return plain;
  }
  bool Enter(const QString &folder, const QString &parent) override {
    // The folder as the backup named it on the server (its case change applied).
    if (ftp_->ChangeToDir(folder) &&
        SameFtpDir(ftp_->ModifyName(ftp_->RetrieveName(ftp_->GetCurrentDir())), ftp_->ModifyName(folder)))
      return true;
    run_.log_.WriteToLog(llShort, QStringLiteral("  *** ") + SafeFormat(_("Directory \"%s\" not found!"), {folder}) +
                                (parent.isEmpty() ? QString() : QStringLiteral(" (") + ftp_->TakeLastError() + u')'));
    if (!parent.isEmpty()) ftp_->ChangeToDir(parent);
    return false;
  }
  void Leave(const QString &parent) override { ftp_->ChangeToDir(parent); }
  void EndScan() override {
    secure_ = ftp_->IsSecure();
    // The connection is not held while nothing happens on it; the client stays, with the
    // password the user typed, for the deleting.
    try {
      ftp_->Disconnect();
    } catch (...) {
    }
  }
  bool StartDeleting(bool files) override {
    if (t_.FtpPar.SecureMode > 0) {
      if (secure_)
        run_.log_.WriteToLog(llLong, kSix + QStringLiteral("=> ") + _("Using secure connection (TLS)"));
      else
        run_.log_.WriteToLog(llShort, QStringLiteral("  *** ") +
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
      TTaskLog &log = run_.log_;
      log.WriteToLog(llShort, QStringLiteral("  *** ") + out.StatusText + QStringLiteral(": ") + url_ +
                            (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')'));
      log.WriteToLog(llShort, QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(Clock().NowLocal()));
      log.WriteToLog(llShort, QStringLiteral("  ") + _("Status: ") + out.StatusText + QStringLiteral(" (") +
                            FilesDeletedText(0) + u')');
      return false;
    }
    if (files) run_.log_.WriteToLog(llVerbose, QStringLiteral("   => ") + SafeFormat(_("FTP root directory: \"%s\""), {root_}));
    return true;
  }
  void Close() override {
    if (!ftp_) return;
    try {
      ftp_->Disconnect();
    } catch (...) {
    }
    ftp_.reset();
  }
  QString ItemName(const TFileTransferInfo &item) const override { return item.FDest; }
  bool DeleteFile(const TFileTransferInfo &item, QString &doneFormat, QString &, QString &detail) override {
    const QString folder = FtpFolderOf(item.FSource);
    const QString name = item.FSource.mid(item.FSource.lastIndexOf(u'/') + 1);
    if (!inFolder_ || !SameFtpDir(current_, folder)) {
      current_ = folder;
      // Files are deleted only in their own folder: one that cannot be entered keeps them.
      inFolder_ = ftp_->ChangeToDir(folder) && SameFtpDir(ftp_->RetrieveName(ftp_->GetCurrentDir()), folder);
      if (inFolder_)
        run_.log_.WriteToLog(llVerbose, QStringLiteral("   => ") + SafeFormat(_("Current FTP directory: \"%s\""), {folder}));
    }
    doneFormat = _("File was deleted: \"%s\"");
    if (inFolder_ && ftp_->DeleteFile(name, true)) return true;
    detail = ftp_->TakeLastError();
    return false;
  }
  bool DeleteFolder(const TFileTransferInfo &item, uint32_t &files, QString &done, QString &detail) override {
    int n = 0;
    const bool ok = ftp_->DeleteTree(item.FSource, t_.EmptyRoot, n);
    files = uint32_t(std::max(0, n));
    done = SafeFormat(_("Directory was deleted: \"%s\""), {item.FDest});
    if (!ok) detail = ftp_->TakeLastError();
    return ok;
  }
  bool ListFolder(const QString &folder, std::vector<TEntry> &out, bool &gone) override {
    gone = false;
    inFolder_ = false;  // the deleting of files stands elsewhere now
    if (!ftp_->ChangeToDir(folder) || !SameFtpDir(ftp_->RetrieveName(ftp_->GetCurrentDir()), folder)) return false;
    return List(folder, out);
  }
  bool RemoveFolder(const QString &folder, QString &, QString &detail) override {
    // Out of the folder first: a server refuses to remove the folder a client stands in.
    ftp_->ChangeToDir(FtpFolderOf(folder));
    if (ftp_->DeleteDir(folder)) return true;
    detail = ftp_->TakeLastError();
    return false;
  }

 private:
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
  // A listed entry; a link is never followed nor taken for the file it names.
  static TEntry Entry(const TFtpFileInfo &f, bool dir) {
    TEntry e;
    e.Name = f.Name;
    e.Link = f.IsLink;
    e.Dir = dir && !f.IsLink;
    e.DirLink = f.IsLink;
    e.Size = f.Size;
    e.Time = ListedTime(f);
    return e;
  }

  // With a case change, "Notes.txt" next to the backup's "notes.txt" was put there by something
  // else: a DELE of it would delete "notes.txt".
  TEntry Reachable(TEntry e, const TFtpFileInfo &f) const {
    if (ftp_->ModifyName(f.Name) == f.FileName) return e;
    e.Unreachable = true;
    e.Dir = e.DirLink = false;
    return e;
  }

  TCleanupRun &run_;
  const TCleanupTask &t_;
  const QString url_;
  std::unique_ptr<TExtFtp> ftp_;
  QString root_;
  bool secure_ = false;
  QString current_;  // the folder the client stands in while deleting
  bool inFolder_ = false;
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
            ? SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {local ? NoSlash(r.Base) : r.Base})
            : CheckCompareFolder(r.Compare, local ? r.Base : QString());
    if (!why.isEmpty()) {
      Fail(ecSourceFailed, why);
      return false;
    }
  }
  return true;
}

QString TCleanupRun::CheckCompareFolder(const QString &folder, const QString &base) const {
  const QString f = NoSlash(folder);
  // A folder where a medium is mounted when present stands for nothing while it is absent.
  if (f.isEmpty() || !IsPathReachable(f) || GetDriveKind(f) == dkUnknown)
    return SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {f});
  uint32_t code = 0;
  if (!PathIsFolder(f) || !CanReadDirectoryEx(f, code))
    return SafeFormat(_("Could not find directory: \"%s\""), {f});
  std::vector<TEntry> list;
  if (ListEntries(f, list) != 0) return SafeFormat(_("Could not find directory: \"%s\""), {f});
  // An emptied source (nothing but hidden names and the program's own files) beside a backup
  // that holds files would make every copy "missing".
  if (!HoldsVisibleFiles(f) && (base.isEmpty() || HoldsFiles(base)))
    return SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {f});
  return {};
}

void TCleanupRun::ScanRootDirs(ICleanupSide &side, const QString &base) {
  std::vector<TEntry> list;
  side.List(base, list);
  for (const TEntry &e : list) {
    if (Stopped()) return;
    if (!e.Dir) continue;  // links to folders are never deleted into
    if (!sel_.RootDirQualifies(e.Name, e.Time)) continue;
    ++count_;
    list_.AddItem(e.Name, ftDir, JoinPath(base, e.Name), e.Name, QDateTime::fromSecsSinceEpoch(e.Time), faDirectory, 0, 0,
                  0, false, false, false, true);
  }
}

void TCleanupRun::ScanDir(ICleanupSide &side, const QString &base, const QString &compare, const QString &sub,
                          int kind) {
  if (Stopped()) return;
  const QString folder = JoinPath(base, sub);
  // A server can make a folder that holds itself: the walk stops where every walk of a server
  // stops, and says so.
  if (!side.Local() && FtpTooDeep(sub)) {
    log_.WriteErrorToLog(llShort, kCat, FtpTooDeepText(folder));
    ++errors_;
    return;
  }
  std::vector<TEntry> list;
  if (!side.List(folder, list)) return;
  if (host_.Progress) host_.Progress->SetPrompt(folder);
  const int dirEntry = list_.AddItem(sub.isEmpty() ? NoSlash(base) : QStringLiteral("./") + sub, ftDir, folder, sub,
                                     QDateTime(), faDirectory, 0, 0, 0, false, false, false, true);
  bool any = false;
  for (const TEntry &e : list) {
    if (Stopped()) return;
    if (e.Dir || e.DirLink || e.Unreachable) continue;
    // The backup's own files (time stamp, run lock) belong to the next backup run.
    if (IsSpecialDestFile(true, e.Name) || IsRunTemporaryName(e.Name)) continue;
    bool compressed = false, zip = false;
    const QString plain = side.PlainName(folder, e, compressed, zip);
    bool take = kind == sfkExpired;
    if (!take && sel_.PassesSecTest(e.Name, kind) && sel_.PassesCommon(plain, plain, e.Time)) {
      if (sel_.SecAgeOn()) {
        take = sel_.IsExpiredSecCopy(e.Name);
      } else if (Syncing()) {
        // The copy stays when the source holds the file under any name the copy stands for.
        QStringList names{plain};
        if (e.Name != plain) names << e.Name;
        const QString reduced = sel_.ReducedName(e.Name);
        if (!names.contains(reduced)) names << reduced;
        const bool addedExt = EndsWithCi(e.Name, u".gz") || EndsWithCi(e.Name, u".gze") ||
                              EndsWithCi(e.Name, u".zip") || EndsWithCi(e.Name, u".enc");
        if (addedExt) {
          const QString chopped = e.Name.left(e.Name.lastIndexOf(u'.'));
          if (!names.contains(chopped)) names << chopped;
        }
        take = lookup_.Missing(compare, sub, names);
      } else {
        take = true;
      }
      // Beside the files, a name shaped like an old version or a synchronisation copy may be a
      // user's file of that name ("a.bak.txt" beside "a.txt"): compared, the source holds it;
      // else only the mark the backup gave its copy tells. A server keeps no marks: in doubt it
      // stays.
      if (take && kind == sfkNone && sel_.SecMode() && (sel_.IsBakCopy(e.Name) || sel_.IsSyncCopy(e.Name))) {
        if (!Syncing()) {
          take = side.MarkedOldVersion(folder, e);
          if (!take) ++unproved_;
        }
        else if (sel_.SecAgeOn())
          take = lookup_.Missing(compare, sub, {e.Name});
      }
    }
    if (!take) continue;
    any = true;
    ++count_;
    // The absolute path: deleting never depends on the folder a client happens to stand in.
    list_.AddItem(plain, ftFile, JoinPath(folder, e.Name), JoinPath(sub, e.Name), QDateTime::fromSecsSinceEpoch(e.Time), 0, 0,
                  e.Size, e.Size, compressed, zip, EndsWithCi(e.Name, u".enc"), true);
  }
  if (!any && dirEntry == list_.Count() - 1) list_.RemoveEntry(dirEntry);
  for (const TEntry &e : list) {
    if (Stopped()) return;
    if (!e.Dir) continue;
    const int k = sel_.SubFolderKind(kind, e.Name);
    if (!sel_.EntersFolder(k)) continue;
    // A folder that cannot be entered is left out with everything below it.
    if (!side.Enter(JoinPath(folder, e.Name), folder)) continue;
    ScanDir(side, base, compare, JoinPath(sub, e.Name), k);
    side.Leave(folder);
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

void TCleanupRun::DeleteFiles(ICleanupSide &side) {
  const int total = list_.Count();
  for (int i = 0; i < total; ++i) {
    if (Stopped()) break;
    const TFileTransferInfo &item = list_.GetFileTransferInfo(i);
    if (item.FType != ftFile || !item.IsSelected) continue;
    const QString r = side.ItemName(item);
    Prompt(ssFile, r);
    QString doneFormat, because, detail;
    if (side.DeleteFile(item, doneFormat, because, detail)) {
      ++files_;
      log_.WriteToLog(llLong, kSix + SafeFormat(doneFormat, {r}));
    } else {
      ++errors_;
      log_.WriteErrorToLog(llShort, kCat, SafeFormat(_("Error deleting file: \"%s\""), {r}) + because, detail);
    }
    if (host_.Progress) {
      host_.Progress->WriteStatus(1, SafeFormat(_("%u files deleted"), {files_}));
      host_.Progress->SetTotalProgress(int(qRound(100.0 * (i + 1) / total)));
    }
  }
  if (t_.EmptyDirs && !Stopped()) {
    log_.WriteToLog(llLong, QStringLiteral("   => ") + _("Delete empty directories"));
    RemoveEmptyFolders(side, NoSlash(dir_), t_.EmptyRoot, 0);
  }
}

bool TCleanupRun::RemoveEmptyFolders(ICleanupSide &side, const QString &folder, bool removeSelf, int depth) {
  std::vector<TEntry> list;
  bool gone = false;
  if (!side.ListFolder(folder, list, gone)) return gone;
  uint32_t k = 0;
  for (const TEntry &e : list) {
    if (Stopped()) return false;
    // Deeper than any walk of a server goes, a folder counts as holding something.
    if (!e.Dir || depth >= kMaxFtpDepth || !RemoveEmptyFolders(side, JoinPath(folder, e.Name), true, depth + 1)) ++k;
  }
  if (k > 0) {
    log_.WriteToLog(llVerbose, kSix + SafeFormat(_("Directory is not empty: \"%s\"") + QStringLiteral(" (%s)"),
                                         {folder, Plural(k, QString(), _("1 file"), _("%u files"))}));
    return false;
  }
  // An empty folder that the source still has is part of what the backup mirrors.
  if (!removeSelf || SourceHasFolder(folder)) return !removeSelf;
  QString because, detail;
  if (side.RemoveFolder(folder, because, detail)) {
    // Every folder the cleanup removes is named where its files are.
    log_.WriteToLog(llLong, kSix + SafeFormat(_("Empty directory was deleted: \"%s\""), {folder}));
    return true;
  }
  ++errors_;
  log_.WriteErrorToLog(llShort, kCat, SafeFormat(_("Error deleting directory: \"%s\""), {folder}) + because, detail);
  return false;
}

bool TCleanupRun::SourceHasFolder(const QString &folder) {
  if (!Syncing()) return false;
  for (const TScanRoot &r : roots_) {
    if (r.Compare.isEmpty()) continue;
    const QString base = NoSlash(r.Base);
    QString rel;
    if (folder != base) {
      if (!folder.startsWith(WithSlash(base))) continue;
      rel = folder.mid(WithSlash(base).size());
    }
    return !lookup_.FolderGone(r.Compare, rel);
  }
  return false;
}

void TCleanupRun::DeleteDirs(ICleanupSide &side) {
  const int total = list_.Count();
  for (int i = 0; i < total; ++i) {
    if (Stopped()) break;
    const TFileTransferInfo &item = list_.GetFileTransferInfo(i);
    if (item.FType != ftDir || !item.IsSelected) continue;
    const QString r = side.ItemName(item);
    Prompt(ssDir, r);
    log_.WriteToLog(llVerbose, QStringLiteral("   => ") + _("Subdirectory") + QStringLiteral(": ") + r);
    ++dirs_;
    uint32_t n = 0;
    QString done, detail;
    const bool ok = side.DeleteFolder(item, n, done, detail);
    files_ += n;
    if (ok) {
      log_.WriteToLog(llLong, kSix + done);
    } else {
      ++errors_;
      log_.WriteErrorToLog(llShort, kCat, SafeFormat(_("Error deleting directory: \"%s\""), {r}), detail);
    }
    if (host_.Progress) {
      host_.Progress->WriteStatus(1, SafeFormat(_("%u directories deleted"), {dirs_}));
      host_.Progress->SetTotalProgress(int(qRound(100.0 * (i + 1) / total)));
    }
  }
}

TCleanupOutcome TCleanupRun::Run() {
  taskText_ = req_.TaskPath.isEmpty()
                  ? _("Cleanup")
                  : _("Cleanup task") + QStringLiteral(": ") + FileNameOfPath(req_.TaskPath);
  // The progress window's caption names the run, a task never saved as well.
  if (host_.Progress) host_.Progress->SetTitle(taskText_);
  if (!t_.FtpBackup && t_.Directory.trimmed().isEmpty()) {
    Fail(ecInvalidTask, _("No directory specified!"));
    return out_;
  }
  if ((t_.AgeMode == 5 || t_.AgeMode == 6) && t_.DateUnread) {
    // Today in its place would delete everything older than today.
    Fail(ecSourceFailed, t_.DateText.trimmed().isEmpty()
                             ? _("The task names no date for its age selection")
                             : SafeFormat(_("The date \"%s\" of the age selection cannot be read"), {t_.DateText}));
    return out_;
  }
  if (Syncing() && t_.SyncMode == csySelect && t_.SyncDir.trimmed().isEmpty()) {
    Fail(ecInvalidTask, _("No directory for the comparison specified!"));
    return out_;
  }
  // No free-space mode on a server.
  const bool freeSpace = t_.FreeSpace && t_.SyncMode == csyNone && t_.Subject != csRootDirs && !t_.FtpBackup;
  if (freeSpace && t_.SpaceSize <= 0) {
    Fail(ecInvalidTask, _("Invalid size value!"));
    return out_;
  }
  std::unique_ptr<ICleanupSide> side;
  if (t_.FtpBackup)
    side = std::make_unique<TFtpSide>(*this);
  else
    side = std::make_unique<TLocalSide>(*this);
  QString failure;
  if (!side->Open(failure)) {
    Fail(ecSourceFailed, failure);
    return out_;
  }
  dir_ = side->Root();

  // What the walk compares with; every comparison folder is checked before anything is read.
  std::vector<TScanRoot> roots;
  bool found = true;
  if (Syncing() && t_.SyncMode == csyOrigin) {
    found = false;
    const TTextChange caseMode = t_.FtpBackup ? t_.FtpPar.CaseMode : tcNone;
    const TPathOrigin origin = OriginOfPath(dir_, t_.DriveIdent, caseMode);
    if (origin.At >= 0) {
      found = true;
      roots.push_back(
          {dir_, origin.Folder, DriveLetterFromTemplate(origin.Component, t_.DriveIdent) + QStringLiteral(" <=>")});
    } else {
      std::vector<TEntry> subs;
      side->List(dir_, subs);
      for (const TEntry &e : subs) {
        QString dr;
        if (!e.Dir || !DriveOfComponent(e.Name, t_.DriveIdent, dr, caseMode)) continue;
        found = true;
        roots.push_back({JoinPath(dir_, e.Name), dr, DriveLetterFromTemplate(e.Name, t_.DriveIdent) + QStringLiteral(" <=>")});
      }
    }
  } else {
    roots.push_back({dir_, Syncing() ? t_.SyncDir : QString(), QString()});
  }
  if (!CompareRootsUsable(roots, side->Local())) return out_;
  roots_ = roots;

  if (host_.Progress) {
    host_.Progress->SetDestination(side->Shown());
    host_.Progress->SetAction(acScan);
  }
  if (t_.Subject == csRootDirs) {
    ScanRootDirs(*side, dir_);
  } else {
    for (const TScanRoot &r : roots) {
      if (Stopped()) break;
      if (!r.Shown.isEmpty()) list_.AddItem(r.Shown, ftTarget, r.Compare, QString(), QDateTime(), 0);
      if (!side->Enter(r.Base, QString())) continue;
      // The folder the list's folders are shown below (the confirmation's tree starts there).
      list_.AddItem(ShortenPath(NoSlash(r.Base), 50), ftRoot, NoSlash(r.Base), QString(), QDateTime(), 0);
      ScanDir(*side, WithSlash(r.Base), r.Compare, QString(), sfkNone);
    }
  }
  side->EndScan();
  if (Stopped()) {
    out_.ExitCode = ecCancelled;
    out_.Result = brError;
    out_.StatusText = _("Canceled by user");
    return out_;
  }
  if (freeSpace) ChooseOldest();
  out_.Selected = count_;

  if (LogHeaderAndNothingToDo(ConfirmList(found), side->ShownDir())) return out_;
  if (!side->StartDeleting(t_.Subject != csRootDirs)) return out_;
  try {
    if (t_.Subject == csRootDirs)
      DeleteDirs(*side);
    else
      DeleteFiles(*side);
  } catch (const std::exception &e) {
    const auto *own = dynamic_cast<const Exception *>(&e);
    log_.WriteToLog(llShort, QStringLiteral("  *** ") + _("Unexpected error") + QStringLiteral(" (") +
                           (own ? own->Message() : QString::fromLocal8Bit(e.what())) + u')');
    out_.StatusText = _("Unexpected error");
    ++errors_;
  }
  side->Close();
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
