#include "backup/OldVersions.h"

#include "backup/DestinationFolder.h"
#include "backup/TimeStampFile.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/ReparsePoints.h"
#include "model/SecCopyNames.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileStat.h"
#include "platform/NoFollowFolder.h"
#include "platform/OldVersionMark.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"
#include "platform/DirectorySearch.h"
#include "platform/FileName.h"


#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

QString SecurityDriveRoot(const QString &destRoot, const QString &baseDir) {
  const QString rel = MakeRelativePath(AddPathDelimiter(baseDir), AddPathDelimiter(destRoot));
  if (rel.isEmpty() || rel.startsWith(QStringLiteral("..")) || IsAbsolutePath(rel)) return RemovePathDelimiters(baseDir);
  const qsizetype slash = rel.indexOf(u'/');
  return RemovePathDelimiters(AddPath(baseDir, slash < 0 ? rel : rel.left(slash)));
}

QString SecurityFolderOf(const TSecSettings &sec, const QString &dDir, const QString &destRoot, const QString &baseDir,
                         const QDate &runDate) {
  const QString b = sec.DirPrefix + sec.DirSuffix;
  switch (sec.DirMode) {
    case sdNone: return RemovePathDelimiters(dDir);
    case sdSubDir: return AddPath(dDir, b);
    case sdSepDir: return RemovePathDelimiters(AddPath(AddPath(destRoot, b), MakeRelativePath(destRoot, dDir)));
    case sdRootDir: return RemovePathDelimiters(AddPath(AddPath(baseDir, b), MakeRelativePath(baseDir, dDir)));
    default: {
      // The drive folder is taken from the source's destination folder, where the end of the
      // source prunes the dated folders: a one-folder structure has none, and its copy folder
      // then lies in the base folder, never inside the backed-up tree.
      const QString driveRoot = SecurityDriveRoot(destRoot, baseDir);
      const QString folder = sec.DirMode == sdRootDate ? DatedSecurityFolderName(sec, runDate) : b;
      return RemovePathDelimiters(AddPath(AddPath(driveRoot, folder), MakeRelativePath(driveRoot, dDir)));
    }
  }
}

bool IsSecurityFolderName(const TSecSettings &sec, const QString &parent, const QString &destRoot,
                          const QString &baseDir, const QString &name) {
  const QString b = sec.DirPrefix + sec.DirSuffix;
  switch (sec.DirMode) {
    case sdNone: return false;
    case sdSubDir: return name == b;
    case sdSepDir: return name == b && SamePath(parent, destRoot);
    case sdRootDir: return name == b && SamePath(parent, baseDir);
    default: {
      if (!SamePath(parent, SecurityDriveRoot(destRoot, baseDir))) return false;
      if (sec.DirMode != sdRootDate) return name == b;
      double date = 0;
      return name.size() == b.size() + 11 && name.startsWith(b + u'-') && ParseSecCopyDate(name, b.size() + 1, date);
    }
  }
}

QString DatedSecurityFolderName(const TSecSettings &sec, const QDate &day) {
  return sec.DirPrefix + sec.DirSuffix + u'-' + day.toString(QStringLiteral("yyyy-MM-dd"));
}

QString VersionName(const QString &folder, const QString &n, const QString &suffix, int i, int w, const QString &x) {
  QString sfx = suffix;
  sfx.replace(u'#', QStringLiteral("%1").arg(i, w, 10, QLatin1Char('0')));
  const QString name = SecCopyFileName(n, sfx, x);
  return name.isEmpty() ? QString() : AddPath(folder, name);
}

namespace {

// The modification time of name in the open folder dirFd (the link itself) as a local
// date-time; 0 when it cannot be read.
TDateTime AgeAt(int dirFd, const QString &name) {
  TFileStat st;
  TDateTime dt = 0;
  if (StatAt(dirFd, BaseName(name).constData(), false, st) != 0) return 0;
  return TryFileTimeToLocalDateTime(TimeSpecToFileTime(st.mtime), dt) ? dt : 0;
}

bool ExistsAt(int dirFd, const QString &name) {
  TFileStat st;
  return StatAt(dirFd, BaseName(name).constData(), false, st) == 0;
}

}  // namespace

// The copies of plain name n in the open folder dirFd past the age limit go there by name; keep
// and the source's own names stay. Only regular files are copies.
int DeleteAgedCopies(int dirFd, const QString &n, const QString &x, const QString &tmpl, double ageLimit,
                     const QString &keep, const QSet<QString> *taken) {
  // Without a template the copies keep the file's own name in their folder. A source file's
  // own name is never one of them.
  const auto isCopy = [&](const QString &name) {
    if (taken && taken->contains(name)) return false;
    if (tmpl.isEmpty()) return name == n + x;
    return name.endsWith(x, Qt::CaseInsensitive) && SecCopyMatches(name, n, tmpl);
  };
  std::vector<QByteArray> aged;
  ReadFolderNames(dirFd, [&](const char *raw, size_t size) {
    const QByteArray bytes(raw, qsizetype(size));
    const QString name = FileNameFromBytes(bytes);
    if (name == keep || !isCopy(name)) return;
    TFileStat st;
    if (StatAt(dirFd, bytes.constData(), false, st) != 0 || !st.IsRegular()) return;
    if (FileTimeToLocalDateTimeDef(TimeSpecToFileTime(st.mtime)) < ageLimit) aged.push_back(bytes);
  });
  int count = 0;
  for (const QByteArray &name : aged)
    if (sys::UnlinkAt(dirFd, name.constData(), 0) == 0) ++count;
  return count;
}

QString CopyExtension(const QString &eName, const QString &dName) {
  return eName != dName ? eName.mid(dName.size()) : QString();
}

QString DupName(const QString &eName, const QString &dName) {
  return AddNameSuffix(dName, QStringLiteral("-dup")) + CopyExtension(eName, dName);
}

// The template the old versions' names are matched with: the suffix as written, empty when
// copies in their own folder keep the file's name.
static QString CopyTemplate(const TSecSettings &sec) {
  if (sec.DirMode != sdNone && sec.FileSuffix.isEmpty()) return QString();
  return sec.FileSuffix.isEmpty() ? DefaultBakSuffix() : sec.FileSuffix;
}

QString TOldVersions::Folder(const QString &dDir, const QString &destRoot) const {
  return SecurityFolderOf(sec_, dDir, destRoot, files_.Root(), start_.date());
}

double TOldVersions::AgeLimit() const { return std::floor(DateTimeToDays(start_)) - 7.0 * sec_.AgeInWeeks; }

QString TakenVersionNameOf(const TSecSettings &sec, const QSet<QString> *taken, const QString &n,
                           const QString &suffix, const QString &x) {
  if (!taken || sec.DirMode != sdNone || taken->isEmpty()) return {};
  const auto has = [&](const QString &name) { return !name.isEmpty() && taken->contains(name); };
  if (sec.MaxHist <= 1) {
    const QString name = SecCopyFileName(n, suffix, x);
    return has(name) ? name : QString();
  }
  for (int i = 1; i <= 99; ++i)
    for (const int w : {2, 1}) {
      if (w == 1 && i > 9) continue;
      const QString name = FileNameOfPath(VersionName(QStringLiteral("/"), n, suffix, i, w, x));
      if (has(name)) return name;
    }
  return {};
}

QString TOldVersions::TakenVersionName(const TVersionedFile &f, const QString &n, const QString &suffix,
                                       const QString &x) const {
  return TakenVersionNameOf(sec_, f.Taken, n, suffix, x);
}

// The name that holds version i in the open folder secFd: its two-digit name, or the one-digit
// name earlier versions of the program wrote below ten when only that exists; empty when
// neither does.
QString TOldVersions::ExistingVersion(int secFd, const QString &folder, const QString &n, const QString &suffix, int i,
                                      const QString &x) const {
  const QString two = VersionName(folder, n, suffix, i, 2, x);
  if (!two.isEmpty() && ExistsAt(secFd, two)) return two;
  if (i <= 9) {
    const QString one = VersionName(folder, n, suffix, i, 1, x);
    if (!one.isEmpty() && ExistsAt(secFd, one)) return one;
  }
  return {};
}

// Numbered versions move up by one (those past their age go) to free number 1, whose name is
// returned; numbers past the maximum are deleted. Names with a one-digit number take their
// number's place, so an upgrade neither loses a version nor keeps more than the maximum.
// Everything happens by name in the versions' folder held open (secFd), never through its path.
QString TOldVersions::RotateNumbered(int secFd, const QString &folder, const QString &n, const QString &suffix,
                                     const QString &x) {
  const double ageLimit = AgeLimit();
  // Both forms of a number's name: the one that stays there and a twin that would make it twice.
  const auto clear = [&](int i) {
    bool ok = true;
    for (const int w : {2, 1}) {
      if (w == 1 && i > 9) continue;
      const QString name = VersionName(folder, n, suffix, i, w, x);
      if (!name.isEmpty() && ExistsAt(secFd, name)) ok = files_.Delete(name, secFd) && ok;
    }
    return ok;
  };
  for (int i = sec_.MaxHist; i >= 2; --i) {
    const QString previous = ExistingVersion(secFd, folder, n, suffix, i - 1, x);
    if (previous.isEmpty()) continue;
    if (sec_.AgeInWeeks > 0 && i > sec_.MinHist && AgeAt(secFd, previous) <= ageLimit) {
      files_.Delete(previous, secFd);
    } else if (clear(i)) {
      // A version kept before versions were marked takes the mark on its way up.
      const QString next = VersionName(folder, n, suffix, i, 2, x);
      if (files_.Rename(previous, next, secFd)) MarkOldVersion(secFd, BaseName(next), n + x);
    }
  }
  for (int i = sec_.MaxHist + 1; i <= 99; ++i) {
    for (const int w : {1, 2}) {
      if (w == 1 && i >= 10) continue;
      const QString name = VersionName(folder, n, suffix, i, w, x);
      if (!name.isEmpty()) sys::UnlinkAt(secFd, BaseName(name).constData(), 0);
    }
  }
  // A one-digit copy 1 still standing beside the two-digit one (both were there) is the older.
  const QString oneDigit = VersionName(folder, n, suffix, 1, 1, x);
  if (!oneDigit.isEmpty() && ExistsAt(secFd, oneDigit)) files_.Delete(oneDigit, secFd);
  return VersionName(folder, n, suffix, 1, 2, x);
}

// A second link, so that the final name holds a complete file at every instant; moved only
// where the file system makes no links.
bool TOldVersions::LinkOldVersion(const TVersionedFile &f, int dirFd, int secFd, const QString &secName) {
  const QByteArray eBase = BaseName(f.FinalName), secBase = BaseName(secName);
  TFileStat st;
  if (StatAt(dirFd, eBase.constData(), false, st) != 0) return true;
  if (StatAt(secFd, secBase.constData(), false, st) == 0 && !files_.Delete(secName, secFd)) return false;
  // Marked as what it is: without the source, only the mark tells it from a user's file of that
  // name (where the file system keeps no attributes, a cleanup in doubt keeps it).
  const QString of = FileNameOfPath(f.FinalName);
  if (sys::LinkAt(dirFd, eBase.constData(), secFd, secBase.constData(), 0) == 0) {
    MarkOldVersion(secFd, secBase, of);
    return true;
  }
  const int err = errno;
  uint32_t rc = LastError();
  // No hard links here (or not to another user's file): moved instead.
  if ((err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == EXDEV) &&
      sys::RenameAt(dirFd, eBase.constData(), secFd, secBase.constData()) == 0) {
    MarkOldVersion(secFd, secBase, of);
    return true;
  }
  if (rc == 0) rc = ERROR_ACCESS_DENIED;
  log_.WriteErrorToLog(llLong, QStringLiteral("B"),
                       SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), f.FinalName, secName}),
                       SafeFormat(_("System error: %s"), {SystemErrorText(rc)}));
  ++errors_;
  return false;
}

bool TOldVersions::KeepOldVersion(const TVersionedFile &f, int dirFd) {
  const QString n = FileNameOfPath(f.PlainName);
  const QString x = CopyExtension(f.FinalName, f.PlainName);
  QString suffix;
  if (sec_.DirMode == sdNone || !sec_.FileSuffix.isEmpty())
    suffix = u'.' + ExpandSecFileSuffix(sec_.FileSuffix, f.OldWriteTime);
  const QString folder = Folder(f.DDir, f.DestRoot);
  // A name of this file's versions that is another source file's own: that file's copy is never
  // rotated or replaced as a version. The version is not kept, and the run says so by name.
  if (const QString taken = TakenVersionName(f, n, suffix, x); !taken.isEmpty()) {
    log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                         SafeFormat(_("Old version not kept: its name is the name of another source file: \"%s\" (\"%s\")"),
                                    {f.FinalName, taken}),
                         QString(), QString());
    ++errors_;
    return true;  // the new version replaces it
  }
  // A security folder is opened like the destination's folders, never through a link.
  TNoFollowFolder secFolder;
  int secFd = dirFd;
  if (sec_.DirMode != sdNone) {
    if (!files_.CreateFolder(folder, true)) return false;  // the old version stays; the new one takes "-dup"
    const uint32_t rc = secFolder.OpenInside(files_.Root(), folder);
    if (rc != 0) {
      files_.LogFolderLink(folder, secFolder, rc);
      return false;
    }
    secFd = secFolder.Fd();
  }
  if (folderOpen_) folderOpen_(folder);
  QString secName;
  if (sec_.MaxHist > 1) {
    secName = RotateNumbered(secFd, folder, n, suffix, x);
  } else {
    const QString name = SecCopyFileName(n, suffix, x);
    secName = name.isEmpty() ? QString() : AddPath(folder, name);
    if (sec_.AgeInWeeks > 0)
      DeleteAgedCopies(secFd, n, x, CopyTemplate(sec_), AgeLimit(), name, sec_.DirMode == sdNone ? f.Taken : nullptr);
  }
  // The versions' folder must still stand where the run reached it: one another user moved
  // away (and perhaps put a link in its place) keeps what was done in it, but this version
  // stays where it is and the run says why.
  TFileStat held;
  if (StatFd(secFd, held) == 0 && !StillInPlace(folder, held.dev, held.ino)) return false;
  if (secName.isEmpty()) {
    // No name of a file can hold this version: it goes, so that the new one takes its place.
    log_.WriteToLog(llShort, QStringLiteral("  *** ") +
                           SafeFormat(_("Warning: no name of a security copy fits, the old version was not kept: \"%s\""),
                                      {f.FinalName}));
    return true;  // the new version replaces it
  }
  if (!LinkOldVersion(f, dirFd, secFd, secName)) return false;
  ReportKept(f, secName);
  return true;
}

QString TOldVersions::LinkedVersionName(const TVersionedFile &f) const {
  if (sec_.DirMode != sdNone || sec_.MaxHist > 1 || sec_.AgeInWeeks > 0) return {};
  const QString suffix = u'.' + ExpandSecFileSuffix(sec_.FileSuffix, f.OldWriteTime);
  const QString name =
      SecCopyFileName(FileNameOfPath(f.PlainName), suffix, CopyExtension(f.FinalName, f.PlainName));
  // A source file's own name is never a version's: KeepOldVersion refuses it.
  if (name.isEmpty() || (f.Taken && f.Taken->contains(name))) return {};
  return AddPath(Folder(f.DDir, f.DestRoot), name);
}

void TOldVersions::ReportKept(const TVersionedFile &f, const QString &secName) {
  // A verbose log names both paths, as every other rename of the run does.
  if (log_.Writes(llVerbose))
    log_.WriteToLog(llVerbose, QStringLiteral("      ") +
                           SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), f.FinalName, secName}));
  if (log_.CurrentLogMode() == llLong) {
    if (sec_.DirMode == sdNone)
      log_.WriteToLog(llLong, QStringLiteral("      ") +
                             SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), f.FinalName, secName}));
    else
      log_.WriteToLog(llLong, QStringLiteral("      ") +
                             SafeFormat(_("File \"%s\" was moved to: \"%s\""),
                                        {f.FinalName, (sec_.DirMode == sdSubDir || sec_.DirMode == sdSepDir)
                                                      ? MakeRelativePath(f.DestRoot, secName)
                                                      : u'/' + MakeRelativePath(files_.Root(), secName)}));
  }
}

bool TOldVersions::StillInPlace(const QString &folder, uint64_t dev, uint64_t ino) {
  TNoFollowFolder now;
  uint32_t rc = now.OpenInside(files_.Root(), folder);
  if (rc == 0 && now.Is(dev, ino)) return true;
  if (rc == 0) rc = ERROR_CANT_RESOLVE_FILENAME;
  files_.LogFolderLink(folder, now, rc);
  ++errors_;
  return false;
}

void TOldVersions::PruneOldVersions(const TVersionedFile &f) {
  const QString folder = Folder(f.DDir, f.DestRoot);
  // Old versions are deleted only in a folder reached without a link, and there by name.
  TNoFollowFolder secFolder;
  if (secFolder.OpenInside(files_.Root(), folder) != 0) return;
  const int secFd = secFolder.Fd();
  if (folderOpen_) folderOpen_(folder);
  const QString n = FileNameOfPath(f.PlainName);
  const QString x = CopyExtension(f.FinalName, f.PlainName);
  const double ageLimit = AgeLimit();
  if (sec_.MaxHist > 1) {
    const QString suffix = u'.' + sec_.FileSuffix;
    for (int i = sec_.MaxHist; i > std::max(sec_.MinHist, 1); --i) {
      for (const int w : {2, 1}) {
        if (w == 1 && i > 9) continue;
        const QString name = VersionName(folder, n, suffix, i, w, x);
        if (!name.isEmpty() && !(f.Taken && f.Taken->contains(FileNameOfPath(name))) && ExistsAt(secFd, name) &&
            AgeAt(secFd, name) <= ageLimit)
          files_.Delete(name, secFd);
      }
    }
  } else {
    DeleteAgedCopies(secFd, n, x, CopyTemplate(sec_), ageLimit, QString(), sec_.DirMode == sdNone ? f.Taken : nullptr);
  }
}

}  // namespace arcavel
