#pragma once
// Rules a task's settings must keep so that a run cannot destroy what it should protect. The
// editor refuses to save a task that breaks them and a run refuses to start one, so that a task
// file written by hand or by an older version is held to the same rule.

#include "model/BackupTask.h"

#include <QString>

namespace arcavel {

// The methods that name a destination (folder or archive) after each source's last folder
// need those names unique: two "Photos" would share one destination, and the second source
// would replace or synchronise away the first one's backup.
bool HasDuplicateLastDirs(const TBackupTask &task);
// Files deleted at source after their backup would be deleted again from the backup by the
// next synchronisation.
bool DeletesSourceAndSynchronises(const TBackupTask &task);
// The reason the task breaks one of these rules (one line), or empty when it keeps them.
QString TaskRuleError(const TBackupTask &task);

}  // namespace arcavel
