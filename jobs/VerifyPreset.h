#pragma once
// A new verify task derived from a backup task: what to verify and what to compare with follow
// the backup's destination structure (DestMode), so that the verify dialog opens with a task
// that checks that backup. Reading the backup task asks nothing.

#include "jobs/VerifyTask.h"

#include <QString>

namespace arcavel {

// The ZIP-name pattern of a stored archive name: the text before the first "%" followed by
// "*", or the name unchanged when it holds no "%".
QString ZipNamePattern(const QString &zipName);

// The verify task for the backup task file buTask (defaults: the preferences' names); a task
// file that does not exist gives separate files compared with documentsDir.
TVerifyTask VerifyTaskFromBackupTask(const QString &buTask, const TVerifyDefaults &defaults,
                                     const QString &documentsDir);

// Path pieces that the restore, verify and cleanup presets take from a backup task.
namespace preset {
QString Slash(const QString &p);             // with a trailing "/"
QString WithZip(const QString &name);        // ".zip" added unless there
QString BelowDrive(const QString &source);   // below its drive, without a leading "/"; "" for the drive
}  // namespace preset

}  // namespace arcavel
