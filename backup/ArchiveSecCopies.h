#pragma once
// Older versions of a task's one archive kept as numbered copies beside it (or in a security
// subfolder), and removal of dated security folders that passed their age.

#include "backup/TaskLog.h"
#include "model/BuConsts.h"
#include "platform/NoFollowFolder.h"

#include <QString>

#include <functional>

namespace arcavel {

struct TSecCopyCounters {
  int Errors = 0;
  int Warnings = 0;
  int DeletedDirs = 0;
};

class TArchiveSecCopies {
 public:
  // createDir makes a missing copy folder (logged by the caller's file layer); false when it
  // could not be made.
  TArchiveSecCopies(const TSecSettings &sec, TTaskLog &log, std::function<bool(const QString &)> createDir = {});

  // The name of copy number (1..99) of fileName in the copy folder.
  QString CopyName(const QString &fileName, int number) const;
  // Shifts the numbered copies up by one (dropping those too many or too old) and makes
  // fileName copy 01: a second name of each part (hard links), so that the archive stays under
  // fileName until the caller puts its replacement there; moved only where links fail. Every
  // part of a split archive moves with it.
  void RotateSecurityCopies(const QString &fileName);
  // Deletes the dated security folders ("<prefix><suffix>-yyyy-mm-dd") of root older than the
  // age limit; root is reached from base (the destination) without following a link, and the
  // folders are listed and removed through its handle.
  void DeleteOldSecurityDirs(const QString &base, const QString &root, TLogLevel logMode);
  // The same with root as its own base.
  void DeleteOldSecurityDirs(const QString &root, TLogLevel logMode);

  const TSecCopyCounters &Counters() const { return counters_; }
  // The archive's folder, held open (-1: none): copies kept beside the archive, or in a copy
  // folder opened below it without following a link, are looked at, renamed, linked and
  // removed there by name, never through a folder's path.
  void SetFolder(int dirFd) { dirFd_ = dirFd; }

 private:
  QString CopyFolder(const QString &fileName) const;
  // The one-digit name earlier versions gave copies 1..9 (empty for others).
  QString LegacyCopyName(const QString &fileName, int number) const;
  bool Remove(const QString &name);
  // fromFd: the folder that holds from, when it is not the copy folder.
  bool Rename(const QString &from, const QString &to, int fromFd = -1);
  // Opens the copy folder below the archive's folder held open, making it where it is missing;
  // false (logged, counted) where it cannot be made or is a link.
  bool OpenCopyFolder(const QString &folder, TNoFollowFolder &held);

  TSecSettings sec_;
  TTaskLog &log_;
  std::function<bool(const QString &)> createDir_;
  TSecCopyCounters counters_;
  int dirFd_ = -1;
  int copyFd_ = -1;  // the copy folder while copies are rotated (-1: by path)
};

}  // namespace arcavel
