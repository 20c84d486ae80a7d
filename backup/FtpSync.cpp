// The synchronisation walker over a remote destination folder.

#include "backup/FtpSync.h"

#include "backup/CopyDecision.h"
#include "backup/SyncWalker.h"
#include "base/Drives.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/DestNames.h"
#include "model/Destinations.h"
#include "model/SecCopyNames.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "net/ExtFtp.h"
#include "platform/Clock.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/FileStat.h"
#include "platform/Translate.h"

#include <QHash>

#include <cmath>
#include <cstring>

namespace arcavel {

namespace {

using sync::kCatSync;

bool HasExt(const QString &name, const char *ext) {
  return name.endsWith(QLatin1String(ext), Qt::CaseInsensitive) && name.size() > qsizetype(std::strlen(ext));
}

QString WithoutExt(const QString &name, const char *ext) { return name.left(name.size() - qsizetype(std::strlen(ext))); }

QString Join(const QString &dir, const QString &name) {
  if (name.isEmpty()) return dir;
  return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

// The file time (100 ns since 1601) of a remote entry, 0 when the server tells none.
uint64_t FileTimeOf(const TFtpFileInfo &e) {
  if (!e.ModifiedDateGMT.isValid()) return 0;
  return uint64_t((e.ModifiedDateGMT.toSecsSinceEpoch() + kFileTimeEpochOffset) * int64_t(kTicksPerSecond));
}

class TFtpSyncWalker {
 public:
  TFtpSyncWalker(const TSyncRequest &req, TSyncHost &host, TExtFtp &ftp)
      : req_(req), host_(host), ftp_(ftp), t_(*req.Task), e_(*req.Entry), destRoot_(RemoveFtpDelimiter(req.Dest)) {
    if (destRoot_.isEmpty()) destRoot_ = QStringLiteral("/");
    const QString suffix = req.SyncSuffix.isEmpty() ? SyncSecCopyMatchMask(QString()) : req.SyncSuffix;
    secName_ = t_.SyncSec.DirPrefix + suffix;
    if (req.Written) {
      for (const QString &w : *req.Written) {
        const QString p = RemoveFtpDelimiter(w);
        if (ExtractRelativeFtpPath(destRoot_, p).isEmpty()) continue;
        written_.insert(Key(p));
        for (QString d = ExtractFtpParentDir(p); d.size() > destRoot_.size() && d != QStringLiteral("/");
             d = ExtractFtpParentDir(d))
          writtenDirs_.insert(Key(RemoveFtpDelimiter(d)));
      }
    }
  }

  // Walks the remote folder sub (below the destination, "/" form) against the source folder
  // srcDir. left: the subfolders it still holds afterwards; emptied: its files all went (at
  // least one) and it holds no subfolder.
  bool Walk(const QString &srcDir, const QString &sub, bool selected, int &left, bool &emptied);

  int Deleted() const { return deleted_; }
  int Examined() const { return examined_; }
  bool Lost() const { return lost_; }

 private:
  // Names on a server compare without case: a copy keeps the case it was first written with,
  // and a source taken for present only keeps a remote file.
  static QString Key(const QString &s) { return s.toCaseFolded(); }
  bool Stopped() const { return lost_ || (host_.Control && host_.Control->Stopped()); }
  TLogLevel Level() const { return host_.Log ? host_.Log->CurrentLogMode() : llOff; }
  void Log(TLogLevel level, const QString &line) const {
    if (host_.Log) host_.Log->WriteToLog(level, line);
  }
  void Error(TLogLevel level, const QString &text, const QString &detail = {}) const {
    if (host_.Log) host_.Log->WriteErrorToLog(level, kCatSync, text, detail);
  }
  QString Rel(const QString &path) const {
    const QString r = ExtractRelativeFtpPath(destRoot_, path);
    return r.startsWith(u'/') ? r.mid(1) : r;
  }
  void ShowDeleted() const {
    if (host_.Progress)
      host_.Progress->WriteStatus(2, PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"),
                                                deleted_, true));
  }
  void LogDeletion(const QString &message) const {
    if (Level() == llVerbose)
      Log(llVerbose, QStringLiteral("     -> ") + message);
    else
      Log(llLong, QStringLiteral("      ") + message);
  }
  void ConnectionLost();
  bool Enter(const QString &dir, bool mayBeMissing, bool &missing);
  bool Enter(const QString &dir) {
    bool missing = false;
    return Enter(dir, false, missing);
  }

  struct TSourceIndex {
    std::vector<TFindData> Entries;
    QHash<QString, int> Files;
    QHash<QString, QString> Dirs;  // key -> source folder
    // Keys that several source folders give (names that differ only in case): the remote folder
    // holds the copies of one of them, and which one is not known here.
    QSet<QString> SharedDirs;
    // Source folders by the name the server is told (the task's mapping): a remote folder of
    // exactly that name is that folder's copy, even where another folder differs only in case.
    QHash<QString, QString> ServerDirs;
    QSet<QString> SharedServerDirs;  // server names that several source folders give
  };
  bool BuildIndex(const QString &srcDir, TSourceIndex &index) const;
  bool Selected(const QString &name, const TFindData *source) const { return sync::SelectedBy(req_, name, source); }
  bool NoComp(const QString &ext) const {
    const QString x = ext.startsWith(u'.') ? ext.mid(1) : ext;
    return t_.NoCompTypes.contains(x, Qt::CaseInsensitive);
  }

  struct TVerdict {
    bool Remove = false;
    QString N, N0;
    bool Zip = false, Gz = false, Enc = false;
    QString SourcePath;
  };
  TVerdict Examine(const TSourceIndex &src, const QString &srcDir, const QString &e, bool top) const;
  bool FileStep(const QString &d, const TFtpFileInfo &f, const TVerdict &v, const TDirectoryList &dirs, int &gone);
  bool FolderStep(const QString &d, const TFtpFileInfo &x, const TDirectoryList &dirs);

  const TSyncRequest &req_;
  TSyncHost &host_;
  TExtFtp &ftp_;
  const TBackupTask &t_;
  const TExtensionList &e_;
  QString destRoot_, secName_;
  QSet<QString> written_, writtenDirs_;
  int deleted_ = 0, examined_ = 0;
  bool lost_ = false;
};

void TFtpSyncWalker::ConnectionLost() {
  if (lost_) return;
  lost_ = true;
  Error(llShort, _("FTP connection lost!"), ftp_.TakeLastError());
  if (host_.Control) host_.Control->Stop();
}

// Makes dir (absolute) the current remote folder. A connection that cannot be restored ends
// the walk; a folder that cannot be entered is an error (missing: it is not there at all, which
// is no error where the caller allows it).
bool TFtpSyncWalker::Enter(const QString &dir, bool mayBeMissing, bool &missing) {
  missing = false;
  if (lost_) return false;
  if (!ftp_.Connected() && !ftp_.ReConnect(QString(), false, false)) {
    ConnectionLost();
    return false;
  }
  if (ftp_.ChangeToDir(dir)) return true;
  if (!ftp_.Connected() && !ftp_.ReConnect(QString(), false, false)) {
    ConnectionLost();
    return false;
  }
  if (mayBeMissing && ftp_.LastResponseCode() == 550) {
    missing = true;
    return false;
  }
  Error(llShort, _("Error changing to subdirectory on FTP server: ") + AddFtpDelimiter(dir), ftp_.TakeLastError());
  return false;
}

bool TFtpSyncWalker::BuildIndex(const QString &srcDir, TSourceIndex &index) const {
  if (const uint32_t rc = sync::ListEntries(srcDir, index.Entries)) {
    // Without a complete view of the source nothing here may go.
    Error(llShort, _("Synchronize") + QStringLiteral(" - ") + DirErrorText(rc, srcDir));
    return false;
  }
  for (int i = 0; i < int(index.Entries.size()); ++i) {
    const TFindData &s = index.Entries[size_t(i)];
    const QString &name = s.FileName;
    // The name as the task's mapping writes it, and the name itself.
    const QString keys[] = {Key(DestinationFileName(name, t_.FnMode, t_.ReplMode, t_.ReplChar)),
                            Key(DestinationDirName(name, t_.FnMode)), Key(name)};
    for (const QString &k : keys)
      if (!index.Files.contains(k)) index.Files.insert(k, i);
    const bool dir = (s.Stat.IsDir() && !s.Stat.IsLink()) || (s.Stat.IsLink() && (s.Attr & faDirectory) && t_.UseJunctions);
    if (!dir) continue;
    if (const QString server = ftp_.ModifyName(name); !index.ServerDirs.contains(server))
      index.ServerDirs.insert(server, AddPath(srcDir, name));
    else
      index.SharedServerDirs.insert(server);
    for (const QString &k : keys) {
      const auto it = index.Dirs.constFind(k);
      if (it == index.Dirs.cend())
        index.Dirs.insert(k, AddPath(srcDir, name));
      else if (*it != AddPath(srcDir, name))
        index.SharedDirs.insert(k);
    }
  }
  return true;
}

TFtpSyncWalker::TVerdict TFtpSyncWalker::Examine(const TSourceIndex &src, const QString &srcDir, const QString &e,
                                                 bool top) const {
  TVerdict v;
  const int mode = t_.SyncMode;
  v.N = e;
  v.N0 = e;
  if (mode == 3 && e_.IncludeDirs && top) {
    v.Remove = true;  // files in the root of an include list are never selected
    return v;
  }
  if (host_.Progress) {
    if (e_.SyncCount > 0)
      host_.Progress->SetStepProgress(std::min(100, int(std::nearbyint(100.0 / e_.SyncCount * examined_))));
    if (req_.StartTime.isValid()) host_.Progress->SetElapsed(req_.StartTime.msecsTo(Clock().NowLocal()));
  }
  // The source name from the copy's name (the headers of remote copies are not read).
  if (HasExt(e, ".zip") && t_.CompressAsZip) {
    v.N = WithoutExt(e, ".zip");
    v.Zip = true;
  } else if (HasExt(e, ".gz") && t_.Compress) {
    v.N = WithoutExt(e, ".gz");
    v.Gz = true;
  } else if (HasExt(e, ".gze") && t_.Compress) {
    v.N = WithoutExt(e, ".gze");
    v.Gz = v.Enc = true;
  } else if (HasExt(e, ".enc")) {
    v.N = t_.Encrypt ? WithoutExt(e, ".enc") : e;
    v.Enc = true;
  }
  v.N0 = v.N;
  const auto has = [&](const QString &name) { return src.Files.value(Key(name), -1); };
  // An old version kept beside its file belongs to that file (compressed or not), unless a
  // source file carries the name itself.
  QString owner;
  const auto named = [&](const std::function<bool(const QString &)> &take) {
    for (const TFindData &s : src.Entries)
      if (take(DestinationFileName(s.FileName, t_.FnMode, t_.ReplMode, t_.ReplChar)) || take(s.FileName)) return;
  };
  // A name the rule of names gives an old version of an existing source file is that version.
  if (t_.BakFiles && has(v.N) < 0 && sync::VersionOwner(v.N, t_.BakSec.FileSuffix, has, named, owner)) v.N = owner;
  const int at = has(v.N);
  const TFindData *source = at >= 0 ? &src.Entries[size_t(at)] : nullptr;
  v.SourcePath = AddPath(srcDir, source ? source->FileName : v.N);
  bool &remove = v.Remove;
  if (v.Zip || v.Gz) {
    // A stored copy of a file that the backup does not compress keeps its own name.
    remove = at < 0 && (!NoComp(ExtractExt(e)) || has(e) < 0);
  } else if (t_.Compress && !NoComp(ExtractExt(v.N)) &&
             !(at >= 0 && has(CopyName(v.N, true, t_.Encrypt, t_.CompressAsZip)) >= 0)) {
    // The backup stores this file compressed: a plain copy is obsolete, unless the name of the
    // compressed copy is a source file's own (the file then keeps its plain name).
    remove = true;
  } else if (t_.Encrypt && !v.Enc) {
    remove = true;  // the backup stores this file encrypted
  } else {
    remove = at < 0;
  }
  if (mode == 2 || mode == 3) {
    const bool sel = Selected(source ? source->FileName : v.N, source);
    if (mode == 2)
      remove = remove && sel && !(e_.IncludeDirs && top);
    else
      remove = remove || !sel;
  }
  return v;
}

bool TFtpSyncWalker::FileStep(const QString &d, const TFtpFileInfo &f, const TVerdict &v, const TDirectoryList &dirs,
                              int &gone) {
  const QString path = Join(d, f.Name);
  if (t_.SyncFiles) {
    if (t_.SyncSec.DirMode == sdNone && !IsNoSyncSecCopy(f.Name, t_.SyncSec.FileSuffix, v.Zip, v.Gz, v.Enc))
      return true;  // a security copy of an earlier synchronisation stays as it is
    QString target;
    if (t_.SyncSec.DirMode == sdNone) {
      // Named after the file as it stands here, so a backup security copy and its file never
      // share a name.
      // A name too long to take the suffix is cut as the names of old versions are.
      const QString storedExt = v.Zip          ? QStringLiteral(".zip")
                                : v.Gz && v.Enc ? QStringLiteral(".gze")
                                : v.Gz          ? QStringLiteral(".gz")
                                : v.Enc         ? QStringLiteral(".enc")
                                                : QString();
      target = SyncCopyFileName(v.N0, t_.SyncSec.FileSuffix, FileTimeOf(f), storedExt);
      if (target.isEmpty()) {
        Error(llLong, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), Rel(path), target}));
        return false;
      }
    } else {
      // The security folder of the remote folder, beside its files.
      bool there = false;
      for (const TFtpFileInfo &x : dirs) there = there || Key(x.Name) == Key(secName_);
      if (!there) {
        const int made = ftp_.ChangeToNewDir(secName_);
        if (!Enter(d)) return false;
        if (made < 0) {
          Error(llShort, SafeFormat(_("Could not create directory: \"%s\""), {Join(d, secName_)}), ftp_.TakeLastError());
          return false;
        }
        Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("Creating subdirectory: \"%s\""), {Join(d, secName_)}));
      }
      target = secName_ + u'/' + f.Name;
    }
    // A rename never replaces: an older copy of the same name goes first.
    ftp_.InvalidateListing();
    ftp_.DeleteFile(target, true);
    if (!ftp_.RenameFile(f.Name, target, true)) {
      if (ftp_.Connected()) {
        Error(llLong, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), Rel(path), Rel(Join(d, target))}),
              ftp_.TakeLastError());
      } else {
        ConnectionLost();
      }
      return false;
    }
    ++deleted_;
    ++gone;
    ShowDeleted();
    Log(llLong, LogIndent(Level()) +
               SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), Rel(path), Rel(Join(d, target))}));
    return true;
  }
  if (!ftp_.DeleteFile(f.Name, true)) {
    if (ftp_.Connected())
      Error(llShort, SafeFormat(_("Error deleting file: \"%s\""), {Rel(path)}), ftp_.TakeLastError());
    else
      ConnectionLost();
    return false;
  }
  ++gone;
  ++deleted_;
  ShowDeleted();
  LogDeletion(SafeFormat(_("File was deleted: \"%s\""), {Rel(path)}));
  return true;
}

bool TFtpSyncWalker::FolderStep(const QString &d, const TFtpFileInfo &x, const TDirectoryList &dirs) {
  const QString &name = x.Name;
  const QString path = Join(d, name);
  if (host_.Progress) host_.Progress->SetPrompt(path);
  const auto keepsCopies = [&](bool syncCopies) {
    // Renamed folders stay in place under the prefix whatever the mode; the security folder
    // of the files starts with it too.
    const bool sync = syncCopies && sync::StartsWithPrefix(name, t_.SyncSec.DirPrefix);
    const bool bak = t_.BakFiles && sync::StartsWithPrefix(name, t_.BakSec.DirPrefix);
    return sync || bak;
  };
  if (keepsCopies(t_.SyncFiles)) {
    Log(llVerbose, QStringLiteral("      ") +
               SafeFormat(_("Directory \"%s\" contains security copies and was not deleted"), {Rel(path)}));
    return true;
  }
  const int n = ftp_.DirFiles(name);
  if (!Enter(d)) return false;
  if (t_.SyncFiles) {
    const QString target = t_.SyncSec.DirPrefix + name + ExpandSyncDirSuffix(t_.SyncSec.DirSuffix);
    if (Key(target) == Key(name)) {
      // A security name equal to the folder's own would delete the folder it keeps.
      Error(llLong, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("Directory"), Rel(path), Rel(Join(d, target))}));
      return false;
    }
    for (const TFtpFileInfo &o : dirs) {
      if (Key(o.Name) != Key(target)) continue;
      int dummy = 0;
      const bool gone = ftp_.DeleteTree(o.Name, true, dummy);
      if (!Enter(d)) return false;
      if (!gone) {
        Error(llShort, SafeFormat(_("Error deleting directory: \"%s\""), {Rel(Join(d, o.Name))}), ftp_.TakeLastError());
        return true;
      }
    }
    if (!ftp_.RenameFile(name, target, true)) {
      if (!ftp_.Connected()) {
        ConnectionLost();
        return false;
      }
      Error(llLong, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("Directory"), Rel(path), Rel(Join(d, target))}),
            ftp_.TakeLastError());
      return false;
    }
    deleted_ += n;
    examined_ += n;
    ShowDeleted();
    Log(llLong, LogIndent(Level()) +
               SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("Directory"), Rel(path), Rel(Join(d, target))}) +
               FileCountText(n, true));
    return true;
  }
  int count = 0;
  const bool ok = ftp_.DeleteTree(name, true, count);
  deleted_ += count;
  examined_ += count;
  ShowDeleted();
  // Back in this folder by its path, wherever the deletion stopped.
  if (!Enter(d)) return false;
  if (!ok) {
    Error(llShort, SafeFormat(_("Error deleting directory: \"%s\""), {Rel(path)}), ftp_.TakeLastError());
    return false;
  }
  LogDeletion(SafeFormat(_("Directory was deleted: \"%s\""), {Rel(path)}) + FileCountText(count, true));
  return true;
}

bool TFtpSyncWalker::Walk(const QString &srcDir, const QString &sub, bool selected, int &left, bool &emptied) {
  left = 0;
  emptied = false;
  const QString d = sub.isEmpty() ? destRoot_ : Join(destRoot_, sub);
  const bool top = sub.isEmpty();
  if (Stopped()) return false;
  if (FtpTooDeep(sub)) {
    Error(llShort, FtpTooDeepText(d));
    return false;
  }
  bool missing = false;
  if (!Enter(d, top, missing)) return missing && !lost_;  // nothing there yet
  Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("Current directory: \"%s\""), {AddFtpDelimiter(d)}));

  TSourceIndex src;
  if (!BuildIndex(srcDir, src)) return false;
  ftp_.InvalidateListing();
  TFileList files;
  TDirectoryList listed;
  if (!ftp_.GetFileList(files) || !ftp_.GetDirList(listed)) {
    if (!ftp_.Connected())
      ConnectionLost();
    else
      Error(llShort, _("Error reading directory list from FTP server - directory: ") + d, ftp_.TakeLastError());
    return false;
  }
  // Links on the server are entries of their own: removed as entries, never entered.
  TDirectoryList dirs;
  for (const TFtpFileInfo &x : listed) (x.IsLink ? files : dirs).push_back(x);

  bool ok = true;
  const int mode = t_.SyncMode;
  for (const TFtpFileInfo &x : dirs) {
    if (Stopped()) return false;
    const QString key = Key(x.Name);
    // The folder of old versions is never a source folder's copy, whatever the source holds
    // (the backup refuses a source folder of its name).
    if (t_.BakFiles && t_.BakSec.DirMode != sdNone && key == Key(t_.BakSec.DirPrefix + t_.BakSec.DirSuffix)) {
      ++left;
      continue;
    }
    // The source folder the server's name was made from, else one that differs only in case
    // (a server that keeps the case a copy was first written with).
    const QString exact = src.ServerDirs.value(x.FileName);
    const bool exists = !exact.isEmpty() || src.Dirs.contains(key);
    const QString sourceDir = !exact.isEmpty() ? exact : src.Dirs.value(key);
    const QString sPrime = AddPathDelimiter(exists ? sourceDir : AddPath(srcDir, x.Name));
    const bool listedSel = e_.SubDirList.Contains(sPrime);
    enum { kNothing, kRecurse, kRemove } action = kNothing;
    bool recurseSel = true;
    if (mode == 1) {
      action = exists ? kRecurse : kRemove;
    } else if (!e_.IncludeDirs) {
      if (!listedSel)
        action = exists ? kRecurse : kRemove;
      else
        action = mode == 3 ? kRemove : kNothing;
    } else if (exists) {
      recurseSel = selected || listedSel;
      action = kRecurse;
    } else {
      action = (!selected && !listedSel && mode == 2) ? kNothing : kRemove;
    }
    ++left;
    if (exists && (exact.isEmpty() ? src.SharedDirs.contains(key) : src.SharedServerDirs.contains(x.FileName))) {
      // Compared with either source folder, the other's copies would go and come back on
      // alternate runs: nothing in it is removed.
      Log(llLong, QStringLiteral("  *** ") +
                 SafeFormat(_("Directory \"%s\" stands for several source directories and was not synchronized"),
                            {Rel(Join(d, x.Name))}));
      continue;
    }
    if (action == kRecurse) {
      int subLeft = 0;
      bool subEmptied = false;
      ok = Walk(sourceDir, sub.isEmpty() ? x.Name : Join(sub, x.Name), recurseSel, subLeft, subEmptied) && ok;
      if (lost_) return false;
      // Back in this folder by its absolute path, whatever happened below.
      if (!Enter(d)) return false;
      if (subEmptied && !writtenDirs_.contains(Key(Join(d, x.Name)))) {
        if (ftp_.DeleteDir(x.Name)) {
          --left;
          Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("Empty directory was deleted: \"%s\""), {Rel(Join(d, x.Name))}));
        }
        continue;
      }
      // Folders outside an include list that hold no listed folder go with "delete other".
      if (!recurseSel && mode == 3 && !Stopped() && subLeft == 0) action = kRemove;
    }
    if (action != kRemove || Stopped()) continue;
    if (writtenDirs_.contains(Key(Join(d, x.Name)))) continue;  // this run filled it
    // A source folder that vanished with its medium is not gone: the medium is just not there.
    if (!exists && GetDriveKind(AddPath(srcDir, x.Name)) == dkUnknown) {
      Log(llShort, QStringLiteral("  *** ") +
                 SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {AddPath(srcDir, x.Name)}));
      continue;
    }
    const bool removed = FolderStep(d, x, dirs);
    if (lost_) return false;
    ok = removed && ok;
    if (removed) --left;
  }
  if (Stopped()) return false;
  if (!ok || !(top || selected)) return ok;

  Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("Scanning FTP subdirectory: \"%s\""), {AddFtpDelimiter(d)}));
  if (host_.Progress) host_.Progress->SetPrompt(AddFtpDelimiter(d));
  int seen = 0, gone = 0;
  for (const TFtpFileInfo &f : files) {
    const QString fPath = Join(d, f.Name);
    Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("File at FTP destination is being examined: \"%s\""), {fPath}));
    if (IsSpecialDestFile(top, f.Name) || IsLinkFile(f.Name)) continue;
    ++seen;
    ++examined_;
    const TVerdict v = Examine(src, srcDir, f.Name, top);
    // What this run has just written is the current copy, whatever the names say.
    if (v.Remove && !written_.contains(Key(fPath))) {
      ok = FileStep(d, f, v, dirs, gone) && ok;
      if (lost_) return false;
    } else {
      Log(llVerbose, QStringLiteral("        ") + SafeFormat(_("Existing source file: \"%s\""), {v.SourcePath}));
    }
    if (Stopped()) return false;
  }
  // Emptied by this walk (not merely found empty): the parent removes it. Copies kept in its
  // security folder keep it.
  emptied = !top && ok && left == 0 && seen > 0 && gone == seen && !(t_.SyncFiles && t_.SyncSec.DirMode != sdNone);
  return ok;
}

// Empties one remote folder; true when it is empty afterwards.
class TFtpClearer {
 public:
  TFtpClearer(TExtFtp &ftp, TTaskLog &log, TProgressModel *progress, const TRunControl *control, int shownBefore,
              TFtpClearing &out)
      : ftp_(ftp), log_(log), progress_(progress), control_(control), shownBefore_(shownBefore), out_(out) {}

  bool Clear(const QString &dir, const QString &rel) {
    if (Stopped() || !Enter(dir)) return false;
    ftp_.InvalidateListing();
    TFileList files;
    TDirectoryList dirs;
    if (!ftp_.GetFileList(files) || !ftp_.GetDirList(dirs)) {
      if (!Alive()) return false;
      ++out_.Errors;
      log_.WriteErrorToLog(llShort, QStringLiteral("B"), _("Error reading directory list from FTP server - directory: ") + dir,
                           ftp_.TakeLastError());
      return false;
    }
    bool result = true;
    for (const TFtpFileInfo &x : dirs) {
      if (x.IsLink) {
        files.push_back(x);
        continue;
      }
      if (Stopped()) return false;
      const QString sub = Join(dir, x.Name);
      const bool empty = Clear(sub, rel.isEmpty() ? x.Name : Join(rel, x.Name));
      if (out_.Lost || !Enter(dir)) return false;
      if (!empty) {
        result = false;
        continue;
      }
      if (!ftp_.DeleteDir(x.Name)) {
        if (!Alive()) return false;
        ++out_.Errors;
        log_.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error deleting directory: \"%s\""), {sub}),
                             ftp_.TakeLastError());
        result = false;
        continue;
      }
      log_.WriteToLog(llVerbose, QStringLiteral("     -> ") + SafeFormat(_("Empty directory was deleted: \"%s\""), {sub}));
    }
    for (const TFtpFileInfo &f : files) {
      if (Stopped()) return false;
      if (!ftp_.DeleteFile(f.Name, true)) {
        if (!Alive()) return false;
        ++out_.Errors;
        log_.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error deleting file: \"%s\""), {Join(dir, f.Name)}),
                             ftp_.TakeLastError());
        result = false;
        continue;
      }
      ++out_.Deleted;
      if (progress_)
        progress_->WriteStatus(2, PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"),
                                             shownBefore_ + out_.Deleted, true));
      log_.WriteToLog(llVerbose, QStringLiteral("     -> ") +
                             SafeFormat(_("File was deleted: \"%s\""), {rel.isEmpty() ? f.Name : Join(rel, f.Name)}));
    }
    return result;
  }

 private:
  bool Stopped() const { return out_.Lost || (control_ && control_->Stopped()); }
  // The connection stands, or stands again; else the clearing ends as lost.
  bool Alive() {
    if (ftp_.Connected() || ftp_.ReConnect(QString(), false, false)) return true;
    out_.Lost = true;
    return false;
  }
  bool Enter(const QString &dir) {
    if (!Alive()) return false;
    if (ftp_.ChangeToDir(dir)) return true;
    if (!Alive()) return false;
    ++out_.Errors;
    log_.WriteErrorToLog(llShort, QStringLiteral("B"), _("Error changing to subdirectory on FTP server: ") + dir,
                         ftp_.TakeLastError());
    return false;
  }

  TExtFtp &ftp_;
  TTaskLog &log_;
  TProgressModel *progress_;
  const TRunControl *control_;
  const int shownBefore_;
  TFtpClearing &out_;
};

}  // namespace

bool ClearFtpFolder(TExtFtp &ftp, const QString &dir, TTaskLog &log, TProgressModel *progress,
                    const TRunControl *control, int shownBefore, TFtpClearing &out) {
  const QString d = RemoveFtpDelimiter(dir).isEmpty() ? QStringLiteral("/") : RemoveFtpDelimiter(dir);
  if (!ftp.Connected() && !ftp.ReConnect(QString(), false, false)) {
    out.Lost = true;
    return false;
  }
  // Not there yet: nothing to empty.
  if (!ftp.ChangeToDir(d) && ftp.Connected() && ftp.LastResponseCode() == 550) return true;
  TFtpClearer clearer(ftp, log, progress, control, shownBefore, out);
  return clearer.Clear(d, QString());
}

bool FtpFolderHoldsFiles(TExtFtp &ftp, const QString &dir) {
  const QString d = RemoveFtpDelimiter(dir).isEmpty() ? QStringLiteral("/") : RemoveFtpDelimiter(dir);
  if (!ftp.Connected() && !ftp.ReConnect(QString(), false, false)) return true;
  if (!ftp.ChangeToDir(d)) return ftp.LastResponseCode() != 550;
  // Files at any depth, as locally: folders alone hold nothing a deletion could lose. Every
  // folder below that cannot be entered or listed counts as holding files. The walk ends in
  // the folder it started in.
  std::vector<QString> todo{d};
  bool holds = false;
  while (!todo.empty() && !holds) {
    const QString folder = std::move(todo.back());
    todo.pop_back();
    TFileList all;
    TDirectoryList dirs;
    ftp.InvalidateListing();
    if ((folder != d && !ftp.ChangeToDir(folder)) || !ftp.GetFileList(all) || !ftp.GetDirList(dirs)) {
      holds = true;
      break;
    }
    for (const TFtpFileInfo &e : all)
      if (!e.Name.startsWith(u'.') && !IsSpecialDestFile(true, e.Name) && !IsLinkFile(e.Name)) holds = true;
    // A link on the server is an entry of its own, never entered.
    for (const TFtpFileInfo &e : dirs)
      if (e.Name.startsWith(u'.'))
        continue;
      else if (e.IsLink)
        holds = true;
      else
        todo.push_back(Join(folder, e.Name));
  }
  ftp.ChangeToDir(d);
  ftp.InvalidateListing();
  return holds;
}

TSyncOutcome SyncFtpDestination(const TSyncRequest &request, TSyncHost &host, TExtFtp &ftp) {
  const QString dest = RemoveFtpDelimiter(request.Dest).isEmpty() ? QStringLiteral("/") : RemoveFtpDelimiter(request.Dest);
  std::unique_ptr<TFtpSyncWalker> walker;
  bool lost = false;
  sync::TStepParts parts;
  parts.Check = [&](QString &text) {
    const uint32_t code = sync::CheckSyncSource(
        request,
        [&] { return FtpFolderHoldsFiles(ftp, dest); },
        text);
    if (code == 0) walker = std::make_unique<TFtpSyncWalker>(request, host, ftp);
    return code;
  };
  parts.Walk = [&](int &deleted, int &examined) {
    int left = 0;
    bool emptied = false;
    const bool ok = walker->Walk(RemovePathDelimiters(request.Source), QString(), false, left, emptied);
    deleted = walker->Deleted();
    examined = walker->Examined();
    lost = walker->Lost();
    return ok;
  };
  TSyncOutcome out = sync::RunSyncStep(request, host, parts);
  out.ConnectionLost = lost;
  return out;
}

}  // namespace arcavel
