/*
 * Creates folders and deletes or renames files at a backup's destination, trying again after a
 * pause when an error may pass. Each operation repeats one step in a loop, leaves it early on
 * success or on an error that waiting does not cure, and then logs the outcome. Folders below the
 * root go through TNoFollowFolder, so SetRoot has to come before CreateFolder for links to be
 * refused there. Delete and Rename raise the shared error counter themselves, while CreateFolder
 * just returns false.
 */
#include "backup/DestinationFiles.h"

#include "backup/DestinationFolder.h"
#include "base/SysErrorText.h"
#include "base/SafeFormat.h"
#include "base/FileTimes.h"
#include "base/FileUtils.h"
#include "base/ProgramPaths.h"
#include "base/ReparsePoints.h"
#include "platform/PathQueries.h"
#include "platform/DeferredClose.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileCalls.h"
#include "platform/PathCalls.h"
#include "platform/FileStat.h"
#include "platform/SafeWrite.h"
#include "platform/Translate.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

void TDestinationFiles::Pause() const {
  // Multiplying before dividing keeps a short wait from rounding to zero: 1 second gives 200 ms,
  // 10 seconds give 2000 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(maxWaitTime_ * 1000 / 5));
}

void TDestinationFiles::LogFolderLink(const QString &dir, const TNoFollowFolder &folder, uint32_t code) {
  // The link can be a parent of dir, so the path where opening stopped is reported when there is
  // one.
  const QString link = folder.FailedPath().isEmpty() ? dir : folder.FailedPath();
  log_.WriteErrorToLog(llShort, QStringLiteral("B"),
                       SafeFormat(_("Could not create directory: \"%s\""), {dir}) + QStringLiteral(" (") +
                           SafeFormat(_("Symbolic link: \"%s\""), {link}) + u')',
                       code);
}

bool TDestinationFiles::CreateFolder(const QString &dir, bool subDir) {
  auto logCreated = [&] {
    if (subDir)
      log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("Creating subdirectory: \"%s\""), {dir}));
    else
      log_.WriteToLog(llLong, QStringLiteral("  ") + SafeFormat(_("Creating directory: \"%s\""), {dir}));
  };
  QString rel;
  // The root itself gives an empty rel and goes to the plain branch below, as do paths outside the
  // root and runs without a root.
  if (!root_.isEmpty() && RelativeInside(root_, dir, rel) && !rel.isEmpty()) {
    // Below the destination root every level is opened or made relative to its parent, never
    // through a link: a link planted there must not lead the run elsewhere.
    TNoFollowFolder folder;
    uint32_t err = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
      bool created = false;
      // created tells a folder made now from one that was there already, so success is logged for
      // the former alone. The folder object is needed after the loop too: LogFolderLink asks it
      // where opening stopped.
      err = folder.Open(root_, rel, true, &created);
      if (err == 0) {
        if (created) logCreated();
        return true;
      }
      // A refused access, a full disk, a link or a non-folder in the path will not change by
      // waiting. Other errors get up to six attempts.
      if (err == ERROR_ACCESS_DENIED || err == ERROR_DISK_FULL || err == ERROR_CANT_RESOLVE_FILENAME ||
          err == ERROR_DIRECTORY)
        break;
      Pause();
    }
    if (err == ERROR_CANT_RESOLVE_FILENAME)
      LogFolderLink(dir, folder, err);
    else
      log_.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Could not create directory: \"%s\""), {dir}), err);
    return false;
  }
  if (PathIsFolder(dir)) return true;
  uint32_t err = 0;
  for (int attempt = 0; attempt < 6; ++attempt) {
    if (ForceDirectories(dir)) {
      logCreated();
      return true;
    }
    // The code is fetched before Pause or logging, whose own system calls could overwrite it.
    err = LastError();
    if (err == ERROR_ACCESS_DENIED || err == ERROR_DISK_FULL) break;
    Pause();
  }
  log_.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Could not create directory: \"%s\""), {dir}), err);
  return false;
}

// Tries up to three times. A name that is already gone counts as deleted, because the result the
// caller wants is reached.
bool TDestinationFiles::Delete(const QString &path, int dirFd) {
  uint32_t rc = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // In an open folder the name is removed there (unlink needs no write permission of the file).
    // The file itself is held until another thread lets it go: freeing its blocks can wait
    // for the device.
    if (dirFd >= 0) {
      const QByteArray base = BaseName(path);
      // O_PATH needs no read permission of the file, and with O_NOFOLLOW a link is held itself,
      // not its target. If this open fails, the name is removed all the same.
      const int hold = sys::OpenAt(dirFd, base.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      // The error is read here, before CloseLater can change it.
      rc = sys::UnlinkAt(dirFd, base.constData(), 0) == 0 ? 0 : LastError();
      if (hold >= 0) CloseLater(hold);
    } else
      rc = DeleteFileChecked(path, true);
    if (rc == 0 || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) {
      log_.WriteToLog(llVerbose, QStringLiteral("      ") + SafeFormat(_("File was deleted: \"%s\""), {path}));
      return true;
    }
    if (rc == ERROR_ACCESS_DENIED) break;
    Pause();
  }
  log_.WriteErrorToLog(llVerbose, QStringLiteral("B"), SafeFormat(_("Error deleting file: \"%s\""), {path}),
                       SafeFormat(_("System error: %s"), {SystemErrorText(rc)}));
  ++errors_;
  return false;
}

bool TDestinationFiles::Rename(const QString &from, const QString &to, int dirFd) {
  uint32_t rc = 0;
  int attempts = 0;
  const QByteArray fromBase = BaseName(from), toBase = BaseName(to);
  const auto there = [&](const QString &path, const QByteArray &base) {
    TFileStat st;
    return dirFd >= 0 ? StatAt(dirFd, base.constData(), false, st) == 0 : EntryExists(path, false);
  };
  while (attempts < 5) {
    ++attempts;
    rc = dirFd >= 0 ? RenameNoReplaceAt(dirFd, fromBase, dirFd, toBase) : RenameFileNoReplace(from, to);
    if (rc == 0) break;
    // A rename that reported a failure may still have happened (network folders).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Example: the server carries out the rename but its answer is lost, so the old name is gone
    // and the new one is there. This test has to come before the one for ERROR_FILE_NOT_FOUND,
    // since another attempt would find no source and report a failure.
    if (!there(from, fromBase) && there(to, toBase)) {
      rc = 0;
      break;
    }
    if (rc == ERROR_FILE_EXISTS || rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) break;
    Pause();
  }
  if (rc == 0) {
    if (log_.Writes(llVerbose))
      log_.WriteToLog(llVerbose, QStringLiteral("      ") +
                             SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), from, to}));
    return true;
  }
  // The number in brackets is the count of attempts: 1 when the target existed at the first try, 5
  // when all were used up.
  log_.WriteErrorToLog(llLong, QStringLiteral("B"), SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), from, to}),
                       SafeFormat(_("System error: %s"), {SystemErrorText(rc)}) + QStringLiteral(" (") +
                           QString::number(attempts) + u')');
  ++errors_;
  return false;
}

}  // namespace arcavel
