#pragma once
// Task files for the watchdog tests, written by the project's own task-file writer.

#include "base/PathUtils.h"
#include "model/BackupTask.h"
#include "model/Destinations.h"
#include "model/TaskFile.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel::test {

struct TWatchTaskSpec {
  QStringList Sources;
  QString Destination;
  int DestMode = bmFullPath;
  bool Compress = false;
  bool AsZip = false;
  QStringList NoComp;  // empty: "#" (nothing left uncompressed)
  std::function<void(TBackupTask &)> Edit;
};

// The folder that takes the copies of Src under Dest with the full source path (what the main
// program writes: the path after the source's mount point).
inline QString FullPathFolder(const QString &dest, const QString &src) {
  return RemovePathDelimiters(DestinationDir(1, QString(), dest, src));
}

inline bool WriteWatchTask(const QString &file, const TWatchTaskSpec &spec) {
  TBackupTask task = NewBackupTask(TTaskDefaults());
  task.Destination = spec.Destination;
  task.DestMode = TBackupMethod(spec.DestMode);
  task.Compress = spec.Compress;
  task.CompressAsZip = spec.AsZip;
  task.NoCompTypes = spec.NoComp;
  for (const QString &s : spec.Sources) {
    TExtensionList d;
    d.VPath = d.SPath = s;
    task.Dirs.push_back(d);
  }
  if (spec.Edit) spec.Edit(task);
  return SaveTaskFile(file, task);
}

}  // namespace arcavel::test
