/*
 * Repeats a file system call whose path is too long by splitting the path into an open parent
 * folder and its last component. A helper object walks to the parent in its constructor and closes
 * what it opened in its destructor, keeping errno, so a wrapper can return the call's result
 * directly. When the walk fails, the wrapper returns its failure value with the walk's errno and
 * does not make the call.
 */
#include "platform/LongPath.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/xattr.h>
#include <unistd.h>

namespace arcavel::sys::longpath {

namespace {

// The longest piece handed to one openat: below the limit with room to spare.
constexpr size_t kPiece = PATH_MAX - 96;

// The folder that holds the last component of a path, opened a piece at a time, and that
// component. Closes the folder on the way out without changing errno.
class TParent {
 public:
  // A constructor cannot return a failure, so Ok() must be checked before Fd() or Leaf() is used.
  TParent(int dirFd, const char *path) { Open(dirFd, path); }
  ~TParent() {
    if (own_ >= 0) {
      const int saved = errno;
      ::close(own_);
      errno = saved;
    }
  }
  // A copy would close the same descriptor twice.
  TParent(const TParent &) = delete;
  TParent &operator=(const TParent &) = delete;
  bool Ok() const { return ok_; }
  int Fd() const { return fd_; }
  const char *Leaf() const { return leaf_.c_str(); }
  // The last component through the open folder, for calls that take only a path.
  std::string ProcPath() const { return "/proc/self/fd/" + std::to_string(fd_) + '/' + leaf_; }

 private:
  void Open(int dirFd, const char *path) {
    std::string p(path);
    // A trailing "/" belongs to the last component ("a/b/" names the folder b).
    size_t end = p.size();
    while (end > 1 && p[end - 1] == '/') --end;
    // The search starts before trailing slashes: for "a/b/" it finds the one at index 1, giving
    // parent "a" and leaf "b/". The kept slash still demands a folder.
    const size_t slash = p.rfind('/', end - 1);
    if (slash == std::string::npos) {
      fd_ = dirFd;
      leaf_ = p;
      ok_ = true;
      return;
    }
    leaf_ = p.substr(slash + 1);
    // For "/x" the text before the slash is empty, but the parent is the root.
    std::string parent = slash == 0 ? std::string("/") : p.substr(0, slash);
    fd_ = dirFd;
    size_t pos = 0;
    // With a "/" at every tenth byte, an absolute parent of 9000 bytes takes three opens: bytes 0
    // to 3999, 4001 to 7999, and from 8001 on. The first piece starts with "/" and so ignores
    // dirFd; later ones are relative to the folder just opened.
    while (pos < parent.size()) {
      size_t len = parent.size() - pos;
      if (len > kPiece) {
        // Cut at the last "/" that keeps the piece short enough.
        const size_t cut = parent.rfind('/', pos + kPiece);
        // No "/" within reach means a single component longer than a piece, which cannot be split.
        if (cut == std::string::npos || cut <= pos) {
          errno = ENAMETOOLONG;
          return;
        }
        len = cut - pos;
        if (len == 0) len = 1;  // the root itself
      }
      const std::string piece = parent.substr(pos, len);
      // O_PATH needs only search permission on the folders, as an ordinary path walk does; opening
      // for reading would fail on folders that may be entered but not listed.
      const int next = ::openat(fd_, piece.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (next < 0) return;
      // The previous folder can be closed only now, as the open above started from it. own_ never
      // holds the caller's dirFd, which stays open.
      if (own_ >= 0) ::close(own_);
      own_ = fd_ = next;
      pos += len;
      while (pos < parent.size() && parent[pos] == '/') ++pos;
    }
    ok_ = true;
  }

  int fd_ = AT_FDCWD;
  int own_ = -1;
  std::string leaf_;
  bool ok_ = false;
};

}  // namespace

// Must be asked right after the failed call, while errno is still its own. PATH_MAX counts the
// final NUL, so a text of 4095 bytes still fits and one of 4096 does not.
bool Retry(const char *path) { return errno == ENAMETOOLONG && path && std::strlen(path) >= PATH_MAX; }

// The flags act on the last component alone, so a no-follow flag still concerns the same link as
// with the whole path.
int FStatAt(int dirFd, const char *name, struct stat *st, int flags) {
  const TParent p(dirFd, name);
  return p.Ok() ? ::fstatat(p.Fd(), p.Leaf(), st, flags) : -1;
}

int Statx(int dirFd, const char *name, int flags, unsigned mask, struct statx *st) {
  const TParent p(dirFd, name);
  return p.Ok() ? ::statx(p.Fd(), p.Leaf(), flags, mask, st) : -1;
}

// statvfs has no form relative to a folder, so the open folder is named through /proc.
int StatVfs(const char *path, struct statvfs *st) {
  const TParent p(AT_FDCWD, path);
  return p.Ok() ? ::statvfs(p.ProcPath().c_str(), st) : -1;
}

int FAccessAt(int dirFd, const char *name, int mode, int flags) {
  const TParent p(dirFd, name);
  return p.Ok() ? ::faccessat(p.Fd(), p.Leaf(), mode, flags) : -1;
}

// Both parents stay open until the rename is done. With plain set, flags are ignored and renameat
// is used.
int RenameAt2(int fromDir, const char *from, int toDir, const char *to, unsigned flags, bool plain) {
  const TParent f(fromDir, from);
  if (!f.Ok()) return -1;
  const TParent t(toDir, to);
  if (!t.Ok()) return -1;
  return plain ? ::renameat(f.Fd(), f.Leaf(), t.Fd(), t.Leaf()) : ::renameat2(f.Fd(), f.Leaf(), t.Fd(), t.Leaf(), flags);
}

int UnlinkAt(int dirFd, const char *name, int flags) {
  const TParent p(dirFd, name);
  return p.Ok() ? ::unlinkat(p.Fd(), p.Leaf(), flags) : -1;
}

int MkDirAt(int dirFd, const char *name, mode_t mode) {
  const TParent p(dirFd, name);
  return p.Ok() ? ::mkdirat(p.Fd(), p.Leaf(), mode) : -1;
}

ssize_t ReadLinkAt(int dirFd, const char *name, char *buf, size_t size) {
  const TParent p(dirFd, name);
  return p.Ok() ? ::readlinkat(p.Fd(), p.Leaf(), buf, size) : -1;
}

// Only the link's own path is split; target is stored as text and passed on unchanged.
int SymLinkAt(const char *target, int dirFd, const char *path) {
  const TParent p(dirFd, path);
  return p.Ok() ? ::symlinkat(target, p.Fd(), p.Leaf()) : -1;
}

int LinkAt(int fromDir, const char *from, int toDir, const char *to, int flags) {
  const TParent f(fromDir, from);
  if (!f.Ok()) return -1;
  const TParent t(toDir, to);
  return t.Ok() ? ::linkat(f.Fd(), f.Leaf(), t.Fd(), t.Leaf(), flags) : -1;
}

int FChModAt(int dirFd, const char *name, mode_t mode, int flags) {
  const TParent p(dirFd, name);
  return p.Ok() ? ::fchmodat(p.Fd(), p.Leaf(), mode, flags) : -1;
}

int UTimeNsAt(int dirFd, const char *name, const struct timespec times[2], int flags) {
  const TParent p(dirFd, name);
  return p.Ok() ? ::utimensat(p.Fd(), p.Leaf(), times, flags) : -1;
}

// The new descriptor does not depend on the parent folder, which is closed on return.
int OpenAt(int dirFd, const char *name, int flags, mode_t mode) {
  const TParent p(dirFd, name);
  return p.Ok() ? ::openat(p.Fd(), p.Leaf(), flags, mode) : -1;
}

// On success the stream owns the descriptor and closedir closes it; on failure it is closed here,
// with the errno of fdopendir kept.
DIR *OpenDir(const char *path) {
  const int fd = OpenAt(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  DIR *d = ::fdopendir(fd);
  if (!d) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
  }
  return d;
}

ssize_t ListXattr(const char *path, char *list, size_t size) {
  const TParent p(AT_FDCWD, path);
  return p.Ok() ? ::listxattr(p.ProcPath().c_str(), list, size) : -1;
}

ssize_t GetXattr(const char *path, const char *name, void *value, size_t size) {
  const TParent p(AT_FDCWD, path);
  return p.Ok() ? ::getxattr(p.ProcPath().c_str(), name, value, size) : -1;
}

int SetXattr(const char *path, const char *name, const void *value, size_t size, int flags) {
  const TParent p(AT_FDCWD, path);
  return p.Ok() ? ::setxattr(p.ProcPath().c_str(), name, value, size, flags) : -1;
}

}  // namespace arcavel::sys::longpath
