// The set-up of a backup run: mode, password, time slot, the program before the backup, and
// the destination's checks, lock and write test.

#include "backup/BackupRun.h"
#include "platform/TrustedPath.h"

#include "backup/EngineText.h"
#include "backup/FtpBackupDestination.h"
#include "backup/LocalDestination.h"
#include "backup/ZipBackupDestination.h"
#include "backup/Rotation.h"
#include "backup/RunSetup.h"
#include "backup/FtpSync.h"
#include "backup/SyncDestination.h"
#include "backup/TimeStampFile.h"
#include "base/Drives.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/UserPrompts.h"
#include "model/Placeholders.h"
#include "model/RunningLock.h"
#include "model/TaskTexts.h"
#include "model/Volumes.h"
#include "platform/TrustedPath.h"
#include "platform/ArchiveState.h"
#include "platform/Clock.h"
#include "platform/SafeWrite.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <thread>

namespace arcavel {

bool TBackupRun::Prepare() {
  startTime_ = Clock().NowLocal();
  oldVersions_.SetRunStart(startTime_);
  const QString title = taskName_.isEmpty()
                            ? _("New backup task")
                            : _("Backup task") + QStringLiteral(": ") + BaseNameOfPath(taskName_);
  log_.InitLog(_("Data backup"));
  // The server of an FTP destination is named by its own settings.
  if ((t_.Destination.isEmpty() && !t_.BuFtp) || t_.Dirs.empty()) {
    log_.BeginLog(startTime_, title);
    // The check that failed is named on the console (the status) and in the log.
    statusText_ = _("Invalid task configuration") + QStringLiteral(": ") +
                  (t_.Destination.isEmpty() ? _("No destination specified!") : _("No source folder specified!"));
    log_.WriteToLog(1, QStringLiteral("  *** ") + statusText_);
    SetExit(ecInvalidTask);
    return false;
  }
  // Marks the running backup for other instances; a lock that cannot be made (another run holds
  // it, a read-only settings folder) does not stop this run.
  if (!host_.Settings.LockFolder.isEmpty()) runningLock_.Create(host_.Settings.LockFolder, taskName_);
  timeOutCount_ = t_.TimeOutMax;
  const TSchedule *schedule = req_.Nr > 0 && req_.Schedule.StepMode > 0 ? &req_.Schedule : nullptr;
  const TRunMode mode = RunModeOf(t_, req_.CmdBackupMode, schedule);
  rotationFolder_ = schedule ? RotationFolderName(*schedule) : QString();
  const int altMode = schedule ? AlternatingModeIndex(*schedule) : 0;
  modeIndex_ = mode.Index;
  clear_ = mode.Clear;
  useArch_ = mode.UseArch;
  resetArch_ = mode.ResetArch;
  selection_.Today = std::floor(DateTimeToDays(startTime_));
  selection_.LastBackupTime = t_.LastBackupTime;
  selection_.CmdTimePeriod = req_.CmdTimePeriod;
  runDesc_ = title;
  static const char *const suffix[] = {"", " (F)", " (D)", " (I)"};
  if (schedule) runDesc_ += RotationText(*schedule);
  if (altMode > 0) runDesc_ += QLatin1String(suffix[altMode]);
  else if (req_.CmdBackupMode >= 1 && req_.CmdBackupMode <= 3) runDesc_ += QLatin1String(suffix[req_.CmdBackupMode]);
  const TPasswordState pwd = AskPassword(title);
  if (!actPwd_.isEmpty()) runDesc_ += (runDesc_ == title ? QStringLiteral(" ") : QStringLiteral("+")) + _("(Encrypted)");
  log_.BeginLog(startTime_, runDesc_);
  mail_.Progress = P();
  mail_.InitMail(startTime_, _("Data backup"), runDesc_, host_.Settings.Log);
  log_.WriteToLog(3, QStringLiteral("  ") + _("Filename:") + u' ' + taskName_);
  // A damaged archive-state store was replaced when it was opened: the run that opened it says
  // where it went, since every file now counts as changed.
  if (const QString aside = TArchiveStateStore::Default().TakeRenewal(); !aside.isEmpty())
    log_.WriteToLog(1, QStringLiteral("  ") +
                           SafeFormat(_("The archive-state store \"%s\" was damaged: it was moved to \"%s\" and a "
                                        "new one was started (every file counts as changed)"),
                                      {TArchiveStateStore::Default().DatabasePath(), aside}));
  if (pwd != TPasswordState::Given) {
    statusText_ = pwd == TPasswordState::Cancelled ? _("Canceled by user")
                                     : _("No encryption password specified!") + u' ' +
                                           _("A backup without user interaction cannot ask for it.");
    log_.WriteToLog(1, QStringLiteral("  *** ") + statusText_);
    if (host_.EventLog && IsQuietMode(req_.InterAct)) host_.EventLog(0xC0000011, statusText_);
    SetExit(pwd == TPasswordState::Cancelled ? ecCancelled : ecInvalidTask);
    return false;
  }
  encryption_ = NewEncryption();
  if (!SelectTimeSlot()) return false;
  if (P()) P()->Start(runDesc_, _("Destination"), QString(), poBackup | poMinimize | poPause, 0, clear_);
  return RunProgramBefore();
}

// The encryption password: the stored one, else asked for when the run may ask. A run that may
// not ask ends instead of waiting for an answer nobody gives. Empty when the task does not
// encrypt (or the user chose to go on without encryption).
TBackupRun::TPasswordState TBackupRun::AskPassword(const QString &title) {
  actPwd_.clear();
  if (t_.Encrypt <= 0) return TPasswordState::Given;
  if (t_.FixPassword) actPwd_ = t_.CryptPwd;
  if (!actPwd_.isEmpty()) return TPasswordState::Given;
  if (!MayAsk()) return TPasswordState::Missing;
  // Asked twice, with the preferences' minimum length: a typo would make the backup unreadable.
  const std::optional<QString> pwd =
      host_.Prompts
          ->InputNewPassword(_("File encryption"), title + QStringLiteral("\r\n") + _("uses file encryption!"),
                             host_.Settings.MinPwdLength)
          .Password;
  if (!pwd) return TPasswordState::Cancelled;
  if (pwd->isEmpty() &&
      !host_.Prompts->Confirm(_("No encryption password specified!\r\nContinue backup without encryption?")))
    return TPasswordState::Cancelled;
  actPwd_ = *pwd;
  return TPasswordState::Given;
}

// The time slot asked for on the command line; false ends the run before it.
bool TBackupRun::SelectTimeSlot() {
  if (req_.CmdTimePeriod.Mode == tmPrompt) {
    // A run that may not ask ends here instead of waiting for an answer nobody gives.
    TTimePeriod period = req_.CmdTimePeriod;
    if (!MayAsk()) {
      const QString reason =
          _("No time slot selected!") + u' ' + _("A backup without user interaction cannot ask for it.");
      log_.WriteToLog(1, QStringLiteral("  *** ") + reason);
      return CancelBeforeBackup(reason);
    }
    const std::optional<TTimePeriod> chosen = host_.Prompts->SelectTimeSlot(period);
    if (!chosen || chosen->Mode == tmPrompt || chosen->Mode == tmError) {
      log_.WriteToLog(1, QStringLiteral("  *** ") + _("Canceled by user"));
      return CancelBeforeBackup(_("Canceled by user"));
    }
    selection_.CmdTimePeriod = *chosen;
  }
  if (req_.CmdTimePeriod.Mode == tmError) {
    log_.WriteToLog(1, QStringLiteral("  *** ") + _("Invalid time slot from command line!"));
    return CancelBeforeBackup(_("Invalid time slot from command line!"));
  }
  return true;
}

// A program before the backup that failed or was not accepted ends the run before it.
bool TBackupRun::RunProgramBefore() {
  if (!ExternalProgramEnabled(t_.BuPreCmd)) return true;
  bool missing = false;
  const TExternalContext context = ExternalContext(ExpandedDestination(missing));
  if (P())
    P()->UpdatePrompt(ssNoSrc, _("External program before backup"), ExternalCommandText(t_.BuPreCmd.Command, -1, context),
                      0);
  const TExternalResult r = RunExternalProgram(t_.BuPreCmd, -1, context);
  extFailed_ = r.Code != 1;
  if (r.Code == 2 || r.Code == 3) return CancelBeforeBackup(_("External program failed"));
  return true;
}

bool TBackupRun::CancelBeforeBackup(const QString &reason) {
  log_.WriteToLog(3, QString());
  const QDateTime end = Clock().NowLocal();
  const QString endLine = QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") + FormatLogDateTime(end) +
                          QStringLiteral(" - ") + runDesc_;
  log_.WriteToLog(1, endLine);
  mail_.AddToMail(endLine);
  statusText_ = _("Backup was canceled!") + QStringLiteral(" (") + reason + u')';
  SetExit(ecRunErrors);
  // The run ends before the backup: its report says so.
  TReportRun run{startTime_, end, taskName_, _("Backup on "), _("Backup was canceled!"), statusText_, true, req_.InterAct};
  mail_.SendMail(log_, run);
  return false;
}

// The label of the volume of the first source folder, empty when it has none.
QString TBackupRun::SourceVolumeName() const {
  if (t_.Dirs.empty()) return QString();
  QString label;
  return GetVolumeLabel(t_.Dirs.front().SPath, label) ? label.trimmed() : QString();
}

// Placeholders, the backup mode and a medium named by its label give the folder of this run.
QString TBackupRun::ExpandedDestination(bool &volumeMissing) {
  static const char *const modeNames[] = {"Updt", "Full", "Diff", "Incr"};
  QString base = t_.Destination;
  if (!req_.BuDir.isEmpty()) base = req_.BuDir.startsWith(u'/') ? req_.BuDir : AddPath(base, req_.BuDir);
  QString volume;
  const bool prompt = RunMayAsk(req_.InterAct);
  volumeMissing = ResolveVolumePath(base, volume, prompt, host_.Prompts) == 2 && !base.isEmpty();
  base = ReplacePathPlaceholders(base);
  base = ReplaceText(base, QStringLiteral("%mode%"), QLatin1String(modeNames[modeIndex_]));
  base = ReplaceNamePlaceholders(base, SourceVolumeName(), t_.BackupCount);
  // The step of an alternating schedule writes into its own rotation folder.
  if (!rotationFolder_.isEmpty() && !base.isEmpty()) base = AddPath(base, rotationFolder_);
  return RemovePathDelimiters(base);
}

TExternalContext TBackupRun::ExternalContext(const QString &dest) {
  TExternalContext c;
  c.TaskName = BaseNameOfPath(taskName_);
  c.Dest = dest;
  c.TaskDir = QFileInfo(taskName_).absolutePath();
  c.HideCommand = t_.CmdEnc == 1;
  c.InterAct = req_.InterAct;
  c.Prompts = host_.Prompts;
  c.Control = host_.Control;
  c.Log = &log_;
  return c;
}

// The destination of the run, chosen here once: the walk then writes through it alone.
bool TBackupRun::SetUpDestination() {
  std::unique_ptr<TFtpDestination> ftp;
  if (t_.BuFtp ? !SetUpFtpDestination(ftp) : !SetUpLocalDestination()) return false;
  dest_ = NewDestination(std::move(ftp));
  return true;
}

bool TBackupRun::SetUpLocalDestination() {
  bool volumeMissing = false;
  const QString base = ExpandedDestination(volumeMissing);
  if (P()) P()->SetDestination(base);
  bool ok = !volumeMissing && !base.isEmpty() && base.startsWith(u'/');
  const int32_t kind = ok ? GetDriveKind(base) : dkUnknown;
  // A destination on a medium that is not mounted would land on the disk below its folder.
  if (kind == dkUnknown) ok = false;
  // A destination that would write into, empty or lie beside a source refuses the whole task
  // before anything is made.
  if (ok && !CheckDestinationFolders(base)) return false;
  // Reached through another user's link the destination is refused before anything is made.
  if (ok) {
    QString refused;
    if (CheckTrustedFolderToBe(base, refused) != 0 && !refused.isEmpty()) {
      SetExit(ecDestinationUnavailable);
      failText_ = refused;
      log_.WriteToLog(1, QStringLiteral("  *** ") + refused);
      return false;
    }
  }
  if (ok) ok = files_.CreateFolder(base, false);
  if (ok && !LockDestination(base)) return false;
  if (ok) {
    // A write test: a temporary file that is removed at once.
    TSafeFileWriter probe;
    if (probe.Open(AddPathDelimiter(base) + QStringLiteral(".arcavel-write-test")) != 0) {
      ok = false;
      log_.WriteToLog(1, QStringLiteral("  *** ") + SafeFormat(_("Could not write to path \"%s\"!"), {base}));
    }
    probe.Abort();
  }
  if (!ok) {
    SetExit(ecDestinationUnavailable);
    failText_ = SafeFormat(_("Directory \"%s\" not available for backup!"), {base});
    log_.WriteToLog(1, QStringLiteral("  *** ") + failText_);
    return false;
  }
  baseDir_ = base;
  files_.SetRoot(base);
  const QString volumeLine = QStringLiteral("  ") + _("Destination volume: ") + Size(GetFreeDiskSpace(base)) +
                             _(" free of ") + Size(GetDiskSize(base));
  log_.WriteToLog(1, volumeLine);
  mail_.AddToMail(volumeLine);
  static const char *const modes[] = {N_("Update"), N_("Full (new)"), N_("Differential"), N_("Incremental")};
  if (clear_) lastStamp_ = ReadTimeStampFile(baseDir_);
  const QString modeLine = QStringLiteral("  ") + _("Backup mode") + QStringLiteral(": ") + _(modes[modeIndex_]) +
                           _(" to ") + u'"' + baseDir_ + u'"';
  log_.WriteToLog(1, modeLine);
  mail_.AddToMail(modeLine);
  syncAllowed_ = t_.SyncMode > 0 && (t_.DestMode == 0 || t_.DestMode == 1 || t_.DestMode == 3 ||
                                      (t_.DestMode == 2 && t_.Dirs.size() <= 1));
  totalSize_ = 0;
  for (const TExtensionList &s : t_.Dirs)
    if (s.Selected) totalSize_ += host_.Settings.SizeProgress ? s.IBytes : s.ICount;
  return true;
}

// The server of an FTP destination: connected, and the remote folder (placeholders and "%mode%"
// expanded, the command line's relative folder added) entered or made. The run's thread owns
// the connection until the run ends.
bool TBackupRun::SetUpFtpDestination(std::unique_ptr<TFtpDestination> &ftp) {
  static const char *const modeNames[] = {"Updt", "Full", "Diff", "Incr"};
  TFtpDestHost h;
  h.Log = &log_;
  h.Control = host_.Control;
  h.Progress = P();
  h.Prompts = host_.Prompts;
  h.MayAsk = MayAsk();
  ftp = std::make_unique<TFtpDestination>(t_, h);
  const auto expand = [this](const QString &dir) {
    const QString d = ReplaceText(dir, QStringLiteral("%mode%"), QLatin1String(modeNames[modeIndex_]));
    return ReplaceNamePlaceholders(d, SourceVolumeName(), t_.BackupCount);
  };
  QString fail;
  const QString subFolder = rotationFolder_.isEmpty() ? req_.BuDir
                            : req_.BuDir.isEmpty()    ? rotationFolder_
                                                      : AddPath(req_.BuDir, rotationFolder_);
  const TFtpDestination::TConnectResult r = ftp->Connect(expand, subFolder, fail);
  if (P()) P()->SetDestination(ftp->DisplayPath());
  if (r != TFtpDestination::fcConnected) {
    SetExit(ecDestinationUnavailable);
    failText_ = fail;
    log_.WriteToLog(1, QStringLiteral("  ==> ") + SafeFormat(_("FTP server: %s"), {ftp->DisplayPath()}));
    ftp.reset();
    return false;
  }
  baseDir_ = ftp->BaseDir();
  // Two runs into one server folder would replace and delete each other's uploads as two runs
  // into one local folder do.
  if (!LockDestination(ftp->DisplayPath(), true)) {
    ftp.reset();
    return false;
  }
  static const char *const modes[] = {N_("Update"), N_("Full (new)"), N_("Differential"), N_("Incremental")};
  log_.WriteToLog(1, QStringLiteral("  ") + _("Backup mode") + QStringLiteral(": ") + _(modes[modeIndex_]) + _(" to ") +
                         u'"' + ftp->DisplayPath() + u'"');
  if (clear_) lastStamp_ = ftp->ReadTimeStamp();
  syncAllowed_ = t_.SyncMode > 0 && (t_.DestMode == 0 || t_.DestMode == 1 || t_.DestMode == 3 ||
                                      (t_.DestMode == 2 && t_.Dirs.size() <= 1));
  totalSize_ = 0;
  for (const TExtensionList &s : t_.Dirs)
    if (s.Selected) totalSize_ += host_.Settings.SizeProgress ? s.IBytes : s.ICount;
  return true;
}

// Every destination folder of the task (per source, after placeholders and the folder
// structure) must lie inside the destination and must neither be nor hold a source folder:
// emptying or synchronising it would delete that source. Compared by folder identity.
bool TBackupRun::CheckDestinationFolders(const QString &base) {
  const QString reason = checks_.CheckFolders(base);
  if (reason.isEmpty()) return true;
  SetExit(ecInvalidTask);
  failText_ = _("Invalid task configuration") + QStringLiteral(": ") + reason;
  log_.WriteToLog(1, QStringLiteral("  *** ") + failText_);
  return false;
}

// One run at a time writes into a destination. A second run asks whether to try again when it
// may ask, else ends at once: two runs replacing and deleting each other's copies lose files.
bool TBackupRun::LockDestination(const QString &base, bool remote) {
  const bool mayAsk = RunMayAsk(req_.InterAct, host_.Prompts);
  bool waitNoted = false, lookedAgain = false;
  for (;;) {
    const TDestinationLock::TState state = remote ? destLock_.AcquireRemote(base) : destLock_.Acquire(base);
    if (state == TDestinationLock::dlHeld) return true;
    // A pass of the folder monitor copies into the same destination: it ends within moments,
    // and the run waits for it rather than copy beside it.
    if (state == TDestinationLock::dlBusy && !remote && destLock_.BusyByMonitor()) {
      const QString text = SafeFormat(
          _("The folder monitor copies into the destination \"%s\": the run waits until its pass has ended"), {base});
      if (!waitNoted) {
        waitNoted = true;
        log_.WriteToLog(1, QStringLiteral("  ### ") + text);
        if (P()) P()->UpdatePrompt(ssNoSrc, text, QString(), 0);
      }
      if (Stopped() || (host_.Control && host_.Control->CancelScope() != csNone)) {
        SetExit(ecDestinationUnavailable);
        failText_ = text;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // A monitor pass that ended between the two looks leaves the lock free.
    if (state == TDestinationLock::dlBusy && !lookedAgain) {
      lookedAgain = true;
      continue;
    }
    if (state == TDestinationLock::dlUnavailable) {
      // No place for a lock file at all: the run goes on as it did before locks existed.
      log_.WriteToLog(1, QStringLiteral("  *** ") +
                             SafeFormat(_("The destination \"%s\" could not be locked against other runs"), {base}));
      return true;
    }
    const QString text =
        SafeFormat(_("Another backup run uses the destination \"%s\" (lock file \"%s\")"), {base, destLock_.Path()});
    if (mayAsk && host_.Prompts->ConfirmRetry(text + QStringLiteral("\r\n") + _("Try again once that run has ended?")))
      continue;
    SetExit(ecDestinationUnavailable);
    failText_ = text;
    log_.WriteToLog(1, QStringLiteral("  *** ") + text);
    return false;
  }
}

bool TBackupRun::SyncStep(TExtensionList &src, const QString &sourcePath, const QString &destPath) {
  TSyncRequest r;
  r.Source = sourcePath;
  r.Dest = destPath;
  r.BaseDir = baseDir_;
  r.Task = &t_;
  r.Entry = &src;
  r.StartTime = startTime_;
  r.MayPrompt = RunMayAsk(req_.InterAct);
  r.Written = &written_;
  TSyncHost h;
  h.Log = &log_;
  h.Progress = P();
  h.Control = host_.Control;
  h.Prompts = host_.Prompts;
  h.AddToMail = [this](const QString &line) { mail_.AddToMail(line); };
  const TSyncOutcome o = dest_->Synchronise(r, h);
  syncDeleted_ += o.Deleted;
  if (o.SourceFailed) ++out_.ErrorTotal;
  return o.Ok;
}

TBackupDestinationHost TBackupRun::DestinationHost() {
  TBackupDestinationHost h;
  h.Task = &t_;
  h.Request = &req_;
  h.Log = &log_;
  h.Progress = P();
  h.Control = host_.Control;
  h.Out = &out_;
  h.Files = &files_;
  h.Checks = &checks_;
  h.Source = &source_;
  h.Written = &written_;
  h.Encryption = &encryption_;
  h.BaseDir = baseDir_;
  h.BufferSize = uint32_t(bufferSize_);
  h.MaxWaitTime = host_.Settings.MaxWaitTime;
  h.Pipeline = &pipeline_;
  h.DecimalSizes = host_.Settings.DecimalSizes;
  h.UseArchive = useArch_;
  h.Clear = clear_;
  h.TakingCopy = &takingCopy_;
  h.PooledFull = &pooledFull_;
  h.Evaluate = [this](TCopyEnd end, TCopyProps &p) { return EvaluateCopyResult(end, p); };
  h.SkipUpToDate = [this](const TCopyProps &p) { SkipUpToDate(p); };
  h.CountExamined = [this](const TFindData &e) { CountExamined(e); };
  h.ShowProgress = [this] { ShowTotalProgress(); };
  h.SettleCopies = [this] { return SettleCopies(); };
  h.ConnectionLost = [this] { FtpConnectionLost(); };
  h.Stopped = [this] { return Stopped(); };
  h.Selected = [this](const QString &subDir, const TExtensionList &src, const TFindData &e, QString &ext) {
    return FileSelected(subDir, src, e, ext);
  };
  h.Choose = [this](const TFolderFiles &f, const TFindData &e, bool limitNames, TFileChoice &c) {
    return ChooseFile(f, e, limitNames, c);
  };
  h.ReadAhead = [this] { return prefetch_.get(); };
  h.UpToDate = [this](const TFolderFiles &f, const TFindData &e, const QString &copyName, bool dExist,
                      TFindData &dInfo) { return CountUpToDate(f, e, copyName, dExist, dInfo); };
  return h;
}

// ftp: the server of an FTP destination, connected and locked, or null. A simulation writes no
// archive: it compares and counts as the task's files would be.
std::unique_ptr<IBackupDestination> TBackupRun::NewDestination(std::unique_ptr<TFtpDestination> ftp) {
  if (TZipDestination::Handles(t_.DestMode) && !req_.Simulate) {
    std::unique_ptr<TZipDestination> zip = NewArchives(ftp.get());
    return std::make_unique<TZipBackupDestination>(DestinationHost(), std::move(zip), std::move(ftp));
  }
  if (ftp) return std::make_unique<TFtpBackupDestination>(DestinationHost(), std::move(ftp));
  return std::make_unique<TLocalDestination>(DestinationHost());
}

std::unique_ptr<TZipDestination> TBackupRun::NewArchives(TFtpDestination *ftp) {
  TZipDestHost zh;
  zh.ResetArchive = resetArch_;
  zh.Log = &log_;
  zh.Out = &out_;
  zh.Progress = P();
  zh.MaxWaitTime = host_.Settings.MaxWaitTime;
  zh.TempDir = host_.Settings.Log.TempDir;
  zh.VolumeName = SourceVolumeName();
  zh.CreateDir = [this](const QString &dir) { return files_.CreateFolder(dir, false); };
  zh.Password = actPwd_;
  zh.SourceFolderOpen = host_.SourceFolderOpen;
  // Files are appended in the order they were handed over; each one is evaluated then.
  zh.OnAdded = [this](const QString &sName, const QString &rel, const TFindData &e, int code) {
    TCopyProps p{sName, QString(), QString(), QString(), QString(), rel, e, false, true};
    const int answer = EvaluateCopyResult(CopyEndOfArchive(code), p);
    ShowTotalProgress();
    return answer;
  };
  zh.Stopped = [this] { return Stopped() || buStatus_ != bsOK; };
  zh.Ftp = ftp;
  zh.DecimalSizes = host_.Settings.DecimalSizes;
  // A server that refuses to store an archive ends the run as a full destination does.
  zh.DestinationFull = [this] {
    if (buStatus_ != bsOK && buStatus_ != bsFull) return;
    if (buStatus_ == bsOK)
      log_.WriteToLog(1, QStringLiteral("  *** ") + _("Canceled because of full destination volume"));
    buStatus_ = bsFull;
    if (host_.Control) host_.Control->Stop();
  };
  zh.ConnectionLost = [this] { FtpConnectionLost(); };
  zh.Prompts = MayAsk() ? host_.Prompts : nullptr;
  return std::make_unique<TZipDestination>(t_, std::move(zh));
}

std::unique_ptr<TEncryption> TBackupRun::NewEncryption() const {
  if (actPwd_.isEmpty()) return nullptr;
  // Key mode: automatic by the password's length, or the task's AES-128 / AES-256.
  const QByteArray pwd = PasswordBytes(actPwd_);
  const int mode = t_.Encrypt == 2 ? 1 : t_.Encrypt == 3 ? 3 : PasswordKeyMode(pwd);
  return std::make_unique<TEncryption>(pwd, mode, bufferSize_);
}

}  // namespace arcavel
