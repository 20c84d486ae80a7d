/*
 * Works without a window and keeps no state: all that a function needs comes in as parameters. The
 * step checks take a TBackupWizardState snapshot; for sources and method it becomes a throwaway
 * task from WizardProbeTask, which the task checks then test, and the first finding is returned.
 * Once the wizard is done, StoreWizardTask builds the real task with WizardTask, saves it, and
 * only then puts the result of WizardSchedule into the slot that FreeAutoTask found earlier.
 */
#include "editor/WizardModel.h"

#include "platform/PathQueries.h"
#include "base/CommaText.h"
#include "base/Drives.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/ShellServices.h"
#include "editor/SourceEntries.h"
#include "model/Placeholders.h"
#include "model/TaskFile.h"
#include "model/Volumes.h"
#include "platform/Translate.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace arcavel {

namespace {

// Placeholders are replaced before the volume form is resolved, and the trailing delimiter goes
// last, so the result can be compared directly with other trimmed paths.
QString Expanded(const QString &dest) {
  return RemovePathDelimiters(ExpandVolumePath(ReplacePathPlaceholders(dest), false));
}

// Only the drive side is trimmed here, so callers pass a path already without a trailing
// delimiter. An empty path or one without a known drive is no root.
bool IsDriveRoot(const QString &expanded, const TCheckEnv &env) {
  if (expanded.isEmpty()) return false;
  const QString drive = DriveOf(env, expanded);
  return !drive.isEmpty() && RemovePathDelimiters(drive) == expanded;
}

QString Location(QStandardPaths::StandardLocation where) {
  const QString dir = QStandardPaths::writableLocation(where);
  // Without a folder of its own the location falls back to the home folder, which is no answer.
  if (dir.isEmpty() || QDir(dir) == QDir::home()) return QString();
  return dir;
}

}  // namespace

std::vector<TUserFolder> WizardUserFolders() {
  // The desktop's user folders (XDG_*_DIR of user-dirs.dirs, which QStandardPaths reads): only
  // those that exist, so that the defaults make a task that runs without errors. The program
  // settings (~/.config) are no user data: a task of them would back up this program's own
  // files while it writes them.
  const TUserFolder all[] = {
      {_("Documents"), GetDocumentsDir(), true},
      {_("Music"), GetMusicDir(), true},
      {_("Pictures"), GetPicturesDir(), true},
      {_("Videos"), GetVideosDir(), true},
      {_("Desktop"), GetDesktopDir(), false},
      {_("Downloads"), Location(QStandardPaths::DownloadLocation), false},
  };
  std::vector<TUserFolder> folders;
  // The order of the table is kept and becomes the order of the check boxes on the sources page.
  for (const TUserFolder &f : all)
    if (!f.Path.isEmpty() && PathIsFolder(f.Path)) folders.push_back(f);
  return folders;
}

// Both sides are compared without trailing delimiters and with case: with "/data" in the list,
// "/data/" is refused but "/Data" is added. The trimmed form is what gets stored, so after true
// the caller finds it in list.last().
bool AddFolderOnce(QStringList &list, const QString &folder) {
  const QString f = RemovePathDelimiters(folder);
  if (f.isEmpty()) return false;
  for (const QString &e : list)
    if (RemovePathDelimiters(e) == f) return false;
  list << f;
  return true;
}

// Fills only destination, method and sources, so the result is for testing and not for saving. An
// FTP target leaves Destination empty, because a server address is no local path to compare.
TBackupTask WizardProbeTask(const TBackupWizardState &state) {
  TBackupTask t;
  t.BuFtp = state.Ftp;
  t.Destination = state.Ftp ? QString() : state.Destination;
  t.DestMode = TBackupMethod(state.Method);
  for (const QString &f : state.Folders) {
    TExtensionList e;
    // VPath keeps the folder as it was entered, SPath the form with placeholders replaced.
    e.VPath = f;
    e.SPath = ReplacePathPlaceholders(f);
    e.IsAvailable = true;
    t.Dirs.push_back(e);
  }
  return t;
}

TStepCheck CheckDestinationStep(const TBackupWizardState &state, const TCheckEnv &env) {
  TStepCheck c;
  if (state.Destination.trimmed().isEmpty()) {
    c.Error = _("Please select a destination directory for your backup!");
    return c;
  }
  // For FTP the Destination field holds the server address and is never a drive root; there an
  // empty directory on the server counts as the root. The question does not block: a Yes lets the
  // wizard go on.
  const bool root = state.Ftp ? state.FtpDirectory.isEmpty() : IsDriveRoot(Expanded(state.Destination), env);
  if (root)
    c.Question = _("Root folder selected as backup destination!\r\nThis can result in loss of data in certain circumstances.\r\nA new, empty folder is recommended for the backup.\r\nContinue anyway?");
  return c;
}

// An FTP target skips the overlap test, as its destination lies outside the local folders.
TStepCheck CheckSourcesStep(const TBackupWizardState &state) {
  TStepCheck c;
  if (state.Folders.isEmpty()) {
    c.Error = _("You must select at least one directory for backup!");
    return c;
  }
  // Containment by path components: /data does not hold /data2.
  if (!state.Ftp && DestinationOverlaps(WizardProbeTask(state), Expanded(state.Destination)))
    c.Error = _("Overlapping of source and destination directories is not allowed!");
  return c;
}

// The source-drive errors come first because they alone carry a FallbackMode; the later errors
// leave it at -1, and the chosen method stays ticked.
TStepCheck CheckMethodStep(const TBackupWizardState &state, const TCheckEnv &env) {
  TStepCheck c;
  const TBackupTask probe = WizardProbeTask(state);
  const int m = state.Method;
  // A single folder can neither clash with another source nor lie on a second drive, so these
  // tests need at least two.
  if (state.Folders.size() > 1) {
    QString error;
    // A method of this pair without duplicate last folders is not through yet: it falls to the
    // second branch and still needs all sources on one drive.
    if ((m == bmRootFolders || m == bmZipPerSource) && HasDuplicateLastDirs(probe)) {
      error = SourceDrivesError(probe, QString(), QString(), -1, env);
    } else if (m != bmDriveFolders && m != bmZipDriveFolders && !HasSingleSourceDrive(probe, env)) {
      // The message of a method that needs one drive.
      TBackupTask one = probe;
      one.DestMode = bmFullPath;
      error = SourceDrivesError(one, QString(), QString(), -1, env);
    }
    // A failed test whose message comes back empty does not stop the step; the destination checks
    // below still run.
    if (!error.isEmpty()) {
      c.Error = error;
      // The fallback stays within the kind chosen: a zip method switches to the zip method by
      // drive, a method of separate files to its counterpart.
      c.FallbackMode = IsZipMethod(m) ? bmZipDriveFolders : bmDriveFolders;
      return c;
    }
  }
  if (!state.Ftp) {
    if (DestIsSourceRoot(probe, env)) {
      c.Error = SafeFormat(_("Your destination is the root directory of the source drive!\r\nSelect another destination path or the backup method \"%s\"!"),
                           {DestModeCaption(bmDriveFolders)});
      return c;
    }
    if (DestinationOverlaps(probe, Expanded(state.Destination))) {
      c.Error = _("Overlapping of source and destination directories is not allowed!");
      return c;
    }
  }
  // bmZipPerSource takes no name from the user. A name of blanks alone counts as missing.
  if (IsZipMethod(m) && m != bmZipPerSource && state.ZipName.trimmed().isEmpty()) c.Error = _("No name specified for zip archive!");
  return c;
}

// Keeps a picked drive root from raising the root question of CheckDestinationStep: with a drive
// mounted at "/mnt/usb", picking "/mnt/usb/" gives "/mnt/usb/Backup", while "/mnt/usb/data" stays
// as it is.
QString DestinationFromPick(const QString &picked, const TCheckEnv &env) {
  const QString dir = RemovePathDelimiters(picked);
  if (IsDriveRoot(dir, env)) return AddPath(dir, QStringLiteral("Backup"));
  return dir;
}

// Each case sets only what differs from the defaults of TStartKindLayout; a kind without a case
// shows no time, weekdays or resume box.
TStartKindLayout StartKindLayout(TAutoStart kind) {
  TStartKindLayout l;
  switch (kind) {
    case asDailyAt:
      l.TimeShown = true;
      l.TimeLabel = _("Start backup at");
      l.TimeIsNow = true;
      l.WeekdaysShown = true;
      // 0x7F has bits 0 to 6 set, so all seven days are ticked. Kinds that set no preset keep the
      // default 1, Monday alone.
      l.WeekdaysPreset = 0x7F;
      l.ResumeShown = l.ResumeChecked = true;
      break;
    case asLogoff:
      l.TimeShown = true;
      l.TimeLabel = _("Start backup not before");
      break;
    case asWeekly:
    case asWeekDay:
      l.WeekdaysShown = l.WeekdaysMovedUp = true;
      l.ResumeShown = l.ResumeChecked = true;
      break;
    case asByRequest:
      l.WeekdaysShown = l.WeekdaysMovedUp = true;
      l.WeekdaysPreset = 0x7F;
      break;
    default: break;
  }
  return l;
}

// The position in this list is cast straight to TAutoStart when the user picks an entry, so a
// caption moved here would start the task at another occasion.
QStringList StartKindCaptions() {
  return {_("Never"),           _("Always on logon"), _("Daily on logon"),   _("Daily at selected time"),
          _("Always on logoff"), _("On first logon"), _("On first logoff"), _("By request")};
}

// Nothing is reserved by the call: until an entry is filled, the next call returns the same index.
int FreeAutoTask(const std::array<TAutoTask, kAutoTaskCount> &tasks) {
  for (int i = 0; i < kAutoTaskCount; ++i)
    if (tasks[size_t(i)].IsFree()) return i;
  return -1;
}

TBackupTask WizardTask(const TWizardResult &r, const TTaskDefaults &defaults) {
  TBackupTask t = NewBackupTask(defaults);
  t.BuFtp = r.FtpTarget;
  if (r.FtpTarget) {
    WriteFtpParams(r.FtpSettings, t.Ftp, t.Proxy);
    t.TaskBufferSize = defaults.FTPBufferSize;
  } else {
    t.Destination = r.TargetDir;
    t.TaskBufferSize = defaults.BufferSize;
  }
  t.DestMode = TBackupMethod(r.TargetMode);
  t.UserZipName = StoredZipName(r.TargetMode, r.ZipName);
  // Compress is on for either format and CompressAsZip tells them apart: options of 2 (zip) set
  // both, options of 1 (gz) set Compress alone.
  t.Compress = (r.Options & (BoBit(boZipComp) | BoBit(boGzComp))) != 0;
  t.CompressAsZip = (r.Options & BoBit(boZipComp)) != 0;
  t.Verify = (r.Options & BoBit(boVerify)) != 0;
  // AES with the key length chosen automatically.
  t.Encrypt = (r.Options & BoBit(boEncrypt)) ? 1 : 0;
  // Without a password the task keeps the password settings that NewBackupTask gave it, even when
  // encryption is on.
  if (!r.EncPwd.isEmpty()) {
    t.FixPassword = true;
    t.CryptPwd = r.EncPwd;
  }
  for (const QString &dir : CommaTextToList(r.DirList))
    if (!dir.isEmpty()) t.Dirs.push_back(NewSourceEntry(dir, sdmNormal, defaults.NewPeriod));
  t.BackupCount = 1;
  return t;
}

TAutoTask WizardSchedule(const TWizardResult &r, const QString &taskPath, double today) {
  TAutoTask a(taskPath);
  a.BuProcess = r.AutoMode;
  a.WeekDay = r.AutoDays;
  a.RunIfMissed = r.Resume;
  // Day and time of day add up in one number: day 46000 with 08:30 (510 of 1440 minutes) gives
  // about 46000.354.
  a.NextTime = today + r.AutoTime;
  return a;
}

// The file is saved before the slot is touched, so a failed save cannot leave a schedule pointing
// to a missing task.
bool StoreWizardTask(const TWizardResult &result, const TTaskDefaults &defaults,
                     std::array<TAutoTask, kAutoTaskCount> *autoTasks, double today, QString *error,
                     const QString &programVersion) {
  TBackupTask task = WizardTask(result, defaults);
  TTaskSaveOptions options;
  options.ProgramVersion = programVersion;
  if (!SaveTaskFile(result.NewTaskName, task, options, error)) return false;
  // No slot array or an index outside it, such as -1 for no schedule, is no error: the task is
  // saved and the result is still true.
  if (autoTasks && result.AutoNr >= 0 && result.AutoNr < kAutoTaskCount)
    (*autoTasks)[size_t(result.AutoNr)] = WizardSchedule(result, result.NewTaskName, today);
  return true;
}

}  // namespace arcavel
