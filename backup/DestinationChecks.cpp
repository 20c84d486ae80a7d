#include "backup/DestinationChecks.h"

#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "model/Destinations.h"
#include "platform/Translate.h"

#include <QHash>

#include <cstdint>

namespace arcavel {

namespace {

QPair<quint64, quint64> Key(const TFolderId &id) { return {id.Dev, id.Ino}; }

// Where a source is met by a destination folder: the first source (in the task's order) that
// the folder is, or that it holds. Built once, so that each destination folder costs one look-up
// per level instead of one comparison with every source.
struct TSourceIndex {
  QHash<QPair<quint64, quint64>, size_t> Self, Held;  // existing folders: a source, its holders
  QHash<QString, size_t> MissingSelf, MissingHeld;    // real paths of sources not made yet

  static void Note(QHash<QPair<quint64, quint64>, size_t> &map, const TFolderId &id, size_t j) {
    if (!map.contains(Key(id))) map.insert(Key(id), j);
  }
  static void Note(QHash<QString, size_t> &map, const QString &path, size_t j) {
    if (!map.contains(path)) map.insert(path, j);
  }

  void Add(const TFolderChain &c, size_t j) {
    if (c.Exists) {
      Note(Self, c.Ids.front(), j);
      for (size_t i = 1; i < c.Ids.size(); ++i) Note(Held, c.Ids[i], j);
      return;
    }
    // Its chain starts at the nearest existing ancestor, which holds it.
    for (const TFolderId &id : c.Ids) Note(Held, id, j);
    if (c.Real.isEmpty()) return;
    Note(MissingSelf, c.Real, j);
    for (QString up = c.Real; up.lastIndexOf(u'/') > 0;) {
      up.truncate(up.lastIndexOf(u'/'));
      Note(MissingHeld, up, j);
    }
    Note(MissingHeld, QStringLiteral("/"), j);
  }

  // The first source that dest is (same true) or holds; -1 for none.
  qsizetype Find(const TFolderChain &dest, bool &same) const {
    size_t best = SIZE_MAX;
    same = false;
    const auto take = [&](size_t j, bool isSame) {
      if (j < best) {
        best = j;
        same = isSame;
      }
    };
    if (dest.Exists) {
      if (const auto it = Self.constFind(Key(dest.Ids.front())); it != Self.constEnd()) take(*it, true);
      if (const auto it = Held.constFind(Key(dest.Ids.front())); it != Held.constEnd()) take(*it, false);
    } else if (!dest.Real.isEmpty()) {
      // A folder not made yet holds only sources not made yet, by their real paths.
      if (const auto it = MissingSelf.constFind(dest.Real); it != MissingSelf.constEnd()) take(*it, true);
      if (const auto it = MissingHeld.constFind(dest.Real); it != MissingHeld.constEnd()) take(*it, false);
    }
    return best == SIZE_MAX ? -1 : qsizetype(best);
  }
};

}  // namespace

QString TDestinationChecks::CheckFolders(const QString &base) {
  sources_.clear();
  sourceHolders_.clear();
  TSourceIndex index;
  TFolderChainCache chains;
  for (const TExtensionList &d : t_.Dirs) {
    // A relative source folder is taken from the current folder, as the program's user sees it.
    const QString path = RemovePathDelimiters(d.SPath);
    sources_.push_back(NormalizedPath(path.isEmpty() || IsAbsolutePath(path) ? path : ExpandPath(QString(), path)));
    const TFolderChain chain = chains.Of(sources_.back());
    if (chain.Exists)
      for (const TFolderId &id : chain.Ids) sourceHolders_.insert(Key(id));
    index.Add(chain, sources_.size() - 1);
  }
  // The destination itself being a source (reached through a link, with a trailing "/" or from
  // a relative form) would put a copy of the source into the source. An archive is one file
  // the walk leaves out, so an archive in its own source folder stays allowed.
  const TFolderChain root = chains.Of(NormalizedPath(base));
  for (size_t i = 0; i < t_.Dirs.size() && !IsZipMethod(t_.DestMode); ++i) {
    if (!t_.Dirs[i].Selected || !sources_[i].startsWith(u'/')) continue;
    const TFolderChain src = chains.Of(sources_[i]);
    const bool same = root.Exists ? src.Exists && src.Ids.front() == root.Ids.front()
                                  : !src.Exists && !root.Real.isEmpty() && src.Real == root.Real;
    if (same)
      return SafeFormat(_("Destination folder \"%s\" is the source folder \"%s\""), {base, sources_[i]});
  }
  for (size_t i = 0; i < t_.Dirs.size(); ++i) {
    if (!t_.Dirs[i].Selected || !sources_[i].startsWith(u'/')) continue;
    const QString dest = RemovePathDelimiters(DestinationDir(t_.DestMode, t_.DriveId, base, sources_[i]));
    if (!PathLiesWithin(base, dest))
      return SafeFormat(_("Destination folder \"%s\" lies outside the destination \"%s\""), {dest, base});
    // An archive is one file in the destination and empties no folder.
    if (IsZipMethod(t_.DestMode)) continue;
    bool same = false;
    const qsizetype j = index.Find(chains.Of(dest), same);
    if (j < 0) continue;
    return SafeFormat(same ? _("Destination folder \"%s\" is the source folder \"%s\"")
                           : _("Destination folder \"%s\" holds the source folder \"%s\""),
                      {dest, sources_[size_t(j)]});
  }
  return QString();
}

void TDestinationChecks::RefreshDestinationIds(const QString &base, const QString &current) {
  TFolderId id;
  if (idsBase_ == base && !current.isEmpty()) {
    // Each source adds the folder made for it: asking every folder again for every source
    // costs the square of their number.
    if (FolderIdOf(base, id)) destIds_.insert(Key(id));
    if (FolderIdOf(current, id)) destIds_.insert(Key(id));
    return;
  }
  idsBase_ = base;
  destIds_.clear();
  if (FolderIdOf(base, id)) destIds_.insert(Key(id));
  for (size_t i = 0; i < t_.Dirs.size() && i < sources_.size(); ++i)
    if (t_.Dirs[i].Selected && FolderIdOf(DestinationDir(t_.DestMode, t_.DriveId, base, sources_[i]), id))
      destIds_.insert(Key(id));
}

bool TDestinationChecks::IsDestinationFolder(const QString &path, const TFindData &e) const {
  TFolderId id{e.Stat.dev, e.Stat.ino};
  if (!e.Stat.IsDir() && !FolderIdOf(path, id)) return false;
  return destIds_.contains(Key(id));
}

std::function<bool(const TFileStat &)> TDestinationChecks::DestinationFolderTest() const {
  return [ids = destIds_](const TFileStat &st) { return ids.contains(Key(TFolderId{st.dev, st.ino})); };
}

bool TDestinationChecks::IsDestinationPath(const QString &path) const {
  TFolderId id;
  return FolderIdOf(path, id) && destIds_.contains(Key(id));
}

bool TDestinationChecks::HoldsSource(const QString &dir) const {
  TFolderId id;
  return FolderIdOf(dir, id) && sourceHolders_.contains(Key(id));
}

}  // namespace arcavel
