/*
 * Decides whether a found file passes a selection, keeping no state of its own: values fixed for
 * the run come in with the context. A directory entry first becomes a TFileInfo, whose local times
 * are needed only if SelectionNeedsTimes says so. The combined filter then tests name, attributes,
 * size and time, stopping at the first failure. File type and listed folders are separate
 * questions that the combined filter does not ask.
 */
#include "backup/FileSelection.h"

#include "base/FileTimes.h"
#include "base/PathUtils.h"
#include "platform/FileAttributes.h"

#include <cmath>

namespace arcavel {

bool AttributesMatch(const TAttributes &attributes, uint32_t attr) {
  const std::pair<TAttrMode, uint32_t> tests[] = {{attributes.Archive, faArchive},
                                                  {attributes.ReadOnly, faReadOnly},
                                                  {attributes.Hidden, faHidden},
                                                  {attributes.System, faSysFile}};
  for (const auto &[mode, bit] : tests) {
    if (mode == amIgnore) continue;
    const bool has = (attr & bit) != 0;
    if (mode == amInclude ? !has : has) return false;
  }
  return true;
}

namespace {

bool TimePasses(TDateTime t, const TTimePeriod &p, const TSelectionContext &c) {
  switch (p.Mode) {
    case tmAll: return true;
    case tmNewer: return t >= p.Dat1;
    case tmOlder: return t < p.Dat2;
    // The added day keeps the whole last day in: with Dat1 100 and Dat2 102, 102.75 passes and
    // 103.0 does not.
    case tmSpan: return p.Dat1 <= t && t < p.Dat2 + 1;
    case tmToday: return t >= c.Today + p.DayTime;
    // Whole days are compared: with Today 100 and Days 2, 98.0 passes and 97.9 fails. tmPrevDays
    // takes exactly the rest.
    case tmLastDays: return std::floor(t) >= c.Today - p.Days;
    case tmPrevDays: return std::floor(t) < c.Today - p.Days;
    case tmUpdate: return t > c.LastBackupTime;
    default: return false;
  }
}

}  // namespace

bool DateFilterMatches(TDateTime lastWrite, TDateTime creation, const TTimePeriod &period,
                       const TSelectionContext &context) {
  if (creation == 0) creation = lastWrite;
  if (period.TmRef == trCreate) return TimePasses(creation, period, context);
  // With trBoth one passing time is enough; the creation time is tried only after the last-write
  // time failed.
  if (TimePasses(lastWrite, period, context)) return true;
  return period.TmRef == trBoth && TimePasses(creation, period, context);
}

bool FileMatchesFilter(const QString &name, const TFileInfo &info, const TExtensionList &list,
                       const TSelectionContext &context) {
  if (!list.FFilter.MatchesFilter(name) || !AttributesMatch(list.Attributes, info.Attr)) return false;
  if (!list.SizeLimits.Passes(info.Size)) return false;
  const TTimePeriod *period = &list.TmPeriod;
  if (context.CmdTimePeriod.Mode == tmError) return false;
  if (context.CmdTimePeriod.Mode != tmOff) period = &context.CmdTimePeriod;
  return DateFilterMatches(info.DateTime, info.CreationTime, *period, context);
}

bool FileDataMatchesFilter(const TFileInfo &info, const TExtensionList &list, const TSelectionContext &context) {
  return FileMatchesFilter(info.Name, info, list, context);
}

// ext is set even when the answer is false. An empty include list selects no type, an empty
// exclude list every type.
bool FileTypeSelected(const QString &fileName, const TExtensionList &list, QString &ext) {
  ext = FileTypeKey(fileName);
  if (list.InclMode == buInclude) return list.Include.IndexOf(ext) >= 0;
  return list.Exclude.IndexOf(ext) < 0;
}

bool SelectionNeedsTimes(const TExtensionList &list, const TSelectionContext &context) {
  const TTimeMode mode = context.CmdTimePeriod.Mode == tmOff ? list.TmPeriod.Mode : context.CmdTimePeriod.Mode;
  return mode != tmAll;
}

TFileInfo FileInfoOfFindData(const TFindData &data, bool withTimes) {
  TFileInfo info;
  info.Name = data.FileName;
  info.FileTime = data.LastWriteTime;
  if (withTimes) {
    info.DateTime = FileTimeToLocalDateTimeDef(data.LastWriteTime);
    // Zero must stay zero, as DateFilterMatches takes it for a missing creation time.
    info.CreationTime = data.CreationTime ? FileTimeToLocalDateTimeDef(data.CreationTime) : 0;
  }
  info.Size = data.Size;
  info.Attr = data.Attr;
  return info;
}

bool InListedFolder(const TSubDirList &list, const QString &path, const QString &root) {
  const QString base = AddPathDelimiter(root);
  if (!path.startsWith(base)) return list.Contains(path);
  // For root "/src" and path "/src/a/b/" this looks up "/src/a/", then "/src/a/b/"; the root
  // itself is never looked up.
  for (qsizetype slash = path.indexOf(u'/', base.size()); slash >= 0; slash = path.indexOf(u'/', slash + 1))
    if (list.Contains(path.left(slash + 1))) return true;
  return false;
}

}  // namespace arcavel
