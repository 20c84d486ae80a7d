#pragma once
// Folder creation, deletion and renaming at the destination of a backup run, with the retries
// a busy or network destination needs and their log lines. Each failure counts one error.

#include "backup/TaskLog.h"
#include "platform/NoFollowFolder.h"

#include <QString>

namespace arcavel {

class TDestinationFiles {
 public:
  // errorTotal: the run's error counter; maxWaitTime: seconds of retry.
  TDestinationFiles(TTaskLog &log, int &errorTotal, int maxWaitTime)
      : log_(log), errors_(errorTotal), maxWaitTime_(maxWaitTime) {}
  // The destination root: below it folders are opened level by level, never through a link.
  void SetRoot(const QString &root) { root_ = root; }
  const QString &Root() const { return root_; }
  // Makes dir (and its parents); subDir: the log line of a subfolder. Does not count the error.
  bool CreateFolder(const QString &dir, bool subDir);
  // A symbolic link where a destination folder belongs: the folder is not written, its target
  // stays untouched.
  void LogFolderLink(const QString &dir, const TNoFollowFolder &folder, uint32_t code);
  // dirFd: an open folder that holds path (the name is removed there), or -1.
  bool Delete(const QString &path, int dirFd = -1);
  // dirFd: an open folder that holds both names (renamed there), or -1.
  bool Rename(const QString &from, const QString &to, int dirFd = -1);

 private:
  void Pause() const;
  TTaskLog &log_;
  int &errors_;
  const int maxWaitTime_;
  QString root_;
};

}  // namespace arcavel
