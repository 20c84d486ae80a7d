#include "backup/CopyDecision.h"

#include "base/FileTimes.h"
#include "platform/FileAttributes.h"

#include <algorithm>
#include <climits>

namespace arcavel {

QString CopyName(const QString &dName, bool compress, bool encrypt, bool zip) {
  if (zip) return dName + QStringLiteral(".zip");
  if (compress && encrypt) return dName + QStringLiteral(".gze");
  if (compress) return dName + QStringLiteral(".gz");
  if (encrypt) return dName + QStringLiteral(".enc");
  return dName;
}

bool CopyNeeded(const TBackupTask &t, bool useArch, bool clear, const TFindData &e, const TDestinationState &dest) {
  if (useArch) return (e.Attr & faArchive) != 0 || (!dest.Exists && !t.OnlyArch && !clear);
  if (!dest.Exists) return true;
  // Whole seconds, source minus copy; the tolerance absorbs file systems with coarse times.
  const int32_t d = int32_t(std::clamp<int64_t>(e.Stat.mtime.sec - dest.MtimeSec, INT32_MIN, INT32_MAX));
  const bool dst = (t.DstIgnore & 1) != 0;
  const bool sizesDiffer = e.Size > 0 && dest.PlainSize > 0 && e.Size != dest.PlainSize;
  switch (t.CompareMode) {
    case 0: return SourceTimeIsNewer(d, t.DeltaTime, dst);
    case 1: return FileTimesDiffer(d, t.DeltaTime, dst);
    case 2: return FileTimesDiffer(d, t.DeltaTime, dst) || sizesDiffer;
    default: return sizesDiffer;
  }
}

}  // namespace arcavel
