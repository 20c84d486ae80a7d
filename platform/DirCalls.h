#pragma once
// The folder-listing and folder-watching calls of the engines.
//
// Each is the Linux call of the same name, inline, returning what it returns (nullptr or -1 on
// failure, errno set by the call and left untouched): see platform/FileCalls.h. ReadDir returns
// nullptr at the end of the listing, too; a caller that must tell the two apart sets errno to 0
// first.

#include "platform/LongPath.h"

#include <dirent.h>
#include <sys/inotify.h>

#include <cstdint>

namespace arcavel::sys {

// A folder too long for one call is opened through its parent (platform/LongPath.h).
inline DIR *OpenDir(const char *path) {
  DIR *d = ::opendir(path);
  return !d && longpath::Retry(path) ? longpath::OpenDir(path) : d;
}
// A listing of the open folder fd, which it then owns (CloseDir closes fd).
inline DIR *FdOpenDir(int fd) { return ::fdopendir(fd); }
inline struct dirent *ReadDir(DIR *dir) { return ::readdir(dir); }
inline int CloseDir(DIR *dir) { return ::closedir(dir); }

inline int InotifyInit(int flags) { return ::inotify_init1(flags); }
inline int InotifyAddWatch(int fd, const char *path, uint32_t mask) { return ::inotify_add_watch(fd, path, mask); }
inline int InotifyRmWatch(int fd, int wd) { return ::inotify_rm_watch(fd, wd); }

}  // namespace arcavel::sys
