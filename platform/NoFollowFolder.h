#pragma once
// A folder below a trusted root, opened level by level relative to its parent with
// O_NOFOLLOW | O_DIRECTORY, so that a symbolic link (or anything but a real folder) planted
// anywhere below the root is never entered. Missing levels can be created on the way (mkdirat).
// The open folder then serves as the base of the *at calls, so that later work in it cannot be
// redirected by a link swapped in afterwards.

#include "platform/TrustedPath.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace arcavel {

class TNoFollowFolder {
 public:
  TNoFollowFolder() = default;
  ~TNoFollowFolder() { Close(); }
  TNoFollowFolder(const TNoFollowFolder &) = delete;
  TNoFollowFolder &operator=(const TNoFollowFolder &) = delete;
  TNoFollowFolder(TNoFollowFolder &&other) noexcept { *this = std::move(other); }
  TNoFollowFolder &operator=(TNoFollowFolder &&other) noexcept;

  // Opens root (a link in the root's own path is followed only where it and its folder belong
  // to root or to the running user, see platform/TrustedPath.h) and then each
  // level of rel ("a/b/c", empty for the root itself) without following links. create: missing
  // levels are made (mode 0777 less the umask) and *created tells whether any was. 0, or
  // ERROR_PATH_NOT_FOUND (a level is missing and create is false), ERROR_CANT_RESOLVE_FILENAME
  // (a level is a symbolic link), ERROR_DIRECTORY (a level is no folder), or the error of the
  // failing call. On failure FailedPath() names the level that failed.
  uint32_t Open(const QString &root, const QString &rel, bool create = false, bool *created = nullptr);
  // The same below a root already open (rootFd, opened as root; the descriptor is duplicated).
  uint32_t OpenBelow(int rootFd, const QString &root, const QString &rel, bool create = false, bool *created = nullptr);
  // The same for a folder given by its full path; one outside root is opened as a root itself.
  uint32_t OpenInside(const QString &root, const QString &dir, bool create = false, bool *created = nullptr);
  void Close();

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const QString &Path() const { return path_; }
  const QString &FailedPath() const { return failed_; }
  // The link in the root's path that was not followed, when that failed the open.
  const TRefusedLink &RefusedLink() const { return refused_; }
  uint64_t Dev() const { return dev_; }
  uint64_t Ino() const { return ino_; }
  // The same folder (device and inode) as the one seen before.
  bool Is(uint64_t dev, uint64_t ino) const { return fd_ >= 0 && dev_ == dev && ino_ == ino; }

 private:
  int fd_ = -1;
  uint64_t dev_ = 0, ino_ = 0;
  // Opens each level of rel below fd (taken over), path being fd's path.
  uint32_t Descend(int fd, QString path, const QString &rel, bool create, bool *created);
  QString path_, failed_;
  TRefusedLink refused_;
};

// Removes the empty folder dir, reached as OpenInside reaches it: its parent opened from root
// without following links, its own name never followed. With held open, only that folder
// (device and inode) goes: a folder somebody put under the name since stays. 0 or
// ERROR_PATH_NOT_FOUND, ERROR_DIR_NOT_EMPTY, ERROR_FILE_INVALID (the name holds another folder,
// a link or no folder), or the failing call's error. A file system's root is never removed.
uint32_t RemoveEmptyFolderInside(const QString &root, const QString &dir, const TNoFollowFolder *held = nullptr);

// The part of dir below root ("" for root itself); false when dir does not lie inside root
// (compared by whole levels, never as a text prefix).
bool RelativeInside(const QString &root, const QString &dir, QString &rel);

// A duplicate of an open folder's descriptor, shared by the queued work that writes in it;
// closed with the last of that work.
class TFolderFd {
 public:
  explicit TFolderFd(int fd);
  ~TFolderFd();
  TFolderFd(const TFolderFd &) = delete;
  TFolderFd &operator=(const TFolderFd &) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_;
};
using TSharedFolder = std::shared_ptr<const TFolderFd>;

}  // namespace arcavel
