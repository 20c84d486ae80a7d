#pragma once
// The set-up of a backup run that depends on nothing but the task and the request: the backup
// mode and the archive-bit options it gives.

#include "model/BackupTask.h"

namespace arcavel {

struct TRunMode {
  int Index = 0;           // 0 update, 1 full, 2 differential, 3 incremental
  bool Clear = false;      // the destination starts empty
  bool UseArch = false;    // files are selected by their archive bit
  bool ResetArch = false;  // copied files lose their archive bit
};

// The task's mode, or the command line's (cmdBackupMode 1 full, 2 differential, 3 incremental), or
// that of the alternating schedule's step (schedule: the automatic task's, else nullptr).
TRunMode RunModeOf(const TBackupTask &task, int cmdBackupMode, const TSchedule *schedule = nullptr);

}  // namespace arcavel
