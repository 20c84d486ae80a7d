#include "backup/RunSetup.h"

#include "backup/Rotation.h"

namespace arcavel {

TRunMode RunModeOf(const TBackupTask &task, int cmdBackupMode, const TSchedule *schedule) {
  TRunMode m;
  m.Clear = task.ClearDest;
  m.UseArch = task.UseArch;
  m.ResetArch = task.ArchBit;
  if (const int alt = schedule ? AlternatingModeIndex(*schedule) : 0; alt > 0) {
    // The step decides: a full step copies everything (into the kept folder when the task
    // selects by archive bit) and resets the bits; the partial steps start an empty folder.
    m.Index = alt;
    if (alt == 1) {
      if (task.UseArch) m.Clear = false;
      m.UseArch = false;
      m.ResetArch = true;
    } else {
      m.Clear = !IsZipMethod(task.DestMode);
      m.UseArch = true;
      m.ResetArch = alt == 3;
    }
  } else if (cmdBackupMode >= 1 && cmdBackupMode <= 3) {
    // Full copies everything and resets the archive bits; differential selects by the bit and
    // keeps it; incremental selects and resets; both partial modes start from an empty folder.
    m.Index = cmdBackupMode;
    m.UseArch = (cmdBackupMode & 2) != 0;
    m.ResetArch = (cmdBackupMode & 1) != 0;
    if (cmdBackupMode > 1 && !IsZipMethod(task.DestMode)) m.Clear = true;
  } else {
    m.Index = !m.Clear ? 0 : !m.UseArch ? 1 : m.ResetArch ? 3 : 2;
  }
  return m;
}

}  // namespace arcavel
