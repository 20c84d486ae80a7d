#pragma once
// The tri-state marks of a source folder's sub-folders over its marked-folder list: a folder is
// marked when it or a folder above it is in the list, partly marked when a folder below it is,
// unmarked otherwise. In "All except tagged" a mark leaves the folder out, in "Tagged only" it
// takes it in; the list is the same either way. Folders are compared component by component,
// so "/d/x/" never matches "/d/y/d/x/z/".

#include "model/ExtensionList.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace arcavel {

enum TSubDirState : uint8_t { sdsNone, sdsMarked, sdsPartial };

// The sub-folders of a folder as full paths with a trailing "/" (the tree lists them).
using TListSubDirs = std::function<QStringList(const QString &folder)>;
// The sub-folders on disk, sorted, links left out unless allowed.
QStringList ListSubDirs(const QString &folder, bool withLinks = false);

class TSubDirModel {
 public:
  // Root is the source folder; the list is the folder's SubDirList (changed in place).
  TSubDirModel(const QString &root, TSubDirList &marks, TListSubDirs list = {});

  TSubDirState State(const QString &folder) const;
  // Clicks a folder: an unmarked one becomes marked (the root marks all its sub-folders), a
  // marked one unmarked (a mark above it is split into marks of the folders beside the way
  // down), a partly marked one loses every mark below it. Returns the new state.
  TSubDirState Toggle(const QString &folder);

 private:
  QStringList Children(const QString &folder) const;
  QString root_;
  TSubDirList &marks_;
  TListSubDirs list_;
};

}  // namespace arcavel
