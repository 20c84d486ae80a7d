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
  t.BakSec.SetBDateSeparator();
  t.SyncSec.SetBDateSeparator();
  return t;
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
