// The set-up of a backup run: mode, password, time slot, the program before the backup, and
// the destination's checks, lock and write test.

#include "backup/BackupSetup.h"

#include "backup/EngineText.h"
#include "backup/FtpBackupDestination.h"
#include "backup/LocalDestination.h"
#include "backup/Rotation.h"
#include "backup/RunHeader.h"
#include "backup/RunSetup.h"
#include "backup/TimeStampFile.h"
#include "backup/ZipBackupDestination.h"
#include "base/Drives.h"
#include "base/NumUtils.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "model/BuConsts.h"
#include "base/SystemFunctions.h"
#include "base/UserPrompts.h"
#include "model/Destinations.h"
#include "model/Placeholders.h"
#include "model/TaskRules.h"
#include "model/TaskSummaries.h"
#include "model/TaskTexts.h"
#include "model/Volumes.h"
#include "platform/ArchiveState.h"
#include "platform/Clock.h"
#include "platform/PathQueries.h"
#include "platform/SafeWrite.h"
#include "platform/Translate.h"
#include "platform/TrustedPath.h"

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <thread>

namespace arcavel {

bool TBackupSetup::Prepare() {
  plan_.StartTime = Clock().NowLocal();
  // A run of one of the program's schedules is named by the schedule.
  const QString title = req_.Nr > 0 && !req_.ScheduleName.isEmpty()
                            ? SafeFormat(_("Automatic backup %u: "), {unsigned(req_.Nr)}) + req_.ScheduleName
                        : taskName_.isEmpty() ? _("New backup task")
                                              : _("Backup task") + QStringLiteral(": ") + BaseNameOfPath(taskName_);
  log_.InitLog(_("Data backup"));
  // The server of an FTP destination is named by its own settings.
  if ((t_.Destination.isEmpty() && !t_.BuFtp) || t_.Dirs.empty()) {
    log_.BeginLog(plan_.StartTime, title);
    // The check that failed is named on the console (the status) and in the log.
    plan_.StatusText =
        _("Invalid task configuration") + QStringLiteral(": ") +
        (t_.Destination.isEmpty() ? _("No destination specified!") : _("No source folder specified!"));
    log_.WriteToLog(llShort, QStringLiteral("  *** ") + plan_.StatusText);
    SetExit(ecInvalidTask);
    return false;
  }
  // Marks the running backup for other instances; a lock that cannot be made (another run holds
  // it, a read-only settings folder) does not stop this run.
  if (!host_.Settings.LockFolder.isEmpty()) runningLock_.Create(host_.Settings.LockFolder, taskName_);
  const TSchedule *schedule = req_.Nr > 0 && req_.Schedule.StepMode > 0 ? &req_.Schedule : nullptr;
  const TRunMode mode = RunModeOf(t_, req_.CmdBackupMode, schedule);
  rotationFolder_ = schedule ? RotationFolderName(*schedule) : QString();
  const int altMode = schedule ? AlternatingModeIndex(*schedule) : 0;
  modeIndex_ = mode.Index;
  plan_.Clear = mode.Clear;
  plan_.UseArch = mode.UseArch;
  plan_.ResetArch = mode.ResetArch;
  plan_.WritesTimeStamp = plan_.Clear || t_.WriteTsFile || req_.CmdBackupMode > 0 || altMode > 0;
  plan_.Alternating = schedule != nullptr;
  plan_.FolderOfItsOwn = !rotationFolder_.isEmpty() || HasPlaceholders(t_.Destination);
  plan_.Selection.Today = std::floor(DateTimeToDays(plan_.StartTime));
  plan_.Selection.LastBackupTime = t_.LastBackupTime;
  plan_.Selection.CmdTimePeriod = req_.CmdTimePeriod;
  plan_.RunDesc = title;
  static const char *const suffix[] = {"", " (F)", " (D)", " (I)"};
  if (schedule) plan_.RunDesc += RotationText(*schedule);
  plan_.SyncAllowed = SyncAllowed(t_);
  if (altMode > 0)
    plan_.RunDesc += QLatin1String(suffix[altMode]);
  else if (req_.CmdBackupMode >= 1 && req_.CmdBackupMode <= 3)
    plan_.RunDesc += QLatin1String(suffix[req_.CmdBackupMode]);
  else if (req_.Nr > 0 && mode.Index > 0)
    plan_.RunDesc += QLatin1String(suffix[mode.Index]);
  else if (plan_.SyncAllowed)
    plan_.RunDesc += QStringLiteral(" (S)");
  const TPasswordState pwd = AskPassword(title);
  if (!password_.isEmpty())
    plan_.RunDesc += (plan_.RunDesc == title ? QStringLiteral(" ") : QStringLiteral("+")) + _("(Encrypted)");
  log_.BeginLog(plan_.StartTime, plan_.RunDesc);
  mail_.Progress = P();
  mail_.InitMail(plan_.StartTime, _("Data backup"), plan_.RunDesc, host_.Settings.Log);
  WriteHeaderLines();
  // A damaged archive-state store was replaced when it was opened: the run that opened it says
  // where it went, since every file now counts as changed.
  if (const QString aside = TArchiveStateStore::Default().TakeRenewal(); !aside.isEmpty())
    log_.WriteToLog(
        llShort, QStringLiteral("  ") +
               SafeFormat(_("The archive-state store \"%s\" was damaged: it was moved to \"%s\" and a "
                            "new one was started (every file counts as changed)"),
                          {TArchiveStateStore::Default().DatabasePath(), aside}));
  if (pwd != TPasswordState::Given) {
    plan_.StatusText = pwd == TPasswordState::Cancelled
                           ? _("Canceled by user")
                           : _("No encryption password specified!") + u' ' +
                                 _("A backup without user interaction cannot ask for it.");
    log_.WriteToLog(llShort, QStringLiteral("  *** ") + plan_.StatusText);
    if (host_.EventLog && IsQuietMode(req_.InterAct)) host_.EventLog(0xC0000011, plan_.StatusText);
    SetExit(pwd == TPasswordState::Cancelled ? ecCancelled : ecInvalidTask);
    return false;
  }
  if (!SelectTimeSlot()) return false;
  if (P())
    P()->Start(plan_.RunDesc, _("Destination"), QString(), poBackup | poMinimize | poPause, 0, plan_.Clear);
  return RunProgramBefore();
}

// What the run does, at the head of its log: the task, the computer, the method, the checked
// processing boxes and the options.
void TBackupSetup::WriteHeaderLines() {
  if (req_.Nr > 0) {
    const QString line = QStringLiteral("      ") + _("Filename:") + u' ' + taskName_;
    log_.WriteToLog(llLong, line);
    mail_.AddToMail(line);
    if (!req_.ScheduleText.isEmpty())
      log_.WriteToLog(llLong, QStringLiteral("      ") + _("Time schedule") + QStringLiteral(": ") + req_.ScheduleText);
  } else {
    log_.WriteToLog(llVerbose, QStringLiteral("  ") + _("Filename:") + u' ' + taskName_);
    // Who started the program, when another program did.
    const QString starter = StartedByText(req_.StartOrigin);
    if (!starter.isEmpty()) log_.WriteToLog(llShort, QStringLiteral("  ->  ") + starter);
  }
  // A script whose response file is gone ran without its items: its log must say so.
  for (const QString &note : req_.StartNotes) log_.WriteToLog(llShort, QStringLiteral("  *** ") + note);
  const QString computer = QStringLiteral("  ") + _("Computer: ") + GetComputerNameStr();
  log_.WriteToLog(llLong, computer);
  mail_.AddToMail(computer);
  log_.WriteToLog(llShort, QStringLiteral("  ") + _("Method: ") + DestModeText(t_.DestMode, t_.MaxZipSize));
  if (!log_.Writes(llLong)) return;
  for (const QString &line : IndentedList(_("Settings: "), RunSettingsItems(t_, !password_.isEmpty())))
    log_.WriteToLog(llLong, line);
  const TExternalContext context = ExternalContext(QString());
  const auto shown = [&context](const QString &command) { return ExternalCommandText(command, -2, context); };
  for (const QString &line : IndentedList(_("Options:  "), RunOptionItems(t_, shown))) log_.WriteToLog(llLong, line);
}

// The encryption password: the stored one, else asked for when the run may ask. A run that may
// not ask ends instead of waiting for an answer nobody gives. Empty when the task does not
// encrypt (or the user chose to go on without encryption).
TBackupSetup::TPasswordState TBackupSetup::AskPassword(const QString &title) {
  password_.clear();
  if (t_.Encrypt <= 0) return TPasswordState::Given;
  if (t_.FixPassword) password_ = t_.CryptPwd;
  if (!password_.isEmpty()) return TPasswordState::Given;
  if (!MayAsk()) return TPasswordState::Missing;
  // Asked twice, with the preferences' minimum length: a typo would make the backup unreadable.
  const std::optional<QString> pwd =
      host_.Prompts
          ->InputNewPassword(_("File encryption"),
                             title + QStringLiteral("\r\n") + _("uses file encryption!"),
                             host_.Settings.MinPwdLength)
          .Password;
  if (!pwd) return TPasswordState::Cancelled;
  if (pwd->isEmpty() &&
      !host_.Prompts->Confirm(_("No encryption password specified!\r\nContinue backup without encryption?")))
    return TPasswordState::Cancelled;
  password_ = *pwd;
  return TPasswordState::Given;
}

// The time slot asked for on the command line; false ends the run before it.
bool TBackupSetup::SelectTimeSlot() {
  if (req_.CmdTimePeriod.Mode == tmPrompt) {
    // A run that may not ask ends here instead of waiting for an answer nobody gives.
    TTimePeriod period = req_.CmdTimePeriod;
    if (!MayAsk()) {
      const QString reason =
          _("No time slot selected!") + u' ' + _("A backup without user interaction cannot ask for it.");
      log_.WriteToLog(llShort, QStringLiteral("  *** ") + reason);
      return CancelBeforeBackup(reason);
    }
    const std::optional<TTimePeriod> chosen = host_.Prompts->SelectTimeSlot(period);
    if (!chosen || chosen->Mode == tmPrompt || chosen->Mode == tmError) {
      log_.WriteToLog(llShort, QStringLiteral("  *** ") + _("Canceled by user"));
      return CancelBeforeBackup(_("Canceled by user"));
    }
    plan_.Selection.CmdTimePeriod = *chosen;
  }
  if (req_.CmdTimePeriod.Mode == tmError) {
    log_.WriteToLog(llShort, QStringLiteral("  *** ") + _("Invalid time slot from command line!"));
    return CancelBeforeBackup(_("Invalid time slot from command line!"));
  }
  return true;
}

// A program before the backup that failed or was not accepted ends the run before it.
bool TBackupSetup::RunProgramBefore() {
  if (!ExternalProgramEnabled(t_.BuPreCmd)) return true;
  bool missing = false;
  const TExternalContext context = ExternalContext(ExpandedDestination(missing));
  if (P())
    P()->UpdatePrompt(ssNoSrc, _("External program before backup"),
                      ExternalCommandText(t_.BuPreCmd.Command, -1, context), 0);
  const TExternalResult r = RunExternalProgram(t_.BuPreCmd, -1, context);
  plan_.ExternalFailed = r.Code != xeAccepted;
  if (r.Code == xeFailed || r.Code == xeRejected) return CancelBeforeBackup(_("External program failed"));
  return true;
}

bool TBackupSetup::CancelBeforeBackup(const QString &reason) {
  log_.WriteToLog(llVerbose, QString());
  const QDateTime end = Clock().NowLocal();
  const QString endLine = QStringLiteral("  ==> ") + _("End") + QStringLiteral(": ") +
                          FormatLogDateTime(end) + QStringLiteral(" - ") + plan_.RunDesc;
  log_.WriteToLog(llShort, endLine);
  mail_.AddToMail(endLine);
  plan_.StatusText = _("Backup was canceled!") + QStringLiteral(" (") + reason + u')';
  SetExit(ecRunErrors);
  // The run ends before the backup: its report says so.
  TReportRun run{plan_.StartTime,  end,  taskName_,    _("Backup on "), _("Backup was canceled!"),
                 plan_.StatusText, true, req_.InterAct};
  mail_.SendMail(log_, run);
  return false;
}

// The label of the volume of the first source folder, empty when it has none.
QString TBackupSetup::SourceVolumeName() const {
  if (t_.Dirs.empty()) return QString();
  QString label;
  return GetVolumeLabel(t_.Dirs.front().SPath, label) ? label.trimmed() : QString();
}

// Placeholders, the backup mode and a medium named by its label give the folder of this run.
QString TBackupSetup::ExpandedDestination(bool &volumeMissing) {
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
  base = RemovePathDelimiters(base);
  // A relative destination lies below the current folder of the program.
  if (!base.isEmpty() && !IsAbsolutePath(base)) base = RemovePathDelimiters(ExpandPath(QString(), base));
  return base;
}

TExternalContext TBackupSetup::ExternalContext(const QString &dest) const {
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

bool TBackupSetup::CheckDestination(TDestinationFiles &files, TDestinationChecks &checks) {
  if (!CheckTaskRules()) return false;
  return t_.BuFtp ? ConnectFtpDestination() : CheckLocalDestination(files, checks);
}

// Settings the editor refuses, met in a task file written by hand or by an older version: a
// run would replace or delete its own backups. Refused before anything is connected or made,
// on either kind of destination, as a destination that is a source is.
bool TBackupSetup::CheckTaskRules() {
  static const char *const modeNames[] = {"Updt", "Full", "Diff", "Incr"};
  QString reason = TaskRuleError(t_);
  if (reason.isEmpty() && TZipDestination::Handles(t_.DestMode))
    reason = ArchiveNameError(t_, QLatin1String(modeNames[modeIndex_]), SourceVolumeName());
  if (reason.isEmpty()) return true;
  RefuseTask(reason);
  return false;
}

void TBackupSetup::RefuseTask(const QString &reason) {
  SetExit(ecInvalidTask);
  plan_.FailText = _("Invalid task configuration") + QStringLiteral(": ") + reason;
  log_.WriteToLog(llShort, QStringLiteral("  *** ") + plan_.FailText);
}

bool TBackupSetup::CheckLocalDestination(TDestinationFiles &files, TDestinationChecks &checks) {
  bool volumeMissing = false;
  const QString base = ExpandedDestination(volumeMissing);
  if (P()) P()->SetDestination(base);
  bool ok = !volumeMissing && !base.isEmpty() && base.startsWith(u'/');
  const int32_t kind = ok ? GetDriveKind(base) : dkUnknown;
  // A destination on a medium that is not mounted would land on the disk below its folder.
  if (kind == dkUnknown) ok = false;
  // A destination that would write into, empty or lie beside a source refuses the whole task
  // before anything is made.
  if (ok && !CheckDestinationFolders(checks, base)) return false;
  // Reached through another user's link the destination is refused before anything is made.
  if (ok) {
    QString refused;
    if (CheckTrustedFolderToBe(base, refused) != 0 && !refused.isEmpty()) {
      SetExit(ecDestinationUnavailable);
      plan_.FailText = refused;
      log_.WriteToLog(llShort, QStringLiteral("  *** ") + refused);
      return false;
    }
  }
  if (ok) ok = files.CreateFolder(base, false);
  if (ok && !LockDestination(base)) return false;
  if (ok) {
    // A write test: a temporary file that is removed at once.
    TSafeFileWriter probe;
    if (probe.Open(AddPathDelimiter(base) + QStringLiteral(".arcavel-write-test")) != 0) {
      ok = false;
      log_.WriteToLog(llShort, QStringLiteral("  *** ") + SafeFormat(_("Could not write to path \"%s\"!"), {base}));
    }
    probe.Abort();
  }
  if (!ok) {
    SetExit(ecDestinationUnavailable);
    plan_.FailText = SafeFormat(_("Directory \"%s\" not available for backup!"), {base});
    log_.WriteToLog(llShort, QStringLiteral("  *** ") + plan_.FailText);
    return false;
  }
  plan_.BaseDir = base;
  files.SetRoot(base);
  const bool decimal = host_.Settings.DecimalSizes;
  const QString volumeLine = QStringLiteral("  ") + _("Destination volume: ") +
                             SizeToStr(GetFreeDiskSpace(base), decimal) + _(" free of ") +
                             SizeToStr(GetDiskSize(base), decimal);
  log_.WriteToLog(llShort, volumeLine);
  mail_.AddToMail(volumeLine);
  log_.WriteToLog(llLong, QStringLiteral("  ") + _("File system: ") + FileSystemName(GetFileSystem(base)));
  log_.WriteToLog(llLong, QStringLiteral("  ") + UserNameText());
  if (plan_.Clear) plan_.LastStamp = ReadTimeStampFile(plan_.BaseDir);
  const QString modeLine = BackupModeLine(plan_.BaseDir);
  log_.WriteToLog(llShort, modeLine);
  mail_.AddToMail(modeLine);
  WriteArchiveBitLine();
  PlanTheWalk();
  return true;
}

// How an updating run (or an archive) chooses its files, for a verbose log: by archive state,
// or by comparing time stamps.
void TBackupSetup::WriteArchiveBitLine() {
  if (!log_.Writes(llVerbose) || plan_.Clear || (t_.ClearDest && !IsZipMethod(t_.DestMode))) return;
  const QString state = _("Archive state:");
  QString text;
  if (plan_.UseArch) {
    text = state + u' ' + _("Use");
    if (plan_.ResetArch) text += QStringLiteral(" + ") + _("Reset");
    if (t_.OnlyArch) text += QStringLiteral(" (") + _("Only files marked as changed") + u')';
  } else if (!IsZipMethod(t_.DestMode)) {
    text = _("Compare timestamps");
    if (plan_.ResetArch) text += QStringLiteral(" (") + state + u' ' + _("Reset") + u')';
  }
  if (!text.isEmpty()) log_.WriteToLog(llVerbose, QString(_("Backup mode").size() + 4, u' ') + text);
}

// The server of an FTP destination: connected, and the remote folder (placeholders and "%mode%"
// expanded, the command line's relative folder added) entered or made. The run's thread owns
// the connection until the run ends.
bool TBackupSetup::ConnectFtpDestination() {
  static const char *const modeNames[] = {"Updt", "Full", "Diff", "Incr"};
  TFtpDestHost h;
  h.Log = &log_;
  h.Control = host_.Control;
  h.Progress = P();
  h.Prompts = host_.Prompts;
  h.MayAsk = MayAsk();
  ftp_ = std::make_unique<TFtpDestination>(t_, h);
  const auto expand = [this](const QString &dir) {
    const QString d = ReplaceText(dir, QStringLiteral("%mode%"), QLatin1String(modeNames[modeIndex_]));
    return ReplaceNamePlaceholders(d, SourceVolumeName(), t_.BackupCount);
  };
  QString fail;
  const QString subFolder = rotationFolder_.isEmpty() ? req_.BuDir
                            : req_.BuDir.isEmpty()    ? rotationFolder_
                                                      : AddPath(req_.BuDir, rotationFolder_);
  const TFtpDestination::TConnectResult r = ftp_->Connect(expand, subFolder, fail);
  if (P()) P()->SetDestination(ftp_->DisplayPath());
  if (r != TFtpDestination::fcConnected) {
    SetExit(ecDestinationUnavailable);
    plan_.FailText = fail;
    log_.WriteToLog(llShort, QStringLiteral("  ==> ") + SafeFormat(_("FTP server: %s"), {ftp_->DisplayPath()}));
    ftp_.reset();
    return false;
  }
  plan_.BaseDir = ftp_->BaseDir();
  // Two runs into one server folder would replace and delete each other's uploads as two runs
  // into one local folder do.
  if (!LockDestination(ftp_->DisplayPath(), true)) {
    ftp_.reset();
    return false;
  }
  const QString modeLine = BackupModeLine(ftp_->DisplayPath());
  log_.WriteToLog(llShort, modeLine);
  mail_.AddToMail(modeLine);
  WriteArchiveBitLine();
  if (plan_.Clear) plan_.LastStamp = ftp_->ReadTimeStamp();
  PlanTheWalk();
  return true;
}

// The run's mode and where it writes; zip methods make new archives whatever the mode.
QString TBackupSetup::BackupModeLine(const QString &where) const {
  static const char *const modes[] = {N_("Update"), N_("Full (new)"), N_("Differential"), N_("Incremental")};
  return QStringLiteral("  ") + _("Backup mode") + QStringLiteral(": ") +
         (IsZipMethod(t_.DestMode) ? _("Create new zip archives") : _(modes[modeIndex_]) + _(" to ") + u'"' + where + u'"');
}

// Whether the task may synchronise its destination (by its structure), and the scale of the
// total progress: bytes or files of the selected sources.
bool TBackupSetup::SyncAllowed(const TBackupTask &t) {
  return t.SyncMode > 0 && (t.DestMode == bmDriveFolders || t.DestMode == bmFullPath || t.DestMode == bmRootFolders ||
                            (t.DestMode == bmOneFolder && t.Dirs.size() <= 1));
}

void TBackupSetup::PlanTheWalk() {
  plan_.SyncAllowed = SyncAllowed(t_);
  plan_.TotalSize = 0;
  for (const TExtensionList &s : t_.Dirs)
    if (s.Selected) plan_.TotalSize += host_.Settings.SizeProgress ? s.IBytes : s.ICount;
}

// Every destination folder of the task (per source, after placeholders and the folder
// structure) must lie inside the destination and must neither be nor hold a source folder:
// emptying or synchronising it would delete that source. Compared by folder identity.
bool TBackupSetup::CheckDestinationFolders(TDestinationChecks &checks, const QString &base) {
  const QString reason = checks.CheckFolders(base);
  if (reason.isEmpty()) return true;
  RefuseTask(reason);
  return false;
}

// One run at a time writes into a destination. A second run asks whether to try again when it
// may ask, else ends at once: two runs replacing and deleting each other's copies lose files.
bool TBackupSetup::LockDestination(const QString &base, bool remote) {
  const bool mayAsk = RunMayAsk(req_.InterAct, host_.Prompts);
  bool waitNoted = false, lookedAgain = false;
  for (;;) {
    const TDestinationLock::TState state = remote ? destLock_.AcquireRemote(base) : destLock_.Acquire(base);
    if (state == TDestinationLock::dlHeld) return true;
    // A pass of the folder monitor copies into the same destination: it ends within moments,
    // and the run waits for it rather than copy beside it.
    if (state == TDestinationLock::dlBusy && !remote && destLock_.BusyByMonitor()) {
      const QString text = SafeFormat(
          _("The folder monitor copies into the destination \"%s\": the run waits until its pass has ended"),
          {base});
      if (!waitNoted) {
        waitNoted = true;
        log_.WriteToLog(llShort, QStringLiteral("  ### ") + text);
        if (P()) P()->UpdatePrompt(ssNoSrc, text, QString(), 0);
      }
      if (host_.Control && (host_.Control->Stopped() || host_.Control->CancelScope() != csNone)) {
        SetExit(ecDestinationUnavailable);
        plan_.FailText = text;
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
      log_.WriteToLog(
          llShort, QStringLiteral("  *** ") +
                 SafeFormat(_("The destination \"%s\" could not be locked against other runs"), {base}));
      return true;
    }
    const QString text = SafeFormat(_("Another backup run uses the destination \"%s\" (lock file \"%s\")"),
                                    {base, destLock_.Path()});
    if (mayAsk &&
        host_.Prompts->ConfirmRetry(text + QStringLiteral("\r\n") + _("Try again once that run has ended?")))
      continue;
    SetExit(ecDestinationUnavailable);
    plan_.FailText = text;
    log_.WriteToLog(llShort, QStringLiteral("  *** ") + text);
    return false;
  }
}

// The server of an FTP destination, connected and locked, goes to the destination. A
// simulation writes no archive: it compares and counts as the task's files would be, through
// the folder's or the server's destination, which answers the walk's questions of the method
// for the archives (every destination is made for the task's method).
std::unique_ptr<IBackupDestination> TBackupSetup::NewDestination(TBackupDestinationHost walk) {
  if (TZipDestination::Handles(t_.DestMode) && !req_.Simulate) {
    TZipDestHost archive = TZipBackupDestination::ArchiveHooks(walk);
    archive.ResetArchive = plan_.ResetArch;
    archive.Log = &log_;
    archive.Progress = P();
    archive.MaxWaitTime = host_.Settings.MaxWaitTime;
    archive.TempDir = host_.Settings.Log.TempDir;
    archive.VolumeName = SourceVolumeName();
    static const char *const modeNames[] = {"Updt", "Full", "Diff", "Incr"};
    archive.ModeName = QLatin1String(modeNames[modeIndex_]);
    archive.Password = password_;
    archive.SourceFolderOpen = host_.SourceFolderOpen;
    archive.ArchiveWritten = host_.ArchiveWritten;
    archive.Ftp = ftp_.get();
    archive.DecimalSizes = host_.Settings.DecimalSizes;
    archive.Prompts = MayAsk() ? host_.Prompts : nullptr;
    auto zip = std::make_unique<TZipDestination>(t_, std::move(archive));
    return std::make_unique<TZipBackupDestination>(std::move(walk), std::move(zip), std::move(ftp_));
  }
  if (ftp_) return std::make_unique<TFtpBackupDestination>(std::move(walk), std::move(ftp_));
  return std::make_unique<TLocalDestination>(std::move(walk));
}

void TBackupSetup::ReleaseRunningLock() {
  if (runningLock_.Held()) runningLock_.Release();
}

std::unique_ptr<TEncryption> TBackupSetup::NewEncryption() const {
  if (password_.isEmpty()) return nullptr;
  // Key mode: automatic by the password's length, or the task's AES-128 / AES-256.
  const QByteArray pwd = PasswordBytes(password_);
  const int mode = t_.Encrypt == 2 ? 1 : t_.Encrypt == 3 ? 3 : PasswordKeyMode(pwd);
  return std::make_unique<TEncryption>(pwd, mode, bufferSize_);
}

}  // namespace arcavel
