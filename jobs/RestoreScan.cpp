// The scan of a local backup into the work list: separate copies, archives per folder, one
// archive; the overwrite test and the newest-copy rule.

#include "jobs/RestoreRun.h"
#include "jobs/StoredName.h"
#include "jobs/PasswordQuestion.h"
#include "base/PathUtils.h"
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

void TRestoreRun::AddFileItem(const QString &name, TFileType type, const QString &source, const QString &dest,
                              uint32_t time, int attr, int dirIndex, int64_t uSize, int64_t fSize, bool comp,
                              bool zip, bool enc, bool ageOk) {
  const auto it = destIndex_.constFind(dest);
  if (it != destIndex_.constEnd()) {
    // The newest copy wins; a placeholder of a copy too new for the age selection gives way to
    // any copy that passes it. A link is never replaced.
    TFileTransferInfo &old = list_.GetFileTransferInfo(*it);
    const bool replace = ageOk && type != ftLink &&
                         ((old.FType == ftFile && ToUnix(old.FTimeStamp) < time) || old.FType == ftNone);
    if (!replace) return;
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
    return;
  }
  const TFileType t = ageOk ? type : ftNone;
  const int idx = list_.AddItem(name, t, source, dest, FromUnix(time), attr, dirIndex, uSize, fSize, comp, zip, enc,
                                true);
  destIndex_.insert(dest, idx);
  if (t != ftNone) ++found_;
}

bool TRestoreRun::IsExcludedCopy(const QString &storedName) const {
  if (secExcluded_.IsCopyFile(storedName)) return true;
  // A packed copy carries the copy's name in front of its packing extension.
  for (const char16_t *ext : {u".gz", u".gze", u".enc", u".zip"}) {
    if (EndsWithCi(storedName, ext)) {
      const QString plain = storedName.left(storedName.size() - qsizetype(std::char_traits<char16_t>::length(ext)));
      return secExcluded_.IsCopyFile(plain);
    }
  }
  return false;
}

void TRestoreRun::ScanBackupDir(const QString &root, const QString &destRoot, const QString &relPath) {
  if (Stopped()) return;
  const QString folder = JoinPath(root, relPath);
  // Files in included security-copy folders go to the folder the copy was made for.
  QString destRel = relPath;
  if (task_.SecurityCopies) {
    if (secIncludedDirs_[0]) destRel = MapSecDirPath(destRel, task_.BakSec.DirPrefix + task_.BakSec.DirSuffix);
    if (secIncludedDirs_[1]) destRel = MapSecDirPath(destRel, task_.SyncSec.DirPrefix + task_.SyncSec.DirSuffix);
  }
  const QString destFolder = JoinPath(destRoot, destRel);
  TFileStat dst;
  uint32_t unreadable = relPath.isEmpty() ? 0 : StatPath(FileNameToBytes(folder), false, dst);
  if (unreadable == 0 && !relPath.isEmpty() && S_ISLNK(dst.mode)) return;
  int dirItem = -1;
  if (relPath.isEmpty()) {
    list_.AddItem(folder, ftRoot, root, destRoot, QDateTime(), 0);
    dirItem = list_.AddAndSelectItem(QStringLiteral("./"), ftDir, folder, destFolder, QDateTime(), 0);
  } else {
    if (found_ == 0) list_.AddItem(folder, ftSubRoot, root, destRoot, QDateTime(), 0);
    dirItem = list_.AddAndSelectItem(QStringLiteral("./") + relPath, ftDir, folder, destFolder, QDateTime(), 0);
  }
  if (host_.Progress) host_.Progress->SetPrompt(folder);
  std::vector<TListEntry> entries;
  if (unreadable == 0) entries = ListFolder(folder, &unreadable);
  if (unreadable != 0) {
    // The copies in it are not restored: said, never passed over.
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"), SafeFormat(_("Error reading from \"%s\""), {folder}), unreadable);
  }
  QStringList subDirs;
  // The plain files of the folder: a compressed file whose unpacked name is one of them is that
  // file's neighbour stored as it is ("data.tar.gz" beside "data.tar"), never its copy.
  QSet<QString> plainFiles;
  for (const TListEntry &e : entries)
    if (!e.Dir && !e.Link) plainFiles.insert(e.Name);
  for (const TListEntry &e : entries) {
    if (Stopped()) break;
    // A link in the backup is no copy the backup made (it keeps links as link-information
    // files): it is never followed, and the file it stands for is named as not restored.
    if (e.Link) {
      ++errors_;
      log_.WriteErrorToLog(llShort, QStringLiteral("R"),
                           SafeFormat(_("A symbolic link in the backup is no copy and is not restored: \"%s\""),
                                      {JoinPath(folder, e.Name)}));
      continue;
    }
    if (e.Dir) {
      subDirs << e.Name;
      continue;
    }
    const bool isLink = IsLinkFile(e.Name);
    if (isLink && !links_) continue;
    if (IsSpecialDestFile(true, e.Name) || IsRunTemporaryName(e.Name)) continue;
    if (task_.SecurityCopies && IsExcludedCopy(e.Name)) continue;
    const QString path = JoinPath(folder, e.Name);
    QString name = e.Name;
    uint32_t time = e.Time;
    int attr = int(e.Attr);
    int64_t uSize = e.Size;
    bool comp = false, zip = false, enc = false;
    bool unsafeName = false;
    if (!isLink) {
      TGzFileInfo info;
      bool unpacked = false;
      if ((task_.UnCompress & 1) && (EndsWithCi(e.Name, u".gz") || EndsWithCi(e.Name, u".gze")) &&
          ReadPackedCopyInfo(path, false, info)) {
        unpacked = comp = true;
      } else if ((task_.UnCompress & 2) && EndsWithCi(e.Name, u".zip") && ReadPackedCopyInfo(path, true, info)) {
        unpacked = comp = zip = true;
        if (info.EncMode >= 0) keyMode_ = info.EncMode;
      }
      if (unpacked && plainFiles.contains(e.Name.left(e.Name.lastIndexOf(u'.')))) unpacked = comp = zip = false;
      if (unpacked) {
        // The name stored inside is restored only when it is a plain name of this folder.
        const QString ownName = e.Name.left(e.Name.lastIndexOf(u'.'));
        if (info.Filename.isEmpty()) {
          name = ownName;
        } else if (zip && info.Filename != ownName && !IsAscii(info.Filename) && IsPlainName(ownName)) {
          // A single-file ZIP copy keeps a name that is no UTF-8 as bytes without the UTF-8
          // flag, which reads back as code page 437: the copy's own name, made by the backup
          // from the same source name, is the true one.
          name = ownName;
        } else if (IsPlainName(info.Filename)) {
          name = info.Filename;
        } else {
          unsafeName = true;
          name = info.Filename;
        }
        time = StoredTimeOfCopy(info.UnixTime, e.Time);
        enc = info.Encrypted;
        uSize = info.USize;
      } else if (EndsWithCi(e.Name, u".enc")) {
        name = e.Name.left(e.Name.size() - 4);
        if (!task_.NoDecrypt) {
          enc = true;
          try {
            TGzFileInfo ei;
            if (GetEncFileInfo(path, ei)) {
              time = StoredTimeOfCopy(ei.UnixTime, e.Time);
              if (ei.USize > 0) uSize = ei.USize;
            }
          } catch (const std::exception &) {
          }
        } else {
          name = e.Name;
        }
      }
    }
    // Included file copies go back under the name of their file and compete with it.
    if (task_.SecurityCopies) {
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
            for (const TListEntry &o : entries)
              // Another copy is never the file (a copy of a copy is cut to the same name).
              if (!o.Dir && !IsSecCopyName(o.Name, tmpl) &&
                  (SecCopyMatches(copy, o.Name, tmpl) || SecCopyMatchesEarlierCut(copy, o.Name, tmpl))) {
                name = o.Name;
                break;
              }
          break;
        }
      if (secIncludedFiles_[1] && !task_.SyncSec.FileSuffix.isEmpty() &&
          HasSecCopySuffix(name, task_.SyncSec.FileSuffix, false))
        name = RemoveSecCopySuffix(name, task_.SyncSec.FileSuffix);
    }
    if (unsafeName) {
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
    const QString dest = JoinPath(destFolder, name);
    if (!TakeCopy(dest, time)) continue;
    AddFileItem(name, isLink ? ftLink : ftFile, path, dest, time, attr, 0, uSize, e.Size, comp, zip, enc, ageOk);
  }
  // A folder without taken files stays listed as an empty folder.
  if (!relPath.isEmpty() && dirItem == list_.Count() - 1) list_.SetFileType(dirItem, ftEmpty);
  for (const QString &d : subDirs) {
    if (Stopped()) return;
    if (task_.SecurityCopies && secExcluded_.IsCopyDir(d)) continue;
    ScanBackupDir(root, destRoot, JoinPath(relPath, d));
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
