#pragma once
// Synchronisation of a remote destination folder on an FTP server with its source folder: the
// rules of the local step (backup/SyncDestination.h) over the run's FTP connection.
//
// - Every remote folder is entered by its absolute path, and the walker goes back to the
//   folder it works in by that path after each subfolder, so a failure below never shifts
//   where its siblings are looked for.
// - A source that cannot be examined (missing, unreadable, empty, on a medium that is not
//   mounted) touches nothing; a remote entry goes only when its source was not found in a
//   complete listing of the source folder.
// - What the run wrote (TSyncRequest::Written, remote absolute paths) always stays.
// - A connection that cannot be restored stops the run ("FTP connection lost!").

#include "backup/SyncDestination.h"

namespace arcavel {

class TExtFtp;

// The step for one source folder; Request.Dest and Request.BaseDir are absolute remote paths.
// The outcome's ConnectionLost tells the run to end as for a lost connection.
TSyncOutcome SyncFtpDestination(const TSyncRequest &request, TSyncHost &host, TExtFtp &ftp);

// The remote folder dir holds anything but hidden names and the destination's own files (a
// folder of any name but a hidden one counts); when that cannot be told, it is taken to hold
// something. The client is left in dir.
bool FtpFolderHoldsFiles(TExtFtp &ftp, const QString &dir);

struct TFtpClearing {
  int Deleted = 0;  // files deleted
  int Errors = 0;   // entries that could not be deleted (each one logged)
  bool Lost = false;  // the connection could not be restored: the run ends
};
// Empties the remote folder dir (absolute; it stays) before a full, differential or
// incremental backup: depth first, links deleted as entries and never entered. A folder that
// is not there is empty. Stops when the run is stopped. shownBefore: deletions shown before.
// True when everything went.
bool ClearFtpFolder(TExtFtp &ftp, const QString &dir, TTaskLog &log, TProgressModel *progress,
                    const TRunControl *control, int shownBefore, TFtpClearing &out);

}  // namespace arcavel
