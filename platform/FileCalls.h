#pragma once
// The descriptor calls of the engines: open, read, write, sync, advise, duplicate, close.
//
// Return convention of the platform/*Calls.h headers: each function is the Linux call of the
// same name, inline, with nothing added, and returns exactly what that call returns (a
// descriptor, a count, or 0; -1 on failure with errno set by the call and left untouched). So a
// caller reads errno, or turns it into the system's code with LastError() (platform/ErrorCodes.h),
// exactly as after the call itself. They give the engines one place for their system calls
// without a cost on the copy paths; the routines of platform/ built on them (FileStat.h,
// NoFollowFolder.h, ...) return the system's codes instead.

#include "platform/LongPath.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace arcavel::sys {

// A path too long for one call is opened through its folder (platform/LongPath.h).
inline int Open(const char *path, int flags, mode_t mode = 0) {
  const int fd = ::open(path, flags, mode);
  return fd < 0 && longpath::Retry(path) ? longpath::OpenAt(AT_FDCWD, path, flags, mode) : fd;
}
inline int OpenAt(int dirFd, const char *name, int flags, mode_t mode = 0) {
  const int fd = ::openat(dirFd, name, flags, mode);
  return fd < 0 && longpath::Retry(name) ? longpath::OpenAt(dirFd, name, flags, mode) : fd;
}
inline int Close(int fd) { return ::close(fd); }

inline ssize_t Read(int fd, void *buf, size_t count) { return ::read(fd, buf, count); }
inline ssize_t Write(int fd, const void *buf, size_t count) { return ::write(fd, buf, count); }
inline ssize_t PRead(int fd, void *buf, size_t count, off_t offset) { return ::pread(fd, buf, count, offset); }
inline off_t LSeek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
inline ssize_t CopyFileRange(int in, off_t *inOff, int out, off_t *outOff, size_t count, unsigned flags) {
  return ::copy_file_range(in, inOff, out, outOff, count, flags);
}

inline int FSync(int fd) { return ::fsync(fd); }
inline int FDataSync(int fd) { return ::fdatasync(fd); }
// Every file system of the file fd lies on.
inline int SyncFs(int fd) { return ::syncfs(fd); }
inline int SyncFileRange(int fd, off_t offset, off_t count, unsigned flags) {
  return ::sync_file_range(fd, offset, count, flags);
}
// posix_fadvise returns the error number itself (0 on success) and leaves errno alone.
inline int FAdvise(int fd, off_t offset, off_t len, int advice) { return ::posix_fadvise(fd, offset, len, advice); }

inline int Dup(int fd) { return ::dup(fd); }
// fcntl(F_DUPFD_CLOEXEC): a duplicate that is not passed on to child processes.
inline int DupCloExec(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
// fcntl(F_OFD_SETLK): an open-file-description lock, not waiting.
inline int SetOfdLock(int fd, struct flock *lock) { return ::fcntl(fd, F_OFD_SETLK, lock); }
// A C stream over fd (which it then owns); nullptr with errno on failure.
inline FILE *FdOpen(int fd, const char *mode) { return ::fdopen(fd, mode); }

// Creates and opens a unique file from a template ending in "XXXXXX" (before suffixLen
// characters of suffix), mode 0600; the template is changed to the name made.
inline int MkSTemp(char *templ) { return ::mkstemp(templ); }
inline int MkSTemps(char *templ, int suffixLen) { return ::mkstemps(templ, suffixLen); }
inline int MkOSTemps(char *templ, int suffixLen, int flags) { return ::mkostemps(templ, suffixLen, flags); }

}  // namespace arcavel::sys
