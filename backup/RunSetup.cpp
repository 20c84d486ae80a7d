#include "backup/RunSetup.h"

namespace arcavel {

TRunMode RunModeOf(const TBackupTask &task, int specMode) {
  TRunMode m;
  m.Clear = task.ClearDest;
  m.UseArch = task.UseArch;
  m.ResetArch = task.ArchBit;
  if (specMode >= 1 && specMode <= 3) {
    // Full copies everything and resets the archive bits; differential selects by the bit and
    // keeps it; incremental selects and resets; both partial modes start from an empty folder.
    m.Index = specMode;
    m.UseArch = (specMode & 2) != 0;
    m.ResetArch = (specMode & 1) != 0;
    if (specMode > 1 && task.DestMode < 4) m.Clear = true;
  } else {
    m.Index = !m.Clear ? 0 : !m.UseArch ? 1 : m.ResetArch ? 3 : 2;
  }
  return m;
}

}  // namespace arcavel
