// The restore from a backup of separate copies on an FTP server.

#include "jobs/RestoreRun.h"
#include "jobs/StoredName.h"
#include "platform/PathCalls.h"

namespace arcavel {

using namespace restore;

// ---- FTP ------------------------------------------------------------------------------------

namespace {

// A download that writes under a temporary name of its folder, synced and renamed by the run.
// A copy to unpack is first checked to be one the backup packed (a gzip file, a single-file
// ZIP copy); when it is not, nothing is unpacked and NotPacked() says so.
class TRestoreFtpWorker : public TReadFtpThread {
 public:
  using TReadFtpThread::TReadFtpThread;
  bool NotPacked() const { return notPacked_; }
  // A gzip copy whose header says it is encrypted came without a password to read it.
  bool NeedsPassword() const { return needsPassword_; }
  // The folder the temporary name is made in.
  void SetFolder(TSharedFolder folder) { folder_ = std::move(folder); }

 protected:
  std::unique_ptr<TCopyDest> CreateDest(const QString &finalName) override {
    return CreateRestoreTempDest(folder_, finalName);
  }
  bool DestMayExist() const override { return false; }

  int32_t Execute() override {
    if (!FCompress) return TReadFtpThread::Execute();
    if (DestName.isEmpty()) return ceCreate;
    int32_t r = Download();
    if (r != 0) return r;
    // The header decides, as it does for a copy in a folder: a user's "b.gze" that holds no
    // gzip data is no encrypted copy of "b".
    TGzFileInfo info;
    if (!ReadPackedCopyInfo(SourceName, FZipCompress, info)) {
      notPacked_ = true;
      return ceUnsupported;
    }
    if (!FZipCompress && info.Encrypted && !FCrypting) {
      needsPassword_ = true;
      FSysErrMsg = _("The data is encrypted and no password was given");
      return ceDecrypt;
    }
    return UnpackDownloaded();
  }

 private:
  bool notPacked_ = false, needsPassword_ = false;
  TSharedFolder folder_;
};

// A file that came down but is no packed copy (a user's own archive kept as it was, a ".gz"
// that holds no gzip data) comes back as it is stored, under its own name. Never an encrypted
// one: its stored bytes are no file of the user's, whatever its name.
bool RetryRaw(int32_t code, bool enc, bool notPacked) { return code != 0 && !enc && notPacked; }

uint32_t ListedUtc(const TFtpFileInfo &f) {
  // The listing's UTC time; a server that gives only local time is taken as it is.
  const QDateTime t = f.ModifiedDateGMT.isValid() ? f.ModifiedDateGMT : f.ModifiedDate;
  const qint64 sec = t.isValid() ? t.toSecsSinceEpoch() : 0;
  return sec < 0 ? 0u : sec > qint64(UINT32_MAX) ? UINT32_MAX : uint32_t(sec);
}

}  // namespace

bool TRestoreRun::ScanFtpDir(TExtFtp &ftp, const QString &localFolder, const QString &remoteRel) {
  if (Stopped()) return true;
  if (FtpTooDeep(remoteRel)) {
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"), FtpTooDeepText(remoteRel));
    return true;  // the rest of the tree goes on
  }
  const QString here = ftp.CurrentDir();
  int dirItem = -1;
  if (remoteRel.isEmpty()) {
    list_.AddItem(FtpDirUrl(task_.FtpPar, here), ftRoot, QString(), localFolder, QDateTime(), 0);
    dirItem = list_.AddAndSelectItem(QStringLiteral("./"), ftDir, QString(), localFolder, QDateTime(), 0);
  } else {
    if (found_ == 0) list_.AddItem(here, ftSubRoot, here, localFolder, QDateTime(), 0);
    dirItem = list_.AddAndSelectItem(QStringLiteral("./") + remoteRel, ftDir, remoteRel, localFolder, QDateTime(), 0);
  }
  if (host_.Progress) host_.Progress->SetPrompt(remoteRel.isEmpty() ? here : remoteRel);
  // Back into the source folders a case-changed name comes back to the entry it was made from
  // (a path "/home/Anna" stands as "/home/anna" on the server); elsewhere under the server's name.
  QHash<QString, QStringList> several;
  const QHash<QString, QString> localNames = task_.Origin && task_.FtpPar.CaseMode != tcNone
                                                 ? LocalNamesByServerName(ftp, localFolder, &several)
                                                 : QHash<QString, QString>();
  const auto localName = [&localNames](const QString &listed) { return localNames.value(listed, listed); };
  // A server name that stands for several local entries ("Data" and "data" beside each other):
  // which one the copy belongs to is not the server's to say, and writing into either could
  // overwrite the other's files. Both are named and neither is written.
  const auto ambiguous = [&](const QString &listed, const QString &remote) {
    const auto it = several.constFind(listed);
    if (it == several.cend()) return false;
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"),
                         SafeFormat(_("On the FTP server this name stands for several local entries: \"%s\" and \"%s\""),
                                    {JoinPath(localFolder, it->at(0)), JoinPath(localFolder, it->at(1))}),
                         remote);
    return true;
  };
  // A name the task's case change would turn into another reaches that other file on the
  // server: it was not stored by this task's backup and cannot be read under its own name.
  const auto unreachable = [&](const TFtpFileInfo &f, const QString &remote) {
    if (ftp.ModifyName(f.Name) == f.FileName) return false;
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"),
                         SafeFormat(_("The task's change of names leads to another file on the FTP server: \"%s\""),
                                    {remote}));
    return true;
  };
  TFileList files;
  if (!ftp.GetFileList(files)) {
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"), _("FTP connection lost!"), ftp.TakeLastError());
    ftpLost_ = true;
    return false;
  }
  // The plain files of the folder: a compressed file whose unpacked name is one of them is that
  // file's neighbour stored as it is ("data.tar.gz" beside "data.tar"), never its copy.
  QSet<QString> plainFiles;
  for (const TFtpFileInfo &f : files) plainFiles.insert(f.Name);
  for (const TFtpFileInfo &f : files) {
    if (Stopped()) return true;
    // The server's time-stamp file and link information are no copies of the backup's files.
    if (f.Name.compare(QStringView(kTimeStampFileName), Qt::CaseInsensitive) == 0 || IsLinkFile(f.Name)) continue;
    // A link on the server is no copy a backup made: what it leads to lies outside the backup.
    if (f.IsLink) continue;
    const QString remotePath = JoinPath(remoteRel, f.Name);
    if (!IsPlainName(f.Name)) {
      ++errors_;
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), _("Unsafe name in the listing of the server") + QStringLiteral(": ") +
                                                       remotePath);
      continue;
    }
    if (unreachable(f, remotePath)) continue;
    QString name = f.Name;
    bool comp = false, zip = false, enc = false;
    const bool beside = plainFiles.contains(name.left(name.lastIndexOf(u'.')));
    if (beside && (EndsWithCi(name, u".gz") || EndsWithCi(name, u".gze") || EndsWithCi(name, u".zip"))) {
      // stored as it is
    } else if ((task_.UnCompress & 1) && (EndsWithCi(name, u".gz") || EndsWithCi(name, u".gze"))) {
      // Whether it is encrypted its header tells once it is read (TRestoreFtpWorker).
      comp = true;
      name = name.left(name.lastIndexOf(u'.'));
    } else if ((task_.UnCompress & 2) && EndsWithCi(name, u".zip")) {
      comp = zip = true;
      name = name.left(name.lastIndexOf(u'.'));
    } else if (EndsWithCi(name, u".enc") && !task_.NoDecrypt) {
      enc = true;
      name.chop(4);
    }
    const uint32_t time = ListedUtc(f);
    if (!MatchesAgeSelection(age_, time) || !nameFilter_.MatchesFilter(name)) continue;
    ++matched_;
    if (ambiguous(name, remotePath)) continue;
    name = localName(name);
    const QString dest = JoinPath(localFolder, name);
    if (!TakeCopy(dest, time)) continue;
    ++found_;
    const int index = list_.AddItem(name, ftFile, remotePath, dest, FromUnix(time), 0, 0, f.Size, f.Size, comp, zip,
                                    enc, true);
    ftpFiles_.push_back({index, here, f.FileName, remotePath, localFolder, f.Name, f.Size, time});
  }
  if (!remoteRel.isEmpty() && dirItem == list_.Count() - 1) list_.SetFileType(dirItem, ftEmpty);
  if (Stopped()) return true;
  TDirectoryList dirs;
  if (!ftp.GetDirList(dirs)) {
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("R"), _("FTP connection lost!"), ftp.TakeLastError());
    ftpLost_ = true;
    return false;
  }
  for (const TFtpFileInfo &d : dirs) {
    if (Stopped()) return true;
    const QString remote = JoinPath(remoteRel, d.Name);
    if (!IsPlainName(d.Name)) {
      ++errors_;
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), _("Unsafe name in the listing of the server") + QStringLiteral(": ") +
                                                       remote);
      continue;
    }
    if (task_.SecurityCopies && IsExcludedFolder(QString(), d.Name)) continue;
    if (unreachable(d, remote)) continue;
    if (ambiguous(d.Name, remote)) continue;
    if (!ftp.ChangeToDir(d.FileName)) {
      // Not entered: an error, and the walk stays where it is (no step up).
      ++errors_;
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), SafeFormat(_("Directory \"%s\" not found!"), {remote}),
                           ftp.TakeLastError());
      continue;
    }
    if (!ScanFtpDir(ftp, JoinPath(localFolder, localName(d.Name)), remote)) return false;
    if (!ftp.ChangeOneDirUp() && !ftp.ReConnect(here, true, false)) {
      ++errors_;
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), _("FTP connection lost!"), ftp.TakeLastError());
      ftpLost_ = true;
      return false;
    }
  }
  return true;
}

bool TRestoreRun::RestoreFtpFiles(TExtFtp &ftp) {
  for (const TFtpFile &item : ftpFiles_) {
    if (Stopped()) return true;
    if (!list_.GetSelected(item.Index)) continue;
    const TFileTransferInfo &info = list_.GetFileTransferInfo(item.Index);
    const bool comp = info.Compressed, zip = info.ZipCompressed;
    // A gzip copy is encrypted when its header says so: it is read with the password once one
    // is known, and asks for one only when it turns out encrypted.
    const bool byHeader = comp && !zip;
    bool enc = info.Encrypted;
    const QString dest = info.FDest;
    const QString &remotePath = item.Shown;
    const QString &localFolder = item.LocalFolder;
    // Each file is read in the folder it was listed in.
    if (ftp.CurrentDir() != item.Folder && !ftp.ChangeToDir(item.Folder) && !ftp.ReConnect(item.Folder, false, false)) {
      ++errors_;
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), _("FTP connection lost!"), ftp.TakeLastError());
      ftpLost_ = true;
      return false;
    }
    const QString here = item.Folder;
    if (const uint32_t rc = OpenFolder(localFolder, true)) {
      Report(remotePath, dest, kFolderError, FolderError(localFolder, rc));
      continue;
    }
    const TSharedFolder dir = SharedFolder();
    int32_t code = 0;
    QString msg;
    bool skipped = false;
    QString temp;
    QString finalDest = dest;
    bool raw = false;  // the unpacking failed: the stored file as it is, under its own name
    for (;;) {
      if (enc && cryptPwd_.isEmpty()) {
        // The remote path is shown whole: its folders tell which file is meant.
        const TPasswordNeed need = NeedPassword(remotePath, TShownName::Whole, false, code, msg);
        if (need == TPasswordNeed::NotAsked) break;
        if (need != TPasswordNeed::Known) {
          // A download has no stored copy to fall back on: an empty password ends the run as a
          // cancel does.
          if (need == TPasswordNeed::Empty && host_.Control) host_.Control->Stop();
          skipped = true;
          break;
        }
      }
      // A gzip copy reads with a known password whether or not it turns out encrypted.
      if ((enc || (byHeader && !cryptPwd_.isEmpty())) && !decryption_) {
        const QByteArray pwd = PasswordBytes(cryptPwd_);
        decryption_ = std::make_unique<TEncryption>(pwd, PasswordKeyMode(pwd), int(host_.BufferSize));
      }
      if (!ftp.ReConnect(here, true, false)) {
        ++errors_;
        log_.WriteErrorToLog(llShort, QStringLiteral("R"), _("FTP connection lost!"), ftp.TakeLastError());
        ftpLost_ = true;
        return false;
      }
      if (host_.Progress) host_.Progress->UpdatePrompt(ssFile, QString(), remotePath, item.Size);
      temp = localFolder + u'/' + QString::fromLatin1(NewOwnTempName());
      bool notPacked = false, needsPassword = false;
      {
        // The worker lets go of the cipher when it ends, before a wrong password drops it below.
        TRestoreFtpWorker t(ftp, item.RawName, temp, item.Size, enc || byHeader ? decryption_.get() : nullptr,
                            comp && !raw, zip && !raw, host_.BufferSize);
        t.SetFolder(dir);
        code = RunCopyThread(t, msg, comp && !raw, false);
        notPacked = t.NotPacked();
        needsPassword = t.NeedsPassword();
      }
      if (needsPassword && !enc && !Stopped()) {
        enc = true;
        msg.clear();
        continue;
      }
      if (code != 0 && msg.isEmpty()) msg = ftp.TakeLastError();
      if (!raw && RetryRaw(code, enc, notPacked) && !Stopped()) {
        const QString rawDest = JoinPath(localFolder, item.StoredName);
        log_.WriteToLog(llLong, kSix + SafeFormat(_("No packed copy, restored as stored: %s"), {rawDest}));
        raw = true;
        finalDest = rawDest;
        msg.clear();
        if (!TakeCopy(rawDest, item.Time)) {
          code = 0;
          skipped = true;
          break;
        }
        continue;
      }
      if (enc && CopyErrorIndex(code) == CopyErrorIndex(ceDecrypt)) {
        // A wrong fixed password fails each file; only a typed one is asked again.
        cryptPwd_.clear();
        decryption_.reset();
        if (task_.Password.isEmpty() && MayAsk() && !Stopped()) continue;
      }
      break;
    }
    if (skipped) {
      log_.WriteToLog(llLong, kSix + _("Skipped: ") + finalDest);
      if (!raw) ++skipped_;  // TakeCopy counted the raw one
      continue;
    }
    if (code == 0) {
      // The listed time (UTC), which the backup set from the source: the download's own
      // steps leave the time of their staging file on some paths.
      if (item.Time != 0) {
        const struct timespec times[2] = {{time_t(item.Time), 0}, {time_t(item.Time), 0}};
        sys::UTimeNsAt(dir->Fd(), FileNameToBytes(temp.mid(temp.lastIndexOf(u'/') + 1)).constData(), times,
                       AT_SYMLINK_NOFOLLOW);
      }
      // Synced here when due: the names of a download's folder are the run's to change alone.
      batches_.Add({temp, finalDest, remotePath}, localFolder, item.Size, false);
    } else {
      Report(remotePath, finalDest, code, msg);
      // A server that stalled one download stalls the next: one time-out ends the transfer.
      if ((code & 0xFFF) == kFtpTimeout) return true;
    }
  }
  return true;
}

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
  // Targets: a chosen folder, the drive named by a folder of the server's path, or the drive
  // folders below the task's folder (the backup made one per drive).
  struct TTarget {
    QString Remote;  // the server's folder, absolute
    QString Local;
  };
  std::vector<TTarget> targets;
  const QString top = ftp->CurrentDir();
  if (task_.Origin) {
    const TPathOrigin origin = OriginOfPath(remoteDir, task_.DriveIdent, task_.FtpPar.CaseMode);
    if (origin.At >= 0) {
      if (origin.Folder.isEmpty())
        return FailStart(ecSourceFailed, SafeFormat(_("The drive of \"%s\" is not mounted"), {origin.Component}));
      targets.push_back({top, NoSlash(origin.Folder)});
    } else {
      TDirectoryList dirs;
      if (!ftp->GetDirList(dirs))
        return FailStart(ecSourceFailed, _("FTP connection lost!") + QStringLiteral(" (") + ftp->TakeLastError() + u')');
      for (const TFtpFileInfo &d : dirs) {
        QString drive;
        if (!DriveOfComponent(d.Name, task_.DriveIdent, drive, task_.FtpPar.CaseMode)) continue;
        if (drive.isEmpty())
          return FailStart(ecSourceFailed, SafeFormat(_("The drive of \"%s\" is not mounted"), {d.Name}));
        targets.push_back({JoinFtpPath(RemoveFtpDelimiter(top), d.FileName), NoSlash(drive)});
      }
    }
    // Nothing says where the files belong: as for a local backup, the run restores nothing and
    // says so (no drive folder is no failure of the server or the destination).
  } else {
    targets.push_back({top, NoSlash(task_.DestDir)});
  }
  const QString localRoot = targets.empty() ? QString() : targets.back().Local;
  const auto disconnect = [&ftp] {
    try {
      ftp->Disconnect();
    } catch (...) {
      // The run's result does not depend on a clean goodbye.
    }
  };

  // Scan: the list of what would come back, before anything is written.
  const QString scanRoot = top;
  if (host_.Progress) {
    host_.Progress->Start(taskText_, _("Destination"), task_.Origin ? _("to source directory") : task_.DestDir,
                          poAction | poPause, 0, false);
    host_.Progress->SetSourceType(ssDir);
    host_.Progress->SetAction(acScan);
  }
  for (const TTarget &target : targets) {
    if (Stopped() || ftpLost_) break;
    if (target.Remote != ftp->CurrentDir() && !ftp->ChangeToDir(target.Remote)) {
      ++errors_;
      log_.WriteErrorToLog(llShort, QStringLiteral("R"), SafeFormat(_("Directory \"%s\" not found!"), {target.Remote}),
                           ftp->TakeLastError());
      continue;
    }
    ScanFtpDir(*ftp, target.Local, QString());
  }
  const bool secure = ftp->IsSecure();
  // The connection is not held while the list waits for the user.
  disconnect();

  bool proceed = !targets.empty() && found_ > 0 && !ftpLost_;
  QString reason = targets.empty() ? _("No information found to which source the files are to be restored!") +
                                         QStringLiteral(" (") + FtpDirUrl(task_.FtpPar, top) + u')'
                   : found_ == 0   ? _("No matching files for Restore found!")
                                   : QString();
  if (!reason.isEmpty() && !ftpLost_ && !Stopped() && MayAsk() && host_.Prompts) host_.Prompts->Info(reason);
  if (proceed && !Stopped() && MayAsk() && host_.Confirm && !host_.Confirm(list_, false)) {
    proceed = false;
    reason = _("Canceled by user");
  }

  startTime_ = Clock().NowLocal();
  log_.BeginLog(startTime_, taskText_);
  if (task_.FtpPar.SecureMode > 0 && secure)
    log_.WriteToLog(llLong, kSix + QStringLiteral("=> ") + _("Using secure connection (TLS)"));
  const QString fromLine = QStringLiteral("  ") + _("From: ") + FtpDirUrl(task_.FtpPar, remoteDir) + u' ' +
                           (task_.Origin ? _("to source directory") + QStringLiteral(" (") + localRoot + u')'
                                         : _("to: ") + task_.DestDir);
  log_.WriteToLog(llShort, fromLine);
  out_.MailHead << fromLine;
  log_.WriteToLog(llShort, QStringLiteral("  ") + _("Selection: ") + SelectionText());
  if (Stopped()) return Finish(false, _("Canceled by user"));
  if (ftpLost_) {
    // A connection lost while listing: nothing was written, the run failed.
    Finish(true, QString());
    out_.ExitCode = ecSourceFailed;
    out_.Result = brError;
    return out_;
  }
  if (!proceed) return Finish(false, reason);
  for (const TTarget &target : targets) {
    if (PathIsFolder(target.Local) || ForceDirectories(target.Local)) continue;
    const QString status = SafeFormat(_("Could not create directory: \"%s\""), {target.Local});
    log_.WriteToLog(llShort, QStringLiteral("  *** ") + status);
    out_.ExitCode = ecDestinationUnavailable;
    out_.Result = brError;
    out_.StatusText = status;
    if (host_.Progress) host_.Progress->Finish();
    return out_;
  }
  // The transfer connects again with what the first connection used (a typed password too).
  if (host_.Progress) host_.Progress->SetAction(acCopy);
  if (!ftp->DoConnect(task_.FtpPar.ConnAttempts, true) || !ftp->ChangeToDir(scanRoot)) {
    const QString detail = ftp->TakeLastError();
    disconnect();
    out_.StatusText = _("Connection to FTP server failed");
    out_.MailHead << QStringLiteral("  *** ") + out_.StatusText + QStringLiteral(": ") + FtpServerUrl(task_.FtpPar) +
                         (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + u')');
    out_.MailTail << QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(Clock().NowLocal());
    out_.MailStatusLine =
        QStringLiteral("  ") + _("Status: ") + out_.StatusText + QStringLiteral(" (") + _("No files restored") + u')';
    log_.WriteToLog(llShort, out_.MailHead.last());
    log_.WriteToLog(llShort, out_.MailTail.last());
    log_.WriteToLog(llShort, out_.MailStatusLine);
    out_.ExitCode = ecSourceFailed;
    out_.Result = brError;
    if (host_.Progress) host_.Progress->Finish();
    return out_;
  }
  destRoots_.clear();
  for (const TTarget &target : targets) destRoots_ << target.Local;
  for (const TFtpFile &item : ftpFiles_) totalSelected_ += list_.GetSelected(item.Index) ? 1 : 0;
  const uint32_t errorsBefore = errors_;
  RestoreFtpFiles(*ftp);
  batches_.Commit();
  restoreErrors_ = errors_ - errorsBefore;
  disconnect();
  if (ftpLost_) {
    // A connection that could not be made again ends the run as a failed one.
    Finish(true, QString());
    out_.ExitCode = ecSourceFailed;
    out_.Result = brError;
    return out_;
  }
  return Finish(true, QString());
}

}  // namespace arcavel
