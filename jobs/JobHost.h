#pragma once
// What a verify, restore or cleanup run gets from whoever starts it: the host of every run kind
// (backup/RunHost.h: where it reports progress, the control that pauses and cancels it, the one
// way it asks the user) and the settings of the program it runs in. The three engines share this
// host; each reads only what it needs.
//
// Errors in jobs/: verify, restore and cleanup runs end with TOutcome (exit code, status text);
// task files load and save as bool with `QString *error`.

#include "backup/ProgressModel.h"
#include "backup/ReportMail.h"
#include "backup/RunControl.h"
#include "backup/RunHost.h"
#include "base/UserPrompts.h"
#include "platform/RootedTree.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace arcavel {

class IStorage;
class TExtFtp;
class TFileTransferList;
struct TFtpParams;

struct TJobHost : TRunHost {
  TReportMailSettings Mail;  // what the report mail of the run needs
  uint32_t BufferSize = 256 * 1024;
  uint32_t FtpBufferSize = 64 * 1024;  // verify: reads from an FTP server
  // Copies or comparisons of small files that run side by side (1: one after another; 0: the
  // engine's own choice, 4 for verify and 1 for restore).
  int Workers = 0;
  // Restore and cleanup: shows the work list for confirmation (the selection may change in
  // place; forDeletion: what goes is listed); false refuses. Without it an interactive run goes
  // ahead with the list as scanned.
  std::function<bool(TFileTransferList &list, bool forDeletion)> Confirm;
  // Connects the task's FTP server (positioned in its folder); null when no connection came
  // about, with the reason in error. Without it the network client of net/ is used. A cleanup
  // run connects twice: for the scan and again for deleting.
  std::function<std::unique_ptr<TExtFtp>(const TFtpParams &, QString &error)> ConnectFtp;
  // Restore and cleanup: called before a local folder is opened for a change (a seam for tests).
  TFolderOpenHook OnFolderOpen;
  // Restore: called on the sync's thread before a file of a batch synced in the background takes
  // its final name there (a seam for tests).
  std::function<void(const QString &finalName)> OnBatchRename;
  // Restore: called with a copy's temporary name once its data is written, before its
  // permissions and times are set (on the copying thread; a seam for tests).
  std::function<void(const QString &temp)> OnCopyWritten;
  // Verify and cleanup: the storage the run reads (and cleanup changes) the backup through,
  // given the task's own (a folder or a server; cleanup asks for its scan and again for
  // deleting); null keeps that one. A seam for tests: a tree in memory, injected faults.
  std::function<IStorage *(IStorage &own)> Storage;
};

using TVerifyHost = TJobHost;
using TRestoreHost = TJobHost;
using TCleanupHost = TJobHost;

}  // namespace arcavel
