#pragma once
// The extended-attribute calls of the engines (by path, following links).
//
// Each is the Linux call of the same name, inline, returning what it returns (a size or 0; -1
// on failure, errno set by the call and left untouched): see platform/FileCalls.h. A size of 0
// asks for the size needed.

#include "platform/LongPath.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cstddef>

namespace arcavel::sys {

inline ssize_t ListXattr(const char *path, char *list, size_t size) {
  const ssize_t r = ::listxattr(path, list, size);
  return r < 0 && longpath::Retry(path) ? longpath::ListXattr(path, list, size) : r;
}
inline ssize_t GetXattr(const char *path, const char *name, void *value, size_t size) {
  const ssize_t r = ::getxattr(path, name, value, size);
  return r < 0 && longpath::Retry(path) ? longpath::GetXattr(path, name, value, size) : r;
}
// flags: 0, XATTR_CREATE or XATTR_REPLACE.
inline int SetXattr(const char *path, const char *name, const void *value, size_t size, int flags) {
  const int r = ::setxattr(path, name, value, size, flags);
  return longpath::Retry(r, path) ? longpath::SetXattr(path, name, value, size, flags) : r;
}

}  // namespace arcavel::sys
