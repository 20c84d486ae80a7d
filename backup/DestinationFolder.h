#pragma once
// The destination folder listing of a backup run: the names in one destination folder, read
// once when the walk enters it, and the entries of a destination file as the comparison needs
// them.

#include "platform/DirectorySearch.h"
#include "platform/NoFollowFolder.h"

#include <QByteArray>
#include <QSet>
#include <QString>


#include <vector>

namespace arcavel {

// A destination file as the comparison needs it: one statx, no archive-state look-up (the
// destination's archive bit plays no part). 0 or the error code.
// dirFd: an open folder that holds path (its name is then looked up there), or -1.
uint32_t DestinationEntry(const QString &path, TFindData &data, int dirFd = -1);

// The entries of a folder without "." and "..", links described themselves. 0 or the error
// code; an empty folder is no error.
uint32_t ListFolder(const QString &dir, std::vector<TFindData> &out);

// The last level of a path as the file system's bytes.
QByteArray BaseName(const QString &path);

// The names in one destination folder, read once when the walk enters it, so that a name that
// is not there costs no system call (most names of a first backup are new). The folder is
// opened level by level from the destination root without following links; the copies of its
// files are written and renamed relative to it. Temporary files that a killed run left there
// are removed while the names are read.
class TFolderNames {
 public:
  TFolderNames() = default;
  TFolderNames(const TFolderNames &) = delete;
  TFolderNames &operator=(const TFolderNames &) = delete;
  ~TFolderNames() { Close(); }
  // 0, or the error of opening dir below root (ERROR_CANT_RESOLVE_FILENAME: a link stands in
  // its place; Folder().FailedPath() names it). A folder that is not there holds nothing.
  // removeLeftovers: false in a simulation, which changes nothing.
  uint32_t Load(const QString &root, const QString &dir, bool removeLeftovers = true);
  bool IsOpen(const QString &dir) const { return folder_.IsOpen() && dir == dir_; }
  const TNoFollowFolder &Folder() const { return folder_; }
  // The destination entry of path; looked up in the open folder when it lies there.
  uint32_t Entry(const QString &path, TFindData &data) const;
  // False only when the name is certainly not in the folder.
  bool MayExist(const QString &path) const;

 private:
  void Close();
  QString dir_;
  QSet<QString> names_;
  TNoFollowFolder folder_;
  bool known_ = false;
};

}  // namespace arcavel
