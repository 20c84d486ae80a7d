#pragma once
// Which folder a path names, decided by the file system rather than by its text: links and ".."
// resolved, each folder known by its device and inode (bind mounts and links make two texts name
// one folder; "/x/src2" is not below "/x/src"). Used where a run must not write into, empty or
// walk a folder that another part of the same run uses.

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace arcavel {

struct TFolderId {
  uint64_t Dev = 0, Ino = 0;
  bool operator==(const TFolderId &o) const { return Dev == o.Dev && Ino == o.Ino; }
};

// The identity of an existing folder (links followed); false when it cannot be read.
bool FolderIdOf(const QString &path, TFolderId &id);

// The real path of an absolute path: the part that exists resolved by the kernel (links, ".",
// ".."), the part that does not exist yet appended with "." and ".." taken lexically. Empty for
// a path that is not absolute.
QString RealPathOf(const QString &path);

// Path and its ancestors up to "/", nearest first, as far as they exist. Exists says whether
// the first identity is Path itself (else it is its nearest existing ancestor).
struct TFolderChain {
  std::vector<TFolderId> Ids;
  bool Exists = false;
  QString Real;  // the real path (RealPathOf)
};
TFolderChain FolderChainOf(const QString &path);

// FolderChainOf for many paths below common folders, as a run asks for each of thousands of
// source folders and their destinations: the chains of the parents are kept, so that a path
// below a known folder costs one lstat (a link is resolved as FolderChainOf does).
class TFolderChainCache {
 public:
  TFolderChain Of(const QString &path);

 private:
  const TFolderChain &Parent(const QString &path);
  QHash<QString, TFolderChain> parents_;
};

enum TPathRelation : uint8_t {
  prApart,   // neither holds the other
  prSame,    // one folder
  prHolds,   // A holds B (B lies below A)
  prInside,  // A lies below B
};

// How folder A relates to folder B. A folder that does not exist yet holds nothing; it lies
// inside the folders that would hold it once made.
TPathRelation PathRelation(const QString &a, const QString &b);

// An absolute path in a normal form: "." and empty components dropped, ".." resolved the way
// the kernel resolves it (through the folder it follows, which may be a link); when that folder
// does not exist, lexically. Other links stay as written. Paths that are not absolute are
// returned unchanged.
QString NormalizedPath(const QString &path);

// Mounts at or below folder that show protectedFolder, a folder that holds it or one that lies
// inside it (a bind mount, or a second mount of its volume): through them a run that writes or
// deletes below folder reaches protectedFolder, whatever the paths say. Their mount points, in
// the mount table's order; empty when there are none or the table cannot be read.
QStringList MountsShowing(const QString &folder, const QString &protectedFolder);

// Path lies at or below Root, component by component, after "." and ".." are taken lexically.
bool PathLiesWithin(const QString &root, const QString &path);

}  // namespace arcavel
