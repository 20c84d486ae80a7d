// The verify run for a backup of separate copies on an FTP server: the remote tree is walked
// folder by folder, each file downloaded into a compare worker and compared with its local
// reference. A folder that cannot be entered is an error of the run; the server's time-stamp
// file is skipped as it is in a local backup.

#include "jobs/VerifyRun.h"
#include "jobs/StoredName.h"

#include "backup/EngineText.h"
#include "base/SafeFormat.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyErrors.h"
#include "model/Destinations.h"
#include "net/ExtFtp.h"
#include "net/FtpConnect.h"
#include "net/FtpCopyThreads.h"
#include "platform/Clock.h"
#include "platform/DirectorySearch.h"
#include "platform/FileAttributes.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include <chrono>

namespace arcavel {

namespace {

uint32_t ListedTime(const TFtpFileInfo &f) {
  const QDateTime t = f.ModifiedDateGMT.isValid() ? f.ModifiedDateGMT : f.ModifiedDate;
  const qint64 s = t.isValid() ? t.toSecsSinceEpoch() : 0;
  return s < 0 ? 0u : s > qint64(UINT32_MAX) ? UINT32_MAX : uint32_t(s);
}

// What a remote copy stands for: its reference name and how it is stored.
struct TRemoteCopy {
  QString RefName;
  bool Compressed = false, Zip = false, Encrypted = false;
};

TRemoteCopy RemoteCopyOf(const QString &r, bool unCompress) {
  TRemoteCopy c;
  c.RefName = r;
  const TStoredName n = StoredNameOf(r);
  if (unCompress && n.Compressed()) {
    c.Compressed = true;
    c.Zip = n.Kind == TStoredKind::Zip;
    c.Encrypted = n.Kind == TStoredKind::GzipEncrypted;
    c.RefName = n.Inner;
  } else if (n.Kind == TStoredKind::Encrypted) {
    c.Encrypted = true;
    c.RefName = n.Inner;
  }
  return c;
}

// The server's time-stamp file, and links: a link is no copy a backup made, and what it leads
// to lies outside the backup.
bool IsSkippedRemote(const TFtpFileInfo &f) {
  return f.IsLink || f.Name.compare(QStringView(kTimeStampFileName), Qt::CaseInsensitive) == 0;
}

}  // namespace

uint32_t TVerifyRun::CountFtpFiles(TExtFtp &ftp) {
  uint32_t n = 0;
  TFileList files;
  if (Stopped() || !ftp.GetFileList(files)) return 0;
  for (const TFtpFileInfo &f : files) {
    if (IsSkippedRemote(f)) continue;
    const TRemoteCopy c = RemoteCopyOf(f.Name, task_.UnCompress);
    if (MatchesAgeSelection(age_, ListedTime(f)) && nameFilter_.MatchesFilter(c.RefName) && !IsLinkFile(c.RefName)) ++n;
  }
  TDirectoryList dirs;
  if (!ftp.GetDirList(dirs)) return n;
  for (const TFtpFileInfo &d : dirs) {
    if (Stopped()) break;
    if (!ftp.ChangeToDir(d.FileName)) continue;
    n += CountFtpFiles(ftp);
    ftp.ChangeOneDirUp();
  }
  return n;
}

void TVerifyRun::VerifyFtpDir(TExtFtp &ftp, const QString &refDir, const QString &subDir,
                              const QString &remoteSubDir) {
  if (Stopped()) return;
  if (FtpTooDeep(remoteSubDir)) {
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("V"), FtpTooDeepText(remoteSubDir));
    return;
  }
  const QString localFolder = JoinPath(refDir, subDir);
  const QHash<QString, QString> localNames =
      task_.FtpPar.CaseMode == tcNone ? QHash<QString, QString>() : LocalNamesByServerName(ftp, localFolder);
  const auto localName = [&localNames](const QString &listed) { return localNames.value(listed, listed); };
  TFileList files;
  if (!ftp.GetFileList(files)) {
    ++errors_;
    log_.WriteErrorToLog(llShort, QStringLiteral("V"), _("FTP connection lost!"), ftp.TakeLastError());
    return;
  }
  for (const TFtpFileInfo &f : files) {
    if (Stopped()) return;
    if (IsSkippedRemote(f)) continue;
    const TRemoteCopy c = RemoteCopyOf(f.Name, task_.UnCompress);
    if (!MatchesAgeSelection(age_, ListedTime(f)) || !nameFilter_.MatchesFilter(c.RefName) || IsLinkFile(c.RefName))
      continue;
    const QString here = ftp.CurrentDir();
    ++count_;
    const QString refPath = JoinPath(localFolder, localName(c.RefName));
    const QString remotePath = JoinPath(remoteSubDir, f.Name);
    if (!EntryExists(refPath, false)) {
      LogNotFound(llDetail, (c.Encrypted ? eaDecrypt : c.Compressed ? eaGunzip : 0) | ecWarning | 0x0C, remotePath, refPath);
      Progress(f.Name, f.Size);
      continue;
    }
    int32_t r = 0;
    QString detail;
    bool skipped = false;
    for (;;) {
      if (c.Encrypted) {
        const TPasswordAnswer p = NeedPassword(remotePath);
        if (p != TPasswordAnswer::Known) {
          if (p == TPasswordAnswer::Skipped) NotVerified(remotePath);
          LogSkipped(remotePath);
          skipped = true;
          break;
        }
        if (!decryption_) decryption_ = std::make_unique<TEncryption>(PasswordBytes(cryptPwd_), 0, int(host_.BufferSize));
      }
      if (!ftp.ReConnect(here, true, false)) {
        log_.WriteErrorToLog(llShort, QStringLiteral("V"), _("FTP connection lost!"), ftp.TakeLastError());
        if (host_.Control) host_.Control->Stop();
        return;
      }
      if (host_.Progress) host_.Progress->UpdatePrompt(ssFile, QString(), f.Name, f.Size);
      TCompareFtpThread t(ftp, f.FileName, refPath, f.Size, c.Encrypted ? decryption_.get() : nullptr, c.Compressed,
                          c.Zip, host_.FtpBufferSize);
      t.Start();
      while (!t.WaitFor(std::chrono::milliseconds(50)))
        if (Stopped()) t.CancelThread();
      r = t.ErrorCode();
      // The thread took the client's error text (a short transfer, a time-out) for its own.
      detail = r ? t.SysErrorMsg() : QString();
      if (r && detail.isEmpty()) detail = ftp.TakeLastError();
      if (c.Encrypted && CopyErrorIndex(r) == CopyErrorIndex(ceDecrypt)) {
        const bool fromTask = !task_.Password.isEmpty();
        ForgetPassword();
        if (!fromTask && MayAsk() && !Stopped()) continue;
      }
      break;
    }
    if (!skipped) {
      if (r == 0) {
        LogVerified(remotePath, f.Size, refPath);
      } else if (!IsUserBreak(r)) {
        ++errors_;
        log_.WriteErrorToLog(llShort, QStringLiteral("V"), CopyErrorText(r, remotePath, QStringLiteral("D")), detail);
        log_.WriteToLog(llLong, QString(kSix) + QStringLiteral("=> ") + _("Verification failed") + QStringLiteral(": ") +
                               refPath);
      }
    }
    Progress(f.Name, f.Size);
    // A connection lost after a file gives up the rest of this folder.
    if (!Stopped() && !ftp.ReConnect(here, true, false)) {
      log_.WriteErrorToLog(llShort, QStringLiteral("V"), _("FTP connection lost!"), ftp.TakeLastError());
      break;
    }
  }
  if (Stopped()) return;
  TDirectoryList dirs;
  if (!ftp.GetDirList(dirs)) return;
  for (const TFtpFileInfo &d : dirs) {
    if (Stopped()) return;
    const QString remote = JoinPath(remoteSubDir, d.FileName);
    if (!ftp.ChangeToDir(d.FileName)) {
      // A folder that cannot be entered leaves its files unverified: an error of the run.
      ++errors_;
      log_.WriteErrorToLog(llShort, QStringLiteral("V"), SafeFormat(_("Directory \"%s\" not found!"), {remote}),
                           ftp.TakeLastError());
      continue;
    }
    VerifyFtpDir(ftp, refDir, JoinPath(subDir, localName(d.Name)), remote);
    ftp.ChangeOneDirUp();
  }
  decryption_.reset();
}

TVerifyOutcome TVerifyRun::RunFtp() {
  QString error;
  std::unique_ptr<TExtFtp> ftp;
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

  bool found = false;
  QString remoteDir = task_.FtpPar.Directory;
  if (!remoteDir.startsWith(u'/')) remoteDir.prepend(u'/');
  if (task_.Origin) {
    const QStringList parts = remoteDir.split(u'/', Qt::SkipEmptyParts);
    int at = -1;
    QString name;
    for (int i = 0; i < parts.size() && at < 0; ++i) {
      name = DriveLetterFromTemplate(parts[i], task_.DriveIdent);
      if (!name.isEmpty()) at = i;
    }
    if (at >= 0) {
      found = true;
      const QString drive = DriveOfName(name, task_.FtpPar.CaseMode);
      QString reference = drive;
      for (const QString &part : parts.mid(at + 1)) {
        if (reference.isEmpty()) break;
        reference = JoinPath(reference, LocalNameOfChanged(reference, part, task_.FtpPar.CaseMode));
      }
      LogCompareHeader(FtpDirUrl(task_.FtpPar, remoteDir), reference.isEmpty() ? parts[at] : reference);
      totalFiles_ = CountFtpFiles(*ftp);
      if (totalFiles_ > 0 && CheckRefDir(reference)) VerifyFtpDir(*ftp, reference, QString(), QString());
    } else {
      TDirectoryList dirs;
      ftp->GetDirList(dirs);
      for (const TFtpFileInfo &d : dirs) {
        if (Stopped()) break;
        const QString n = DriveLetterFromTemplate(d.Name, task_.DriveIdent);
        if (n.isEmpty()) continue;
        found = true;
        QString reference = DriveOfName(n, task_.FtpPar.CaseMode);
        LogCompareHeader(FtpServerUrl(task_.FtpPar) + u'/' + d.Name, reference.isEmpty() ? d.Name : reference);
        if (!ftp->ChangeToDir(d.FileName)) {
          ++errors_;
          log_.WriteErrorToLog(llShort, QStringLiteral("V"), SafeFormat(_("Directory \"%s\" not found!"), {d.Name}));
          continue;
        }
        totalFiles_ = CountFtpFiles(*ftp);
        if (totalFiles_ > 0 && CheckRefDir(reference)) VerifyFtpDir(*ftp, reference, QString(), QString());
        ftp->ChangeOneDirUp();
      }
    }
  } else {
    found = true;
    totalFiles_ = CountFtpFiles(*ftp);
    if (totalFiles_ > 0) VerifyFtpDir(*ftp, task_.DestDir, QString(), QString());
  }
  try {
    ftp->Disconnect();
  } catch (...) {
    // The run's result does not depend on a clean goodbye.
  }
  return Finish(found);
}

}  // namespace arcavel
