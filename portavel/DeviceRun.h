#pragma once
// The device copy run: every selected folder of the device and all folders below it, file by
// file, into a folder tree below the destination, as plain, gzip or single-file zip copies,
// through the name filter, the time slot and the overwrite rule. One copy worker at a time.
// The run executes on a runner thread; it reaches the user only through its host (log lines
// and the status line, backup/RunHost.h) and is paused and cancelled through the host's control,
// the launched run's (LaunchDeviceRun), from any thread.
//
// Nothing is written outside the destination: device names that are not one plain name are
// refused, and every folder below the destination is opened level by level without following
// links. A copy replaces its previous version only when complete; its time (and the archive
// state) is set only then.
//
// Errors in portavel/: bool with `QString *error`; a device run ends with its exit code and
// status text, as the backup runs do.

#include "backup/ExitCodes.h"
#include "backup/RunHost.h"
#include "portavel/DeviceManager.h"
#include "portavel/DeviceTask.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace arcavel {

// Exit codes of a device run (and of the program's unattended run): the program exit codes of
// every run (backup/ExitCodes.h) under the device run's names; a missing device is the
// unavailable destination's 2, and no source code (3) is used.
enum TDeviceExitCode : int {
  dxOk = ecSuccess,
  dxTaskMissing = ecTaskMissing,
  dxDeviceMissing = ecDestinationUnavailable,
  dxErrors = ecRunErrors,
  dxCancelled = ecCancelled,
  dxInvalidTask = ecInvalidTask,
};

// Log gets every line of the run; the progress's status lines show the folder and the count.
struct TDeviceRunHost : TRunHost {
  // The folder being copied and the running file count text.
  std::function<void(const QString &folder, const QString &count)> Status;
  // Called on the copying thread with a copy's name once its data is written under a temporary
  // name in the copy's folder, before its times and attributes are set (a seam for tests).
  std::function<void(const QString &copy)> CopyWritten;
};

class TDeviceRun {
 public:
  TDeviceRun(std::shared_ptr<TPortableDevice> device, TDeviceTask task, TDeviceRunHost host);
  ~TDeviceRun();

  // Backs up the folders (object list indexes in selection order; -1 entries are skipped).
  // dxOk, dxErrors, dxCancelled or dxInvalidTask (no usable destination or filter).
  int StartBackup(const std::vector<int> &folders);
  // The launched run's control and progress become the host's (before StartBackup): a cancel
  // there ends the run after the current buffer of the current file, a pause holds it between
  // files.
  void Follow(TLaunchedRun &run) { host_.Follow(run); }
  int Errors() const { return errors_; }
  int FilesCopied() const { return totalCopied_; }
  // The local date the time slot counts from (tests fix it); default today.
  void SetToday(const QDate &today) { today_ = today; }

 private:
  void Log(const QString &text, int indent);
  void Error(const QString &text);
  void CopyDeviceFolder(int objectIndex, const QString &destRoot, const QString &subPath);
  void CopyFile(const TPortableDeviceObject &file, int dirFd, const QString &folder);
  bool FileSelected(const QString &name, const QDateTime &utc) const;
  // Holds while the run is paused; true once it is to end (the control's cancel).
  bool Stopping();
  void ShowStatus(const QString &folder, const QString &count);

  std::shared_ptr<TPortableDevice> device_;
  TDeviceTask task_;
  TDeviceRunHost host_;
  TTextFilter filter_{true, true};
  QDate today_;
  int fileCount_ = 0;
  int totalCopied_ = 0;
  int errors_ = 0;
  QString copyRoot_;  // the destination folder of the selected folder being copied
};

// "No files copied", "1 file copied", "%u files copied".
QString FilesCopiedText(int count);
// The result of a run in its window: the files copied and, when there were any, the errors
// (which the command line's exit code 4 tells).
QString RunResultText(int copied, int errors);

}  // namespace arcavel
