#pragma once
// New restore and cleanup tasks derived from a backup task: where the backup lies (folder,
// archive or FTP server), the drive identifier, the naming of security copies and the network
// account come from the backup task file; everything else stays as the dialog had it. Reading
// the backup task asks nothing.

#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"

#include <QString>

namespace arcavel {

// Presets task from the backup task file buTask: the backup's location by its destination
// structure (DestMode) as the source, the folders it was made from (or the chosen folder the
// structure calls for) as the destination, unpacking by the backup's compression. A file that
// does not exist gives separate files from no location into the source folders.
void PresetRestoreFromBackupTask(const QString &buTask, TRestoreTask &task, const QString &documentsDir);

// Presets task from the backup task file buTask: the backup's destination folder (or FTP
// server) is the folder to clean, files are deleted, no security copy is preserved. A file that
// does not exist gives the documents folder.
void PresetCleanupFromBackupTask(const QString &buTask, TCleanupTask &task, const QString &documentsDir);

}  // namespace arcavel
