#include "backup/CopyDecision.h"

#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/SafeFormat.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"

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

namespace {

constexpr int64_t kDaySeconds = 86400;

// A source dated ahead whose copy carries the time it was made (the present of that run): the
// dates compared say nothing. The source's change time, which the system keeps on every write
// and time change and no program sets, tells whether it changed after its copy was made; one
// that lies ahead itself (the clock was put back since) leaves the decision to the sizes.
bool ChangedSinceCopy(const TFindData &e, const TDestinationState &dest, int64_t now, bool sizesDiffer) {
  if (sizesDiffer) return true;
  const TTimeSpec &c = e.Stat.ctime;
  if (c.sec - now > kDaySeconds) return false;
  // Whole seconds: a change within the second the copy was dated counts, so that an edit made
  // just after an upload is never lost (at worst such a file is copied once more).
  if (dest.MtimeNsec < 0) return c.sec >= dest.MtimeSec;
  return c.sec > dest.MtimeSec || (c.sec == dest.MtimeSec && int64_t(c.nsec) > dest.MtimeNsec);
}

}  // namespace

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
  // A date more than a day ahead of the clock is no time a file was changed at: copying it for
  // being "newer" would repeat the copy on every run, each pushing an identical old version
  // out of the row of versions kept.
  const int64_t now = FileTimeToTimeSpec(NowFileTime()).sec;
  if (dest.MtimeSec - now > kDaySeconds)
    return FileTimesDiffer(d, t.DeltaTime, dst) || sizesDiffer;  // a copy that kept such a date
  if (e.Stat.mtime.sec - now > kDaySeconds) return ChangedSinceCopy(e, dest, now, sizesDiffer);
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
  else if (dest.ByArchiveState) to = _("Archive state is set");
  else if (!dest.SizeText.isEmpty()) to = u'(' + dest.SizeText + u')';
  else to = FormatTimestamp(dest.DestTime);
  return QString(dest.Indent, u' ') + FileAttrToStr(source.Attr) + u' ' +
         FormatTimestamp(FileTimeToLocalDateTimeDef(source.LastWriteTime)) + QStringLiteral(" -> ") + to;
}

}  // namespace arcavel
