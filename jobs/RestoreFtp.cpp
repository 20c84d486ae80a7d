// The start of a restore from a backup of separate copies on an FTP server: the session, the
// folders that say which drive a copy came from, and then the same walk as from a local folder,
// through the server's storage (net/FtpStorage.h).

#include "jobs/RestoreRun.h"
#include "net/FtpStorage.h"

namespace arcavel {

using namespace restore;

TRestoreOutcome TRestoreRun::RunFtp() {
  // ZIP archives are read from a local folder only: refused before the server is reached, so
  // that neither the server nor a destination is touched.
  if (RestoresArchivesFromServer(task_)) return FailStart(ecSourceFailed, FtpArchivesRefusal(task_));
  QString error;
  std::unique_ptr<TExtFtp> ftp;
  // A restore only reads: the connection is made without entering (let alone making) the
  // task's folder, which is then entered as the backup named it.
  if (host_.ConnectFtp) {
    ftp = host_.ConnectFtp(task_.FtpPar, error);
  } else if (host_.Prompts) {
    ftp = ConnectFtpSession(task_.FtpPar, *host_.Prompts, req_.InterAct, &error);
  }
  if (!ftp)
    return FailStart(ecSourceFailed, _("Connection to FTP server failed") + QStringLiteral(": ") +
                                         FtpServerUrl(task_.FtpPar) +
                                         (error.isEmpty() ? QString() : QStringLiteral(" (") + error + u')'));
  if (!task_.Origin && task_.DestDir.isEmpty())
    return FailStart(ecSourceFailed, SafeFormat(_("Could not find directory: \"%s\""), {task_.DestDir}) + QStringLiteral(" (D)"));
  QString remoteDir = task_.FtpPar.Directory;
  if (!remoteDir.startsWith(u'/')) remoteDir.prepend(u'/');
  if (!task_.FtpPar.Directory.isEmpty() && !ftp->ChangeToDir(task_.FtpPar.Directory)) {
    const QString detail = ftp->TakeLastError();
    return FailStart(ecSourceFailed, SafeFormat(_("Could not find directory: \"%s\""), {FtpServerUrl(task_.FtpPar)}) +
                                         (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')'));
  }
  const QString top = ftp->CurrentDir();
  auto server = std::make_unique<TFtpStorage>(*ftp, FtpDirUrl(task_.FtpPar, top), task_.FtpPar.CaseMode,
                                              [this] { return Stopped(); });
  IStorage *st = &StorageOf(*server);
  // Targets: a chosen folder, the drive named by a folder of the server's path, or the drive
  // folders below the task's folder (the backup made one per drive).
  std::vector<TTarget> targets;
  if (task_.Origin) {
    const TPathOrigin origin = OriginOfPath(remoteDir, task_.DriveIdent, task_.FtpPar.CaseMode);
    if (origin.At >= 0) {
      if (origin.Folder.isEmpty())
        return FailStart(ecSourceFailed, SafeFormat(_("The drive of \"%s\" is not mounted"), {origin.Component}));
      targets.push_back({QString(), QString(), NoSlash(origin.Folder)});
    } else {
      std::vector<TStorageEntry> dirs;
      if (st->List(QString(), dirs) != 0)
        return FailStart(ecSourceFailed, st->LastError());
      for (const TStorageEntry &d : dirs) {
        QString drive;
        if (d.Kind != TStorageKind::Folder || d.Link || d.NameUse != TNameUse::Usable ||
            !DriveOfComponent(d.Name, task_.DriveIdent, drive, task_.FtpPar.CaseMode))
          continue;
        if (drive.isEmpty())
          return FailStart(ecSourceFailed, SafeFormat(_("The drive of \"%s\" is not mounted"), {d.Name}));
        targets.push_back({QString(), d.Name, NoSlash(drive)});
      }
    }
    // Nothing says where the files belong: as for a local backup, the run restores nothing and
    // says so (no drive folder is no failure of the server or the destination).
  } else {
    targets.push_back({QString(), QString(), NoSlash(task_.DestDir)});
  }

  TFrame frame;
  frame.From = FtpDirUrl(task_.FtpPar, remoteDir);
  frame.NoTargetNote = QStringLiteral(" (") + FtpDirUrl(task_.FtpPar, top) + u')';
  // What a server's backup holds is restored; the destination is neither emptied first nor
  // synchronised with it.
  frame.MayClear = frame.MaySync = false;
  bool secure = false;
  frame.AfterScan = [&] {
    secure = ftp->IsSecure();
    if (task_.FtpPar.SecureMode > 0 && secure) frame.Header << kSix + QStringLiteral("=> ") + _("Using secure connection (TLS)");
    server.reset();  // lets go of the session's hooks before it goes
    try {
      ftp->Disconnect();
    } catch (...) {
      // The run's result does not depend on a clean goodbye.
    }
  };
  // The transfer connects again with what the first connection used (a typed password too).
  frame.BeforeTransfer = [&](QString &detail) -> IStorage * {
    if (!ftp->DoConnect(task_.FtpPar.ConnAttempts, true) || !ftp->ChangeToDir(top)) {
      detail = ftp->TakeLastError();
      return nullptr;
    }
    server = std::make_unique<TFtpStorage>(*ftp, FtpDirUrl(task_.FtpPar, top), task_.FtpPar.CaseMode,
                                           [this] { return Stopped(); });
    return &StorageOf(*server);
  };
  TRestoreOutcome out = Walk(st, targets, frame);
  server.reset();
  try {
    ftp->Disconnect();
  } catch (...) {
  }
  return out;
}

}  // namespace arcavel
