#pragma once
// The extended-attribute calls of the engines (by path, following links).
//
// Each is the Linux call of the same name, inline, returning what it returns (a size or 0; -1
// on failure, errno set by the call and left untouched): see platform/FileCalls.h. A size of 0
// asks for the size needed.

#include <sys/types.h>
#include <sys/xattr.h>

#include <cstddef>

namespace arcavel::sys {

inline ssize_t ListXattr(const char *path, char *list, size_t size) { return ::listxattr(path, list, size); }
inline ssize_t GetXattr(const char *path, const char *name, void *value, size_t size) {
  return ::getxattr(path, name, value, size);
}
// flags: 0, XATTR_CREATE or XATTR_REPLACE.
inline int SetXattr(const char *path, const char *name, const void *value, size_t size, int flags) {
  return ::setxattr(path, name, value, size, flags);
}

}  // namespace arcavel::sys
