/*
 * Derives the settings of a verify run from a backup task file, so that the copies are sought
 * where that backup's destination mode puts them and compared with what it backed up.
 * VerifyTaskFromBackupTask first fills in the defaults, then overrides them from the file, and
 * finally works out two things per mode: the location of the copies and the local reference. An
 * empty reference turns Origin on, which leaves the reference to be found through drive folders.
 * The small path helpers build the location, with changing parts of a ZIP name turned into a
 * wildcard.
 */
#include "jobs/VerifyPreset.h"

#include "base/Drives.h"
#include "base/UnicodeIniFile.h"
#include "model/BackupTask.h"
#include "model/Destinations.h"
#include "model/Placeholders.h"
#include "model/SecCopyNames.h"
#include "model/StoredPasswords.h"
#include "base/PathUtils.h"
#include "platform/PathQueries.h"


namespace arcavel {

namespace preset {

QString Slash(const QString &p) { return p.endsWith(u'/') ? p : p + u'/'; }

// Adds the extension only where it is absent in any letter case, so "a.ZIP" stays as it is and
// "Daily-*" becomes "Daily-*.zip".
QString WithZip(const QString &name) {
  return name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".zip");
}

// Source below its drive (no leading "/"), "" for the drive itself.
QString BelowDrive(const QString &source) {
  const QString drive = ExtractDrive(source);
  QString rest = source.mid(drive == u"/" ? 1 : drive.size());
  while (rest.startsWith(u'/')) rest.remove(0, 1);
  return rest;
}

}  // namespace preset

// Everything from the first "%" on is replaced by one "*", the extension included: "Daily-%x%.zip"
// gives "Daily-*", and WithZip puts the extension back. A name without "%" is returned unchanged.
QString ZipNamePattern(const QString &zipName) {
  const qsizetype pct = zipName.indexOf(u'%');
  return pct < 0 ? zipName : zipName.left(pct) + u'*';
}

TVerifyTask VerifyTaskFromBackupTask(const QString &buTask, const TVerifyDefaults &defaults,
                                     const QString &documentsDir) {
  TVerifyTask t;
  t.DriveIdent = defaults.DriveId;
  t.BakSec.DirPrefix = defaults.BakPrefix;
  t.BakSec.FileSuffix = defaults.BakSuffix;
  t.SyncSec.DirPrefix = defaults.SyncPrefix;
  t.SyncSec.FileSuffix = defaults.SyncSuffix;
  t.AgeMode = 0;
  // Without a task file there is no source to derive a reference from, so the documents folder
  // serves as one and Origin is off.
  if (!PathIsFile(buTask)) {
    t.Origin = false;
    t.DestDir = documentsDir;
    if (!t.DriveIdent.contains(u'?')) t.DriveIdent += u'?';
    return t;
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(buTask);
  const QString g = QStringLiteral("Global"), d = QStringLiteral("Dir000");
  const QString source = ini.ReadString(d, QStringLiteral("Source"), documentsDir);
  const int destMode = ini.ReadInteger(g, QStringLiteral("DestMode"), 0);
  t.DriveIdent = ini.ReadString(g, QStringLiteral("DriveId"), defaults.DriveId);
  // The template needs a "?" as the place of the drive letter, so one is appended if the task's
  // value has none.
  if (!t.DriveIdent.contains(u'?')) t.DriveIdent += u'?';
  t.UnCompress = ini.ReadBool(g, QStringLiteral("Compress"), false);
  ReadSecSettingsFromTask(ini, t.BakSec, t.SyncSec);
  // Set after the settings are read, so these selections replace whatever the two structures held
  // before.
  t.BakSec.Selection = {ssDirs, ssFiles};
  t.SyncSec.Selection = {ssDirs, ssFiles};
  t.UserAccount = ini.ReadString(QStringLiteral("User"), QStringLiteral("Username"), QString());
  if (!t.UserAccount.isEmpty())
    t.UserPwd = DecryptStoredPassword(ini.ReadString(QStringLiteral("User"), QStringLiteral("Password"), QString()));
  // Stays empty in the modes that sort copies by drive folder; the end of the function reads that
  // as Origin.
  QString ref;
  if (ini.ReadBool(g, QStringLiteral("FtpBackup"), false)) {
    t.FtpBackup = true;
    LoadFtpParams(t.FtpPar, buTask);
    // Only the fixed part of the path is kept, and this must precede the full-path step below,
    // which appends the source's path to it.
    if (!t.FtpPar.Directory.isEmpty()) t.FtpPar.Directory = PathBeforePlaceholder(t.FtpPar.Directory);
    if (destMode == bmFullPath) {
      // The copies lie below the source's path, on the server as in a folder.
      QString dir = DestinationDir(bmFullPath, t.DriveIdent, t.FtpPar.Directory, source);
      while (dir.size() > 1 && dir.endsWith(u'/')) dir.chop(1);
      t.FtpPar.Directory = dir;
    }
    // The reference by the folder structure of the copies, as for a local destination.
    ref = destMode == bmDriveFolders || destMode == bmZipDriveFolders ? QString()
          : destMode == bmRootFolders                                 ? ParentDir(RemovePathDelimiters(source))
          : destMode == bmOneZip                                      ? preset::Slash(ExtractDrive(source))
                                                                      : source;
    t.VerifyMode = vmSeparate;
  } else {
    const QString dest = ini.ReadString(g, QStringLiteral("Destination"), QString());
    // A task without a name of its own is backed up under its default name, as the backup reads it.
    QString zipName = ini.ReadString(g, QStringLiteral("ZipName"), QString());
    if (zipName.isEmpty()) zipName = ini.ReadString(g, QStringLiteral("ZipDefault"), kDefaultZipName);
    // The wildcard form matters further down: a target that still holds "%" is cut before it,
    // which would take the file name away as well.
    const QString pattern = ZipNamePattern(zipName);
    const QString volume = ini.ReadString(d, QStringLiteral("Volume"), QString());
    const int count = ini.ReadInteger(g, QStringLiteral("BackupCount"), 1);
    QString target = dest;
    switch (destMode) {
      case 1: target = DestinationDir(1, t.DriveIdent, dest, source); ref = source; break;
      case 2: ref = source; break;
      // The copies lie in a folder named after the source, so the reference is one level up: for
      // "/home/docs" it is "/home", and "docs/a.txt" then meets "/home/docs/a.txt".
      case 3: ref = ParentDir(RemovePathDelimiters(source)); break;
      // The reference here is the root of the source's drive, not the source folder itself.
      case 4: target = preset::Slash(dest) + preset::WithZip(pattern); ref = preset::Slash(ExtractDrive(source)); break;
      case 5: {
        // The source folder's name takes the place of what stands before the first "-": with
        // source "/home/docs", "Daily-*" leaves "-*" and the archive sought is "docs-*.zip".
        const qsizetype dash = pattern.indexOf(u'-');
        const QString tail = dash < 0 ? pattern : pattern.mid(dash);
        target = preset::Slash(dest) + preset::WithZip(FileNameOfPath(source) + ReplaceNamePlaceholders(tail, volume, count));
        ref = source;
        break;
      }
      case 6: {
        // The archive lies below the drive folder at the source's own path. A source that is the
        // drive itself gives an empty rel, which must not pass through Slash, as that would turn
        // it into "/". ref is left empty, so the drive folder decides the reference.
        const QString rel = preset::BelowDrive(source);
        target = preset::Slash(dest) + DriveFolderName(t.DriveIdent, ExtractDrive(source)) + (rel.isEmpty() ? rel : preset::Slash(rel)) +
                 preset::WithZip(pattern);
        t.ZipBase = dest;
        break;
      }
      case 7: {
        // Same layout as the case above but without a drive folder, so nothing in the path tells
        // the drive and the source has to be given as reference.
        const QString rel = preset::BelowDrive(source);
        target = preset::Slash(dest) + (rel.isEmpty() ? rel : preset::Slash(rel)) + preset::WithZip(pattern);
        t.ZipBase = dest;
        ref = source;
        break;
      }
      default: break;  // 0: compared with the backed-up source through the drive folders
    }
    // A location with placeholders is cut before its first changing part.
    t.Source = target.contains(u'%') ? PathBeforePlaceholder(target) : target;
    // The per-folder test comes first, so a mode that satisfies both tests is taken as one ZIP per
    // folder.
    t.VerifyMode = IsZipPerFolder(destMode) ? vmZipPerFolder : IsZipMethod(destMode) ? vmSingleZip : vmSeparate;
  }
  // Origin and DestDir are set as a pair: either a reference folder is given, or Origin is on and
  // DestDir is empty.
  t.Origin = ref.isEmpty();
  t.DestDir = ref;
  return t;
}

}  // namespace arcavel
