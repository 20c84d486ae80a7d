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
#include "platform/Translate.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace arcavel {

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

std::vector<std::pair<QString, QStringList>> GroupFilesByFolder(const QStringList &files) {
  std::vector<std::pair<QString, QStringList>> out;
  for (const QString &f : files) {
    const QFileInfo fi(f);
    const QString folder = fi.absolutePath();
    auto it = std::find_if(out.begin(), out.end(), [&](const auto &p) { return p.first == folder; });
    if (it == out.end()) out.emplace_back(folder, QStringList{fi.fileName()});
    else it->second << fi.fileName();
  }
  return out;
}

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

bool SplitSizeFromText(const QString &text, const QString &unlimited, int64_t &size) {
  size = 0;
  const QString t = text.trimmed();
  if (t.isEmpty() || t.compare(unlimited, Qt::CaseInsensitive) == 0) return true;
  int64_t v = 0;
  if (!TryStrToSize(t, v) || v <= 65535) return false;
  size = v;
  return true;
}

bool OffersBackupDeletion(const TBackupTask &task, const QString &expandedDest, int index) {
  if (index < 0 || index >= int(task.Dirs.size())) return false;
  if (IsZipMethod(task.DestMode) || task.DestMode == 2 || task.ClearDest) return false;
  if (task.BuFtp) return true;
  return !expandedDest.isEmpty() && !IsSubPath(expandedDest, task.Dirs[size_t(index)].SPath);
}

QString BackupDirToOffer(const TBackupTask &task, int index, QString *base) {
  if (task.BuFtp) {
    TFtpParams par;
    ReadFtpParams(task.Ftp, task.Proxy, par);
    const QString remote = ReplaceNamePlaceholders(par.Directory, QString(), task.BackupCount);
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
    backup = RemovePathDelimiters(DestinationDir(destMode, driveId, current.isEmpty() ? base : current, source));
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

bool DeleteBackupDir(const QString &base, const QString &dir, QString &message) {
  if (!QFileInfo(base).isDir()) {
    message = SafeFormat(_("Directory \"%s\" not found!"), {base});
    return false;
  }
  const QString shown = RemovePathDelimiters(dir);
  const QFileInfo info(shown);
  int files = 0;
  bool ok = true;
  if (info.isDir() && !info.isSymLink()) {
    // Files first, counted one by one; then the folders from the deepest up.
    QStringList folders;
    QDirIterator it(shown, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo f(it.next());
      if (f.isDir() && !f.isSymLink()) {
        folders << f.filePath();
      } else if (QFile::remove(f.filePath())) {
        ++files;
      } else {
        ok = false;
      }
    }
    std::sort(folders.begin(), folders.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &f : folders) ok = QDir().rmdir(f) && ok;
    ok = QDir().rmdir(shown) && ok;
  } else if (info.exists() || info.isSymLink()) {
    ok = false;
  }
  if (!ok) {
    message = SafeFormat(_("Error deleting directory: \"%s\""), {shown});
    return false;
  }
  message = SafeFormat(_("Directory was deleted: \"%s\""), {shown}) + QStringLiteral("\r\n") +
            PluralText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), files, true);
  return true;
}

}  // namespace arcavel

namespace arcavel {

TExtensionList NewSourceEntry(const QString &dir, TSubDirMode mode, const TTimePeriod &period) {
  TExtensionList e(period, mode);
  e.VPath = RemovePathDelimiters(dir);
  e.SPath = ReplacePathPlaceholders(e.VPath);
  const int32_t kind = GetDriveKind(e.SPath);
  e.IsAvailable = kind != 0;
  if (kind == dkRemovable && !GetVolumeLabel(e.SPath, e.VName)) e.VName.clear();
  return e;
}

bool UpdateEntryAvailability(TExtensionList &entry, bool noVolumeCheck) {
  QString resolved;
  const int code = CheckSourceVolume(entry.SPath, entry.VName, false, noVolumeCheck, false, nullptr, resolved);
  if (code == kVolumeOk && !resolved.isEmpty()) entry.SPath = resolved;
  const QFileInfo fi(entry.SPath);
  const bool available = code == kVolumeOk && fi.isDir() && fi.isReadable();
  const bool changed = available != entry.IsAvailable;
  entry.IsAvailable = available;
  return changed;
}

}  // namespace arcavel
