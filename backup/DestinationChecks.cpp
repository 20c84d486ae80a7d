#include "backup/DestinationChecks.h"

#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "model/Destinations.h"
#include "platform/Translate.h"

#include <algorithm>

namespace arcavel {

QString TDestinationChecks::CheckFolders(const QString &base) {
  sources_.clear();
  sourceHolders_.clear();
  for (const TExtensionList &d : t_.Dirs) {
    sources_.push_back(NormalizedPath(RemovePathDelimiters(d.SPath)));
    const TFolderChain chain = FolderChainOf(sources_.back());
    if (chain.Exists) sourceHolders_.insert(sourceHolders_.end(), chain.Ids.begin(), chain.Ids.end());
  }
  for (size_t i = 0; i < t_.Dirs.size(); ++i) {
    if (!t_.Dirs[i].Selected || !sources_[i].startsWith(u'/')) continue;
    const QString dest = RemovePathDelimiters(DestinationDir(t_.DestMode, t_.DriveId, base, sources_[i]));
    if (!PathLiesWithin(base, dest))
      return SafeFormat(_("Destination folder \"%s\" lies outside the destination \"%s\""), {dest, base});
    // An archive is one file in the destination and empties no folder.
    if (IsZipMethod(t_.DestMode)) continue;
    for (const QString &source : sources_) {
      const TPathRelation r = PathRelation(dest, source);
      if (r != prSame && r != prHolds) continue;
      return SafeFormat(r == prSame ? _("Destination folder \"%s\" is the source folder \"%s\"")
                                    : _("Destination folder \"%s\" holds the source folder \"%s\""),
                        {dest, source});
    }
  }
  return QString();
}

void TDestinationChecks::RefreshDestinationIds(const QString &base) {
  destIds_.clear();
  TFolderId id;
  if (FolderIdOf(base, id)) destIds_.push_back(id);
  for (size_t i = 0; i < t_.Dirs.size() && i < sources_.size(); ++i)
    if (t_.Dirs[i].Selected && FolderIdOf(DestinationDir(t_.DestMode, t_.DriveId, base, sources_[i]), id))
      destIds_.push_back(id);
}

bool TDestinationChecks::IsDestinationFolder(const QString &path, const TFindData &e) const {
  TFolderId id{e.Stat.dev, e.Stat.ino};
  if (!e.Stat.IsDir() && !FolderIdOf(path, id)) return false;
  return std::find(destIds_.begin(), destIds_.end(), id) != destIds_.end();
}

bool TDestinationChecks::HoldsSource(const QString &dir) const {
  TFolderId id;
  return FolderIdOf(dir, id) && std::find(sourceHolders_.begin(), sourceHolders_.end(), id) != sourceHolders_.end();
}

}  // namespace arcavel
