// The walker of the synchronisation step over the destination folder, the checks of its source
// and the step around a walk that the local and the remote step share.

#include "backup/SyncWalker.h"

#include "backup/CopyDecision.h"
#include "backup/EngineText.h"
#include "backup/OldVersions.h"
#include "backup/TimeStampFile.h"
#include "backup/VisibleFiles.h"
#include "base/Drives.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/NetworkConnections.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/StrUtils.h"
#include "base/SysErrorText.h"
#include "base/ReparsePoints.h"
#include "copyengine/GzipVariant.h"
#include "copyengine/SegmentFiles.h"
#include "model/Destinations.h"
#include "model/DestNames.h"
#include "model/SecCopyNames.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/OldVersionMark.h"
#include "platform/Translate.h"

#include <QHash>

#include <cmath>
#include <vector>

namespace arcavel {
namespace sync {

// The entries of a folder without "." and "..", links described as links. 0 (also for an empty
// folder) or the error code; 3 when the folder does not exist.
uint32_t ListEntries(const QString &dir, std::vector<TFindData> &out) {
  out.clear();
  TSearchRec rec;
  uint32_t rc = FindFirst(AddPath(dir, QStringLiteral("*")), faAnyFile, rec);
  while (rc == 0) {
    if (IsNormalDirName(rec.Name)) out.push_back(rec.FindData);
    rc = FindNext(rec);
  }
  FindClose(rec);
  return (rc == ERROR_NO_MORE_FILES || rc == ERROR_FILE_NOT_FOUND) ? 0 : rc;
}

// Path lies at or below Root and no component after Root is a link.
bool ReachedWithoutLinks(const QString &root, const QString &path) {
  const QString r = RemovePathDelimiters(root), p = RemovePathDelimiters(path);
  if (!IsSubPath(r, p)) return false;
  QString cur = r;
  for (const QString &part : MakeRelativePath(r, p).split(u'/', Qt::SkipEmptyParts)) {
    cur = AddPath(cur, part);
    TFileStat st;
    if (StatPath(FileNameToBytes(cur), false, st) == 0 && st.IsLink()) return false;
  }
  return true;
}

uint32_t CheckSyncSource(const TSyncRequest &req, const std::function<bool()> &destHoldsFiles, QString &text) {
  const QString source = RemovePathDelimiters(req.Source);
  uint32_t code = 0;
  // A folder where a medium is mounted when present is unavailable while it is absent: its
  // empty mount folder must not stand for the medium.
  if (source.isEmpty() || !IsPathReachable(source)) {
    code = ERROR_NOT_READY;
  } else if (!CanReadDirectoryEx(source, code)) {
    if (code == 0) code = ERROR_PATH_NOT_FOUND;
  } else if (!HoldsVisibleFiles(source) && destHoldsFiles()) {
    // An emptied folder is what a missing medium, a failed mount or a slip in a file manager
    // leaves; whatever the mount table says, it never empties a destination that holds files.
    code = ERROR_NOT_READY;
  }
  if (code == ERROR_NOT_READY)
    text = SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {source});
  else if (code != 0)
    text = DirErrorText(code, source);
  return code;
}

TSyncOutcome RunSyncStep(const TSyncRequest &request, TSyncHost &host, const TStepParts &parts) {
  TSyncOutcome out;
  if (!request.Task || !request.Entry || request.Task->SyncMode <= 0) {
    out.Ok = request.Task && request.Entry;
    return out;
  }
  TTaskLog *log = host.Log;
  const auto mail = [&](const QString &line) {
    if (host.AddToMail) host.AddToMail(line);
  };
  const QString dest = RemovePathDelimiters(request.Dest);
  const QString title = _("Synchronize");

  QString text;
  const uint32_t code = parts.Check(text);
  if (code != 0) {
    if (request.MayPrompt && !request.Task->SkipDir && host.Prompts)
      host.Prompts->Error(title + QStringLiteral(" - ") + text);
    mail(QStringLiteral("  *** ") + title + QStringLiteral(" - ") + text);
    if (log)
      log->WriteErrorToLog(llShort, kCatSync, title + QStringLiteral(" - ") + text,
                           SafeFormat(_("System error: %s"), {SystemErrorText(code)}));
    out.SourceFailed = true;
    out.SourceError = code;
    return out;
  }

  const QString line = QStringLiteral("  ->  ") + title + QStringLiteral(": ") + dest;
  mail(line);
  if (log) log->WriteToLog(llShort, line);
  TProgressModel *p = host.Progress;
  if (p) {
    p->UpdatePrompt(ssDir, _("is being synchronized"), dest, 0);
    p->SetStepProgress(0);
    p->SetPauseEnabled(false);
  }
  if (request.Entry->SyncCount == 0 && parts.Count) {
    if (p) p->UpdatePrompt(ssDir, _("is being synchronized"), dest + QStringLiteral(" - ") + _("Found: ") + _("No files"), 0);
    parts.Count();
  }
  if (p) {
    p->SetSpeed(0);
    p->SetActionHint(_("is being synchronized") + FileCountText(int32_t(request.Entry->SyncCount), true));
  }
  out.Ok = parts.Walk(out.Deleted, out.Examined);
  request.Entry->SyncCount = uint32_t(std::max(0, out.Examined));

  const QString status = QStringLiteral("    => ") + _("Status: ") +
                         PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), out.Deleted, true);
  mail(status);
  if (log) log->WriteToLog(llShort, status);
  if (!out.Ok) {
    const QString warn = QStringLiteral("  *** ") + _("Warning: There were errors during synchronization!");
    mail(warn);
    if (log) log->WriteToLog(llShort, warn);
  }
  if (p) {
    p->SetStepProgress(0);
    p->SetPauseEnabled(true);
  }
  return out;
}

bool SelectedBy(const TSyncRequest &req, const QString &name, const TFindData *source) {
  const TExtensionList &e = *req.Entry;
  if (req.Selected) return req.Selected(name, source, e);
  QString ext;
  if (!FileTypeSelected(name, e, ext) || !e.FFilter.MatchesFilter(name)) return false;
  if (!source) return true;
  TSelectionContext context = req.Selection;
  if (context.Today == 0)
    context.Today = std::floor(DateTimeToDays(req.StartTime.isValid() ? req.StartTime : Clock().NowLocal()));
  return FileDataMatchesFilter(FileInfoOfFindData(*source, SelectionNeedsTimes(e, context)), e, context);
}

bool StartsWithPrefix(const QString &name, const QString &prefix) {
  return !prefix.isEmpty() && MatchesSearchMask(name, prefix + u'*');
}

bool BackupCopySource(const QString &name, const QString &tmpl, QString &source,
                      const std::function<void(const std::function<bool(const QString &)> &)> &named) {
  // The shared reader knows every form: two digits, the one digit of earlier versions, and
  // templates of placeholders alone.
  if (!HasSecCopySuffix(name, tmpl, false)) return false;
  source = RemoveSecCopySuffix(name, tmpl);
  // A cut stem: the file it was made from is the one whose copy has this name (or had it by
  // the cut earlier versions made).
  if (named && IsCutStem(RemoveFileExt(source))) {
    named([&](const QString &candidate) {
      if (!SecCopyMatches(name, candidate, tmpl) && !SecCopyMatchesEarlierCut(name, candidate, tmpl)) return false;
      source = candidate;
      return true;
    });
  }
  return true;
}

bool VersionOwner(const QString &name, const QString &fileSuffix, const std::function<int(const QString &)> &has,
                  const std::function<void(const std::function<bool(const QString &)> &)> &named, QString &owner) {
  const QString tmpl = fileSuffix.isEmpty() ? DefaultBakSuffix() : fileSuffix;
  const QString candidate = SecCopyOwnerName(name, tmpl);
  if (!candidate.isEmpty() && has(candidate) >= 0 && SecCopyMatches(name, candidate, tmpl)) {
    owner = candidate;
    return true;
  }
  // A cut name ("<stem>~3f09a1c2d4e5.01.txt") names no entry itself: its owner is the entry the
  // rule gives that name to, also for a template without text.
  bool cutOwner = false;
  if (!candidate.isEmpty() && has(candidate) < 0 && IsCutStem(RemoveFileExt(candidate)))
    named([&](const QString &c) {
      if (!SecCopyMatches(name, c, tmpl) && !SecCopyMatchesEarlierCut(name, c, tmpl)) return false;
      owner = c;
      return cutOwner = true;
    });
  return cutOwner || BackupCopySource(name, fileSuffix, owner, named);
}

bool IsBackupCopyOf(const QString &name, const QString &n0, const QString &tmpl, const QString &compExt) {
  if (tmpl.isEmpty()) return name == n0 + compExt;
  return name.endsWith(compExt, Qt::CaseInsensitive) && SecCopyMatches(name, n0, tmpl);
}

namespace {

bool IsRealDir(const TFindData &e) { return e.Stat.IsDir() && !e.Stat.IsLink(); }


// Folders that a file system keeps at its top and that are never part of a backup: a
// synchronisation must not remove them when the destination folder is a volume's root.
bool IsVolumeHousekeeping(const QString &name) {
  if (name == u"lost+found" || name == u".Trash") return true;
  if (!name.startsWith(QStringLiteral(".Trash-"))) return false;
  bool digits = false;
  name.mid(7).toUInt(&digits);
  return digits;
}


bool HasExt(const QString &name, const char *ext) {
  return name.endsWith(QLatin1String(ext), Qt::CaseInsensitive) && name.size() > qsizetype(std::strlen(ext));
}

QString WithoutExt(const QString &name, const char *ext) { return name.left(name.size() - qsizetype(std::strlen(ext))); }

// The last component of a name read from a file header: a stored path never leads elsewhere.
QString StoredFileName(QString stored) {
  stored.replace(u'\\', u'/');
  stored = stored.mid(stored.lastIndexOf(u'/') + 1);
  return IsNormalDirName(stored) ? stored : QString();
}

// The name a compressed single-file copy stores, empty when it cannot be read.
QString StoredNameOf(const QString &path, bool zip) {
  TGzFileInfo info;
  try {
    if (zip) return GetZipFileInfo(path, info) == 0 ? info.Filename : QString();
    return GetGzFileInfo(path, info) ? info.Filename : QString();
  } catch (...) {
    return QString();  // unreadable: the copy keeps its own name
  }
}


}  // namespace

TSyncWalker::TSyncWalker(const TSyncRequest &req, TSyncHost &host)
    : req_(req), host_(host), t_(*req.Task), e_(*req.Entry), destRoot_(RemovePathDelimiters(req.Dest)),
      baseDir_(RemovePathDelimiters(req.BaseDir.isEmpty() ? req.Dest : req.BaseDir)) {
  // An empty template gives the preferences' synchronisation suffix (their default "sync").
  const QString suffix = req.SyncSuffix.isEmpty() ? SyncSecCopyMatchMask(QString()) : req.SyncSuffix;
  secName_ = t_.SyncSec.DirPrefix + suffix;
  // Every change is made through folder handles opened from the base folder (when the
  // destination lies in it) without following links.
  tree_.AddRoot(IsSubPath(baseDir_, destRoot_) ? baseDir_ : destRoot_);
  tree_.AddRoot(baseDir_);
  tree_.SetOnOpen(host.OnFolderOpen);
  const TFileSystem fs = GetFileSystem(destRoot_);
  foldCase_ = fs == fsFat || fs == fsExtFat || fs == fsNtfs || fs == fsRemote;
  if (req.Written) {
    for (const QString &w : *req.Written) {
      const QString p = RemovePathDelimiters(w);
      if (!IsSubPath(destRoot_, p)) continue;
      writtenFiles_.insert(Key(p));
      for (QString d = ParentDir(p); IsSubPath(destRoot_, d) && !SamePath(destRoot_, d); d = ParentDir(d))
        writtenDirs_.insert(Key(d));
    }
  }
}

QString TSyncWalker::Because(uint32_t rc) const { return LinkedFolderNote(rc, tree_.FailedPath()); }

void TSyncWalker::ShowDeleted() const {
  if (host_.Progress)
    host_.Progress->WriteStatus(2, PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"),
                                              deleted_, true));
}

void TSyncWalker::LogDeletion(const QString &message) const {
  if (Level() == llVerbose)
    Log(llVerbose, QStringLiteral("     -> ") + message);
  else
    Log(llLong, QStringLiteral("      ") + message);
}

bool TSyncWalker::BuildIndex(const QStringList &srcDirs, TSourceIndex &index) const {
  std::vector<TFindData> list;
  for (const QString &dir : srcDirs) {
    if (const uint32_t rc = ListEntries(dir, list)) {
      // Without a complete view of the source nothing here may go.
      Error(llShort, _("Synchronize") + QStringLiteral(" - ") + DirErrorText(rc, dir), rc);
      return false;
    }
    for (TFindData &e : list) index.Entries.push_back({dir, std::move(e)});
  }
  for (int i = 0; i < int(index.Entries.size()); ++i) {
    const TSourceEntry &s = index.Entries[size_t(i)];
    const QString &name = s.Data.FileName;
    // The name as the task's mapping writes it, and the name itself (copies written before
    // the mapping was chosen, or by a walker that kept it).
    const QString keys[] = {Key(DestinationFileName(name, t_.FnMode, t_.ReplMode, t_.ReplChar)),
                            Key(DestinationDirName(name, t_.FnMode)), Key(name)};
    for (const QString &k : keys)
      if (!index.Files.contains(k)) index.Files.insert(k, i);
    // A folder counts when it is one; a linked folder only when the task follows links.
    const bool dir = IsRealDir(s.Data) || (s.Data.Stat.IsLink() && (s.Data.Attr & faDirectory) && t_.UseJunctions);
    if (!dir) continue;
    const QString path = AddPath(s.Dir, name);
    for (int k = 0; k < 3; ++k)
      if (!index.Dirs[keys[k]].contains(path)) index.Dirs[keys[k]].append(path);
  }
  return true;
}

bool TSyncWalker::Selected(const QString &name, const TFindData *source) const {
  return SelectedBy(req_, name, source);
}

bool TSyncWalker::NoComp(const QString &ext) const {
  QString x = ext.startsWith(u'.') ? ext.mid(1) : ext;
  return t_.NoCompTypes.contains(x, Qt::CaseInsensitive);
}

// The security folder of an entry of destination folder DestRoot/DestSub (empty for sdNone).
QString TSyncWalker::SecurityFolder(const QString &destSub) const {
  const QString d = AddPath(destRoot_, destSub);
  switch (t_.SyncSec.DirMode) {
    case sdSubDir: return AddPath(d, secName_);
    case sdSepDir: return RemovePathDelimiters(AddPath(AddPath(destRoot_, secName_), destSub));
    case sdRootDir:
    case sdRootDate:
      if (!IsSubPath(baseDir_, d)) return AddPath(d, secName_);
      return RemovePathDelimiters(AddPath(AddPath(baseDir_, secName_), MakeRelativePath(baseDir_, d)));
    case sdRootDrive: {
      if (!IsSubPath(baseDir_, d) || SamePath(baseDir_, d)) return AddPath(d, secName_);
      const QString rel = MakeRelativePath(baseDir_, d);
      const qsizetype slash = rel.indexOf(u'/');
      const QString first = slash < 0 ? rel : rel.left(slash);
      const QString rest = slash < 0 ? QString() : rel.mid(slash + 1);
      return RemovePathDelimiters(AddPath(AddPath(AddPath(baseDir_, first), secName_), rest));
    }
    default: return QString();
  }
}

bool TSyncWalker::MakeSecurityFolder(const QString &dir) const {
  // A security folder reached through a link would carry the copies out of the destination.
  bool created = false;
  if (const uint32_t rc = tree_.Open(dir, true, &created)) {
    Error(llShort, SafeFormat(_("Could not create directory: \"%s\""), {dir}) + Because(rc), rc);
    return false;
  }
  if (created) {
    // Marked as the program's own: a restore tells it from a user's folder of that shape.
    MarkKeptFolderAt(dir, ExtractLastDir(dir));
    Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("Creating subdirectory: \"%s\""), {dir}));
  }
  return true;
}

// The folders that hold the backup security copies of the files of DestRoot/DestSub.
void TSyncWalker::BackupCopyFolders(const QString &destSub, QStringList &folders) const {
  folders.clear();
  const QString d = AddPath(destRoot_, destSub);
  const QString bName = t_.BakSec.DirPrefix + t_.BakSec.DirSuffix;
  QString parent, mask, rel;
  switch (t_.BakSec.DirMode) {
    case sdSubDir: parent = d; mask = bName; break;
    case sdSepDir: parent = destRoot_; mask = bName; rel = destSub; break;
    case sdRootDir:
      if (!IsSubPath(baseDir_, d)) return;
      parent = baseDir_; mask = bName; rel = MakeRelativePath(baseDir_, d);
      break;
    case sdRootDate:
    case sdRootDrive: {
      if (!IsSubPath(baseDir_, d) || SamePath(baseDir_, d)) return;
      const QString r = MakeRelativePath(baseDir_, d);
      const qsizetype slash = r.indexOf(u'/');
      parent = AddPath(baseDir_, slash < 0 ? r : r.left(slash));
      rel = slash < 0 ? QString() : r.mid(slash + 1);
      mask = t_.BakSec.DirMode == sdRootDate ? bName + QStringLiteral("-?\?\?\?-?\?-?\?") : bName;
      break;
    }
    default: return;
  }
  std::vector<TFindData> list;
  if (ListEntries(parent, list) != 0) return;
  for (const TFindData &e : list) {
    if (!IsRealDir(e) || !MatchesSearchMask(e.FileName, mask)) continue;
    const QString folder = RemovePathDelimiters(AddPath(AddPath(parent, e.FileName), rel));
    if (ReachedWithoutLinks(parent, folder)) folders.append(folder);
  }
}

void TSyncWalker::DeleteBackupCopies(const QString &destSub, const QString &n0, const QString &compExt) const {
  QStringList folders;
  BackupCopyFolders(destSub, folders);
  std::vector<TFindData> list;
  for (const QString &folder : folders) {
    if (ListEntries(folder, list) != 0) continue;
    for (const TFindData &e : list)
      if (!IsRealDir(e) && IsBackupCopyOf(e.FileName, n0, t_.BakSec.FileSuffix, compExt))
        tree_.DeleteFile(AddPath(folder, e.FileName));
  }
}

void TSyncWalker::RemoveEmptyBackupFolders(const QString &destSub) const {
  QStringList folders;
  BackupCopyFolders(destSub, folders);
  for (const QString &folder : folders)
    tree_.RemoveFolder(folder);  // only when empty
}

// Deletes a folder tree depth first; links are removed as links and never entered. Stops at a
// cancel. True when everything went.
bool TSyncWalker::DeleteTree(const QString &dir, int &deleted, uint32_t &err) {
  std::vector<TTreeEntry> list;
  if (const uint32_t rc = tree_.List(dir, list)) {
    err = rc;
    return false;
  }
  bool ok = true;
  for (const TTreeEntry &e : list) {
    if (Stopped()) return false;
    const QString p = AddPath(dir, e.Name);
    if (e.IsFolder()) {
      ok = DeleteTree(p, deleted, err) && ok;
    } else if (const uint32_t rc = tree_.DeleteFile(p)) {
      err = rc;
      ok = false;
    } else {
      ++deleted;
      ShowDeleted();
    }
  }
  if (!ok) return false;
  if (const uint32_t rc = tree_.RemoveFolder(dir)) {
    err = rc;
    return false;
  }
  return true;
}

bool TSyncWalker::FileStep(const QString &d, const QString &destSub, const TFindData &f, const QString &n0, const QString &compExt, bool zip, bool gz, bool enc, int &gone) {
  const QString path = AddPath(d, f.FileName);
  if (t_.SyncFiles) {
    if (t_.SyncSec.DirMode == sdNone && !IsNoSyncSecCopy(f.FileName, t_.SyncSec.FileSuffix, zip, gz, enc))
      return true;  // a security copy of an earlier synchronisation stays as it is
    // Named after the file as it stands here, so that a backup security copy and its file never
    // share a name.
    // A name too long to take the suffix is cut as the names of old versions are.
    const QString storedExt = zip        ? QStringLiteral(".zip")
                              : gz && enc ? QStringLiteral(".gze")
                              : gz        ? QStringLiteral(".gz")
                              : enc       ? QStringLiteral(".enc")
                                          : QString();
    const QString newName = SyncCopyFileName(n0, t_.SyncSec.FileSuffix, f.LastWriteTime, storedExt);
    if (newName.isEmpty()) {
      Error(llLong, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), Rel(path), newName}),
            ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    QString target;
    if (t_.SyncSec.DirMode == sdNone) {
      target = AddPath(d, newName);
    } else {
      const QString s = SecurityFolder(destSub);
      if (!MakeSecurityFolder(s)) return false;
      target = AddPath(s, newName);
    }
    TFindData old;
    if (FindDataOfPath(target, old) == 0) {
      // Only this file's own earlier copy gives way. An entry without the mark is a user's
      // file of that name (the copy of a source file, or of one gone whose name looks like a
      // copy) or a copy kept before marks existed: in doubt both stay, and the run says so.
      if (IsRealDir(old) || OldVersionMarkOf(target) != f.FileName) {
        Error(llShort, SafeFormat(_("Not renamed: the name of its synchronisation copy is taken by another file: \"%s\" (\"%s\")"),
                                  {Rel(path), Rel(target)}));
        return false;
      }
      tree_.DeleteFile(target);
    }
    // A rename keeps the entry's own mode and times (a link stays a link).
    if (const uint32_t rc = tree_.Rename(path, target)) {
      TFindData now;
      // The reason is the system's; the attributes of an entry in the way are added.
      const QString attrs =
          FindDataOfPath(target, now) == 0 ? QStringLiteral(" (") + FileAttrToStr(now.Attr) + u')' : QString();
      Error(llLong, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), Rel(path), Rel(target)}) +
                   (rc == ERROR_CANT_RESOLVE_FILENAME ? Because(rc) : attrs),
            rc);
      return false;
    }
    // Marked as the program's own: without the source, only the mark tells it from a user's file
    // of that shape.
    MarkOldVersionAt(target, f.FileName);
    ++deleted_;
    if (t_.SyncSec.DirMode != sdNone && t_.SyncSec.DirMode != sdSubDir) ++gone;
    ShowDeleted();
    Log(llLong, LogIndent(Level()) + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), Rel(path), Rel(target)}));
    return true;
  }
  if (t_.BakFiles && t_.BakSec.DirMode != sdNone) DeleteBackupCopies(destSub, n0, compExt);
  uint32_t rc;
  QString message;
  if (t_.UseRecycler) {
    rc = tree_.MoveToTrash(path, trash_);
    message = _("File was moved to Trash: \"%s\"");
  } else {
    rc = tree_.DeleteFile(path);
    message = _("File was deleted: \"%s\"");
  }
  if (rc != 0) {
    Error(llShort, SafeFormat(_("Error deleting file: \"%s\""), {Rel(path)}) + Because(rc), rc);
    return false;
  }
  ++gone;
  ++deleted_;
  ShowDeleted();
  LogDeletion(SafeFormat(message, {Rel(path)}));
  return true;
}

bool TSyncWalker::FolderStep(const QString &d, const QString &destSub, const TFindData &x) {
  const QString path = AddPath(d, x.FileName);
  const QString &name = x.FileName;
  if (host_.Progress) host_.Progress->SetPrompt(path);
  const auto keepsCopies = [&](bool syncCopies) {
    const QString syncPrefix = t_.SyncSec.DirMode != sdNone ? secName_ : t_.SyncSec.DirPrefix;
    const bool sync = syncCopies && StartsWithPrefix(name, syncPrefix);
    const bool bak = t_.BakFiles && (syncCopies ? t_.BakSec.DirMode != sdNone : true) &&
                     StartsWithPrefix(name, t_.BakSec.DirPrefix);
    return sync || bak;
  };
  if (t_.SyncFiles) {
    if (keepsCopies(true)) {
      Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("Directory \"%s\" contains security copies and was not deleted"), {name}));
      return true;
    }
    const QString suffix = ExpandSyncFileSuffix(t_.SyncSec.DirSuffix, x.LastWriteTime);
    QString target;
    if (t_.SyncSec.DirMode == sdNone) {
      target = AddPath(d, t_.SyncSec.DirPrefix + name + suffix);
    } else {
      const QString s = SecurityFolder(destSub);
      if (!MakeSecurityFolder(s)) return false;
      target = AddPath(s, name + suffix);
    }
    TFindData old;
    if (FindDataOfPath(target, old) == 0) {
      // Only this folder's own earlier copy is replaced; a folder of that name without the mark
      // is a user's (or one kept before marks existed) and stays.
      if (!IsRealDir(old) || KeptFolderMarkOf(target) != name) {
        Error(llShort, SafeFormat(_("Not renamed: the name of its synchronisation copy is taken by another entry: \"%s\" (\"%s\")"),
                                  {Rel(path), Rel(target)}));
        return true;  // an error of the run; the files beside it are still walked
      }
      int dummy = 0;
      uint32_t err = 0;
      const bool gone = IsRealDir(old) ? DeleteTree(target, dummy, err) : (err = tree_.DeleteFile(target)) == 0;
      if (!gone) {
        Error(llShort, SafeFormat(_("Error deleting directory: \"%s\""), {target}) + Because(err));
        return true;
      }
    }
    if (const uint32_t rc = tree_.Rename(path, target)) {
      Error(llLong, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("Directory"), Rel(path), Rel(target)}) + Because(rc), rc);
      return false;
    }
    MarkKeptFolderAt(target, name);
    const int n = CountFiles(target, true, QString());
    deleted_ += n;
    examined_ += n;
    ShowDeleted();
    Log(llLong, LogIndent(Level()) +
               SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("Directory"), Rel(path), Rel(target)}) +
               FileCountText(n, true));
    return true;
  }
  if (keepsCopies(false)) {
    Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("Directory \"%s\" contains security copies and was not deleted"), {name}));
    return true;
  }
  if (t_.UseRecycler) {
    // The freedesktop trash takes folders on every file system it can reach.
    const int n = CountFiles(path, true, QString());
    const int32_t hr = ShellDeleteDir(path, true, true);
    if (hr != 0) {
      Error(llShort, SafeFormat(_("Error deleting directory: \"%s\""), {Rel(path)}), uint32_t(hr) & 0xFFFF);
      return false;
    }
    deleted_ += n;
    examined_ += n;
    ShowDeleted();
    LogDeletion(SafeFormat(_("Directory was moved to Trash: \"%s\""), {Rel(path)}) + FileCountText(n, true));
    return true;
  }
  int n = 0;
  uint32_t err = 0;
  const bool ok = DeleteTree(path, n, err);
  deleted_ += n;
  examined_ += n;
  if (!ok) {
    if (!Stopped()) Error(llShort, SafeFormat(_("Error deleting directory: \"%s\""), {Rel(path)}) + Because(err), err);
    return false;
  }
  LogDeletion(SafeFormat(_("Directory was deleted: \"%s\""), {Rel(path)}) + FileCountText(n, true));
  return true;
}

bool TSyncWalker::Walk(const QStringList &srcDirs, const QString &destSub, bool selected, bool volumeRoot,
                       uint64_t dev) {
  const QString d = AddPath(destRoot_, destSub);
  const bool top = destSub.isEmpty();
  Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("Current directory: \"%s\""), {d + u'/'}));

  TSourceIndex src;
  if (!BuildIndex(srcDirs, src)) return false;
  std::vector<TFindData> entries;
  if (const uint32_t rc = ListEntries(d, entries)) {
    if (top && (rc == ERROR_PATH_NOT_FOUND || rc == ERROR_FILE_NOT_FOUND)) return true;  // nothing there yet
    Error(llShort, DirErrorText(rc, d), rc);
    return false;
  }
  int subCount = 0;
  bool ok = WalkFolders(srcDirs, destSub, selected, volumeRoot, dev, src, entries, subCount);
  const bool ownFiles = top || selected;
  if (Stopped() || !ok || !ownFiles) return ok && !Stopped();

  Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("Scan for files in \"%s\""), {d + u'/'}));
  if (host_.Progress) host_.Progress->SetPrompt(d + u'/');
  int seen = 0, gone = 0;
  for (const TFindData &f : entries) {
    if (IsRealDir(f)) continue;
    if (IsSpecialDestFile(top, f.FileName) || IsLinkFile(f.FileName)) continue;
    const QString fPath = AddPath(d, f.FileName);
    Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("File at destination is being examined: \"%s\""), {fPath}));
    Log(llVerbose, QStringLiteral("        ") + SizeToStr(f.Size) + u' ' + FileAttrToStr(f.Attr) + u' ' +
               FormatTimestamp(FileTimeToLocalDateTimeDef(f.LastWriteTime)));
    ++seen;
    ++examined_;
    const TDestVerdict v = ExamineFile(src, fPath, f.FileName, top);
    // What this run has just written is the current copy, whatever the names say.
    if (v.Remove && !writtenFiles_.contains(Key(fPath))) {
      ok = FileStep(d, destSub, f, v.N0, v.CompExt, v.Zip, v.Gz, v.Enc, gone) && ok;
    } else {
      Log(llVerbose, QStringLiteral("        ") +
                 SafeFormat(_("Existing source file: \"%s\""), {v.Source ? v.SourcePath : AddPath(srcDirs.front(), v.N)}));
    }
    if (Stopped()) return false;
  }

  if (t_.BakFiles && !t_.SyncFiles && t_.BakSec.DirMode != sdNone &&
      !StartsWithPrefix(ExtractLastDir(d), t_.BakSec.DirPrefix))
    RemoveEmptyBackupFolders(destSub);

  if (!top && subCount == 0 && gone == seen && t_.EmptyDirs) {
    if (const uint32_t rc = tree_.RemoveFolder(d)) {
      Error(llShort, SafeFormat(_("Error deleting directory: \"%s\""), {d}) + Because(rc), rc);
      ok = false;
    } else {
      Log(llVerbose, QStringLiteral("      ") + SafeFormat(_("Empty directory was deleted: \"%s\""), {d}));
    }
  }
  return ok;
}

// The subfolders of destination folder destSub: walked where their source is, removed (as the
// synchronisation mode says) where it is not. subCount: the subfolders met.
bool TSyncWalker::WalkFolders(const QStringList &srcDirs, const QString &destSub, bool selected, bool volumeRoot,
                              uint64_t dev, const TSourceIndex &src, const std::vector<TFindData> &entries,
                              int &subCount) {
  const QString d = AddPath(destRoot_, destSub);
  bool ok = true;
  const int mode = t_.SyncMode;
  for (const TFindData &x : entries) {
    if (Stopped()) return false;
    if (!IsRealDir(x)) continue;  // links are handled with the files, never entered
    if (volumeRoot && IsVolumeHousekeeping(x.FileName)) continue;
    ++subCount;
    // The folder of old versions is never a source folder's copy, whatever the source holds
    // (the backup refuses a source folder of its name).
    if (t_.BakFiles && IsSecurityFolderName(t_.BakSec, d, destRoot_, baseDir_, x.FileName)) continue;
    const QString sub = AddPath(destSub, x.FileName);
    const QStringList sources = src.Dirs.value(Key(x.FileName));
    const bool exists = !sources.isEmpty();
    const QString sPrime =
        AddPathDelimiter(exists ? sources.front() : AddPath(srcDirs.front(), x.FileName));
    const bool listed = e_.SubDirList.Contains(sPrime);
    const bool childRoot = x.Stat.dev != dev;
    enum { kNothing, kRecurse, kRemove } action = kNothing;
    bool recurseSel = true;
    if (mode == 1) {
      action = exists ? kRecurse : kRemove;
    } else if (!e_.IncludeDirs) {
      if (!listed)
        action = exists ? kRecurse : kRemove;
      else
        action = mode == 3 ? kRemove : kNothing;
    } else if (exists) {
      recurseSel = selected || listed;
      action = kRecurse;
    } else {
      action = (!selected && !listed && mode == 2) ? kNothing : kRemove;
    }
    if (action == kRecurse) {
      ok = Walk(sources, sub, recurseSel, childRoot, x.Stat.dev) && ok;
      if (!recurseSel && mode == 3 && !Stopped() && HasNoSubDirectories(AddPath(d, x.FileName))) action = kRemove;
    }
    if (action != kRemove || Stopped()) continue;
    if (writtenDirs_.contains(Key(AddPath(d, x.FileName)))) continue;  // this run filled it
    // A source folder that vanished with its medium is not gone: the medium is just not there.
    if (!exists && GetDriveKind(AddPath(srcDirs.front(), x.FileName)) == dkUnknown) {
      Log(llShort, QStringLiteral("  *** ") +
                 SafeFormat(_("Directory \"%s\" is empty or its volume is not mounted!"), {AddPath(srcDirs.front(), x.FileName)}));
      continue;
    }
    ok = FolderStep(d, destSub, x) && ok;
  }

  return ok;
}

// Whether a destination file is obsolete: its source name (how the backup stored it), its
// source entry, and what the synchronisation mode and the selection say.
TSyncWalker::TDestVerdict TSyncWalker::ExamineFile(const TSourceIndex &src, const QString &fPath, const QString &e,
                                                   bool top) const {
  TDestVerdict v;
  const int mode = t_.SyncMode;
  bool &remove = v.Remove, &zip = v.Zip, &gz = v.Gz, &enc = v.Enc;
  QString &n = v.N, &n0 = v.N0, &compExt = v.CompExt, &sourcePath = v.SourcePath;
  const TFindData *&source = v.Source;
  n = e;
  if (mode == 3 && e_.IncludeDirs && top) {
    remove = true;  // files in the root of an include list are never selected
    n0 = e;
  } else {
    if (host_.Progress) {
      if (e_.SyncCount > 0)
        host_.Progress->SetStepProgress(std::min(100, int(std::nearbyint(100.0 / e_.SyncCount * examined_))));
      if (req_.StartTime.isValid()) host_.Progress->SetElapsed(req_.StartTime.msecsTo(Clock().NowLocal()));
    }
    // The source name of the copy, and how the backup stored it. N0 stays the name the copy
    // has here: an old version and its file (whose headers store the same name) never share
    // the name of their synchronisation copies.
    const auto stored = [&](bool asZip, const char *ext, bool &flag) {
      if (t_.BakFiles) {
        const QString s = StoredFileName(req_.StoredName ? req_.StoredName(fPath, asZip) : StoredNameOf(fPath, asZip));
        if (s.isEmpty()) return e;
        flag = true;
        n0 = WithoutExt(e, ext);
        return s;
      }
      flag = true;
      return WithoutExt(e, ext);
    };
    if (HasExt(e, ".zip") && t_.CompressAsZip) {
      n = stored(true, ".zip", zip);
    } else if (HasExt(e, ".gz") && t_.Compress) {
      n = stored(false, ".gz", gz);
    } else if (HasExt(e, ".gze") && t_.Compress) {
      n = stored(false, ".gze", gz);
      enc = gz;
    } else if (HasExt(e, ".enc")) {
      n = t_.Encrypt ? WithoutExt(e, ".enc") : e;
      enc = true;
    }
    compExt = n != e ? u'.' + ExtractExt(e) : QString();
    if (n0.isEmpty()) n0 = n;
    const auto has = [&](const QString &name) { return src.Files.value(Key(name), -1); };
    // An old version kept beside its file belongs to that file, unless a source file carries
    // the name itself.
    QString owner;
    const auto named = [&](const std::function<bool(const QString &)> &take) {
      for (const TSourceEntry &s : src.Entries)
        if (take(DestinationFileName(s.Data.FileName, t_.FnMode, t_.ReplMode, t_.ReplChar)) || take(s.Data.FileName))
          return;
    };
    // A name the rule of names gives an old version of an existing source file is that version.
    if (!gz && !zip && t_.BakFiles && has(n) < 0 && VersionOwner(n, t_.BakSec.FileSuffix, has, named, owner)) n = owner;
    const int at = has(n);
    if (at >= 0) {
      source = &src.Entries[size_t(at)].Data;
      sourcePath = AddPath(src.Entries[size_t(at)].Dir, source->FileName);
    }
    if (zip || gz) {
      // A stored copy of a file that the backup does not compress keeps its own name.
      remove = at < 0 && (!NoComp(ExtractExt(e)) || has(e) < 0);
    } else if (t_.Compress && !NoComp(ExtractExt(n)) && !CopyNameTooLong(n, true, false, t_.CompressAsZip) &&
               !(at >= 0 && has(CopyName(n, true, t_.Encrypt, t_.CompressAsZip)) >= 0)) {
      // The backup stores this file compressed: a plain copy is obsolete, unless the name of
      // the compressed copy is a source file's own (the file then keeps its plain name).
      remove = true;
    } else if (t_.Encrypt && !enc) {
      remove = true;  // the backup stores this file encrypted
    } else {
      remove = at < 0;
    }
    if (mode == 2 || mode == 3) {
      const bool sel = Selected(source ? source->FileName : n, source);
      if (mode == 2)
        remove = remove && sel && !(e_.IncludeDirs && top);
      else
        remove = remove || !sel;
    }
  }
  return v;
}

void TSyncWalker::Count(const QString &srcDir, const QString &destSub) {
  const QString d = AddPath(destRoot_, destSub);
  std::vector<TFindData> entries;
  if (ListEntries(d, entries) != 0) return;
  uint32_t &count = req_.Entry->SyncCount;
  for (const TFindData &x : entries) {
    if (Stopped()) return;
    if (!IsRealDir(x)) continue;
    const QString sPrime = AddPathDelimiter(AddPath(srcDir, x.FileName));
    if (t_.SyncMode < 2 || e_.SubDirList.Contains(sPrime) == e_.IncludeDirs)
      Count(AddPath(srcDir, x.FileName), AddPath(destSub, x.FileName));
  }
  for (const TFindData &f : entries) {
    if (Stopped()) return;
    if (IsRealDir(f)) continue;
    const QString &e = f.FileName;
    if (e.compare(QString::fromUtf16(kTimeStampFileName), Qt::CaseInsensitive) == 0) continue;
    QString n = e;
    if (t_.Compress && (HasExt(e, ".gz") || HasExt(e, ".gze")))
      n = RemoveFileExt(e);
    else if (t_.CompressAsZip && HasExt(e, ".zip"))
      n = RemoveFileExt(e);
    else if (t_.Encrypt && HasExt(e, ".enc"))
      n = RemoveFileExt(e);
    if (t_.SyncMode < 2 || Selected(n, nullptr)) ++count;
  }
  if (host_.Progress)
    host_.Progress->UpdatePrompt(ssDir, _("is being synchronized"),
                                 destRoot_ + QStringLiteral(" - ") + _("Found: ") + FileCountText(int32_t(count), false), 0);
}

}  // namespace sync
}  // namespace arcavel
