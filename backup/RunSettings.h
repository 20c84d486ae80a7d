#pragma once
// The settings one backup run reads, taken from the task (and the command line) when the run
// starts; the run never reads them from anywhere else.

#include "base/TimePeriod.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace arcavel {

// One source folder of the run with its selection.
struct TRunSource {
  QString SPath;        // folder as it is walked
  QString VName;        // volume label, empty when none
  bool Selected = true;
  bool IncludeDirs = false;
  QStringList SubDirList;  // absolute folder paths with trailing "/"
  // Counters of the last run (progress estimate) and of this run.
  int ICount = 0;
  int64_t IBytes = 0;
};

struct TRunSettings {
  QString TaskName;           // task file path (empty for a new task)
  QString Destination;        // destination folder (placeholders expanded by the caller)
  int DestMode = 1;           // 0..3 separate files (4..7 archives: not handled by this run)
  std::vector<TRunSource> Sources;
  int CompareMode = 0;        // 0 newer, 1 differing times, 2 times or sizes, 3 sizes
  int DeltaTime = 2;          // seconds of tolerance
  int DstIgnore = 2;
  bool ClearDest = false;
  bool UseArch = false;
  bool OnlyArch = false;
  bool ArchBit = false;
  bool Compress = false;
  bool CompressAsZip = false;
  QStringList NoCompTypes;
  int Encrypt = 0;
  bool FixPassword = false;
  QString CryptPwd;
  bool Verify = false;
  bool NoArchive = false;
  bool CreationTime = true;
  bool CopyNoAttributes = false;
  bool EmptyDirs = false;
  bool BakFiles = false;
  bool WriteTsFile = false;
  int BufferSize = 1 << 20;
  int CopyTimeout = 60;
  int TimeoutMax = 5;
  int LogMode = 0x41;
  QString LogName;
  bool SkipUnavailDir = false;
  bool IgnoreJunctions = true;
  bool AllowJunctions = false;
};

}  // namespace arcavel
