#pragma once
// A backup's security-copy settings with every part set (a numbered history with an age
// limit, copies in a subfolder), for the dialogs' tests and gallery pictures.

#include "model/BuConsts.h"

namespace arcavel {

inline TSecSettings SampleBackupHistory() {
  TSecSettings s;
  s.DirMode = sdSubDir;
  s.DirPrefix = QStringLiteral("~");
  s.DirSuffix = QStringLiteral("bak");
  s.FileSuffix = QStringLiteral("bak-#");
  s.MaxHist = 5;
  s.MinHist = 2;
  s.AgeInWeeks = 4;
  return s;
}

}  // namespace arcavel
