/*
 * Derives the tri-state of a folder from a flat list of marked paths and edits that list on a
 * click. No state is stored per folder: State compares the folder with the marks, and Toggle acts
 * on its answer. The list belongs to the caller and must outlive the model.
 */
#include "editor/SubDirModel.h"

#include "base/PathUtils.h"
#include "model/DirFilters.h"

namespace arcavel {

QStringList ListSubDirs(const QString &folder, bool withLinks) { return ListSubFolders(folder, withLinks); }

TSubDirModel::TSubDirModel(const QString &root, TSubDirList &marks, TListSubDirs list)
    : root_(AddPathDelimiter(root)), marks_(marks), list_(std::move(list)) {}

QStringList TSubDirModel::Children(const QString &folder) const {
  return list_ ? list_(AddPathDelimiter(folder)) : ListSubDirs(AddPathDelimiter(folder));
}

// A mark on the folder or above it decides at once; a mark below is just remembered, since a
// covering one may still follow.
TSubDirState TSubDirModel::State(const QString &folder) const {
  const QString f = AddPathDelimiter(folder);
  bool below = false;
  for (const QString &m : marks_.Paths()) {
    if (IsSubPath(m, f)) return sdsMarked;
    if (IsSubPath(f, m)) below = true;
  }
  return below ? sdsPartial : sdsNone;
}

TSubDirState TSubDirModel::Toggle(const QString &folder) {
  const QString f = AddPathDelimiter(folder);
  switch (State(f)) {
    case sdsNone:
      if (f == root_) {
        for (const QString &c : Children(f)) marks_.Add(c);
        return marks_.Count() > 0 ? sdsPartial : sdsNone;
      }
      marks_.Add(f);
      return sdsMarked;
    case sdsMarked: {
      // The mark that covers the folder: its own or one above it.
      QString cover;
      for (const QString &m : marks_.Paths())
        if (IsSubPath(m, f)) cover = m;
      marks_.Remove(cover);
      // Split it down to the folder: every folder beside the way down keeps its mark.
      QString at = cover;
      // With "/s/a/" marked and "/s/a/b/c/" clicked, the siblings of "b" and then those of "c" get
      // marks.
      while (at != f) {
        QString next;
        for (const QString &c : Children(at)) {
          if (IsSubPath(c, f)) next = c;
          else marks_.Add(c);
        }
        // The folder is not among those listed, so the descent cannot reach it.
        if (next.isEmpty()) break;
        at = next;
      }
      return sdsNone;
    }
    case sdsPartial:
      for (const QString &m : marks_.Paths())
        if (IsSubPath(f, m)) marks_.Remove(m);
      return sdsNone;
  }
  return sdsNone;
}

}  // namespace arcavel
