/*
 * Turns chosen files and folders into source entries, and finds and deletes the backup that
 * belongs to an entry. Dropped files are grouped by folder, and the names of a group become the
 * masks of an entry's include filter, which FileNamesOfMasks reads back. For a removed entry,
 * BackupDirToOffer yields the backup folder and its base, the two paths DeleteBackupDir takes;
 * DeleteFtpBackupDir instead works out the folder again from what the server reports. Entry
 * availability is set on creation and can be tested again later. Failures come back as a false
 * result, mostly with a message to show.
 */
#include "editor/SourceEntries.h"

#include "base/Drives.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/Destinations.h"
#include "model/Placeholders.h"
#include "model/TaskFile.h"
#include "net/FtpConnect.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/FileNameDisplay.h"
#include "platform/FileStat.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"
#include "platform/RootedTree.h"
#include "platform/Translate.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace arcavel {

// Wraps wildcard characters in a one-character class so that they match themselves: "a[1]*.txt"
// becomes "a[[]1][*].txt". A lone "]" needs no wrapping. "|" is refused because it separates the
// masks of a list. On false, the mask is left as it was.
bool FileNameMask(const QString &name, QString &mask) {
  if (name.isEmpty() || name.contains(u'|') || name.startsWith(u'!')) return false;
  mask.clear();
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name.at(i);
    if (c == u'*' || c == u'?' || c == u'[' || (i == 0 && c == u'+')) mask += u'[' + QString(c) + u']';
    else mask += c;
  }
  return true;
}

QStringList FileNamesOfMasks(const QString &maskText) {
  QStringList out;
  for (QString m : maskText.split(u'|', Qt::SkipEmptyParts)) {
    QString name;
    for (qsizetype i = 0; i < m.size(); ++i) {
      // A bracket, one character and a closing bracket give back that character, so "[[]" reads as
      // "[". Anything else is copied as it stands, including a class of several characters such as
      // "[ab]".
      if (m.at(i) == u'[' && i + 2 < m.size() && m.at(i + 2) == u']') {
        name += m.at(i + 1);
        i += 2;
      } else {
        name += m.at(i);
      }
    }
    out << name;
  }
  return out;
}

// The linear search keeps the folders in order of first appearance, which a sorted map would lose.
// Repeated names stay in the group; MakeFilesEntry drops them.
std::vector<std::pair<QString, QStringList>> GroupFilesByFolder(const QStringList &files) {
  std::vector<std::pair<QString, QStringList>> out;
  for (const QString &f : files) {
    const QString name = FileNameOfPath(f);
    const QString folder = RemovePathDelimiters(f.left(f.size() - name.size()));
    auto it = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == folder; });
    if (it == out.end()) out.emplace_back(folder, QStringList{name});
    else it->second << name;
  }
  return out;
}

// The masks are built before the entry is touched, so a name that cannot be held leaves the
// caller's entry unchanged.
bool MakeFilesEntry(const QString &folder, const QStringList &names, const TTimePeriod &period, TExtensionList &entry,
                    QString *error) {
  QStringList masks;
  for (const QString &n : names) {
    QString m;
    if (!FileNameMask(n, m)) {
      if (error) *error = SafeFormat(_("The file name \"%s\" cannot be selected by a filter!"), {n});
      return false;
    }
    if (!masks.contains(m)) masks << m;
  }
  entry = TExtensionList(period, sdmFiles);
  entry.VPath = folder;
  entry.SPath = folder;
  entry.DirMask = {QStringLiteral("*")};
  entry.FFilter.SetRegular(false);
  entry.FFilter.SetFilter(masks.join(u'|'));
  entry.FFilter.SetMode(fmInclude);
  return true;
}

// Size is 0 both for "unlimited" and for refused text, so the caller has to look at the result to
// tell them apart. 65535 is refused, 65536 accepted.
bool SplitSizeFromText(const QString &text, const QString &unlimited, int64_t &size) {
  size = 0;
  const QString t = text.trimmed();
  if (t.isEmpty() || t.compare(unlimited, Qt::CaseInsensitive) == 0) return true;
  int64_t v = 0;
  if (!TryStrToSize(t, v) || v <= 65535) return false;
  size = v;
  return true;
}

// The index is tested first because BackupDirToOffer reads task.Dirs[index] once this returns
// true. An FTP destination skips the path tests, since a local source cannot lie inside a remote
// folder.
bool OffersBackupDeletion(const TBackupTask &task, const QString &expandedDest, int index) {
  if (index < 0 || index >= int(task.Dirs.size())) return false;
  if (IsZipMethod(task.DestMode) || task.DestMode == bmOneFolder || task.ClearDest) return false;
  if (task.BuFtp) return true;
  return !expandedDest.isEmpty() && !IsSubPath(expandedDest, task.Dirs[size_t(index)].SPath);
}

QString BackupDirToOffer(const TBackupTask &task, int index, QString *base) {
  if (task.BuFtp) {
    TFtpParams par;
    ReadFtpParams(task.Ftp, task.Proxy, par);
    const QString remote = ReplaceNamePlaceholders(par.Directory, QString(), task.BackupCount);
    // Base is filled before the offer is decided, so the caller gets it even when the returned
    // folder is empty.
    if (base) *base = remote;
    if (!OffersBackupDeletion(task, remote, index)) return QString();
    return DestinationDir(task.DestMode, task.DriveId, remote.isEmpty() ? QStringLiteral("/") : remote,
                          task.Dirs[size_t(index)].SPath);
  }
  const QString dest = ReplaceNamePlaceholders(task.Destination, QString(), task.BackupCount);
  if (base) *base = dest;
  if (!OffersBackupDeletion(task, dest, index)) return QString();
  return DestinationDir(task.DestMode, task.DriveId, dest, task.Dirs[size_t(index)].SPath);
}

// The parameters are taken by value: the anonymous user and the base folder set here do not reach
// the caller's copy.
bool DeleteFtpBackupDir(TFtpParams par, const QString &base, int destMode, const QString &driveId, const QString &source,
                        IUserPrompts &prompts, QString &message) {
  if (par.Username.isEmpty()) par.Username = QStringLiteral("anonymous");
  par.Directory = base;
  std::unique_ptr<TExtFtp> ftp = ConnectFtpSession(par, prompts);
  if (!ftp) {
    message = _("Connection to FTP server failed");
    return false;
  }
  // The folder of the source is found from the folder the server reports, as the run finds it.
  QString backup = DestinationDir(destMode, driveId, base.isEmpty() ? QStringLiteral("/") : base, source);
  bool ok = false;
  int files = 0;
  if (!ftp->SetRemoteDir(base.isEmpty() ? QStringLiteral("/") : base)) {
    message = SafeFormat(_("Could not change to directory: \"%s\""), {RemovePathDelimiters(backup)});
  } else {
    const QString current = ftp->GetCurrentDir();
    // If the server reports no current folder, the base stands in for it.
    backup = RemovePathDelimiters(DestinationDir(destMode, driveId, current.isEmpty() ? base : current, source));
    // Entering the folder first gives a missing backup its own message, apart from a deletion that
    // fails.
    if (!ftp->ChangeToDir(backup)) {
      message = SafeFormat(_("Could not change to directory: \"%s\""), {backup});
    } else if (!ftp->DeleteTree(backup, true, files)) {
      message = SafeFormat(_("Error deleting directory: \"%s\""), {backup});
    } else {
      message = SafeFormat(_("Directory was deleted: \"%s\""), {backup}) + QStringLiteral("\r\n") +
                PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), files, true);
      ok = true;
    }
  }
  try {
    ftp->Disconnect();
  } catch (...) {
    // The folder is gone or not; a failing goodbye changes neither.
  }
  return ok;
}

// The destination itself must exist, but a backup folder that is already gone counts as deleted,
// with no files in the count. A file or a link in its place is an error. After a failure the walk
// goes on with the remaining entries, so part of the backup may be gone when this returns false.
bool DeleteBackupDir(const QString &base, const QString &dir, QString &message) {
  if (!PathIsFolder(base)) {
    message = SafeFormat(_("Directory \"%s\" not found!"), {base});
    return false;
  }
  const QString shown = RemovePathDelimiters(dir);
  // Walked and deleted through the folders opened from the destination down: a folder swapped
  // for a link meanwhile fails, and nothing outside the destination is touched.
  TRootedTree tree(base);
  int files = 0;
  bool ok = true;
  // A std::function rather than a plain lambda, because the body calls itself for sub-folders.
  std::function<void(const QString &)> clear = [&](const QString &folder) {
    std::vector<TTreeEntry> entries;
    if (tree.List(folder, entries) != 0) {
      ok = false;
      return;
    }
    for (const TTreeEntry &e : entries) {
      const QString path = AddPath(folder, e.Name);
      if (e.IsFolder()) {
        clear(path);
        // The call stands before "&& ok" on purpose: the other way round, one earlier failure
        // would short-circuit the removal of every later folder.
        ok = tree.RemoveFolder(path) == 0 && ok;
      } else if (tree.DeleteFile(path) == 0) {
        ++files;  // a link is removed as the link, never entered
      } else {
        ok = false;
      }
    }
  };
  TFileStat st;
  const uint32_t found = tree.Stat(shown, st);
  if (found == 0 && st.IsDir() && !st.IsLink()) {
    clear(shown);
    ok = tree.RemoveFolder(shown) == 0 && ok;
  } else if (found != ERROR_FILE_NOT_FOUND && found != ERROR_PATH_NOT_FOUND) {
    // Reached for any other Stat error, and also when something was found that is not a real
    // folder.
    ok = false;
  }
  if (!ok) {
    message = SafeFormat(_("Error deleting directory: \"%s\""), {FileNameForDisplay(shown)});
    return false;
  }
  message = SafeFormat(_("Directory was deleted: \"%s\""), {FileNameForDisplay(shown)}) + QStringLiteral("\r\n") +
            PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), files, true);
  return true;
}

}  // namespace arcavel

namespace arcavel {

// VPath keeps the placeholders as typed, while SPath holds their current expansion, which the
// drive tests need.
TExtensionList NewSourceEntry(const QString &dir, TSubDirMode mode, const TTimePeriod &period) {
  TExtensionList e(period, mode);
  e.VPath = RemovePathDelimiters(dir);
  e.SPath = ReplacePathPlaceholders(e.VPath);
  const int32_t kind = GetDriveKind(e.SPath);
  e.IsAvailable = kind != 0;
  // The label is kept for removable drives so that UpdateEntryAvailability can look for the volume
  // by it later. A label that cannot be read is left empty.
  if (kind == dkRemovable && !GetVolumeLabel(e.SPath, e.VName)) e.VName.clear();
  return e;
}

// The result says whether the availability changed, not whether the entry is available. SPath may
// be rewritten even when the result is false, and the folder test must follow that step to look at
// the resolved path.
bool UpdateEntryAvailability(TExtensionList &entry, bool noVolumeCheck) {
  QString resolved;
  const int code = CheckSourceVolume(entry.SPath, entry.VName, false, noVolumeCheck, false, nullptr, resolved);
  if (code == kVolumeOk && !resolved.isEmpty()) entry.SPath = resolved;
  const bool available = code == kVolumeOk && PathIsReadableFolder(entry.SPath);
  const bool changed = available != entry.IsAvailable;
  entry.IsAvailable = available;
  return changed;
}

}  // namespace arcavel
