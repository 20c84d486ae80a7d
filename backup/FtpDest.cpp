#include "backup/FtpDest.h"

#include "backup/OldVersions.h"
#include "backup/TimeStampFile.h"
#include "base/FileTimes.h"
#include "base/PathUtils.h"
#include "base/StrUtils.h"
#include "platform/FileStat.h"
#include "model/SecCopyNames.h"

#include "base/SafeFormat.h"
#include "base/UserPrompts.h"
#include "net/FtpConnect.h"
#include "net/FtpCopyThreads.h"
#include "net/FtpListing.h"
#include "platform/Clock.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include "base/FileMask.h"
#include "copyengine/PlainCompare.h"
#include "platform/Streams.h"
#include "model/TaskTexts.h"
#include "copyengine/RateLimit.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

#include <atomic>
#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

namespace {

QString Indent(const QString &text) { return QStringLiteral("      ") + text; }

}  // namespace

QString FtpTemporaryName(const QString &eName, bool exists) {
  const QString suffix = exists ? QStringLiteral(".tmp") : QStringLiteral(".~tmp");
  const QByteArray bytes = FileNameToBytes(eName);
  if (bytes.size() + suffix.size() <= kFtpNameMax) return eName + suffix;
  // A name near the limit would not take the suffix: a short name of its own, the same for the
  // same file in every run, so that a killed run's leftover is found and deleted.
  const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(8).toHex();
  return QStringLiteral(".~arcavel-") + QString::fromLatin1(hash) + suffix;
}

TFtpDestination::TFtpDestination(const TBackupTask &task, TFtpDestHost host) : t_(task), h_(host) {
  ReadFtpParams(task.Ftp, task.Proxy, par_);
  if (task.MaxRate > 0) rateLimit_ = std::make_shared<TRateLimit>(task.MaxRate);
}

TFtpDestination::~TFtpDestination() {
  if (ftp_) ftp_->Disconnect();
}

QString TFtpDestination::ServerName(const QString &name) const {
  const QString escaped = EscapeFtpChars(name, par_.InvalidChars);
  // A name the server's form would not give back is no name of the server's (refused as such).
  if (UnescapeFtpChars(escaped, par_.InvalidChars) != name) return {};
  return ChangeTextCase(escaped, par_.CaseMode);
}

QString TFtpDestination::DisplayPath() const { return FtpDirUrl(par_, baseDir_.isEmpty() ? par_.Directory : baseDir_); }

TFtpDestination::TConnectResult TFtpDestination::Connect(const std::function<QString(const QString &)> &expand,
                                                         const QString &subFolder, QString &failText) {
  TTaskLog &log = *h_.Log;
  // No user name is an anonymous login, which needs no password of the user's.
  const bool anonymous = par_.Username.isEmpty();
  if (anonymous) par_.Username = QStringLiteral("anonymous");
  // A run that may not ask ends here: a password dialog nobody answers would hold it for ever.
  const bool needsPassword = (par_.Password.isEmpty() && !anonymous) ||
                             (par_.Proxy.Mode != fpcmNone && !par_.Proxy.Username.isEmpty() && par_.Proxy.Password.isEmpty());
  if (needsPassword && (!h_.MayAsk || !h_.Prompts)) {
    failText = _("No FTP password specified!") + u' ' + _("A backup without user interaction cannot ask for it.");
    log.WriteToLog(llShort, QStringLiteral("  *** ") + failText);
    return fcNoPassword;
  }
  if (par_.SecureMode > 0) log.WriteToLog(llLong, QStringLiteral("   => ") + _("Using secure connection (TLS)"));
  log.WriteToLog(llLong, QStringLiteral("   => ") + _("Trying to connect to FTP server") + QStringLiteral(": ") + FtpServerUrl(par_));
  if (h_.Progress) h_.Progress->UpdatePrompt(ssNoSrc, QString(), _("Trying to connect to FTP server"), 0);
  TFtpParams par = par_;
  par.Directory = expand(par_.Directory);
  if (anonymous) par.Username.clear();
  THeadlessPrompts quiet;
  IUserPrompts &prompts = h_.MayAsk && h_.Prompts ? *h_.Prompts : static_cast<IUserPrompts &>(quiet);
  // A password asked for must still be given: the connection cannot tell a cancelled
  // dialog from a refused login, the question can.
  if (needsPassword) {
    if (par.Password.isEmpty() && !anonymous) {
      const TPromptAnswer a = prompts.InputPassword(
          _("FTP connection"), SafeFormat(_("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!"),
                                          {par.Host, unsigned(par.Port), par.Username}));
      if (a.Result != mrOk || !a.Password) return fcCancelled;
      par.Password = *a.Password;
    }
  }
  QString error;
  password_ = par.Password;
  ftp_ = ConnectFtpServer(par, prompts, &error);
  if (!ftp_) {
    failText = _("Connection to FTP server failed");
    log.WriteToLog(llShort, QStringLiteral("  *** ") + failText + QStringLiteral(" (") + error + u')');
    return fcFailed;
  }
  log.WriteToLog(llLong, QStringLiteral("   => ") + _("Connection to FTP server established"));
  log.WriteToLog(llLong, QStringLiteral("   => ") + _("User name: ") + ftp_->Username());
  if (log.Writes(llVerbose)) {
    // What the server says of itself, for a verbose log only.
    log.WriteToLog(llVerbose, QStringLiteral("   => ") + _("FTP welcome message:"));
    for (const QString &line : ftp_->WelcomeLines()) log.WriteToLog(llVerbose, QStringLiteral("      ") + line);
    const TNetReply status = ftp_->StatusQuery();
    if (status.Code != 0 && status.Code != 500) {
      log.WriteToLog(llVerbose, QStringLiteral("   => ") + _("FTP status query:"));
      log.WriteToLog(llVerbose, QStringLiteral("      ") + _("Response code: ") + QString::number(status.Code));
      for (const QString &line : status.Lines) log.WriteToLog(llVerbose, QStringLiteral("      ") + line);
    }
    log.WriteToLog(llVerbose, QStringLiteral("   => ") + _("Supported features: ") + ftp_->CapabilitiesString());
  }
  QString remote = ftp_->CurrentDir();
  if (!subFolder.isEmpty()) {
    if (IsAbsoluteFtpPath(subFolder)) {
      log.WriteToLog(llShort, QStringLiteral("  *** ") + _("Invalid FTP destination directory: ") + subFolder);
    } else {
      remote = JoinFtpPath(RemoveFtpDelimiter(remote), subFolder);
      if (!ftp_->ForceDir(remote)) {
        failText = SafeFormat(_("Could not create directory: \"%s\""), {remote});
        log.WriteErrorToLog(llShort, QStringLiteral("B"), failText,
                            _("Response code: ") + QString::number(ftp_->LastResponseCode()));
        return fcFolderFailed;
      }
    }
  }
  baseDir_ = RemoveFtpDelimiter(ftp_->CurrentDir());
  if (baseDir_.isEmpty()) baseDir_ = QStringLiteral("/");
  current_ = baseDir_;
  log.WriteToLog(llVerbose, QStringLiteral("      => ") + _("Directory") + QStringLiteral(": ") + baseDir_);
  return fcConnected;
}

// A connection lost between files is restored once into the current folder.
bool TFtpDestination::Restore() {
  if (broken_) return false;
  if (ftp_->Connected()) return true;
  h_.Log->WriteToLog(llVerbose, QStringLiteral("   => ") + _("FTP connection broken - try to reconnect") + QStringLiteral(" (") +
                            Clock().NowLocal().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u')');
  if (ftp_->ReConnect(current_, false, false)) return true;
  broken_ = true;
  return false;
}

bool TFtpDestination::EnterFolder(const QString &dir) {
  const QString target = RemoveFtpDelimiter(dir).isEmpty() ? QStringLiteral("/") : RemoveFtpDelimiter(dir);
  listing_.clear();
  // No folder is current while the connection moves: an upload of the folder before, ended by
  // a line written on the way, goes by its own folder.
  current_.clear();
  if (!Restore()) {
    h_.Log->WriteToLog(llShort, QStringLiteral("  *** ") + _("FTP connection lost!"));
    return false;
  }
  // Absolute paths: a folder that failed never shifts where its siblings are made. A folder
  // whose parent this run made cannot be there yet: it is made without looking first.
  nameRefused_ = false;
  QString problem = ftp_->NameProblem(target);
  if (problem.isEmpty()) {
    // Two local folders that are one folder on the server (a case change, replaced characters):
    // the second would mix its files with the first's, and its synchronisation would delete them.
    const QString key = ftp_->ModifyName(target);
    const auto it = claimedDirs_.constFind(key);
    if (it == claimedDirs_.cend())
      claimedDirs_.insert(key, target);
    else if (*it != target)
      problem = SafeFormat(_("On the FTP server its name is that of \"%s\""), {*it});
  }
  if (!problem.isEmpty()) {
    h_.Log->WriteErrorToLog(llShort, QStringLiteral("B"), _("Error changing to subdirectory on FTP server: ") + target,
                            problem);
    nameRefused_ = true;
    return false;
  }
  const QString parent = target.left(target.lastIndexOf(u'/'));
  const bool missing = target != QLatin1String("/") && !made_.contains(target) &&
                       made_.contains(parent.isEmpty() ? QStringLiteral("/") : parent);
  if (!ftp_->ForceDir(target, missing)) {
    h_.Log->WriteErrorToLog(llShort, QStringLiteral("B"), _("Error changing to subdirectory on FTP server: ") + target,
                            ftp_->TakeLastError());
    current_.clear();
    if (!ftp_->Connected() && !Restore()) h_.Log->WriteToLog(llShort, QStringLiteral("  *** ") + _("FTP connection lost!"));
    return false;
  }
  current_ = target;
  for (const QString &made : ftp_->ForceDirMade()) made_.insert(made);
  ftp_->InvalidateListing();
  // A folder made just now holds nothing to list.
  if (!ftp_->ForceDirCreated() && !ftp_->GetFileList(listing_)) {
    h_.Log->WriteErrorToLog(llShort, QStringLiteral("B"), _("FTP connection lost!"), ftp_->TakeLastError());
    broken_ = !ftp_->Connected() && !Restore();
    return false;
  }
  h_.Log->WriteToLog(llVerbose, Indent(SafeFormat(_("Current FTP directory: \"%s\""), {current_})));
  return true;
}

QString TFtpDestination::ClaimName(const QString &name, const QString &localName) {
  if (const QString problem = ftp_->NameProblem(name); !problem.isEmpty()) return problem;
  // Refused before the upload: the server would take the data under the temporary name and
  // then refuse the rename, leaving the whole copy behind under a hidden name.
  if (FileNameToBytes(ftp_->ModifyName(name)).size() > kFtpNameMax)
    return SafeFormat(_("The name is longer than %u bytes"), {unsigned(kFtpNameMax)});
  // The server's form of the name: a case change or replaced characters can give two local
  // names one name there, and the second would replace the first.
  const QString key = ftp_->ModifyName(current_) + u'/' + ftp_->ModifyName(name);
  const auto it = claimed_.constFind(key);
  if (it == claimed_.cend()) {
    claimed_.insert(key, localName);
    return {};
  }
  if (*it == localName) return {};
  return SafeFormat(_("On the FTP server its name is that of \"%s\""), {*it});
}

const TFtpFileInfo *TFtpDestination::Entry(const QString &name) const {
  // Only the entry the commands for the name reach: with a case change a listed entry whose
  // name differs in case ("Report.txt" beside the copy "report.txt") is another file, and
  // taking it would call the copy up to date against it, or delete by a name that is not there.
  const QString remote = ftp_->ModifyName(name);
  for (const TFtpFileInfo &e : listing_)
    if (e.FileName == remote) return &e;
  return nullptr;
}

int64_t TFtpDestination::RemoteMtime(const QString &name) {
  // The listing's time where the server lists machine-readable times, else one MDTM.
  QDateTime t;
  const TFtpFileInfo *e = Entry(name);
  if (e && e->ModifiedDateGMT.isValid() && ftp_->CapabilitiesString().contains(QStringLiteral("MLS"), Qt::CaseInsensitive))
    t = e->ModifiedDateGMT;
  else
    t = ftp_->GetModTime(ftp_->MakeQuotedPath(ftp_->ModifyName(name)), true);
  return t.isValid() ? t.toSecsSinceEpoch() : 0;
}

// Runs the upload while this thread watches the run: a pause holds it, a stop cancels the
// transfer at once, and a transfer that reports nothing for the time-out is cancelled.
int32_t TFtpDestination::RunWorker(TWriteFtpThread &worker, int timeoutSec) {
  std::atomic<int64_t> lastProgress{SteadyMs()};
  worker.SetOnProgress([&lastProgress](TFileAction, int64_t, bool) { lastProgress.store(SteadyMs()); });
  worker.Start();
  bool paused = false;
  bool cancelled = false;
  while (!worker.Done()) {
    const bool wantPause = h_.Control && h_.Control->Paused() && !cancelled;
    if (wantPause != paused) {
      worker.SetPaused(wantPause);
      paused = wantPause;
      lastProgress.store(SteadyMs());
    }
    if (!cancelled && Stopped()) {
      worker.CancelThread();
      cancelled = true;
    }
    worker.WaitFor(std::chrono::milliseconds(20));
    if (!cancelled && !paused && timeoutSec > 0 && SteadyMs() - lastProgress.load() > int64_t(timeoutSec) * 1000) {
      worker.CancelThread();
      cancelled = true;
    }
  }
  if (cancelled) ftp_->ResetCancel();
  return worker.ErrorCode();
}

void TFtpDestination::RemoveTemporary(const QString &name) {
  if (!ftp_->Connected() && !Restore()) return;
  ftp_->InvalidateListing();
  if (ftp_->DeleteExistingFile(name) < 0)
    h_.Log->WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error deleting file: \"%s\""), {name}),
                            ftp_->TakeLastError());
}

TCopyEnd TFtpDestination::Put(const QString &source, const QString &name, bool verify, int timeoutSec,
                               uint32_t bufSize, QString &errorText) {
  errorText.clear();
  if (!Restore()) return {TCopyResult::Failed, kFtpClosed};
  int32_t code = 0;
  bool refused = false;
  {
    TWriteFtpThread worker(*ftp_, source, current_, name, nullptr, verify ? CopyOption(coVerify) : TCopyOptions(0),
                           bufSize);
    if (rateLimit_) worker.SetRateLimit(rateLimit_);
    code = RunWorker(worker, timeoutSec);
    refused = ftp_->StorageRefused();
    errorText = worker.SysErrorMsg();
  }
  if (code == 0) return {TCopyResult::Copied, 0};
  const int low = code & 0xFFF;
  if ((low == kFtpClosed || low == kFtpConnect || low == kFtpTimeout) &&
      (!Restore() || !ftp_->ReConnect(current_, true, false)))
    broken_ = true;
  RemoveTemporary(name);
  if (refused || low == ceDiskFull) return {TCopyResult::DestinationFull, ceDiskFull};
  return {TCopyResult::Failed, code};
}

void TFtpDestination::Disconnect() {
  if (ftp_) ftp_->Disconnect();
}

bool TFtpDestination::Reconnect() {
  if (broken_) return false;
  current_ = baseDir_;
  if (ftp_->Connected() || ftp_->ReConnect(baseDir_, true, false)) return true;
  broken_ = true;
  return false;
}

namespace {

// The whole new version stands under tName: it takes the final name, over the old one where the
// server renames over a file, else after the old one was deleted, and then the source's time.
TCopyEnd PlaceUpload(TExtFtp &ftp, const QString &tName, const TFtpUpload &u, TFtpLines &lines, QString &errorText) {
  bool renamed = ftp.RenameFile(tName, u.FinalName, true);
  if (!renamed && u.Exists && ftp.Connected()) {
    if (ftp.DeleteFile(u.FinalName, true))
      renamed = ftp.RenameFile(tName, u.FinalName, true);
    else
      lines.Error(llShort, SafeFormat(_("Error deleting file: \"%s\""), {u.FinalName}), ftp.TakeLastError());
  }
  if (!renamed) {
    errorText = ftp.TakeLastError();
    lines.Error(llVerbose, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), tName, u.FinalName}), errorText);
    // The server keeps the whole new version under its temporary name; the next run replaces it.
    return {TCopyResult::Failed, ceRename};
  }
  lines.Line(llVerbose, Indent(SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), tName, u.FinalName})));
  // A source dated more than a day ahead gives its copy the present: with its own date every
  // later edit would look older than the copy and never be uploaded.
  const TTimeSpec when = FileTimeToTimeSpec(CheckedFileTime(TimeSpecToFileTime(u.SInfo.Stat.mtime), NowFileTime()));
  const QDateTime mtime = QDateTime::fromSecsSinceEpoch(when.sec, Qt::UTC);
  if (!ftp.SetTimeStamp(u.FinalName, mtime, true)) {
    errorText = ftp.TakeLastError();
    lines.Error(llVerbose, QStringLiteral("   => ") + SafeFormat(_("Timestamp could not be set: \"%s\""), {u.FinalName}), errorText);
    return {TCopyResult::CopiedNoTimes, cwTimeStamp};
  }
  return {TCopyResult::Copied, 0};
}

bool IsLossCode(int low) { return low == kFtpClosed || low == kFtpConnect || low == kFtpTimeout; }

// A pooled upload on a connection of the pool: all that Upload does for a file that replaces no
// kept version, with its lines kept for the walk.
void RunPooledUpload(TExtFtp &ftp, QString &entered, TFtpPooledUpload &job) {
  const TFtpUpload &u = job.Upload;
  const QString tName = FtpTemporaryName(u.FinalName, u.Exists);
  TFtpLines &lines = job.Lines;
  const auto lost = [&] {
    job.Lost = true;
    job.End = {TCopyResult::Failed, kFtpClosed};
    if (job.ErrorText.isEmpty()) job.ErrorText = ftp.TakeLastError();
  };
  // A connection lost since its last file is restored into the file's folder.
  if (!ftp.Connected()) {
    lines.Line(llVerbose, QStringLiteral("   => ") + _("FTP connection broken - try to reconnect") + QStringLiteral(" (") +
                      Clock().NowLocal().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u')');
    entered.clear();
    if (!ftp.ReConnect(job.Folder, false, false)) return lost();
    entered = job.Folder;
  }
  // Into the file's folder once per folder (a CWD per file would cost the server a path look-up).
  if (entered != job.Folder) {
    entered.clear();
    if (!ftp.ChangeToDir(job.Folder)) {
      if (!ftp.Connected() && !ftp.ReConnect(job.Folder, false, false)) return lost();
      job.ErrorText = ftp.TakeLastError();
      job.End = {TCopyResult::Failed, kFtpClosed};
      return;
    }
    entered = job.Folder;
  }
  if (job.Leftover) ftp.DeleteFile(tName, true);
  int32_t code = 0;
  {
    TWriteFtpThread worker(ftp, u.Source, job.Folder, tName, u.Encryption, u.Options, u.BufSize);
    if (u.RateLimit) worker.SetRateLimit(u.RateLimit);
    worker.SetSourceData(FileDataOfFindData(u.SInfo));
    worker.SetOnProgress([&job](TFileAction, int64_t, bool) { job.LastProgress.store(SteadyMs()); });
    worker.Run();
    code = worker.ErrorCode();
    job.StorageRefused = ftp.StorageRefused();
    job.ErrorText = worker.SysErrorMsg();
  }
  const int low = code & 0xFFF;
  if (code != 0) {
    if (IsLossCode(low) && !ftp.ReConnect(job.Folder, true, false)) {
      lost();
      job.End = {TCopyResult::Failed, code};
      return;
    }
    // A cancelled transfer leaves no temporary behind either.
    if (ftp.Cancelled()) ftp.ResetCancel();
    if (ftp.Connected() || ftp.ReConnect(job.Folder, false, false)) {
      ftp.InvalidateListing();
      if (ftp.DeleteExistingFile(tName) < 0)
        lines.Error(llShort, SafeFormat(_("Error deleting file: \"%s\""), {tName}), ftp.TakeLastError());
    }
    job.End = job.StorageRefused || low == ceDiskFull ? TCopyEnd{TCopyResult::DestinationFull, ceDiskFull}
                                                      : TCopyEnd{TCopyResult::Failed, code};
    return;
  }
  job.End = PlaceUpload(ftp, tName, u, lines, job.ErrorText);
  if (job.End.Result == TCopyResult::Failed && !ftp.Connected() && !ftp.ReConnect(job.Folder, false, false)) job.Lost = true;
}

}  // namespace

TCopyEnd TFtpDestination::Upload(const TFtpUpload &u, QString &errorText) {
  return UploadHere(u, Entry(FtpTemporaryName(u.FinalName, u.Exists)) != nullptr, errorText);
}

TCopyEnd TFtpDestination::UploadPooled(const TFtpPooledUpload &job, QString &errorText) {
  if (job.Folder == current_) return UploadHere(job.Upload, job.Leftover, errorText);
  errorText.clear();
  if (!Restore()) return {TCopyResult::Failed, kFtpClosed};
  const QString back = current_;
  if (!ftp_->ChangeToDir(job.Folder)) {
    errorText = ftp_->TakeLastError();
    if (!ftp_->Connected()) Restore();
    return {TCopyResult::Failed, kFtpClosed};
  }
  current_ = job.Folder;
  const TCopyEnd end = UploadHere(job.Upload, job.Leftover, errorText);
  // Back where the walk is; a connection lost on the way is restored into that folder.
  current_ = back;
  if (!broken_ && !ftp_->ChangeToDir(back) && !ftp_->ReConnect(back, false, false)) broken_ = true;
  return end;
}

TCopyEnd TFtpDestination::UploadHere(const TFtpUpload &u, bool leftover, QString &errorText) {
  errorText.clear();
  const QString tName = FtpTemporaryName(u.FinalName, u.Exists);
  // What a killed run left under the temporary name goes first.
  if (leftover) ftp_->DeleteFile(tName, true);
  if (!Restore()) return {TCopyResult::Failed, kFtpClosed};
  int32_t code = 0;
  bool refused = false;
  int64_t sent = -1;
  {
    TWriteFtpThread worker(*ftp_, u.Source, current_, tName, u.Encryption, u.Options, u.BufSize);
    if (rateLimit_) worker.SetRateLimit(rateLimit_);
    worker.SetSourceData(FileDataOfFindData(u.SInfo));
    code = RunWorker(worker, u.TimeoutSec);
    refused = ftp_->StorageRefused();
    errorText = worker.SysErrorMsg();
    sent = worker.DestSize();
  }
  const int low = code & 0xFFF;
  if (code != 0) {
    if (IsLossCode(low)) {
      // The client reconnected as often as it may (a silent server not at all); one more time
      // decides whether the run goes on.
      if (!Restore() || !ftp_->ReConnect(current_, true, false)) broken_ = true;
    }
    RemoveTemporary(tName);
    if (refused || low == ceDiskFull) return {TCopyResult::DestinationFull, ceDiskFull};
    return {TCopyResult::Failed, code};
  }
  // The new version is whole on the server. The old one becomes a version first where the task
  // keeps versions; where it cannot, the new one waits under its temporary name.
  if (u.Exists && t_.BakFiles && !SameAsServerCopy(u, tName, sent) &&
      !KeepOldVersion(u.FinalName, u.PlainName, u.Taken.get())) {
    errorText = ftp_->TakeLastError();
    return {TCopyResult::Failed, ceRename};
  }
  TFtpLines lines(h_.Log);
  const TCopyEnd end = PlaceUpload(*ftp_, tName, u, lines, errorText);
  if (end.Result == TCopyResult::Failed && !ftp_->Connected()) broken_ = !Restore();
  return end;
}

// The upload under tName holds what the copy it replaces holds: only the source's time changed,
// and the old copy as a version would push a real one out of the row. Both are read back into
// unnamed local files, only when their sizes agree; anything that fails keeps the version.
bool TFtpDestination::SameAsServerCopy(const TFtpUpload &u, const QString &tName, int64_t sent) {
  const TFtpFileInfo *old = Entry(u.FinalName);
  if (u.Encryption || !old || sent < 0 || old->Size != sent) return false;
  QString dir = ftp_->TempDir();
  if (dir.isEmpty()) dir = GetTempDir();
  const QByteArray folder = FileNameToBytes(dir);
  struct TStaged {
    int Fd;
    ~TStaged() {
      if (Fd >= 0) ::close(Fd);
    }
  } a{::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)},
      b{::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)};
  if (a.Fd < 0 || b.Fd < 0) return false;
  THandleStream first(a.Fd), second(b.Fd);
  if (ftp_->Fill(u.FinalName, first) != 0 || ftp_->Fill(tName, second) != 0) {
    ftp_->TakeLastError();
    return false;
  }
  if (::lseek(a.Fd, 0, SEEK_SET) != 0 || ::lseek(b.Fd, 0, SEEK_SET) != 0) return false;
  return CopiesHoldSameData(a.Fd, b.Fd, CopyExtension(u.FinalName, u.PlainName) == QLatin1String(".gz"));
}

bool TFtpDestination::MayPool(const TFtpUpload &u) {
  // The cipher is one object: its files go one by one.
  if (poolFailed_ || u.Encryption || u.SInfo.Size >= kFtpPooledUploadSize || (u.Exists && t_.BakFiles)) return false;
  if (pool_ && pool_->Failed()) {
    // The pool stays: the uploads handed to it and not begun are its to give back, one by one,
    // for the run's connection to take (dropped with it, they would be neither copied nor told).
    poolFailed_ = true;
    return false;
  }
  return !broken_ && ftp_ && ftp_->Connected();
}

void TFtpDestination::AddUpload(std::shared_ptr<TFtpPooledUpload> upload) {
  if (!pool_) {
    // The extra sessions log in as the run's did, and talk only to the server whose certificate
    // it accepted: nobody is asked again.
    TFtpParams par = par_;
    par.Password = password_;
    // The protocol log is the run's session alone: lines of several sessions would interleave
    // without telling whose they are.
    par.WriteLog = false;
    if (ftp_->IsSecure() && par.CertVerify > 0) {
      par.CertVerify = 2;
      par.Fingerprint = ftp_->Fingerprint();
    }
    const TFtpProxyParams proxy = ftp_->Proxy();
    const QString tempDir = ftp_->TempDir(), logName = ftp_->Logname();
    auto connect = [par, proxy, tempDir, logName]() -> std::unique_ptr<TExtFtp> {
      auto ftp = std::make_unique<TExtFtp>();
      ftp->SetTempDir(tempDir);
      ftp->SetLogname(logName);
      ftp->SetParams(par);
      ftp->SetPassword(par.Password);
      if (proxy.Mode != fpcmNone) ftp->SetProxy(proxy);
      return ftp;
    };
    TRunControl *control = h_.Control;
    pool_ = std::make_unique<TFtpUploadPool>(
        kFtpRunConnections - 1, std::move(connect), RunPooledUpload,
        [control] { return control && control->Stopped(); }, [control] { return control && control->Paused(); });
  }
  upload->Folder = current_;
  upload->Upload.RateLimit = rateLimit_;  // one limit for the run, however many connections
  upload->Leftover = Entry(FtpTemporaryName(upload->Upload.FinalName, upload->Upload.Exists)) != nullptr;
  upload->Stale = StaleVariants(upload->Upload.PlainName, upload->Upload.FinalName, upload->Upload.Taken.get());
  pool_->Add(std::move(upload));
}

std::shared_ptr<TFtpPooledUpload> TFtpDestination::TakeUpload() {
  std::shared_ptr<TFtpPooledUpload> job = pool_->TakeFront();
  if (job->Lost) broken_ = true;
  return job;
}

// The old version of eName takes its version name, beside the file or in the security folder
// (a subfolder of the file's folder, whatever the task's folder mode: a server has no drive
// folders). Numbered versions move up one by one from the highest: only a version above
// MaxHist is deleted, or one past its age above MinHist; a gap is left as it is, and the first
// rename that fails ends the rotation (no version is ever overwritten).
bool TFtpDestination::KeepOldVersion(const QString &eName, const QString &dName, const QSet<QString> *taken) {
  const TSecSettings &sec = t_.BakSec;
  TTaskLog &log = *h_.Log;
  const QString x = CopyExtension(eName, dName);
  const TFtpFileInfo *old = Entry(eName);
  const int64_t mtime = old && old->ModifiedDateGMT.isValid() ? old->ModifiedDateGMT.toSecsSinceEpoch() : 0;
  const uint64_t fileTime = uint64_t((mtime + kFileTimeEpochOffset) * int64_t(kTicksPerSecond));
  QString suffix;
  if (sec.DirMode == sdNone || !sec.FileSuffix.isEmpty()) suffix = u'.' + ExpandSecFileSuffix(sec.FileSuffix, fileTime);
  // A name of this file's versions that is another source file's own: that file's copy is never
  // rotated or replaced as a version. The version is not kept, and the run says so by name.
  if (const QString name = TakenVersionNameOf(sec, taken, dName, suffix, x); !name.isEmpty()) {
    log.WriteErrorToLog(llShort, QStringLiteral("B"),
                        SafeFormat(_("Old version not kept: its name is the name of another source file: \"%s\" (\"%s\")"),
                                   {eName, name}),
                        QString(), QString());
    ++refusedVersions_;
    return true;  // the new version replaces it
  }
  // The folder the versions lie in, and its names with their times as the steps below change
  // them.
  QString prefix;
  TFileList secListing;
  const TFileList *listing = &listing_;
  bool inSecFolder = false;
  if (sec.DirMode != sdNone) {
    const QString b = sec.DirPrefix + sec.DirSuffix;
    const QString secDir = JoinFtpPath(RemoveFtpDelimiter(current_), b);
    ftp_->InvalidateListing();
    if (!ftp_->FtpDirExists(b)) log.WriteToLog(llVerbose, Indent(SafeFormat(_("Creating subdirectory: \"%s\""), {secDir})));
    if (ftp_->ForceDir(secDir) && ftp_->GetFileList(secListing)) {
      inSecFolder = true;
      prefix = b + u'/';
      listing = &secListing;
    } else {
      // The version then stays beside the file.
      log.WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Could not create directory: \"%s\""), {secDir}),
                          ftp_->TakeLastError());
      if (!ftp_->ChangeToDir(current_)) return false;
    }
  }
  // By the server's form of each name: with a case change the server lists "notes.bak-01.txt"
  // for the version "Notes.bak-01.TXT", and a look-up by the local form would miss it and
  // overwrite it.
  struct TVersions {
    TExtFtp &ftp;
    QHash<QString, std::pair<QString, QDateTime>> byServerName;  // -> the listed name and time
    bool contains(const QString &name) const { return byServerName.contains(ftp.ModifyName(name)); }
    QDateTime value(const QString &name) const { return byServerName.value(ftp.ModifyName(name)).second; }
    void insert(const QString &name, const QDateTime &t) { byServerName.insert(ftp.ModifyName(name), {name, t}); }
    void remove(const QString &name) { byServerName.remove(ftp.ModifyName(name)); }
    // The listed names (local form): what a rename or deletion is asked with.
    QStringList keys() const {
      QStringList out;
      for (const auto &v : byServerName) out << v.first;
      return out;
    }
  } names{*ftp_, {}};
  for (const TFtpFileInfo &e : *listing) names.byServerName.insert(e.FileName, {e.Name, e.ModifiedDateGMT});
  // Back in the file's folder whatever happens below.
  struct TBack {
    TFtpDestination *d;
    bool on;
    ~TBack() {
      if (on) d->ftp_->ChangeToDir(d->current_);
    }
  } back{this, inSecFolder};
  const QDateTime ageLimit =
      QDateTime(Clock().NowLocal().date(), QTime(0, 0)).addDays(-7 * qint64(sec.AgeInWeeks));
  const auto pastAge = [&](const QString &name) {
    if (sec.AgeInWeeks <= 0) return false;
    QDateTime t = names.value(name);
    if (!t.isValid()) t = ftp_->GetModTime(ftp_->MakeQuotedPath(ftp_->ModifyName(name)), true);
    return t.isValid() && t <= ageLimit;
  };
  const auto fail = [&](const QString &from, const QString &to) {
    log.WriteErrorToLog(llLong, QStringLiteral("B"),
                        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), prefix + from, prefix + to}),
                        ftp_->TakeLastError());
    return false;
  };
  const auto remove = [&](const QString &name) {
    if (!ftp_->DeleteFile(name, true)) {
      log.WriteErrorToLog(llLong, QStringLiteral("B"), SafeFormat(_("Error deleting file: \"%s\""), {prefix + name}),
                          ftp_->TakeLastError());
      return false;
    }
    log.WriteToLog(llVerbose, Indent(SafeFormat(_("File was deleted: \"%s\""), {prefix + name})));
    names.remove(name);
    return true;
  };
  const auto rename = [&](const QString &from, const QString &to) {
    if (!ftp_->RenameFile(from, to, true)) return false;
    log.WriteToLog(llVerbose, Indent(SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), prefix + from, prefix + to})));
    names.insert(to, names.value(from));
    names.remove(from);
    return true;
  };
  QString target;
  if (sec.MaxHist > 1) {
    // Versions have two-digit numbers; the one-digit names earlier versions of the program
    // gave numbers below ten take their number's place.
    const auto version = [&](int i, int width) { return VersionName(QString(), dName, suffix, i, width, x); };
    for (int i = 99; i > sec.MaxHist; --i) {
      for (const int width : {1, 2}) {
        if ((width == 1 && i >= 10) || !names.contains(version(i, width))) continue;
        if (!remove(version(i, width))) return false;
      }
    }
    for (int i = sec.MaxHist; i >= 2; --i) {
      QString previous = version(i - 1, 2);
      if (i <= 10 && !names.contains(previous)) previous = version(i - 1, 1);
      if (!names.contains(previous)) continue;
      // A version past its age goes rather than move up, unless its new number is kept anyway.
      if (i > sec.MinHist && pastAge(previous)) {
        if (!remove(previous)) return false;
        continue;
      }
      const QString current = version(i, 2);
      // Only the oldest place may hold a version that goes; below it, one still standing
      // means an earlier step failed. A one-digit twin of the oldest goes with it.
      if (i == sec.MaxHist && i <= 9 && names.contains(version(i, 1)) && !remove(version(i, 1)))
        return fail(previous, current);
      if (names.contains(current) && (i < sec.MaxHist || !remove(current))) return fail(previous, current);
      if (!rename(previous, current)) return fail(previous, current);
    }
    // A one-digit copy 1 still standing beside the two-digit one is the older of the two.
    if (names.contains(version(1, 1)) && !remove(version(1, 1))) return false;
    target = version(1, 2);
  } else {
    target = SecCopyFileName(dName, suffix, x);
    if (sec.AgeInWeeks > 0) {
      // Dated copies of this file past their age (by the rule that names them).
      const bool plainNames = sec.DirMode != sdNone && sec.FileSuffix.isEmpty();
      const QString tmpl = sec.FileSuffix.isEmpty() ? DefaultBakSuffix() : sec.FileSuffix;
      const QStringList all = names.keys();
      const auto same = [&](const QString &a, const QString &b) { return ftp_->ModifyName(a) == ftp_->ModifyName(b); };
      for (const QString &name : all) {
        // Listed names are the server's: with a case change they match the file's name in
        // the server's form.
        const QString server = ftp_->ModifyName(name);
        const bool copy = plainNames ? same(name, dName + x)
                                     : name.endsWith(x, Qt::CaseInsensitive) &&
                                           (SecCopyMatches(name, dName, tmpl) ||
                                            SecCopyMatches(server, ftp_->ModifyName(dName), tmpl));
        if (!same(name, target) && copy && pastAge(name)) remove(name);
      }
    }
  }
  if (target.isEmpty()) {
    // No name of a file can hold this version: it goes, so that the new one takes its place.
    log.WriteToLog(llShort, QStringLiteral("  *** ") +
                          SafeFormat(_("Warning: no name of a security copy fits, the old version was not kept: \"%s\""),
                                     {eName}));
    if (inSecFolder) {
      back.on = false;
      if (!ftp_->ChangeToDir(current_)) return false;
    }
    prefix.clear();
    return remove(eName);
  }
  if (names.contains(target) && !remove(target)) return false;
  if (inSecFolder) {
    back.on = false;
    if (!ftp_->ChangeToDir(current_)) return fail(eName, target);
  }
  if (!ftp_->RenameFile(eName, prefix + target, true)) {
    log.WriteErrorToLog(llLong, QStringLiteral("B"),
                        SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), eName, prefix + target}),
                        ftp_->TakeLastError());
    return false;
  }
  log.WriteToLog(llVerbose, Indent(SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), eName, prefix + target})));
  return true;
}

bool TFtpDestination::WriteTimeStamp(const QDateTime &time) {
  const QString name = QString::fromUtf16(kTimeStampFileName);
  if (!Restore() || !ftp_->ChangeToDir(baseDir_)) return false;
  current_ = baseDir_;
  TMemoryStream data;
  const QByteArray bytes = TimeStampBytes(time);
  data.Write(bytes.constData(), bytes.size());
  const QString tName = FtpTemporaryName(name, false);
  if (ftp_->Flush(data, tName) != kFtpOk) {
    ftp_->DeleteFile(tName, true);
    return false;
  }
  if (!ftp_->RenameFile(tName, name, true) && !(ftp_->DeleteFile(name, true) && ftp_->RenameFile(tName, name, true))) {
    ftp_->DeleteFile(tName, true);
    return false;
  }
  return ftp_->SetTimeStamp(name, time, true);
}

double TFtpDestination::ReadTimeStamp() {
  if (!Restore() || !ftp_->ChangeToDir(baseDir_)) return 0;
  current_ = baseDir_;
  const QString name = QString::fromUtf16(kTimeStampFileName);
  if (!ftp_->FtpFileExists(name)) return 0;
  TMemoryStream data;
  if (ftp_->Fill(name, data) != kFtpOk) return 0;
  return TimeStampOfBytes(data.Data());
}

QStringList TFtpDestination::StaleVariants(const QString &dName, const QString &keep, const QSet<QString> *taken) const {
  QStringList names;
  for (const char *suffix : kCopyVariants) {
    const QString name = dName + QLatin1String(suffix);
    // Another source file's own copy ("b.zip" beside "b") is no form of this one.
    if (name != dName && taken && taken->contains(name)) continue;
    if (name != keep && Entry(name)) names << name;
  }
  return names;
}

void TFtpDestination::DeleteStaleVariants(const QString &dName, const QString &keep, const QSet<QString> *taken) {
  DeleteNames(current_, StaleVariants(dName, keep, taken));
}

void TFtpDestination::DeleteStaleVariants(const TFtpPooledUpload &job) { DeleteNames(job.Folder, job.Stale); }

void TFtpDestination::DeleteNames(const QString &folder, const QStringList &names) {
  // By the whole path where the walk has gone on to another folder.
  const bool here = folder == current_;
  for (const QString &name : names) {
    if (!ftp_->DeleteFile(here ? name : JoinFtpPath(RemoveFtpDelimiter(folder), name), true))
      h_.Log->WriteErrorToLog(llShort, QStringLiteral("B"), SafeFormat(_("Error deleting file: \"%s\""), {name}),
                              ftp_->TakeLastError());
  }
}

}  // namespace arcavel
