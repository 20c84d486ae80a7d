#pragma once
// The name and metadata calls of the engines: stat, rename, unlink, folders, links, modes,
// owners and times, by path or relative to an open folder.
//
// Each is the Linux call of the same name, inline, returning what it returns (0 or the value;
// -1 or nullptr on failure, errno set by the call and left untouched): see platform/FileCalls.h.
// A path too long for one call is taken a piece at a time (platform/LongPath.h).

#include "platform/LongPath.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace arcavel::sys {

inline int Stat(const char *path, struct stat *st) {
  const int r = ::stat(path, st);
  return longpath::Retry(r, path) ? longpath::FStatAt(AT_FDCWD, path, st, 0) : r;
}
inline int LStat(const char *path, struct stat *st) {
  const int r = ::lstat(path, st);
  return longpath::Retry(r, path) ? longpath::FStatAt(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW) : r;
}
inline int FStat(int fd, struct stat *st) { return ::fstat(fd, st); }
inline int FStatAt(int dirFd, const char *name, struct stat *st, int flags) {
  const int r = ::fstatat(dirFd, name, st, flags);
  return longpath::Retry(r, name) ? longpath::FStatAt(dirFd, name, st, flags) : r;
}
inline int StatVfs(const char *path, struct statvfs *st) {
  const int r = ::statvfs(path, st);
  return longpath::Retry(r, path) ? longpath::StatVfs(path, st) : r;
}
inline int Access(const char *path, int mode) {
  const int r = ::access(path, mode);
  return longpath::Retry(r, path) ? longpath::FAccessAt(AT_FDCWD, path, mode, 0) : r;
}
// The path without links, "." and ".."; resolved nullptr: a new buffer the caller frees.
inline char *RealPath(const char *path, char *resolved) { return ::realpath(path, resolved); }

inline int Rename(const char *from, const char *to) {
  const int r = ::rename(from, to);
  return longpath::Retry(r, from) || longpath::Retry(r, to) ? longpath::RenameAt2(AT_FDCWD, from, AT_FDCWD, to, 0, true) : r;
}
inline int RenameAt(int fromDir, const char *from, int toDir, const char *to) {
  const int r = ::renameat(fromDir, from, toDir, to);
  return longpath::Retry(r, from) || longpath::Retry(r, to) ? longpath::RenameAt2(fromDir, from, toDir, to, 0, true) : r;
}
// flags: RENAME_NOREPLACE, RENAME_EXCHANGE.
inline int RenameAt2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
  const int r = ::renameat2(fromDir, from, toDir, to, flags);
  return longpath::Retry(r, from) || longpath::Retry(r, to) ? longpath::RenameAt2(fromDir, from, toDir, to, flags, false)
                                                            : r;
}
inline int Unlink(const char *path) {
  const int r = ::unlink(path);
  return longpath::Retry(r, path) ? longpath::UnlinkAt(AT_FDCWD, path, 0) : r;
}
// flags: 0 for a file or link, AT_REMOVEDIR for an empty folder.
inline int UnlinkAt(int dirFd, const char *name, int flags) {
  const int r = ::unlinkat(dirFd, name, flags);
  return longpath::Retry(r, name) ? longpath::UnlinkAt(dirFd, name, flags) : r;
}
inline int MkDir(const char *path, mode_t mode) {
  const int r = ::mkdir(path, mode);
  return longpath::Retry(r, path) ? longpath::MkDirAt(AT_FDCWD, path, mode) : r;
}
inline int RmDir(const char *path) {
  const int r = ::rmdir(path);
  return longpath::Retry(r, path) ? longpath::UnlinkAt(AT_FDCWD, path, AT_REMOVEDIR) : r;
}

// readlink(at) fill buf without a terminating NUL and return the length.
inline ssize_t ReadLink(const char *path, char *buf, size_t size) {
  const ssize_t r = ::readlink(path, buf, size);
  return r < 0 && longpath::Retry(path) ? longpath::ReadLinkAt(AT_FDCWD, path, buf, size) : r;
}
inline ssize_t ReadLinkAt(int dirFd, const char *name, char *buf, size_t size) {
  const ssize_t r = ::readlinkat(dirFd, name, buf, size);
  return r < 0 && longpath::Retry(name) ? longpath::ReadLinkAt(dirFd, name, buf, size) : r;
}
inline int SymLink(const char *target, const char *path) {
  const int r = ::symlink(target, path);
  return longpath::Retry(r, path) ? longpath::SymLinkAt(target, AT_FDCWD, path) : r;
}
inline int Link(const char *from, const char *to) {
  const int r = ::link(from, to);
  return longpath::Retry(r, from) || longpath::Retry(r, to) ? longpath::LinkAt(AT_FDCWD, from, AT_FDCWD, to, 0) : r;
}
inline int LinkAt(int fromDir, const char *from, int toDir, const char *to, int flags) {
  const int r = ::linkat(fromDir, from, toDir, to, flags);
  return longpath::Retry(r, from) || longpath::Retry(r, to) ? longpath::LinkAt(fromDir, from, toDir, to, flags) : r;
}

inline int ChMod(const char *path, mode_t mode) {
  const int r = ::chmod(path, mode);
  return longpath::Retry(r, path) ? longpath::FChModAt(AT_FDCWD, path, mode, 0) : r;
}
// The same without following a link in the last part (which fails with EOPNOTSUPP): the file
// the name holds at the moment of the call, never a link put in its place.
inline int ChModNoFollow(const char *path, mode_t mode) {
  const int r = ::fchmodat(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW);
  return longpath::Retry(r, path) ? longpath::FChModAt(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW) : r;
}
inline int FChMod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
inline int FChOwn(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
// times: access and modification time (UTIME_NOW, UTIME_OMIT allowed).
inline int UTimeNsAt(int dirFd, const char *name, const struct timespec times[2], int flags) {
  const int r = ::utimensat(dirFd, name, times, flags);
  return name && longpath::Retry(r, name) ? longpath::UTimeNsAt(dirFd, name, times, flags) : r;
}
inline int FUTimeNs(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }

}  // namespace arcavel::sys
