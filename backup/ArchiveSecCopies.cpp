#include "backup/ArchiveSecCopies.h"

#include "base/PathUtils.h"
#include "base/StrUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/ProgramPaths.h"
#include "base/ReparsePoints.h"
#include "copyengine/SegmentFiles.h"
#include "model/SecCopyNames.h"
#include "platform/OldVersionMark.h"
#include "platform/Clock.h"
#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileStat.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"

#include <fcntl.h>
#include <sys/stat.h>


#include <algorithm>

namespace arcavel {

namespace {


// The last-write time of a file as local time; invalid when it cannot be read.
QDateTime LastWrite(const QString &name) {
  return LastWriteTime(name);
}

}  // namespace

TArchiveSecCopies::TArchiveSecCopies(const TSecSettings &sec, TTaskLog &log,
                                     std::function<bool(const QString &)> createDir)
    : sec_(sec), log_(log), createDir_(std::move(createDir)) {}

QString TArchiveSecCopies::CopyFolder(const QString &fileName) const {
  const QString dir = FolderOfPath(fileName);
  if (sec_.DirMode == sdNone) return dir;
  return AddPathDelimiter(dir) + sec_.DirPrefix + sec_.DirSuffix;
}

QString TArchiveSecCopies::CopyName(const QString &fileName, int number) const {
  QString suffix = sec_.FileSuffix;
  // A template without a number place would give every copy the same name.
  if (!suffix.contains(u'#')) suffix += u'#';
  const QString name = HistoryCopyName(FileNameOfPath(fileName), suffix, number);
  return AddPathDelimiter(CopyFolder(fileName)) + name;
}

QString TArchiveSecCopies::LegacyCopyName(const QString &fileName, int number) const {
  QString suffix = sec_.FileSuffix;
  if (!suffix.contains(u'#')) suffix += u'#';
  const QString name = LegacyHistoryCopyName(FileNameOfPath(fileName), suffix, number);
  return name.isEmpty() ? QString() : AddPathDelimiter(CopyFolder(fileName)) + name;
}

bool TArchiveSecCopies::Remove(const QString &name) {
  const int fd = copyFd_;
  if (uint32_t rc = fd >= 0 ? DeleteZipArchiveAt(fd, FileNameOfPath(name), -1) : DeleteZipArchive(name, -1)) {
    log_.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error deleting file: \"%s\""), {name}), rc);
    ++counters_.Errors;
    return false;
  }
  log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("File was deleted: \"%s\""), {name}));
  return true;
}

bool TArchiveSecCopies::Rename(const QString &from, const QString &to, int fromFd) {
  const int fd = copyFd_;
  if (uint32_t rc = fd >= 0 ? RenameZipArchiveAt(fromFd >= 0 ? fromFd : fd, FileNameOfPath(from), fd, FileNameOfPath(to))
                            : RenameZipArchive(from, to, 0)) {
    log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                         SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), from, to}), rc);
    ++counters_.Errors;
    return false;
  }
  log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("File was renamed: \"%s\" to \"%s\""), {from, to}));
  return true;
}

namespace {

// Marks every part of a kept archive, its segment files too, as an old version of FileName; in
// the folder held open where there is one.
void MarkKeptArchive(int fd, const QString &copy, const QString &fileName) {
  const QString of = FileNameOfPath(fileName);
  auto mark = [fd, &of](const QString &part) {
    if (fd >= 0) MarkOldVersion(fd, FileNameToBytes(FileNameOfPath(part)), of);
    else MarkOldVersionAt(part, of);
  };
  mark(copy);
  int segments = 0;
  try {
    segments = fd >= 0 ? GetZipSegmentCountAt(fd, FileNameOfPath(copy)) : GetZipSegmentCount(copy);
  } catch (const std::exception &) {
    return;  // no readable end record: no segments to tell
  }
  for (int i = 0; i < segments; ++i) mark(SegmentFileName(copy, i));
}

}  // namespace

bool TArchiveSecCopies::OpenCopyFolder(const QString &folder, TNoFollowFolder &held) {
  // Below the archive's folder held open, the copy folder is opened (and made) there without
  // following a link: one swapped in for it leads nowhere.
  const QString name = sec_.DirPrefix + sec_.DirSuffix;
  const QString dir = FolderOfPath(folder);
  uint32_t rc = held.OpenBelow(dirFd_, dir, name);
  if (rc == ERROR_PATH_NOT_FOUND) {
    bool created = false;
    if (createDir_ && !createDir_(folder)) return false;  // the maker logged why
    rc = held.OpenBelow(dirFd_, dir, name, !createDir_, &created);
    if (rc == 0 && created)
      log_.WriteToLog(llLong, QStringLiteral("  ") + SafeFormat(_("Creating directory: \"%s\""), {folder}));
  }
  if (rc == 0) return true;
  QString line = SafeFormat(_("Could not create directory: \"%s\""), {folder});
  if (rc == ERROR_CANT_RESOLVE_FILENAME)
    line += QStringLiteral(" (") + SafeFormat(_("Symbolic link: \"%s\""), {folder}) + u')';
  log_.WriteErrorToLog(llShort, QStringLiteral("B"), line, rc);
  ++counters_.Errors;
  return false;
}

void TArchiveSecCopies::RotateSecurityCopies(const QString &fileName) {
  const QString folder = CopyFolder(fileName);
  // The archive's folder and the copies' folder: held open where the archive's folder is, so
  // that every look, rename and removal happens there by name.
  TNoFollowFolder held;
  const int archFd = dirFd_;
  copyFd_ = dirFd_;
  if (sec_.DirMode != sdNone) {
    if (archFd >= 0) {
      if (!OpenCopyFolder(folder, held)) return;
      copyFd_ = held.Fd();
    } else if (!PathIsFolder(folder)) {
      const bool made = createDir_ ? createDir_(folder) : ForceDirectories(folder);
      if (!made) return;
    }
  }
  const int fd = copyFd_;
  const QDateTime cutOff(Clock().NowLocal().date().addDays(-7 * qint64(sec_.AgeInWeeks)), QTime(0, 0));
  const int maxHist = std::clamp(sec_.MaxHist, 1, 99);
  auto existsIn = [](int dirFd, const QString &n) {
    if (dirFd < 0) return PathIsNonFolder(n, false);
    struct stat st {};
    return sys::FStatAt(dirFd, FileNameToBytes(FileNameOfPath(n)).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISDIR(st.st_mode);
  };
  auto exists = [&](const QString &n) { return existsIn(fd, n); };
  // The copy's time, looked at in the held folder where there is one.
  auto lastWrite = [fd](const QString &n) {
    if (fd < 0) return LastWrite(n);
    struct stat st {};
    if (sys::FStatAt(fd, FileNameToBytes(FileNameOfPath(n)).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return QDateTime();
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
  };
  auto mark = [fd](const QString &copy, const QString &fileName) { MarkKeptArchive(fd, copy, fileName); };
  // Copy d under its two-digit name, or under the one-digit name of earlier versions.
  const auto existing = [&](int d) {
    const QString two = CopyName(fileName, d);
    if (exists(two)) return two;
    const QString one = LegacyCopyName(fileName, d);
    return !one.isEmpty() && exists(one) ? one : QString();
  };
  // Both names of number d free (a one-digit twin would count twice).
  const auto clear = [&](int d) {
    bool ok = true;
    for (const QString &n : {CopyName(fileName, d), LegacyCopyName(fileName, d)})
      if (!n.isEmpty() && exists(n)) ok = Remove(n) && ok;
    return ok;
  };
  if (maxHist > 1) {
    for (int d = maxHist; d >= 2; --d) {
      const QString older = existing(d - 1);
      if (older.isEmpty()) continue;
      const QDateTime t = lastWrite(older);
      if (sec_.AgeInWeeks > 0 && t.isValid() && t <= cutOff && d > sec_.MinHist) {
        Remove(older);
        continue;
      }
      // Marked as old versions are (a copy kept before marks existed takes it here).
      if (clear(d) && Rename(older, CopyName(fileName, d))) mark(CopyName(fileName, d), fileName);
    }
    // Copies beyond a lowered maximum.
    for (int d = maxHist + 1; d <= 99; ++d) {
      for (const QString &extra : {CopyName(fileName, d), LegacyCopyName(fileName, d)})
        if (!extra.isEmpty() && exists(extra))
          fd >= 0 ? DeleteZipArchiveAt(fd, FileNameOfPath(extra), -1) : DeleteZipArchive(extra, -1);
    }
  }
  // The current archive becomes copy 01 as a second name and stays in place until its
  // replacement stands there; only where links cannot be made is it moved.
  const QString first = CopyName(fileName, 1);
  if (existsIn(archFd, fileName) && clear(1)) {
    const uint32_t linked = fd >= 0 ? LinkZipArchiveAt(archFd, FileNameOfPath(fileName), fd, FileNameOfPath(first))
                                    : LinkZipArchive(fileName, first);
    if (linked == 0) {
      log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("File was copied: \"%s\" to \"%s\""), {fileName, first}));
      mark(first, fileName);
    } else if (Rename(fileName, first, archFd)) {
      mark(first, fileName);
    }
  }
  copyFd_ = -1;
}

void TArchiveSecCopies::DeleteOldSecurityDirs(const QString &root, TLogLevel logMode) {
  DeleteOldSecurityDirs(root, root, logMode);
}

void TArchiveSecCopies::DeleteOldSecurityDirs(const QString &base, const QString &root, TLogLevel logMode) {
  if (sec_.AgeInWeeks <= 0 || sec_.DirMode != sdRootDate) return;
  log_.WriteToLog(llShort, QStringLiteral("    ") +
                         SafeFormat(_("Delete directories with security backups older than %u weeks"),
                                    {unsigned(sec_.AgeInWeeks)}));
  const QDate cutOff = Clock().NowLocal().date().addDays(-7 * qint64(sec_.AgeInWeeks));
  const QString prefix = sec_.DirPrefix + sec_.DirSuffix + u'-';
  int deleted = 0;
  // The folder is reached from the destination without following a link, then listed and its
  // dated folders removed there by name: a folder swapped for a link to another (root's, say)
  // loses nothing.
  TNoFollowFolder folder;
  const uint32_t opened = folder.OpenInside(base, root);
  std::vector<QByteArray> old;
  if (opened == 0)
    ReadFolderNames(folder.Fd(), [&](const char *raw, size_t size) {
      const QByteArray bytes(raw, qsizetype(size));
      const QString name = FileNameFromBytes(bytes);
      if (name.size() != prefix.size() + 10 || !name.startsWith(prefix, Qt::CaseInsensitive)) return;
      // Only plain folders: a link or a file of that name is not ours to remove.
      TFileStat st;
      if (StatAt(folder.Fd(), bytes.constData(), false, st) != 0 || !st.IsDir() || st.IsLink()) return;
      double date = 0;
      if (!ParseSecCopyDate(name, prefix.size(), date)) return;
      if (QDate(1899, 12, 30).addDays(qint64(date)) < cutOff) old.push_back(bytes);
    });
  else if (opened == ERROR_CANT_RESOLVE_FILENAME) {
    log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                         SafeFormat(_("Error deleting directory: \"%s\""), {root}) + QStringLiteral(" (") +
                             SafeFormat(_("Symbolic link: \"%s\""), {folder.FailedPath().isEmpty() ? root : folder.FailedPath()}) + u')',
                         opened);
    ++counters_.Errors;
  }
  for (const QByteArray &name : old) {
    const QString dir = AddPathDelimiter(root) + FileNameFromBytes(name);
    if (const uint32_t rc = DeleteDirectoryAt(folder.Fd(), name); rc == 0) {
      ++deleted;
      log_.WriteToLog(llLong, QStringLiteral("  ->  ") + SafeFormat(_("Directory was deleted: \"%s\""), {dir}));
    } else {
      log_.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error deleting directory: \"%s\""), {dir}), rc);
      ++counters_.Errors;
    }
  }
  counters_.DeletedDirs += deleted;
  if (deleted == 0)
    log_.WriteToLog(llShort, QStringLiteral("  ->  ") + _("No matching directories found"));
  else if (logMode == llShort)
    log_.WriteToLog(llShort, QStringLiteral("  ->  ") +
                           PluralText(_("No directory deleted"), _("1 directory deleted"), _("%u directories deleted"), deleted));
}

}  // namespace arcavel
