/*
 * Walks the tree with a stack of folders still to read instead of recursion. Each folder's entries
 * are all reported before a subfolder is opened, and the subfolder found last is read first.
 */
#include "watchdog/TreeList.h"

#include "platform/DirCalls.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace arcavel {

bool ListTree(const QString &root, const QString &relDir, bool recursive,
              const std::function<void(const QString &rel, bool isDir)> &fn) {
  std::vector<QString> todo{relDir};
  bool ok = true;
  while (!todo.empty()) {
    const QString dir = todo.back();
    todo.pop_back();
    const QByteArray path = FileNameToBytes(dir.isEmpty() ? root : root + u'/' + dir);
    const int fd = sys::Open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR *d = fd < 0 ? nullptr : sys::FdOpenDir(fd);
    if (!d) {
      if (fd >= 0) sys::Close(fd);
      // Only the starting folder decides the result; a subfolder that cannot be opened is passed
      // over.
      if (dir == relDir) ok = false;
      continue;
    }
    while (const dirent *e = sys::ReadDir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      bool isDir = e->d_type == DT_DIR;
      // Some file systems give no type here, so the entry itself is looked up; a failed lookup
      // counts as a file.
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        isDir = sys::FStatAt(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      // A folder on the stack already ends in "/": "a/" and "b" give "a/b".
      const QString rel = dir + FileNameFromBytes(e->d_name, qsizetype(std::strlen(e->d_name))) +
                          (isDir ? QStringLiteral("/") : QString());
      fn(rel, isDir);
      if (isDir && recursive) todo.push_back(rel);
    }
    sys::CloseDir(d);
  }
  return ok;
}

}  // namespace arcavel
