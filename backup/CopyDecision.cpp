#include "backup/CopyDecision.h"

#include "base/FileTimes.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"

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

bool CopyNameTooLong(const QString &fileName, bool compress, bool encrypt, bool zip) {
  constexpr qsizetype kNameMax = 255;
  const qsizetype nameLen = fileName.size() - (fileName.lastIndexOf(u'/') + 1);
  const qsizetype extra = CopyName(QString(), compress, encrypt, zip).size();  // ASCII
  // A UTF-16 unit is at most three bytes: most names need no conversion to know.
  if (nameLen * 3 + extra <= kNameMax) return false;
  const qsizetype bytes = FileNameToBytes(fileName.right(nameLen)).size();
  return bytes <= kNameMax && bytes + extra > kNameMax;
}

bool CopyNeeded(const TBackupTask &t, bool useArch, bool clear, const TFindData &e, const TDestinationState &dest) {
  if (useArch) return (e.Attr & faArchive) != 0 || (!dest.Exists && !t.OnlyArch && !clear);
  if (!dest.Exists) return true;
  // The sizes are asked only where the mode compares them: "newer files only" must never put
  // an older source over a newer copy, whatever its size. A copy whose plain size is unknown
  // (-1) is not replaced for its size.
  const bool sizesDiffer = dest.PlainSize >= 0 && e.Size != dest.PlainSize;
  if (t.CompareMode == 3) return sizesDiffer;
  // Whole seconds, source minus copy; the tolerance absorbs file systems with coarse times.
  const int32_t d = int32_t(std::clamp<int64_t>(e.Stat.mtime.sec - dest.MtimeSec, INT32_MIN, INT32_MAX));
  const bool dst = (t.DstIgnore & 1) != 0;
  switch (t.CompareMode) {
    case 0: return SourceTimeIsNewer(d, t.DeltaTime, dst);
    case 1: return FileTimesDiffer(d, t.DeltaTime, dst);
    // Times that agree leave the decision to the sizes.
    case 2: return FileTimesDiffer(d, t.DeltaTime, dst) || sizesDiffer;
    default: return false;
  }
}

}  // namespace arcavel
