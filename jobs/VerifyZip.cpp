// The verify walks over ZIP backups: one archive per backed-up folder, or one archive of all
// files. Every file entry is compared by content with its reference file through the archive
// reader; an archive that cannot be read is an error of the run, never a silent gap.

#include "jobs/VerifyRun.h"
#include "jobs/PasswordQuestion.h"

#include "base/FileTimes.h"
#include "base/SafeFormat.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/SegmentFiles.h"
#include "copyengine/ZipRead.h"
#include "model/Destinations.h"
#include "platform/DirectorySearch.h"
#include "platform/Exception.h"
#include "platform/FileAttributes.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

constexpr int32_t kZipOtherError = eaZip | ecError;  // 0x4100: a failure that is no archive error

QStringList SubFolders(const QString &folder) {
  QStringList out;
  TSearchRec rec;
  rec.WithoutArchiveBit = true;
  uint32_t rc = FindFirst(JoinPath(folder, QStringLiteral("*")), faAnyFile, rec);
  while (rc == 0) {
    if ((rec.Attr & faDirectory) && !(rec.Attr & faReparsePoint) && rec.Name != u"." && rec.Name != u"..")
      out << rec.Name;
    rc = FindNext(rec);
  }
  FindClose(rec);
  return out;
}

uint32_t EntryTime(const TPkHeader &h) { return ClampUnixTime32(FileDateToUnixTime(h.TimeStamp)); }

QString FileNamePart(const QString &n) { return n.mid(n.lastIndexOf(u'/') + 1); }

}  // namespace

TArchiveAccess TVerifyRun::CheckZipPassword(const QString &archive) {
  // The key mode of an archive that names none stays the one read before.
  return arcavel::CheckZipPassword(archive, _("Verify files"), task_.Password, MayAsk() ? host_.Prompts : nullptr,
                                   cryptPwd_, keyMode_);
}

bool TVerifyRun::ReadZipDirectory(TZipRead &zip, const QString &shownName) {
  int32_t code = 0;
  QString detail;
  for (;;) {
    try {
      zip.ReadDirectory();
      return true;
    } catch (const EZipError &e) {
      code = e.ZipError();
      detail = e.SysErrorMsg();
      if (CopyErrorIndex(code) == CopyErrorIndex(ceDecrypt) && task_.Password.isEmpty() && MayAsk() && !Stopped()) {
        ForgetPassword();
        if (AskArchivePassword(*host_.Prompts, _("Verify files"), shownName, true, cryptPwd_)) {
          zip.InitEncryption(cryptPwd_, keyMode_);
          continue;
        }
      }
    } catch (const std::exception &e) {
      code = kZipOtherError;
      detail = QString::fromLocal8Bit(e.what());
    }
    break;
  }
  if (IsUserBreak(code) && Stopped()) return false;
  // A directory that cannot be read (damaged, truncated, no password) is an error of the run.
  ++errors_;
  log_.WriteErrorToLog(llShort, QStringLiteral("V"), CopyErrorText(code, shownName), detail);
  return false;
}

void TVerifyRun::CompareZipEntry(TZipRead &zip, int index, const QString &name, const QString &refPath,
                                 TLogLevel level) {
  const TPkHeader &h = zip.Directory()[size_t(index)];
  ++count_;
  if (!EntryExists(refPath, false)) {
    // A file of the one archive whose reference is gone is an error of the run; beside the
    // archives per folder (whose reference folder may hold less) a warning.
    LogNotFound(level, eaZip | (level == llShort ? ecError : ecWarning) | 0x0C, name, refPath);
    Progress(name, h.USize);
    return;
  }
  // An empty file of an archive per folder has nothing to compare.
  if (level == llDetail && h.CSize == 0) {
    LogVerified(name, h.USize, refPath);
    Progress(name, h.USize);
    return;
  }
  int32_t code = 0;
  QString detail;
  for (;;) {
    if (h.IsEncrypted() && cryptPwd_.isEmpty()) {
      const TPasswordAnswer p = NeedPassword(name);
      if (p != TPasswordAnswer::Known) {
        if (p == TPasswordAnswer::Skipped) NotVerified(name);
        LogSkipped(name);
        Progress(name, h.USize);
        return;
      }
      zip.InitEncryption(cryptPwd_, keyMode_);
    } else if (h.IsEncrypted() && !zip.Encrypted()) {
      zip.InitEncryption(cryptPwd_, keyMode_);
    }
    if (host_.Progress) host_.Progress->UpdatePrompt(ssFile, QString(), name, h.USize);
    try {
      zip.CompareToFile(index, refPath);
      code = 0;
    } catch (const EZipError &e) {
      code = e.ZipError();
      detail = e.SysErrorMsg();
      if (CopyErrorIndex(code) == CopyErrorIndex(ceDecrypt)) {
        const bool fromTask = !task_.Password.isEmpty();
        ForgetPassword();
        if (!fromTask && MayAsk() && !Stopped()) continue;
      }
    } catch (const std::exception &e) {
      code = kZipOtherError;
      detail = QString::fromLocal8Bit(e.what());
    }
    break;
  }
  if (code == 0) {
    LogVerified(name, h.USize, refPath);
  } else if (!IsUserBreak(code)) {
    ++errors_;
    log_.WriteErrorToLog(level, QStringLiteral("V"), CopyErrorText(code, name), detail);
    log_.WriteToLog(llLong, QString(kSix) + QStringLiteral("=> ") + _("Difference to reference file: ") + refPath +
                           QStringLiteral(" (D)"));
  }
  Progress(name, h.USize);
}

std::unique_ptr<TZipRead> TVerifyRun::OpenArchive(const QString &archive, const QString &shown) {
  const TArchiveAccess check = CheckZipPassword(archive);
  if (check == TArchiveAccess::NoPassword) {
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("V"), CopyErrorText(eaZip | ceDecrypt, shown));
    return nullptr;
  }
  if (check != TArchiveAccess::Readable) return nullptr;
  std::unique_ptr<TZipRead> zip;
  try {
    zip = std::make_unique<TZipRead>(archive, cryptPwd_, keyMode_, int(host_.BufferSize));
  } catch (const EZipError &e) {
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("V"), CopyErrorText(e.ZipError(), shown), e.SysErrorMsg());
    return nullptr;
  }
  // A cancel reaches a comparison running in the reader.
  zip->OnTimeout = [this] { return Stopped(); };
  if (!ReadZipDirectory(*zip, shown)) return nullptr;
  return zip;
}

uint32_t TVerifyRun::CountDirZipEntries(const QString &folder, const QString &zipName, const QString &refFolder) {
  uint32_t n = 0;
  for (const QString &a : ZipArchivesIn(folder, zipName)) {
    if (Stopped()) return n;
    try {
      TZipRead zip(JoinPath(folder, a), cryptPwd_, keyMode_, int(host_.BufferSize));
      zip.ReadDirectory();
      for (const TPkHeader &h : zip.Directory())
        if (!h.Folder && !h.Name.contains(u'/') && nameFilter_.MatchesFilter(h.Name) &&
            MatchesAgeSelection(age_, EntryTime(h)))
          ++n;
    } catch (const std::exception &) {
      // Counted as one, so that the walk comes to report the archive that cannot be read.
      ++n;
    }
  }
  for (const QString &d : SubFolders(folder)) {
    // No reference folder (a drive that is not there): the source holds nothing.
    const QString refSub = refFolder.isEmpty() ? QString() : JoinPath(refFolder, d);
    if (!Stopped() && !IsLeftOutFolder(JoinPath(folder, d), d, refSub))
      n += CountDirZipEntries(JoinPath(folder, d), zipName, refSub);
  }
  return n;
}

void TVerifyRun::VerifyZipPerFolder(const QString &source, const QString &zipName, const QString &reference) {
  QString ref = reference;
  totalFiles_ = CountDirZipEntries(source, zipName, ref);
  if (totalFiles_ > 0 && CheckRefDir(ref)) VerifyDirZips(source, zipName, ref, QString());
}

void TVerifyRun::VerifyDirZips(const QString &baseDir, const QString &zipName, const QString &refDir,
                               const QString &subDir) {
  if (Stopped()) return;
  const QString folder = JoinPath(baseDir, subDir);
  const QString refFolder = JoinPath(refDir, subDir);
  ShowScan();
  for (const QString &a : ZipArchivesIn(folder, zipName)) {
    if (Stopped()) return;
    const QString archive = JoinPath(folder, a);
    const QString shown = JoinPath(subDir, a);
    const std::unique_ptr<TZipRead> zip = OpenArchive(archive, shown);
    if (!zip) continue;
    const auto &dir = zip->Directory();
    for (int i = 0; i < int(dir.size()) && !Stopped(); ++i) {
      const TPkHeader &h = dir[size_t(i)];
      // Entries with a folder part belong to no folder of this walk.
      if (h.Folder || h.Name.contains(u'/')) continue;
      if (!MatchesAgeSelection(age_, EntryTime(h)) || !nameFilter_.MatchesFilter(h.Name)) continue;
      CompareZipEntry(*zip, i, JoinPath(subDir, h.Name), JoinPath(refFolder, h.Name), llDetail);
    }
  }
  for (const QString &d : SubFolders(folder)) {
    if (Stopped()) return;
    if (!IsLeftOutFolder(JoinPath(folder, d), d, JoinPath(refFolder, d)))
      VerifyDirZips(baseDir, zipName, refDir, JoinPath(subDir, d));
  }
}

void TVerifyRun::VerifyZipArchive(const QString &baseDir, const QString &zipName, const QString &refDir) {
  decryption_.reset();
  const QString refRoot = refDir.endsWith(u'/') ? refDir : refDir + u'/';
  QString name = zipName;
  if (name.contains(u'*') || name.contains(u'?')) {
    // A dated name from a preset: the last archive that matches it.
    QStringList hits = ZipArchivesIn(baseDir, zipName);
    hits.sort();
    if (!hits.isEmpty()) name = hits.last();
  }
  const QString archive = JoinPath(baseDir, name);
  if (host_.Progress) host_.Progress->SetSourceType(ssZip);
  const std::unique_ptr<TZipRead> zip = OpenArchive(archive, name);
  if (!zip) return;
  const auto &dir = zip->Directory();
  totalFiles_ = 0;
  for (const TPkHeader &h : dir)
    if (!h.Folder) ++totalFiles_;
  for (int i = 0; i < int(dir.size()) && !Stopped(); ++i) {
    const TPkHeader &h = dir[size_t(i)];
    if (h.Folder) continue;
    if (!nameFilter_.MatchesFilter(FileNamePart(h.Name)) || !MatchesAgeSelection(age_, EntryTime(h))) continue;
    CompareZipEntry(*zip, i, h.Name, refRoot + h.Name, llShort);
  }
}

}  // namespace arcavel
