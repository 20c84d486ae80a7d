#include "backup/CopyDecision.h"

#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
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

QString CopyOptionLetters(const TBackupTask &t, bool compressed, bool encrypted) {
  QString s = compressed ? QStringLiteral("C") : QStringLiteral("N");
  if (encrypted) s += u'E';
  if (t.Verify) s += u'V';
  if (t.CopySummary) s += u'S';
  if (t.CopyAltStreams) s += u'A';
  if (t.CopyPermissions) s += u'P';
  if (t.CreationTime) s += u'T';
  if (t.NoArchive) s += u'R';
  if (t.CopyNoAttributes) s += u'X';
  return s;
}

QString CopyStartLine(const TBackupTask &t, bool compressed, bool encrypted, const QString &rel, const QString &sizeText,
                      const QString &written) {
  return QStringLiteral("      ") + SafeFormat(CopyActionText(false, compressed, encrypted), {rel, sizeText, written}) +
         QStringLiteral(" [") + CopyOptionLetters(t, compressed, encrypted) + u']';
}

QString CopyDetailLine(const TFindData &source, const TCopyDetail &dest) {
  QString to;
  if (!dest.DestExists) to = _("not present");
  else if (dest.ByArchiveState) to = _("Archive bit is set");
  else if (!dest.SizeText.isEmpty()) to = u'(' + dest.SizeText + u')';
  else to = FormatTimestamp(dest.DestTime);
  return QString(dest.Indent, u' ') + FileAttrToStr(source.Attr) + u' ' +
         FormatTimestamp(FileTimeToLocalDateTimeDef(source.LastWriteTime)) + QStringLiteral(" -> ") + to;
}

}  // namespace arcavel
