#pragma once
// Paths longer than the kernel takes in one call (4096 bytes with the final NUL): a source tree
// may be deeper than that, and a backup copies it whole. The calls of platform/*Calls.h try the
// path first and, only when the kernel answers ENAMETOOLONG for a path of that length, come
// here: the folder that holds the last component is opened a piece at a time (each piece below
// the limit, cut at a "/", through openat as the kernel would walk it, links in the middle
// followed as the whole path would follow them), and the call is made relative to that folder
// with the last component alone. Calls without a relative form (the extended attributes) take
// the folder through "/proc/self/fd". A component longer than 255 bytes still fails as before.
//
// Each returns what the call of the same name in platform/*Calls.h returns, with errno set by
// the call that failed.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstring>

namespace arcavel::sys::longpath {

// The path is one the kernel refused for its length alone (errno ENAMETOOLONG and the text at
// least as long as the limit); a short path with a long component is not retried.
bool Retry(const char *path);
inline bool Retry(int rc, const char *path) { return rc != 0 && Retry(path); }

int FStatAt(int dirFd, const char *name, struct stat *st, int flags);
int Statx(int dirFd, const char *name, int flags, unsigned mask, struct statx *st);
int StatVfs(const char *path, struct statvfs *st);
int FAccessAt(int dirFd, const char *name, int mode, int flags);
int RenameAt2(int fromDir, const char *from, int toDir, const char *to, unsigned flags, bool plain);
int UnlinkAt(int dirFd, const char *name, int flags);
int MkDirAt(int dirFd, const char *name, mode_t mode);
ssize_t ReadLinkAt(int dirFd, const char *name, char *buf, size_t size);
int SymLinkAt(const char *target, int dirFd, const char *path);
int LinkAt(int fromDir, const char *from, int toDir, const char *to, int flags);
int FChModAt(int dirFd, const char *name, mode_t mode, int flags);
int UTimeNsAt(int dirFd, const char *name, const struct timespec times[2], int flags);
int OpenAt(int dirFd, const char *name, int flags, mode_t mode);
DIR *OpenDir(const char *path);
// Extended attributes, links followed.
ssize_t ListXattr(const char *path, char *list, size_t size);
ssize_t GetXattr(const char *path, const char *name, void *value, size_t size);
int SetXattr(const char *path, const char *name, const void *value, size_t size, int flags);

}  // namespace arcavel::sys::longpath
