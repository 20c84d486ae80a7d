#pragma once
// The folders a backup run must never write into, empty or walk: every destination folder of
// the task lies inside the destination and neither is nor holds a source folder; a folder that
// is or holds a source is never emptied; a destination folder met in a source walk is left out.
// Compared by folder identity.

#include "base/PathIdentity.h"
#include "model/BackupTask.h"
#include "platform/DirectorySearch.h"

#include <QPair>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

namespace arcavel {

class TDestinationChecks {
 public:
  explicit TDestinationChecks(const TBackupTask &task) : t_(task) {}
  // Notes the source folders and checks the destination folders below base: empty, or the
  // reason the task is refused.
  QString CheckFolders(const QString &base);
  // The source folders in normal form, in the task's order (after CheckFolders).
  const std::vector<QString> &Sources() const { return sources_; }
  // Notes the identities of the destination root and of the destination folders that exist now;
  // after a first call for base, a call with current (the folder just made for a source) adds
  // that folder only.
  void RefreshDestinationIds(const QString &base, const QString &current = QString());
  // A folder met in a source walk is one of the destination folders (e: its entry; a link is
  // followed).
  bool IsDestinationFolder(const QString &path, const TFindData &e) const;
  // The same for listed folders, usable on other threads (it holds a copy of the ids).
  std::function<bool(const TFileStat &)> DestinationFolderTest() const;
  // The folder at path (links followed) is the destination root or a destination folder.
  bool IsDestinationPath(const QString &path) const;
  // dir is or holds a source folder.
  bool HoldsSource(const QString &dir) const;

 private:
  const TBackupTask &t_;
  std::vector<QString> sources_;
  QSet<QPair<quint64, quint64>> sourceHolders_;  // every folder that is or holds a source (device, inode)
  QSet<QPair<quint64, quint64>> destIds_;
  QString idsBase_;  // the base the ids were read for
};

}  // namespace arcavel
