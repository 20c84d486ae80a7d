#pragma once
// The restore run: the files of a backup (separate plain, gzip, encrypted and single-file ZIP
// copies, ZIP archives per folder, one ZIP archive) are written back into the folders they came
// from or into a chosen folder, selected by age, name, security-copy and overwrite rules, and
// the destination is synchronised with the backup when asked. A request in, an outcome with the
// process exit code out, on the caller's (runner) thread; the user is reached only through the
// host.
//
// Nothing a failed restore touches is harmed: every file is written under a temporary name and
// renamed only when complete, so a wrong password, a cancel or a copy error leaves an existing
// file as it was. Names read from gzip headers, single-file ZIP copies and archive entries are
// never taken as paths: "..", absolute names and separators give error items. Link-information
// files become symbolic links after all files are written, so no file goes through a link the
// run made.
//
// Exit codes: 0 restored (or nothing to restore, or nothing that says where the files of a
// restore to their source folders belong: the log says why), 2 the destination folder cannot be
// created, 3 the run could not start (backup, archive or destination missing, the drive of a
// drive folder not mounted), 4 errors or warnings, 5 cancelled.

#include "backup/ExitCodes.h"
#include "backup/ProgressModel.h"
#include "backup/ReportMail.h"
#include "backup/RunControl.h"
#include "backup/TaskLog.h"
#include "base/UserPrompts.h"
#include "jobs/FileTransferList.h"
#include "jobs/JobHost.h"
#include "jobs/RestoreTask.h"
#include "model/BuConsts.h"
#include "platform/RootedTree.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace arcavel {

class TExtFtp;

struct TRestoreRequest {
  QString TaskPath;  // the task file (for texts and the log name); empty for an unsaved task
  TRestoreTask Task;
  TInteraction InterAct = iaQuiet;
};

struct TRestoreOutcome {
  int ExitCode = ecSuccess;
  TBuResult Result = brError;
  QString StatusText;  // "OK", "2 error(s) during restore", "Canceled by user", a failure
  QString LogFile;
  QStringList Failures;  // the run's failures by name (TTaskLog::Failures)
  uint32_t Found = 0, Restored = 0, Errors = 0, Warnings = 0, Skipped = 0, Deleted = 0;
  // The report mail's lines after its start line (where from, why nothing was restored), before
  // the errors; after them its end line and, as its last line, the status with the counts.
  QStringList MailHead, MailTail;
  QString MailStatusLine;
};

// Runs one restore task whose settings are in the request; the log is opened and closed by the
// caller.
TRestoreOutcome RunRestore(const TRestoreRequest &request, TRestoreHost &host, TTaskLog &log);

// The entry of the command line and the menus: loads the task file, opens its log, runs it,
// closes the log. A missing task file gives exit code 1; one that cannot be read 3.
TRestoreOutcome DoRestoreJob(const QString &taskPath, TInteraction interAct, TRestoreHost &host,
                             const TTaskLogSettings &logSettings, const TRestoreDefaults &defaults);

// Where a run of the task puts the files, as the dialog says it: "Files go to: " and the
// folder (or the folders of origin) with "…" for the folders the backup holds below the chosen
// backup folder, which are laid out below it as they are (drive folders too); the reason when
// no folder of origin can be told. Empty while the task names no backup or no folder.
QString RestoreTargetText(const TRestoreTask &task);
// The task restores ZIP archives from an FTP server, which is refused: archives are read from a
// local folder only.
bool RestoresArchivesFromServer(const TRestoreTask &task);
// Why such a task does not run. Names the task's folder on the server.
QString FtpArchivesRefusal(const TRestoreTask &task);

// Used by the scan and its tests.
// The overwrite rule: whether a copy with time copyTime (UTC seconds) replaces a destination
// file whose time is destTime (destExists false: there is none).
bool RestoreOverwrites(int overwriteMode, bool destExists, uint32_t copyTime, uint32_t destTime, int deltaTime,
                       bool dstIgnore);
// A name read from inside a backup (gzip header, single-file ZIP, archive entry, listing) that
// may become one level of a path (IsSafeOutsideName).
bool IsPlainName(const QString &name);
// A relative path of plain names separated by "/" (an archive entry); no leading "/".
bool IsPlainRelativePath(const QString &path);

}  // namespace arcavel
