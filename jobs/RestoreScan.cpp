// The scan of a backup into the work list: separate copies in whatever storage holds them,
// archives per folder and one archive in a local folder; the overwrite test and the newest-copy
// rule.

#include "jobs/RestoreRun.h"
#include "jobs/StoredName.h"
#include "jobs/PasswordQuestion.h"
#include "base/PathUtils.h"
#include "model/SecCopyNames.h"
#include "platform/OldVersionMark.h"
#include "platform/PathQueries.h"

namespace arcavel {

using namespace restore;

// ---- scan -----------------------------------------------------------------------------------

bool TRestoreRun::TakeCopy(const QString &dest, uint32_t time) {
  TFileStat st;
  const bool exists = Lstat(dest, st);
  const bool take = RestoreOverwrites(task_.Overwrite, exists, time, ClampUnixTime32(st.mtime.sec), task_.DeltaTime,
                                      task_.DstIgnore);
  if (!take) ++skipped_;
  return take;
}

int TRestoreRun::AddFileItem(const QString &name, TFileType type, const QString &source, const QString &dest,
                             uint32_t time, int attr, int dirIndex, int64_t uSize, int64_t fSize, bool comp,
                             bool zip, bool enc, bool ageOk) {
  const auto it = destIndex_.constFind(dest);
  if (it != destIndex_.constEnd()) {
    // The newest copy wins; a placeholder of a copy too new for the age selection gives way to
    // any copy that passes it. A link is never replaced.
    TFileTransferInfo &old = list_.GetFileTransferInfo(*it);
    const bool replace = ageOk && type != ftLink &&
                         ((old.FType == ftFile && ToUnix(old.FTimeStamp) < time) || old.FType == ftNone);
    if (!replace) return -1;
    if (old.FType == ftNone) ++found_;
    old.FType = type == ftZipFile ? ftFile : type;
    old.FromZip = type == ftZipFile;
    old.FSource = source;
    old.FDest = dest;
    old.FTimeStamp = FromUnix(time);
    old.FAttr = attr;
    old.DirIndex = dirIndex;
    old.USize = uSize;
    old.FSize = fSize;
    old.Compressed = comp;
    old.ZipCompressed = zip;
    old.Encrypted = enc;
    return *it;
  }
  const TFileType t = ageOk ? type : ftNone;
  const int idx = list_.AddItem(name, t, source, dest, FromUnix(time), attr, dirIndex, uSize, fSize, comp, zip, enc,
                                true);
  destIndex_.insert(dest, idx);
  if (t != ftNone) ++found_;
  return idx;
}

bool TRestoreRun::IsExcludedCopy(const QString &path, const QString &storedName) {
  bool shaped = secExcluded_.IsCopyFile(storedName);
  // A packed copy carries the copy's name in front of its packing extension.
  for (const char16_t *ext : {u".gz", u".gze", u".enc", u".zip"}) {
    if (!shaped && EndsWithCi(storedName, ext)) {
      const QString plain = storedName.left(storedName.size() - qsizetype(std::char_traits<char16_t>::length(ext)));
      shaped = secExcluded_.IsCopyFile(plain);
    }
  }
  if (!shaped) {
    // A template without fixed text ("#") gives its copies no shape: the mark names their file.
    if (path.isEmpty() || !secExcluded_.HasShapelessTemplate()) return false;
    const QString of = OldVersionMarkOf(path);
    return !of.isEmpty() && of != storedName && secExcluded_.IsCopyFileOf(storedName, of);
  }
  // The shape alone does not tell a kept copy from a user's file of that name ("a.bak.txt"
  // beside "a.txt"): the mark the backup gave its copy does. Without it (a server keeps no
  // marks, a copy kept before marks existed) the file is restored, which loses nothing.
  const QString of = path.isEmpty() ? QString() : OldVersionMarkOf(path);
  if (!of.isEmpty() && of != storedName) return true;
  ++unmarkedCopies_;
  return false;
}

bool TRestoreRun::IsVersionsFolderName(const QString &name) const {
  // A restore task names that folder by its prefix ("~") or whole ("~bak"); dated or not. The
  // backup writes it in the case it is named in (on a server as the task's case change stores
  // it): a user's "~Bak" is a folder of its own.
  return arcavel::IsVersionsFolderName(task_.BakSec.DirPrefix, name, Qt::CaseSensitive,
                                       task_.FtpBackup ? task_.FtpPar.CaseMode : tcNone);
}

bool TRestoreRun::IsExcludedFolder(const QString &path, const QString &name) {
  if (!secExcluded_.IsCopyDir(name)) return false;
  if (!task_.BakSec.Selection.Contains(ssDirs) && IsVersionsFolderName(name)) return true;
  if (!path.isEmpty() && !KeptFolderMarkOf(path).isEmpty()) return true;
  ++unmarkedCopies_;
  return false;
}

namespace {

// A level below a backup folder that holds security copies of folders of its parent: its files
// go to that parent.
bool IsSecDirLevel(const QString &name, const QString &prefix) {
  return !prefix.isEmpty() && name.startsWith(prefix, Qt::CaseInsensitive);
}

uint32_t ListedTimeOf(const TStorageEntry &e) { return e.TimeKnown ? ClampUnixTime32(e.Time) : 0; }

}  // namespace

void TRestoreRun::ReportUnlisted(IStorage &st, uint32_t code, const QString &folder) {
  if (code == ERROR_CANCELLED && Stopped()) return;
  // The copies in it are not restored: said, never passed over.
  ++errors_;
  if (code == ERROR_CONNECTION_ABORTED) {
    lost_ = true;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"), st.LastError());
  } else {
    log_.WriteErrorToLog(llShort, QStringLiteral("R"), SafeFormat(_("Error reading from \"%s\""), {st.Shown(folder)}),
                         st.LastError());
  }
}

bool TRestoreRun::NameRefused(const TStorageEntry &e, const QString &shown, const QString &destFolder,
                              const QHash<QString, QStringList> &shared) {
  QString error, detail;
  if (e.NameUse == TNameUse::Unsafe) {
    error = _("Unsafe name in the listing of the server") + QStringLiteral(": ") + shown;
  } else if (e.NameUse == TNameUse::Unreachable) {
    // Not stored by this task's backup: the task's change of names reaches another file.
    error = SafeFormat(_("The task's change of names leads to another file on the FTP server: \"%s\""), {shown});
  } else if (const auto it = shared.constFind(e.Name); it != shared.cend()) {
    // Which of the entries the copy belongs to is not the server's to say, and writing into
    // either could overwrite the other's files: both are named and neither is written.
    error = SafeFormat(_("On the FTP server this name stands for several local entries: \"%s\" and \"%s\""),
                       {JoinPath(destFolder, it->at(0)), JoinPath(destFolder, it->at(1))});
    detail = shown;
  } else {
    return false;
  }
  ++errors_;
  log_.WriteErrorToLog(llShort, QStringLiteral("R"), error, detail);
  return true;
}

TRestoreRun::TCopyForm TRestoreRun::FormOf(const TStorageEntry &e, const QString &path, bool inPlace, bool beside) {
  TCopyForm f{e.Name, ListedTimeOf(e), e.Size};
  if (!inPlace) {
    // A copy fetched whole is judged by its name here and by its header once fetched.
    const bool gz = EndsWithCi(e.Name, u".gz") || EndsWithCi(e.Name, u".gze");
    if (!beside && (task_.UnCompress & 1) && gz) {
      f.Comp = true;
    } else if (!beside && (task_.UnCompress & 2) && EndsWithCi(e.Name, u".zip")) {
      f.Comp = f.Zip = true;
    } else if (EndsWithCi(e.Name, u".enc") && !task_.NoDecrypt) {
      f.Enc = true;
    }
    if (f.Comp || f.Enc) f.Name = e.Name.left(e.Name.lastIndexOf(u'.'));
    return f;
  }
  TGzFileInfo info;
  bool unpacked = false;
  if ((task_.UnCompress & 1) && (EndsWithCi(e.Name, u".gz") || EndsWithCi(e.Name, u".gze")) &&
      ReadPackedCopyInfo(path, false, info)) {
    unpacked = f.Comp = true;
  } else if ((task_.UnCompress & 2) && EndsWithCi(e.Name, u".zip") && ReadPackedCopyInfo(path, true, info)) {
    unpacked = f.Comp = f.Zip = true;
    if (info.EncMode >= 0) keyMode_ = info.EncMode;
  }
  if (unpacked && beside) unpacked = f.Comp = f.Zip = false;
  if (unpacked) {
    // The name stored inside is restored only when it is a plain name of this folder.
    const QString ownName = e.Name.left(e.Name.lastIndexOf(u'.'));
    if (info.Filename.isEmpty()) {
      f.Name = ownName;
    } else if (f.Zip && info.Filename != ownName && !IsAscii(info.Filename) && IsPlainName(ownName)) {
      // A single-file ZIP copy keeps a name that is no UTF-8 as bytes without the UTF-8
      // flag, which reads back as code page 437: the copy's own name, made by the backup
      // from the same source name, is the true one.
      f.Name = ownName;
    } else {
      f.UnsafeName = !IsPlainName(info.Filename);
      f.Name = info.Filename;
    }
    f.Time = StoredTimeOfCopy(info.UnixTime, f.Time, f.Zip);
    f.Enc = info.Encrypted;
    f.USize = info.USize;
  } else if (EndsWithCi(e.Name, u".enc") && !task_.NoDecrypt) {
    f.Name = e.Name.left(e.Name.size() - 4);
    f.Enc = true;
    try {
      TGzFileInfo ei;
      if (GetEncFileInfo(path, ei)) {
        f.Time = StoredTimeOfCopy(ei.UnixTime, f.Time);
        if (ei.USize > 0) f.USize = ei.USize;
      }
    } catch (const std::exception &) {
    }
  }
  return f;
}

QString TRestoreRun::NameOfCopied(QString name, const std::vector<TStorageEntry> &entries) const {
  if (secIncludedFiles_[0] && !task_.BakSec.FileSuffix.isEmpty())
    for (const QString &stored : task_.BakSec.FileSuffix.split(u';', Qt::SkipEmptyParts)) {
      // A suffix as the backup task stores it carries its history counts ("bak-#3/4/2").
      const QString tmpl = BakCopyTemplate(stored);
      if (!HasSecCopySuffix(name, tmpl, false)) continue;
      const QString copy = name;
      name = RemoveSecCopySuffix(copy, tmpl);
      // The copy of a name too long to take its suffix has a cut stem: it belongs to the
      // file of this folder whose copy has its name.
      if (IsCutStem(RemoveFileExt(name)))
        for (const TStorageEntry &o : entries)
          // Another copy is never the file (a copy of a copy is cut to the same name).
          if (o.Kind != TStorageKind::Folder && !IsSecCopyName(o.Name, tmpl) &&
              (SecCopyMatches(copy, o.Name, tmpl) || SecCopyMatchesEarlierCut(copy, o.Name, tmpl))) {
            name = o.Name;
            break;
          }
      break;
    }
  if (secIncludedFiles_[1] && !task_.SyncSec.FileSuffix.isEmpty() &&
      HasSecCopySuffix(name, task_.SyncSec.FileSuffix, false))
    name = RemoveSecCopySuffix(name, task_.SyncSec.FileSuffix);
  return name;
}

void TRestoreRun::ScanBackupDir(IStorage &st, const QString &folder, const QString &destFolder,
                                const QString &relPath) {
  if (Stopped() || lost_) return;
  const QString local = st.LocalPath(folder);
  const QString shownFolder = local.isEmpty() ? st.Shown(folder) : local;
  int dirItem = -1;
  if (relPath.isEmpty()) {
    list_.AddItem(shownFolder, ftRoot, shownFolder, destFolder, QDateTime(), 0);
    dirItem = list_.AddAndSelectItem(QStringLiteral("./"), ftDir, shownFolder, destFolder, QDateTime(), 0);
  } else {
    if (found_ == 0) list_.AddItem(shownFolder, ftSubRoot, shownFolder, destFolder, QDateTime(), 0);
    dirItem = list_.AddAndSelectItem(QStringLiteral("./") + relPath, ftDir, shownFolder, destFolder, QDateTime(), 0);
  }
  if (host_.Progress) host_.Progress->SetPrompt(shownFolder);
  std::vector<TStorageEntry> entries;
  if (const uint32_t code = st.List(folder, entries)) {
    ReportUnlisted(st, code, folder);
    entries.clear();
  }
  // Back into the source folders a name a server's case change gave comes back to the entry it
  // was made from ("/home/Anna" stands as "/home/anna" on the server); elsewhere under its name.
  const QHash<QString, QString> sourceNames =
      task_.Origin ? st.SourceNames(folder, destFolder) : QHash<QString, QString>();
  const QHash<QString, QStringList> shared =
      task_.Origin ? st.SharedSourceNames(folder, destFolder) : QHash<QString, QStringList>();
  const auto shownOf = [&](const QString &name) {
    return local.isEmpty() ? JoinPath(relPath, name) : JoinPath(local, name);
  };
  QStringList subDirs;
  // The plain files of the folder: a compressed file whose unpacked name is one of them is that
  // file's neighbour stored as it is ("data.tar.gz" beside "data.tar"), never its copy.
  QSet<QString> plainFiles;
  for (const TStorageEntry &e : entries)
    if (e.Kind != TStorageKind::Folder && !e.Link) plainFiles.insert(e.Name);
  for (const TStorageEntry &e : entries) {
    if (Stopped()) break;
    // A link in the backup is no copy the backup made (it keeps links as link-information
    // files): it is never followed, and the file it stands for is named as not restored.
    if (e.Link) {
      ++errors_;
      const QString linkPath = local.isEmpty() ? st.Shown(StoragePath(folder, e.Name)) : JoinPath(local, e.Name);
      log_.WriteErrorToLog(llShort, QStringLiteral("R"),
                           SafeFormat(_("A symbolic link in the backup is no copy and is not restored: \"%s\""),
                                      {linkPath}));
      continue;
    }
    if (e.Kind == TStorageKind::Folder) {
      subDirs << e.Name;
      continue;
    }
    const bool isLink = IsLinkFile(e.Name);
    if (isLink && !links_) continue;
    if (IsSpecialDestFile(true, e.Name) || IsRunTemporaryName(e.Name)) continue;
    if (task_.SecurityCopies && IsExcludedCopy(local.isEmpty() ? QString() : JoinPath(local, e.Name), e.Name)) continue;
    if (NameRefused(e, shownOf(e.Name), destFolder, {})) continue;
    const QString storePath = StoragePath(folder, e.Name);
    const QString path = local.isEmpty() ? st.Shown(storePath) : JoinPath(local, e.Name);
    const bool beside = plainFiles.contains(e.Name.left(e.Name.lastIndexOf(u'.')));
    TCopyForm form = isLink ? TCopyForm{e.Name, ListedTimeOf(e), e.Size} : FormOf(e, path, !local.isEmpty(), beside);
    // Included file copies go back under the name of their file and compete with it.
    if (task_.SecurityCopies) form.Name = NameOfCopied(form.Name, entries);
    QString &name = form.Name;
    const uint32_t time = form.Time;
    if (form.UnsafeName) {
      // Never a path: the item reports the name, nothing is written.
      ++errors_;
      list_.AddError(CopyErrorText(ecError | kExtractError, path) + QStringLiteral(" (") + name + u')');
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), _("Unsafe name stored in the copy") + QStringLiteral(": ") + path,
                           name);
      continue;
    }
    const bool ageOk = MatchesAgeSelection(age_, time);
    if (!nameFilter_.MatchesFilter(isLink ? name.left(name.lastIndexOf(u'.')) : name)) continue;
    if (!ageOk && !task_.SecurityCopies) continue;
    ++matched_;
    if (NameRefused({name, e.Kind}, shownOf(e.Name), destFolder, shared)) continue;
    name = sourceNames.value(name, name);
    const QString dest = JoinPath(destFolder, name);
    if (!TakeCopy(dest, time)) continue;
    int idx = -1;
    if (local.isEmpty() && form.Comp) {
      // Only its header, once fetched, tells what a packed copy judged by its name comes back
      // as ("own.zip" may be a user's archive, restored as it is): it takes no other copy's
      // place, nor does another take its place.
      if (!ageOk) continue;
      idx = list_.AddItem(name, ftFile, path, dest, FromUnix(time), 0, 0, form.USize, e.Size, true, form.Zip, form.Enc,
                          true);
      ++found_;
    } else {
      idx = AddFileItem(name, isLink ? ftLink : ftFile, path, dest, time, 0, 0, form.USize, e.Size, form.Comp, form.Zip,
                        form.Enc, ageOk);
    }
    if (idx >= 0) stored_.insert(idx, storePath);
  }
  // A folder without taken files stays listed as an empty folder.
  if (!relPath.isEmpty() && dirItem == list_.Count() - 1) list_.SetFileType(dirItem, ftEmpty);
  for (const QString &d : subDirs) {
    if (Stopped() || lost_) return;
    if (task_.SecurityCopies && IsExcludedFolder(local.isEmpty() ? QString() : JoinPath(local, d), d)) continue;
    const TStorageEntry *e = nullptr;
    for (const TStorageEntry &o : entries)
      if (o.Name == d && o.Kind == TStorageKind::Folder) e = &o;
    if (NameRefused(*e, shownOf(d), destFolder, shared)) continue;
    // Files in included security-copy folders go to the folder the copy was made for. Locally
    // only the versions folder's own name or the mark the backup gave its copy folder tells it
    // from a user's "~tmp" or "_build", which is restored as the folder it is; a server keeps
    // no marks.
    const bool bakLevel = secIncludedDirs_[0] && IsSecDirLevel(d, task_.BakSec.DirPrefix + task_.BakSec.DirSuffix);
    const bool syncLevel = secIncludedDirs_[1] && IsSecDirLevel(d, task_.SyncSec.DirPrefix + task_.SyncSec.DirSuffix);
    const bool secLevel = task_.SecurityCopies && (bakLevel || syncLevel) &&
                          (local.isEmpty() || (bakLevel && IsVersionsFolderName(d)) ||
                           !KeptFolderMarkOf(JoinPath(local, d)).isEmpty());
    const QString destSub = secLevel ? destFolder : JoinPath(destFolder, sourceNames.value(d, d));
    ScanBackupDir(st, StoragePath(folder, d), destSub, JoinPath(relPath, d));
  }
}

TArchiveAccess TRestoreRun::CheckZipPassword(const QString &archive) {
  keyMode_ = 0;  // each archive is read with the key mode it names, else the default
  return arcavel::CheckZipPassword(archive, _("Restore files"), task_.Password, MayAsk() ? host_.Prompts : nullptr,
                                   cryptPwd_, keyMode_);
}

std::unique_ptr<TZipRead> TRestoreRun::OpenArchive(const QString &archive, int32_t &code, QString &detail) {
  code = 0;
  std::unique_ptr<TZipRead> zip;
  try {
    zip = std::make_unique<TZipRead>(archive, cryptPwd_, keyMode_, int(host_.BufferSize));
    zip->OnTimeout = [this] { return Stopped(); };
    for (;;) {
      try {
        zip->ReadDirectory();
        return zip;
      } catch (const EZipError &e) {
        code = e.ZipError();
        detail = e.SysErrorMsg();
        if (CopyErrorIndex(code) == CopyErrorIndex(ceDecrypt) && task_.Password.isEmpty() && MayAsk() && !Stopped()) {
          cryptPwd_.clear();
          if (AskArchivePassword(*host_.Prompts, _("Restore files"), FileNameOfPath(archive), true, cryptPwd_)) {
            zip->InitEncryption(cryptPwd_, keyMode_);
            continue;
          }
        }
        return nullptr;
      }
    }
  } catch (const EZipError &e) {
    code = e.ZipError();
    detail = e.SysErrorMsg();
  } catch (const std::exception &e) {
    code = kZipOtherError;
    detail = QString::fromLocal8Bit(e.what());
  }
  return nullptr;
}

namespace {



}  // namespace

int64_t TRestoreRun::DosTime(uint32_t dosTime) {
  // The conversion from local time costs more than the copy of a small entry; archives hold
  // few distinct times.
  const auto it = dosTimes_.constFind(dosTime);
  if (it != dosTimes_.constEnd()) return *it;
  const int64_t t = FileDateToUnixTime(dosTime);
  dosTimes_.insert(dosTime, t);
  return t;
}

void TRestoreRun::ScanZipFolders(const QString &root, const QString &zipName, const QString &destRoot,
                                 const QString &relPath) {
  if (Stopped()) return;
  const QString folder = JoinPath(root, relPath);
  const QString destFolder = JoinPath(destRoot, relPath);
  TFileStat st;
  if (!relPath.isEmpty() && (!Lstat(folder, st) || S_ISLNK(st.mode))) return;
  int dirItem;
  if (relPath.isEmpty()) {
    list_.AddItem(folder, ftRoot, root, destRoot, QDateTime(), 0);
    dirItem = list_.AddAndSelectItem(QStringLiteral("./"), ftDir, folder, destFolder, QDateTime(), 0);
  } else {
    if (found_ == 0) list_.AddItem(folder, ftSubRoot, root, destRoot, QDateTime(), 0);
    dirItem = list_.AddAndSelectItem(QStringLiteral("./") + relPath, ftDir, folder, destFolder, QDateTime(), 0);
  }
  if (host_.Progress) host_.Progress->SetPrompt(folder);
  for (const QString &a : ZipArchivesIn(folder, zipName)) {
    if (Stopped()) return;
    const QString archive = JoinPath(folder, a);
    if (CheckZipPassword(archive) == TArchiveAccess::NoPassword) {
      ++errors_;
      zipFailed_ = true;
      list_.AddError(CopyErrorText(eaZip | ceDecrypt, archive));
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), CopyErrorText(eaZip | ceDecrypt, archive));
      return;
    }
    int32_t code = 0;
    QString detail;
    const std::unique_ptr<TZipRead> zip = OpenArchive(archive, code, detail);
    if (!zip) {
      if (IsUserBreak(code) && Stopped()) return;
      // The folder and everything below it is left out; the run reports it.
      ++errors_;
      zipFailed_ = true;
      list_.AddError(CopyErrorText(code & 0xFFF, archive));
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), CopyErrorText(code, archive), detail);
      return;
    }
    // The archive item is listed with its first taken entry: an archive from which nothing is
    // taken changes no other item.
    int zipItem = -1;
    const auto &dir = zip->Directory();
    for (int i = 0; i < int(dir.size()) && !Stopped(); ++i) {
      const TPkHeader &h = dir[size_t(i)];
      if (h.Folder || h.Name.contains(u'/')) continue;
      if (!IsPlainName(h.Name) || h.ErrCode != 0) {
        ++errors_;
        list_.AddError(CopyErrorText(eaZip | ecError | kExtractError, h.Name) + QStringLiteral(" - ") + archive);
        log_.WriteErrorToLog(llShort, QStringLiteral("R"), CopyErrorText(eaZip | ecError | kExtractError, archive),
                             h.Refusal.isEmpty() ? h.Name : h.Refusal + QStringLiteral(": ") + h.Name);
        continue;
      }
      const uint32_t t = ClampUnixTime32(DosTime(h.TimeStamp));
      if (!nameFilter_.MatchesFilter(h.Name) || !MatchesAgeSelection(age_, t)) continue;
      ++matched_;
      const QString dest = JoinPath(destFolder, h.Name);
      if (!TakeCopy(dest, t)) continue;
      if (zipItem < 0)
        zipItem = list_.AddItem(archive, ftZipName, archive, destFolder, QDateTime(), 0, 0, 0, 0, false, false, false,
                                false);
      // Several archives in a folder may hold the same name: each is listed, the newest wins.
      const int idx = list_.AddItem(h.Name, ftZipFile, h.Name, dest, FromUnix(t), h.Attr, i, h.USize, h.CSize,
                                    h.CompMethod != 0, false, h.IsEncrypted(), true);
      destIndex_.insert(dest, idx);
      ++found_;
    }
  }
  if (!relPath.isEmpty() && dirItem == list_.Count() - 1) list_.SetFileType(dirItem, ftEmpty);
  for (const TListEntry &e : ListFolder(folder)) {
    if (Stopped()) return;
    if (e.Dir && !e.Link) ScanZipFolders(root, zipName, destRoot, JoinPath(relPath, e.Name));
  }
}

void TRestoreRun::ScanZipArchive(const QString &archive, const QString &destRoot) {
  if (Stopped()) return;
  const TArchiveAccess check = CheckZipPassword(archive);
  if (check != TArchiveAccess::Readable) {
    ++errors_;
    zipFailed_ = true;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"), CopyErrorText(eaZip | ceDecrypt, archive));
    return;
  }
  list_.AddItem(FileNameOfPath(archive), ftRoot, archive, destRoot, QDateTime(), 0);
  int32_t code = 0;
  QString detail;
  const std::unique_ptr<TZipRead> zip = OpenArchive(archive, code, detail);
  if (!zip) {
    if (IsUserBreak(code) && Stopped()) return;
    ++errors_;
    zipFailed_ = true;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"), CopyErrorText(code, archive), detail);
    return;
  }
  list_.AddItem(QStringLiteral("./"), ftZipName, archive, destRoot, QDateTime(), 0, 0, 0, 0, false, false, false,
                false);
  QString lastFolder = QStringLiteral("*");
  const auto &dir = zip->Directory();
  for (int i = 0; i < int(dir.size()) && !Stopped(); ++i) {
    const TPkHeader &h = dir[size_t(i)];
    if (!IsPlainRelativePath(h.Name) || h.ErrCode != 0) {
      // "../x", "/tmp/x", "a/../../x": reported, never written.
      ++errors_;
      list_.AddError(CopyErrorText(eaZip | ecError | kExtractError, h.Name));
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), CopyErrorText(eaZip | ecError | kExtractError, archive),
                           h.Refusal.isEmpty() ? h.Name : h.Refusal + QStringLiteral(": ") + h.Name);
      continue;
    }
    if (h.Folder) {
      if (task_.EmptyDirs) {
        const QString rel = NoSlash(h.Name);
        list_.AddAndSelectItem(QStringLiteral("./") + rel, ftEmpty, rel, JoinPath(destRoot, rel), QDateTime(), 0);
      }
      continue;
    }
    const QString fileName = h.Name.mid(h.Name.lastIndexOf(u'/') + 1);
    const QString folderPart = h.Name.left(std::max<qsizetype>(0, h.Name.lastIndexOf(u'/')));
    const uint32_t t = ClampUnixTime32(DosTime(h.TimeStamp));
    if (!nameFilter_.MatchesFilter(fileName) || !MatchesAgeSelection(age_, t)) continue;
    ++matched_;
    const QString dest = JoinPath(destRoot, h.Name);
    if (!TakeCopy(dest, t)) continue;
    if (folderPart != lastFolder) {
      list_.AddAndSelectItem(QStringLiteral("./") + folderPart, ftDir, folderPart, JoinPath(destRoot, folderPart),
                             QDateTime(), 0);
      lastFolder = folderPart;
    }
    const int idx = list_.AddItem(fileName, ftZipFile, h.Name, dest, FromUnix(t), h.Attr, i, h.USize, h.CSize,
                                  h.CompMethod != 0, false, h.IsEncrypted(), true);
    destIndex_.insert(dest, idx);
    ++found_;
  }
}

void TRestoreRun::SelectNewestInFolders() {
  // Each group runs from a folder item to the next; among items of one name the newest is
  // selected (of equal times the first). Names compare exactly: "a.txt" and "A.txt" are two files.
  int start = 0;
  const int n = list_.Count();
  while (start < n) {
    int end = start + 1;
    while (end < n && list_.GetFileType(end) != ftDir && list_.GetFileType(end) != ftEmpty) ++end;
    QHash<QString, int> best;
    for (int i = start; i < end; ++i) {
      const TFileTransferInfo &it = list_.GetFileTransferInfo(i);
      if (it.FType != ftFile && it.FType != ftLink) continue;
      const auto b = best.constFind(it.FDest);
      if (b == best.constEnd()) {
        best.insert(it.FDest, i);
      } else if (list_.GetFileTransferInfo(*b).FTimeStamp < it.FTimeStamp) {
        list_.SetSelected(*b, false);
        best.insert(it.FDest, i);
        --found_;
        continue;
      } else {
        list_.SetSelected(i, false);
        --found_;
        continue;
      }
    }
    start = end;
  }
}

}  // namespace arcavel
