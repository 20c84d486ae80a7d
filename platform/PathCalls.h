#pragma once
// The name and metadata calls of the engines: stat, rename, unlink, folders, links, modes,
// owners and times, by path or relative to an open folder.
//
// Each is the Linux call of the same name, inline, returning what it returns (0 or the value;
// -1 or nullptr on failure, errno set by the call and left untouched): see platform/FileCalls.h.

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace arcavel::sys {

inline int Stat(const char *path, struct stat *st) { return ::stat(path, st); }
inline int LStat(const char *path, struct stat *st) { return ::lstat(path, st); }
inline int FStat(int fd, struct stat *st) { return ::fstat(fd, st); }
inline int FStatAt(int dirFd, const char *name, struct stat *st, int flags) { return ::fstatat(dirFd, name, st, flags); }
inline int StatVfs(const char *path, struct statvfs *st) { return ::statvfs(path, st); }
inline int Access(const char *path, int mode) { return ::access(path, mode); }
// The path without links, "." and ".."; resolved nullptr: a new buffer the caller frees.
inline char *RealPath(const char *path, char *resolved) { return ::realpath(path, resolved); }

inline int Rename(const char *from, const char *to) { return ::rename(from, to); }
inline int RenameAt(int fromDir, const char *from, int toDir, const char *to) {
  return ::renameat(fromDir, from, toDir, to);
}
// flags: RENAME_NOREPLACE, RENAME_EXCHANGE.
inline int RenameAt2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
  return ::renameat2(fromDir, from, toDir, to, flags);
}
inline int Unlink(const char *path) { return ::unlink(path); }
// flags: 0 for a file or link, AT_REMOVEDIR for an empty folder.
inline int UnlinkAt(int dirFd, const char *name, int flags) { return ::unlinkat(dirFd, name, flags); }
inline int MkDir(const char *path, mode_t mode) { return ::mkdir(path, mode); }
inline int RmDir(const char *path) { return ::rmdir(path); }

// readlink(at) fill buf without a terminating NUL and return the length.
inline ssize_t ReadLink(const char *path, char *buf, size_t size) { return ::readlink(path, buf, size); }
inline ssize_t ReadLinkAt(int dirFd, const char *name, char *buf, size_t size) {
  return ::readlinkat(dirFd, name, buf, size);
}
inline int SymLink(const char *target, const char *path) { return ::symlink(target, path); }
inline int Link(const char *from, const char *to) { return ::link(from, to); }
inline int LinkAt(int fromDir, const char *from, int toDir, const char *to, int flags) {
  return ::linkat(fromDir, from, toDir, to, flags);
}

inline int ChMod(const char *path, mode_t mode) { return ::chmod(path, mode); }
inline int FChMod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
inline int FChOwn(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
// times: access and modification time (UTIME_NOW, UTIME_OMIT allowed).
inline int UTimeNsAt(int dirFd, const char *name, const struct timespec times[2], int flags) {
  return ::utimensat(dirFd, name, times, flags);
}
inline int FUTimeNs(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }

}  // namespace arcavel::sys
