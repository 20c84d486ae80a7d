#include "jobs/JobPresets.h"

#include "base/Drives.h"
#include "base/UnicodeIniFile.h"
#include "jobs/VerifyPreset.h"
#include "model/BackupTask.h"
#include "model/Destinations.h"
#include "model/Placeholders.h"
#include "model/SecCopyNames.h"
#include "model/StoredPasswords.h"
#include "base/PathUtils.h"
#include "platform/PathQueries.h"


namespace arcavel {

// Named, not anonymous: the files of a unity build share one anonymous namespace.
namespace jp {

const QString kGlobal = QStringLiteral("Global"), kDir = QStringLiteral("Dir000"), kUser = QStringLiteral("User");

using preset::BelowDrive;
using preset::Slash;
using preset::WithZip;

QString NoSlash(QString p) {
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p;
}

QString WithQuestionMark(const QString &driveId) { return driveId.contains(u'?') ? driveId : driveId + u'?'; }

// The account of the backup's network location.
void ReadAccount(const TUnicodeIniFile &ini, QString &user, QString &password) {
  user = ini.ReadString(kUser, QStringLiteral("Username"), QString());
  password = user.isEmpty() ? QString() : DecryptStoredPassword(ini.ReadString(kUser, QStringLiteral("Password"), QString()));
}

// An FTP folder is cut before its first component that changes from run to run. The case
// change stays: the folders and files are found under the names the backup gave them.
void CutFtpDirectory(TFtpParams &par) {
  if (!par.Directory.isEmpty()) par.Directory = PathBeforePlaceholder(par.Directory);
}

QString CutLocal(const QString &path) { return path.contains(u'%') ? PathBeforePlaceholder(path) : path; }

}  // namespace jp

void PresetRestoreFromBackupTask(const QString &buTask, TRestoreTask &t, const QString &documentsDir) {
  t.AgeMode = 0;
  t.LogName.clear();
  t.Source.clear();
  t.FtpBackup = false;
  if (!PathIsFile(buTask)) {
    t.UserAccount.clear();
    t.UserPwd.clear();
    t.FtpPar = TFtpParams();
    t.RestoreMode = rmSeparate;
    t.UnCompress = 2;
    t.Origin = true;
    t.DestDir.clear();
    t.DriveIdent = jp::WithQuestionMark(t.DriveIdent);
    return;
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(buTask);
  const QString source = ini.ReadString(jp::kDir, QStringLiteral("Source"), documentsDir);
  const int destMode = ini.ReadInteger(jp::kGlobal, QStringLiteral("DestMode"), 0);
  const bool compress = ini.ReadBool(jp::kGlobal, QStringLiteral("Compress"), false);
  // Unpacking follows how the backup packed its copies: gzip (bit 0) or single-file ZIP (bit 1).
  t.UnCompress = !compress ? 0 : ini.ReadBool(jp::kGlobal, QStringLiteral("CompressAsZip"), false) ? 2 : 1;
  t.DriveIdent = jp::WithQuestionMark(ini.ReadString(jp::kGlobal, QStringLiteral("DriveId"), t.DriveIdent));
  ReadSecSettingsFromTask(ini, t.BakSec, t.SyncSec);
  jp::ReadAccount(ini, t.UserAccount, t.UserPwd);
  const QString zipName = jp::WithZip(ini.ReadString(jp::kGlobal, QStringLiteral("ZipName"), QStringLiteral("ARCAVEL-Zip")));
  QString dest;
  // Where the backup in the folder Backup stands for the method: the folder of separate copies or
  // the archive (the first archive of a tree of them), and the folder its files go back to.
  const auto locate = [&](const QString &backup) {
    QString from = backup;
    switch (destMode) {
      case bmFullPath: from = DestinationDir(bmFullPath, t.DriveIdent, backup, source); dest = source; break;
      case bmOneFolder: dest = source; break;
      case bmRootFolders: dest = ParentDir(jp::NoSlash(source)); break;
      case bmOneZip: from = jp::Slash(backup) + zipName; dest = jp::Slash(ExtractDrive(source)); break;
      case bmZipPerSource:
        from = jp::Slash(backup) + jp::WithZip(FileNameOfPath(jp::NoSlash(source)));
        dest = source;
        break;
      case bmZipDriveFolders: {
        const QString rel = jp::NoSlash(backup) == jp::NoSlash(ExtractDrive(source)) ? QString() : jp::BelowDrive(source);
        from = jp::Slash(backup) + DriveFolderName(t.DriveIdent, ExtractDrive(source)) +
               (rel.isEmpty() ? rel : jp::Slash(rel)) + zipName;
        break;
      }
      case bmZipFullPath: {
        const QString rel = jp::BelowDrive(source);
        from = jp::Slash(backup) + (rel.isEmpty() ? rel : jp::Slash(rel)) + zipName;
        dest = source;
        break;
      }
      default: break;  // bmDriveFolders: into the folders the drive folders stand for
    }
    return from;
  };
  t.RestoreMode = IsZipPerFolder(destMode) ? rmZipPerFolder : IsZipMethod(destMode) ? rmSingleZip : rmSeparate;
  if (ini.ReadBool(jp::kGlobal, QStringLiteral("FtpBackup"), false)) {
    t.FtpBackup = true;
    LoadFtpParams(t.FtpPar, buTask);
    jp::CutFtpDirectory(t.FtpPar);
    const QString from = locate(t.FtpPar.Directory.startsWith(u'/') ? t.FtpPar.Directory : u'/' + t.FtpPar.Directory);
    if (IsZipMethod(destMode)) {
      // Archives on a server are not restored from there (the run says so and why); the task
      // keeps their layout and names the archive as for a local backup.
      t.Source = from;
    } else if (destMode == bmFullPath) {
      // The copies lie below the source's path, on the server as in a folder.
      t.FtpPar.Directory = jp::NoSlash(DestinationDir(bmFullPath, t.DriveIdent, t.FtpPar.Directory, source));
    }
  } else {
    t.Source = jp::CutLocal(locate(ini.ReadString(jp::kGlobal, QStringLiteral("Destination"), QString())));
  }
  t.Origin = dest.isEmpty();
  t.DestDir = dest;
}

void PresetCleanupFromBackupTask(const QString &buTask, TCleanupTask &t, const QString &documentsDir) {
  t.Subject = csFiles;
  t.LogName.clear();
  t.FtpBackup = false;
  if (!PathIsFile(buTask)) {
    t.Directory = documentsDir;
    t.FtpPar = TFtpParams();
    t.DriveIdent = jp::WithQuestionMark(t.DriveIdent);
    return;
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(buTask);
  t.DriveIdent = jp::WithQuestionMark(ini.ReadString(jp::kGlobal, QStringLiteral("DriveId"), t.DriveIdent));
  ReadSecSettingsFromTask(ini, t.BakSec, t.SyncSec);
  jp::ReadAccount(ini, t.UserAccount, t.UserPwd);
  if (ini.ReadBool(jp::kGlobal, QStringLiteral("FtpBackup"), false)) {
    t.FtpBackup = true;
    LoadFtpParams(t.FtpPar, buTask);
    jp::CutFtpDirectory(t.FtpPar);
  } else {
    t.Directory = jp::CutLocal(ini.ReadString(jp::kGlobal, QStringLiteral("Destination"), QString()));
  }
}

}  // namespace arcavel
