#pragma once
// The device copy run: every selected folder of the device and all folders below it, file by
// file, into a folder tree below the destination, as plain, gzip or single-file zip copies,
// through the name filter, the time slot and the overwrite rule. One copy worker at a time.
// The run executes on a runner thread; it reaches the user only through its host (log lines
// and the status line) and is cancelled through Cancel from any thread.
//
// Nothing is written outside the destination: device names that are not one plain name are
// refused, and every folder below the destination is opened level by level without following
// links. A copy replaces its previous version only when complete; its time (and the archive
// state) is set only then.
//
// Errors in portavel/: bool with `QString *error`; a device run ends with its exit code and
// status text, as the backup runs do.

#include "backup/ExitCodes.h"
#include "portavel/DeviceManager.h"
#include "portavel/DeviceTask.h"

#include <QDate>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace arcavel {

class TDeviceCopyThread;
class TProgressModel;
class TRunControl;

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

struct TDeviceRunHost {
  // Appends a log line: indent blanks, then the text.
  std::function<void(const QString &text, int indent)> Log;
  // The folder being copied and the running file count text.
  std::function<void(const QString &folder, const QString &count)> Status;
};

class TDeviceRun {
 public:
  TDeviceRun(std::shared_ptr<TPortableDevice> device, TDeviceTask task, TDeviceRunHost host);
  ~TDeviceRun();

  // Backs up the folders (object list indexes in selection order; -1 entries are skipped).
  // dxOk, dxErrors, dxCancelled or dxInvalidTask (no usable destination or filter).
  int StartBackup(const std::vector<int> &folders);
  // Any thread: ends the run after the current buffer of the current file.
  void Cancel();
  bool Cancelled() const;
  // The launched run's control and progress (before StartBackup): a cancel there ends the run
  // like Cancel, a pause holds it between files; the status lines show the folder and count.
  void Attach(std::shared_ptr<TRunControl> control, TProgressModel *progress);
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
  // True once the run is to end (Cancel or the control's cancel).
  bool Stopping();
  void ShowStatus(const QString &folder, const QString &count);

  std::shared_ptr<TPortableDevice> device_;
  TDeviceTask task_;
  TDeviceRunHost host_;
  TTextFilter filter_{true, true};
  QDate today_;
  std::atomic<bool> cancel_{false};
  std::shared_ptr<TRunControl> control_;
  TProgressModel *progress_ = nullptr;
  std::mutex workerLock_;
  TDeviceCopyThread *worker_ = nullptr;
  int fileCount_ = 0;
  int totalCopied_ = 0;
  int errors_ = 0;
  QString copyRoot_;  // the destination folder of the selected folder being copied
};

// "No files copied", "1 file copied", "%u files copied".
QString FilesCopiedText(int count);

}  // namespace arcavel
