// The start of a verify run for a backup of separate copies on an FTP server: the session, the
// folders that say which drive a copy came from, and then the same walk as in a local folder,
// through the server's storage (net/FtpStorage.h).

#include "jobs/VerifyRun.h"

#include "backup/EngineText.h"
#include "base/SafeFormat.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyErrors.h"
#include "model/Destinations.h"
#include "net/ExtFtp.h"
#include "net/FtpConnect.h"
#include "net/FtpStorage.h"
#include "platform/Clock.h"
#include "platform/DirectorySearch.h"
#include "platform/FileAttributes.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include <chrono>

namespace arcavel {

// Compares a tree of copies on an FTP server with local reference files: it opens the session,
// enters the task's folder, settles the reference and hands each tree to VerifyTree. What fails
// before BeginLog goes through FailStart and returns out_ as it stands; after that point the run
// ends in Finish. With Origin off the reference is DestDir. With Origin on it is worked out from a
// drive name, looked for first in the folder's own path and, if no part of that fits, among its
// direct subfolders.
TVerifyOutcome TVerifyRun::RunFtp() {
  QString error;
  std::unique_ptr<TExtFtp> ftp;
  // A connect function supplied by the host takes precedence over the prompting session. With
  // neither, ftp stays null and error empty, so the failure text below holds only the server URL.
  if (host_.ConnectFtp) {
    ftp = host_.ConnectFtp(task_.FtpPar, error);
  } else if (host_.Prompts) {
    // A verify only reads: the task's folder is entered, never made.
    ftp = ConnectFtpSession(task_.FtpPar, *host_.Prompts, req_.InterAct, &error);
  }
  if (!ftp) {
    FailStart(_("Connection to FTP server failed") + QStringLiteral(": ") + FtpServerUrl(task_.FtpPar) +
              (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')'));
    return out_;
  }
  // An empty directory leaves the session in the folder it started in. This must come before the
  // walk, since the paths given to the storage later are relative to the folder entered here.
  if (!task_.FtpPar.Directory.isEmpty() && !ftp->ChangeToDir(task_.FtpPar.Directory)) {
    const QString detail = ftp->TakeLastError();
    FailStart(SafeFormat(_("Could not find directory: \"%s\""), {FtpServerUrl(task_.FtpPar)}) +
              (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')'));
    return out_;
  }
  if (!task_.Origin && task_.DestDir.isEmpty()) {
    FailStart(_("Please specify the directory used for verification!"));
    return out_;
  }
  if (!task_.Origin && !PathIsFolder(task_.DestDir)) {
    FailStart(SafeFormat(_("Could not find directory: \"%s\""), {task_.DestDir}) + QStringLiteral(" (D)"));
    return out_;
  }
  startTime_ = Clock().NowLocal();
  log_.BeginLog(startTime_, taskText_);
  StartMail(startTime_);
  if (task_.FtpPar.SecureMode > 0) {
    if (ftp->IsSecure())
      log_.WriteToLog(llLong, QString(kSix) + QStringLiteral("=> ") + _("Using secure connection (TLS)"));
    else
      log_.WriteToLog(llShort, QStringLiteral("  *** ") +
                             SafeFormat(_("Requested secure connection is not available%son connection with \"%s\"!"),
                                        {QStringLiteral(" "), task_.FtpPar.Host}));
  }
  log_.WriteToLog(llShort, QStringLiteral("  ") + _("Directory") + QStringLiteral(": ") + FtpServerUrl(task_.FtpPar));
  log_.WriteToLog(llShort, QStringLiteral("  ") + _("Selection: ") + age_.Description);
  if (host_.Progress) host_.Progress->Start(taskText_, _("Compare to"), QString(), poAction | poPause, 0, false);

  TFtpStorage server(*ftp, FtpServerUrl(task_.FtpPar), task_.FtpPar.CaseMode, [this] { return Stopped(); });
  IStorage &st = StorageOf(server);
  bool found = false;
  QString remoteDir = task_.FtpPar.Directory;
  // An empty setting becomes "/", which splits into no parts, so the search below finds nothing
  // and the subfolders are listed instead.
  if (!remoteDir.startsWith(u'/')) remoteDir.prepend(u'/');
  if (task_.Origin) {
    const QStringList parts = remoteDir.split(u'/', Qt::SkipEmptyParts);
    int at = -1;
    QString name;
    // The first part that fits the template wins. If "C_drive" fits in "/bak/C_drive/Users/Docs",
    // at is 1, and Users and Docs are left to be joined below the drive.
    for (int i = 0; i < parts.size() && at < 0; ++i) {
      name = DriveLetterFromTemplate(parts[i], task_.DriveIdent);
      if (!name.isEmpty()) at = i;
    }
    if (at >= 0) {
      found = true;
      const QString drive = DriveOfName(name, task_.FtpPar.CaseMode);
      QString reference = drive;
      // Each part is looked up in the folder reached so far, so the order matters. An empty
      // reference stays empty rather than growing into a relative path.
      for (const QString &part : parts.mid(at + 1)) {
        if (reference.isEmpty()) break;
        reference = JoinPath(reference, LocalNameOfChanged(reference, part, task_.FtpPar.CaseMode));
      }
      LogCompareHeader(FtpDirUrl(task_.FtpPar, remoteDir), reference.isEmpty() ? parts[at] : reference);
      VerifyTree(st, QString(), reference);
    } else {
      std::vector<TStorageEntry> dirs;
      st.List(QString(), dirs);
      for (const TStorageEntry &d : dirs) {
        if (Stopped()) break;
        if (d.Kind != TStorageKind::Folder || d.Link) continue;
        const QString n = DriveLetterFromTemplate(d.Name, task_.DriveIdent);
        if (n.isEmpty()) continue;
        // Set only once a subfolder names a drive; if none does, Finish is told that there was
        // nothing to compare with.
        found = true;
        QString reference = DriveOfName(n, task_.FtpPar.CaseMode);
        LogCompareHeader(FtpServerUrl(task_.FtpPar) + u'/' + d.Name, reference.isEmpty() ? d.Name : reference);
        VerifyTree(st, d.Name, reference);
      }
    }
  } else {
    found = true;
    VerifyTree(st, QString(), task_.DestDir);
  }
  try {
    ftp->Disconnect();
  } catch (...) {
    // The run's result does not depend on a clean goodbye.
  }
  return Finish(found);
}

}  // namespace arcavel
