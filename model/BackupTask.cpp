#include "model/BackupTask.h"

#include "base/CommaText.h"

namespace arcavel {

QString IniValue(const TIniValues &values, const QString &key, const QString &defaultValue) {
  for (const auto &[k, v] : values)
    if (k.compare(key, Qt::CaseInsensitive) == 0) return v;
  return defaultValue;
}

TBackupTask NewBackupTask(const TTaskDefaults &defaults) {
  TBackupTask t;
  t.DriveId = defaults.DefDriveId;
  t.UserZipName = t.ZipDefault;
  t.Compress = defaults.CompMode != 0;
  t.NoCompTypes = CommaTextToList(defaults.NoCompress);
  t.NoCompTypes.removeAll(QString());
  t.TaskBufferSize = defaults.BufferSize;
  t.TaskProtMode = defaults.LogMode & 0x47;
  t.BakSec = defaults.BakSec;
  t.SyncSec = defaults.SyncSec;
  // A copy folder is never nameless: an empty name would put the copies among the files.
  if (t.BakSec.DirSuffix.isEmpty()) t.BakSec.DirSuffix = kDefaultBakSuffix;
  t.BakSec.SetBDateSeparator();
  t.SyncSec.SetBDateSeparator();
  // Names go to an FTP server as they are: on Linux a case change would make "Notes.txt" and
  // "notes.txt" one name there. A stored task without the key keeps the old default (lower case).
  t.Ftp = {{QStringLiteral("ChangeNames"), QStringLiteral("0")}};
  return t;
}

TTaskDefaults TaskDefaultsOf(const TArcavelSettings &s) {
  TTaskDefaults d;
  if (!s.OtherSettings.DefDriveId.isEmpty()) d.DefDriveId = s.OtherSettings.DefDriveId;
  d.CompMode = s.CopySettings.CompMode;
  if (!s.CopySettings.NoCompress.isEmpty()) d.NoCompress = s.CopySettings.NoCompress;
  if (s.CopySettings.BufferSize > 0) d.BufferSize = s.CopySettings.BufferSize;
  if (s.CopySettings.FTPBufferSize > 0) d.FTPBufferSize = s.CopySettings.FTPBufferSize;
  d.LogMode = s.LogSettings.LogMode;
  // An emptied preference stands for its built-in name, as the preferences dialog stores it.
  const TArcavelSecCopySettings &sec = s.SecCopySettings;
  if (!sec.BakPrefix.isEmpty()) d.BakSec.DirPrefix = sec.BakPrefix;
  if (!sec.BakSuffix.isEmpty()) d.BakSec.FileSuffix = d.BakSec.DirSuffix = sec.BakSuffix;
  if (!sec.SyncPrefix.isEmpty()) d.SyncSec.DirPrefix = sec.SyncPrefix;
  if (!sec.SyncSuffix.isEmpty()) d.SyncSec.FileSuffix = sec.SyncSuffix;
  return d;
}

void SaveDirCounters(TBackupTask &task) {
  for (TExtensionList &d : task.Dirs) {
    d.SCount = d.ICount;
    d.SBytes = d.IBytes;
    d.SSyncCount = d.SyncCount;
  }
}

void RestoreDirCounters(TBackupTask &task) {
  for (TExtensionList &d : task.Dirs) {
    d.ICount = d.SCount;
    d.IBytes = d.SBytes;
    d.SyncCount = d.SSyncCount;
  }
}

}  // namespace arcavel
