/*
 * Turns folder-name patterns into marks in an entry's SubDirList and takes those marks back.
 * Unmarking keeps no record of which pattern made a mark: it walks the disk again with the
 * patterns in DirMask. Every change of DirMask here therefore unmarks with the old patterns first,
 * then edits the list, then marks with the new ones. DoUpdate is raised along with such a change
 * because the scan statistics no longer fit the selection.
 */
#include "model/DirFilters.h"

#include "base/PathUtils.h"
#include "platform/DirectorySearch.h"
#include "platform/Exception.h"

#include <algorithm>
#include <functional>

namespace arcavel {

bool DirPatternFilter(const QString &pattern, TTextFilter &filter, bool &byPath) {
  if (pattern.isEmpty()) return false;
  QString text = pattern;
  bool regular = false;
  // "##tmp" loses one "#" and becomes the mask "#tmp", while "#^a" becomes the regular expression
  // "^a". A lone "#" leaves no text and is refused below.
  if (text.startsWith(QStringLiteral("##"))) {
    text.remove(0, 1);
  } else if (text.startsWith(u'#')) {
    text.remove(0, 1);
    regular = true;
  }
  if (text.isEmpty()) return false;
  byPath = text.contains(u'/');
  filter = TTextFilter(false, true);
  filter.SetRegular(regular);
  filter.SetMode(fmInclude);
  try {
    filter.SetFilter(text);
  } catch (const EFilterError &) {
    return false;  // skipped without a message, as a stale pattern may be
  }
  return true;
}

QStringList ListSubFolders(const QString &folder, bool withLinks) {
  // Through the directory search: names that are not UTF-8 keep their bytes, so such a folder
  // is listed, marked and searched like any other.
  const QString dir = AddPathDelimiter(folder);
  QStringList names;
  TSearchRec rec;
  rec.KindOnly = true;
  rec.WithoutArchiveBit = true;
  if (FindFirst(dir + u'*', faDirectory | faHidden | faSysFile, rec) == 0) {
    do {
      if (!(rec.Attr & faDirectory) || !IsNormalDirName(rec.Name)) continue;
      if (!withLinks && (rec.Attr & faReparsePoint)) continue;
      names << rec.Name;
    } while (FindNext(rec) == 0);
  }
  FindClose(rec);
  // Sorted by bare name, before the "/" is added: "a" comes ahead of "a-b", though as full paths
  // "a-b/" would sort before "a/".
  std::sort(names.begin(), names.end());
  QStringList out;
  out.reserve(names.size());
  for (const QString &n : names) out << AddPathDelimiter(AddPath(dir, n));
  return out;
}

bool ApplySubDirFilter(TExtensionList &entry, bool add, const std::atomic<bool> *cancel) {
  const QString root = AddPathDelimiter(entry.SPath);
  if (root.isEmpty()) return true;
  auto stopped = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
  // Each pattern searches the whole tree by itself. With the patterns "a" and "b", the first stops
  // at "a/", but the second still walks into it and marks "a/b/".
  for (const QString &pattern : entry.DirMask) {
    TTextFilter filter(false, true);
    bool byPath = false;
    if (!DirPatternFilter(pattern, filter, byPath)) continue;
    std::function<void(const QString &)> walk = [&](const QString &folder) {
      // A link may point above its own folder: it is neither marked nor searched.
      for (const QString &path : ListSubFolders(folder, false)) {
        // Leaves this level only; the levels above test the flag again at their next folder, and
        // the final return reports the stop.
        if (stopped()) return;
        // For the folder "/s/" and the path "/s/tmp/", cutting the folder and the last "/" leaves
        // "tmp" to match.
        if (filter.MatchesFilter(byPath ? path : path.mid(folder.size()).chopped(1))) {
          if (add)
            entry.SubDirList.Add(path, true);
          else if (entry.SubDirList.FromMask(path))
            entry.SubDirList.Remove(path);  // a mark made by hand stays
        } else {
          walk(path);
        }
      }
    };
    walk(root);
  }
  return !stopped();
}

namespace {

QStringList ChosenOrAll(const QStringList &chosen, const QStringList &all) { return chosen.isEmpty() ? all : chosen; }

}  // namespace

bool ApplyDirFilters(TExtensionList &entry, const QStringList &chosen, const QStringList &all,
                     const std::atomic<bool> *cancel) {
  // A cancel here returns with DirMask still unchanged, though some marks may already be gone.
  if (!ApplySubDirFilter(entry, false, cancel)) return false;
  entry.DirMask = ChosenOrAll(chosen, all);
  entry.DirMask.removeAll(QString());
  entry.DoUpdate = true;
  return ApplySubDirFilter(entry, true, cancel);
}

bool RemoveDirFilters(TExtensionList &entry, const QStringList &chosen, const QStringList &all,
                      const std::atomic<bool> *cancel) {
  if (!ApplySubDirFilter(entry, false, cancel)) return false;
  for (const QString &p : ChosenOrAll(chosen, all)) entry.DirMask.removeAll(p);
  entry.DoUpdate = true;
  return ApplySubDirFilter(entry, true, cancel);
}

void DropUndefinedDirMasks(TExtensionList &entry, const QStringList &taskPatterns) {
  QStringList kept;
  for (const QString &p : entry.DirMask)
    if (taskPatterns.contains(p)) kept << p;
  // An unchanged list costs no disk walk and does not ask for a rescan.
  if (kept == entry.DirMask) return;
  ApplySubDirFilter(entry, false);
  entry.DirMask = kept;
  ApplySubDirFilter(entry, true);
  entry.DoUpdate = true;
}

void RenameDirPattern(std::vector<TExtensionList> &dirs, const QString &from, const QString &to) {
  for (TExtensionList &e : dirs) {
    if (!e.DirMask.contains(from)) continue;
    ApplySubDirFilter(e, false);
    for (QString &p : e.DirMask)
      if (p == from) p = to;
    ApplySubDirFilter(e, true);
    e.DoUpdate = true;
  }
}

}  // namespace arcavel
