#pragma once
// The one way the program changes files below a root it works in (a backup destination, a
// restore target, a backup folder to clean up): every folder is opened level by level from the
// root without following links (TNoFollowFolder), and files are created, renamed, linked and
// removed relative to that handle (openat, renameat2, linkat, unlinkat), never by a path string.
// A link that stands where a folder belongs fails the change with ERROR_CANT_RESOLVE_FILENAME,
// FailedPath() naming it, and its target stays untouched; a folder that another user swaps for
// a link after it was opened is still the folder that was opened.
//
// The last folder opened is kept open for the next change in it. Not thread-safe: one object
// per thread (a worker takes the open folder's handle, see Folder()).

#include "platform/FileStat.h"
#include "platform/NoFollowFolder.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <vector>

namespace arcavel {

class TTrash;

// Called with a folder's path just before it is opened for a change (a seam for tests that
// swap the folder for a link at that moment).
using TFolderOpenHook = std::function<void(const QString &dir)>;

// An entry of a folder listed through its handle: its own values (a link described as a link)
// and, for a link, whether it leads to a folder.
struct TTreeEntry {
  QString Name;
  TFileStat Stat;
  bool LinkToFolder = false;
  bool IsFolder() const { return Stat.IsDir() && !Stat.IsLink(); }
};

class TRootedTree {
 public:
  TRootedTree() = default;
  explicit TRootedTree(const QString &root) { AddRoot(root); }
  ~TRootedTree();
  TRootedTree(const TRootedTree &) = delete;
  TRootedTree &operator=(const TRootedTree &) = delete;

  // A root the changes may lie below. With several roots a path belongs to the longest that
  // holds it. The root is opened once, when first used (or by OpenRoots), through a link of
  // its path only where the link and its folder belong to root or to the running user (see
  // platform/TrustedPath.h); all later work below it goes through that handle.
  void AddRoot(const QString &root);
  // Opens every root now: 0, or the first failure with message set to the line to show when a
  // link in a root's path was refused (then RefusedLink() describes it). A root that does not
  // exist yet is no failure here.
  uint32_t OpenRoots(QString &message);
  const TRefusedLink &RefusedLink() const { return refused_; }
  const QStringList &Roots() const { return roots_; }
  // The root that holds path; empty when none does.
  QString RootOf(const QString &path) const;
  void SetOnOpen(TFolderOpenHook hook) { onOpen_ = std::move(hook); }

  // Opens the folder dir (at or below a root); kept open until another folder is opened or the
  // folder changes. create: missing levels are made. 0, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED
  // (below no root), ERROR_CANT_RESOLVE_FILENAME (a link), ERROR_DIRECTORY (no folder) or the
  // error of the failing call; FailedPath() names the level that failed.
  uint32_t Open(const QString &dir, bool create = false, bool *created = nullptr);
  // The folder opened last (its Fd() is the base of the *at calls; Dev()/Ino() tell it apart).
  const TNoFollowFolder &Folder() const { return folder_; }
  const QString &FailedPath() const { return failed_; }
  // A path that leads to the open folder itself ("/proc/self/fd/N"), for calls that take only a
  // path (permissions, times): they reach the folder that was opened, whatever its name is now.
  QString HandlePath() const { return QStringLiteral("/proc/self/fd/%1").arg(folder_.Fd()); }
  // The open folder is given up (a caller changed the tree by other means).
  void Forget() { folder_.Close(); }

  // The entries of a folder without "." and "..". 0 or the error of opening or reading it.
  uint32_t List(const QString &dir, std::vector<TTreeEntry> &out);
  // The entry's own values (a link is not followed). 0 or the error.
  uint32_t Stat(const QString &path, TFileStat &st);

  // Removes a file or a link (as a link) from its folder.
  uint32_t DeleteFile(const QString &path);
  // Moves a file or a link (as a link) from its folder into the trash, from the folder's handle
  // (see platform/Trash.h); a folder is refused (ERROR_ACCESS_DENIED).
  uint32_t MoveToTrash(const QString &path, TTrash &trash);
  // Removes an empty folder (ERROR_DIR_NOT_EMPTY otherwise).
  uint32_t RemoveFolder(const QString &path);
  // Renames within the roots (replace false: ERROR_FILE_EXISTS when to exists).
  uint32_t Rename(const QString &from, const QString &to, bool replace = true);
  // A second name for the file existing.
  uint32_t Link(const QString &existing, const QString &to);
  // A symbolic link at linkPath that leads to target (which is not looked at).
  uint32_t Symlink(const QString &target, const QString &linkPath);
  // Creates path as a new file (O_CREAT | O_EXCL: never an existing name, never through a
  // link) with the open flags given; its descriptor, or -1 with the error.
  int Create(const QString &path, int flags, mode_t mode, uint32_t &error);
  // A new temporary file of the program's own in dir, marked before it has a name (see
  // platform/OwnTemporaries.h); its descriptor and full path, or -1 with the error.
  int CreateTemp(const QString &dir, int flags, mode_t mode, QString &tempPath, uint32_t &error);
  // Removes from dir the marked temporaries of runs that are gone; the count removed.
  int RemoveLeftovers(const QString &dir);

 private:
  // Opens the folder of path; its last level's name as the file system's bytes.
  uint32_t OpenParent(const QString &path, QByteArray &name);
  // The open folder lies at or below path, which is going away or changing its name.
  void ForgetBelow(const QString &path);
  // The root's handle, opened at first use (-1 on failure, with the error).
  int RootFd(const QString &root, uint32_t &error);
  QStringList roots_;
  std::vector<std::pair<QString, int>> rootFds_;
  TRefusedLink refused_;
  TFolderOpenHook onOpen_;
  TNoFollowFolder folder_;
  QString dir_;  // what folder_ was opened as
  QString failed_;
};

}  // namespace arcavel
