#include "editor/TaskDefaults.h"

#include "model/PreferencesFile.h"

namespace arcavel {

TTaskDefaults TaskDefaultsOf(const TPreferences &prefs) {
  TTaskDefaults d;
  const TArcavelSettings &s = prefs.Settings;
  if (!s.OtherSettings.DefDriveId.isEmpty()) d.DefDriveId = s.OtherSettings.DefDriveId;
  d.CompMode = s.CopySettings.CompMode;
  d.NoCompress = s.CopySettings.NoCompress;
  if (s.CopySettings.BufferSize > 0) d.BufferSize = s.CopySettings.BufferSize;
  if (s.CopySettings.FTPBufferSize > 0) d.FTPBufferSize = s.CopySettings.FTPBufferSize;
  d.LogMode = s.LogSettings.LogMode;
  const TArcavelSecCopySettings &sec = s.SecCopySettings;
  if (!sec.BakPrefix.isEmpty()) d.BakSec.DirPrefix = sec.BakPrefix;
  if (!sec.BakSuffix.isEmpty()) d.BakSec.FileSuffix = sec.BakSuffix;
  if (!sec.SyncPrefix.isEmpty()) d.SyncSec.DirPrefix = sec.SyncPrefix;
  if (!sec.SyncSuffix.isEmpty()) d.SyncSec.FileSuffix = sec.SyncSuffix;
  return d;
}

}  // namespace arcavel
