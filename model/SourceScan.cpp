/*
 * Walks a source folder depth first and adds each file found to the counters and type lists of one
 * TExtensionList. UpdateAllDirStatistics picks the folders, UpdateDirStatistics saves and restores
 * the entry around a scan, and TScanner does the walk. Inside the scanner a result of false means
 * cancelled and unwinds the whole recursion, while a folder that is skipped gives true.
 */
#include "model/SourceScan.h"

#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/StrUtils.h"
#include "platform/DirectorySearch.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"


#include <sys/stat.h>

#include <set>
#include <utility>

namespace arcavel {

namespace {

using TDirId = std::pair<dev_t, ino_t>;

// Device and inode together identify a directory whatever path led to it, which a comparison of
// path texts could not do.
bool DirIdentity(const QString &path, TDirId &id) {
  struct stat st {};
  if (sys::Stat(FileNameToBytes(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

class TScanner {
 public:
  TScanner(const TScanHost &host, TExtensionList &entry) : host_(host), entry_(entry) {}

  bool Cancelled() const { return host_.Cancel && host_.Cancel->load(std::memory_order_relaxed); }

  bool Scan(const QString &root, const QString &rel, bool included) {
    const QString path = AddPathDelimiter(AddPath(root, rel));
    TDirId id;
    if (!DirIdentity(path, id)) return true;
    // The link test spares the root, so a source folder that is itself a link is still scanned.
    // The trailing delimiter is removed first, since a path ending in "/" would be resolved to the
    // link's target.
    if (!rel.isEmpty()) {
      QString folder = path;
      folder.chop(1);
      const bool isLink = PathIsLink(folder);
      if (isLink && !host_.IncludeLinks) return true;
    }
    // A folder already on the way down (reached again through a link) would loop forever.
    if (!onPath_.insert(id).second) return true;
    const bool result = ScanFolder(root, rel, path, included);
    // Only the folders between the root and the current one stay in the set. A folder reached by
    // two separate branches is therefore counted in both.
    onPath_.erase(id);
    return result;
  }

 private:
  bool ScanFolder(const QString &root, const QString &rel, const QString &path, bool included) {
    if (host_.OnStatus) host_.OnStatus(path);
    if (Cancelled()) return false;
    bool take;
    // With IncludeDirs the list names the folders to take and a taken folder passes this on to
    // everything below it. Without it the list names the folders to leave out.
    if (entry_.IncludeDirs) {
      take = included || entry_.SubDirList.Contains(path);
      included = take;
    } else {
      take = !entry_.SubDirList.Contains(path);
    }
    // A left-out folder ends the walk of its whole subtree, but with IncludeDirs a folder not
    // taken is still entered, because a deeper one may be listed.
    if (entry_.SubDirMode == sdmNormal && (take || entry_.IncludeDirs)) {
      TSearchRec rec;
      // The names are gathered first so that the search is closed before the recursion; otherwise
      // every level of a deep tree would hold one open.
      std::vector<QString> folders;
      if (FindFirst(path + u'*', faDirectory | faHidden | faSysFile, rec) == 0) {
        do {
          if ((rec.Attr & faDirectory) && IsNormalDirName(rec.Name)) folders.push_back(rec.Name);
        } while (FindNext(rec) == 0);
      }
      FindClose(rec);
      for (const QString &name : folders)
        if (!Scan(root, AddPath(rel, name), included)) return false;
    }
    if (!take) return true;
    TSearchRec rec;
    bool ok = true;
    if (FindFirst(path + u'*', faHidden | faSysFile | faReadOnly | faArchive, rec) == 0) {
      do {
        if (rec.Attr & faDirectory) continue;
        if (Cancelled()) {
          ok = false;
          break;
        }
        CountFile(rec.FindData);
      } while (FindNext(rec) == 0);
    }
    FindClose(rec);
    if (host_.OnInfo) host_.OnInfo(_("Found: ") + FilesTotalText(entry_.ICount, entry_.IBytes, host_.DecimalSizes));
    return ok;
  }

  void CountFile(const TFindData &file) {
    ++entry_.TCount;
    const bool selected = host_.FileMatches ? host_.FileMatches(file, entry_)
                                            : entry_.FFilter.MatchesFilter(file.FileName) &&
                                                  entry_.SizeLimits.Passes(file.Size);
    // The type is filed in a list before the selection is looked at, so a type whose files are all
    // filtered out still appears there, with counts of 0.
    const QString key = FileTypeKey(file.FileName);
    const bool byFilter = entry_.EFilter.Mode() != fmOff;
    bool toInclude;
    // A type filter overrides the lists. Otherwise a type found in neither list goes to Exclude in
    // mode buInclude and to Include in the other mode.
    if (byFilter)
      toInclude = entry_.EFilter.MatchesFilter(key);
    else if (entry_.InclMode == buInclude)
      toInclude = entry_.Include.IndexOf(key) >= 0;
    else
      toInclude = entry_.Exclude.IndexOf(key) < 0;
    TTypeList &list = toInclude ? entry_.Include : entry_.Exclude;
    int at = list.IndexOf(key);
    if (at < 0) at = list.Add(key);
    if (!selected) return;
    list[at].Data.FileCount += 1;
    list[at].Data.SizeCount += file.Size;
    if (toInclude) {
      ++entry_.ICount;
      entry_.IBytes += file.Size;
    } else {
      ++entry_.ECount;
      entry_.EBytes += file.Size;
    }
  }

  const TScanHost &host_;
  TExtensionList &entry_;
  std::set<TDirId> onPath_;
};

}  // namespace

bool ScanDirectory(const QString &root, const QString &rel, const TScanHost &host, TExtensionList &entry) {
  TScanner scanner(host, entry);
  return scanner.Scan(root, rel, false);
}

bool UpdateDirStatistics(TExtensionList &entry, const TScanHost &host) {
  // The copy is taken before the counters are emptied, so a cancelled scan leaves no half-counted
  // numbers behind.
  const TExtensionList before = entry;
  if (entry.EFilter.Mode() != fmOff)
    entry.Clear();
  else
    entry.Reset();
  bool result = false;
  if (!entry.SPath.isEmpty() && PathIsFolder(entry.SPath)) result = ScanDirectory(entry.SPath, QString(), host, entry);
  if (!result) entry = before;
  return result;
}

bool UpdateAllDirStatistics(TBackupTask &task, bool scanSelected, const TScanHost &host) {
  for (TExtensionList &dir : task.Dirs) {
    if (!dir.DoUpdate && !(scanSelected && dir.Selected)) continue;
    // Folders done before a failure keep their new numbers and their cleared DoUpdate. The failing
    // one and those after it stay marked, so a later call takes up the rest.
    if (!UpdateDirStatistics(dir, host)) return false;
    dir.SyncCount = 0;
    dir.DoUpdate = false;
  }
  return true;
}

QString FilesTotalText(int32_t count, int64_t bytes, bool decimalSizes) {
  return PluralTextStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"), count,
                       SizeToStr(bytes, decimalSizes), true);
}

TSelectionTotals SelectionTotals(const TBackupTask &task, bool decimalSizes) {
  TSelectionTotals t;
  for (const TExtensionList &dir : task.Dirs) {
    if (!dir.Selected) continue;
    // A negative count or size adds nothing, so it cannot reduce the totals of the other folders.
    t.Count += std::max(dir.ICount, 0);
    t.Bytes += std::max<int64_t>(dir.IBytes, 0);
  }
  t.Text = FilesTotalText(t.Count, t.Bytes, decimalSizes);
  return t;
}

}  // namespace arcavel
