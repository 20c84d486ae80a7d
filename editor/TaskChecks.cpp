/*
 * Checks a task's destination and sources before the settings are accepted, and asks the user for
 * what is missing. CheckTaskSettings runs the tests in order and stops at the first that fails;
 * the helpers can also be used alone, for instance to test a folder before it is added.
 * CheckDestination may rewrite the task and then sets env.Changed, so a caller can see a change
 * even when the check fails. Paths are expanded before they are compared, and drives are looked up
 * through DriveOf.
 */
#include "editor/TaskChecks.h"

#include "base/Drives.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/UserPrompts.h"
#include "model/Placeholders.h"
#include "model/Volumes.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

// Splits the volume form ":label:/rest" into its label and the rest; false for other paths.
bool SplitVolumeForm(const QString &path, QString &label, QString &rest) {
  if (!path.startsWith(u':')) return false;
  const qsizetype end = path.indexOf(u':', 1);
  // Without a second colon the whole remainder is the label: ":disk" gives "disk" and an empty
  // rest, ":disk:/a" gives "disk" and "/a".
  if (end < 0) {
    label = path.mid(1);
    rest.clear();
  } else {
    label = path.mid(1, end - 1);
    rest = path.mid(end + 1);
  }
  return true;
}

// Placeholders are replaced first, so that one inside a volume label is resolved before the volume
// is looked up.
QString ExpandedDest(const QString &dest) { return ExpandVolumePath(ReplacePathPlaceholders(dest), false); }

bool SameNameCi(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

}  // namespace

// bmRootFolders and bmZipPerSource share one text, which lets SourceDrivesError name either by the
// caption of the first.
QString DestModeCaption(int destMode) {
  switch (destMode) {
    case bmDriveFolders: return _("Separate directories for volumes");
    case bmFullPath: return _("Full original directory structure");
    case bmOneFolder: return _("One directory without full path");
    case bmRootFolders: return _("Separated by root directory");
    case bmOneZip: return _("All files into one zip archive");
    case bmZipPerSource: return _("Separated by root directory");
    case bmZipDriveFolders: return _("Separated by drive and subdirectory");
    default: return _("Separated by subdirectory");
  }
}

// An empty path passes here; CheckDestination deals with it by asking for a folder. The volume
// label is tested as a name of its own.
bool IsValidDestPath(const QString &path) {
  if (path.isEmpty()) return true;
  QString rest = path;
  QString label;
  if (SplitVolumeForm(path, label, rest) && !IsValidFileName(label)) return false;
  // The scheme is cut off, otherwise it would be tested as if it were a folder name.
  if (IsLocationUri(rest)) rest = rest.mid(rest.indexOf(QStringLiteral("://")) + 3);
  for (const QString &c : rest.split(kPathDelim, Qt::SkipEmptyParts))
    if (!IsValidFileName(c)) return false;
  return true;
}

// Repairs the folder names but leaves a volume or location prefix alone, apart from closing an
// unclosed label. "/a//b /" becomes "/a/NewDir/b": the empty part gets a name, the trailing blank
// and delimiter go. "/" stays "/".
QString MakeValidDestPath(const QString &path) {
  QString prefix, rest = path, label;
  if (SplitVolumeForm(path, label, rest)) prefix = u':' + label + u':';
  else if (IsLocationUri(path)) {
    const qsizetype at = path.indexOf(QStringLiteral("://")) + 3;
    prefix = path.left(at);
    rest = path.mid(at);
  }
  const bool absolute = rest.startsWith(kPathDelim);
  QStringList parts = rest.split(kPathDelim);
  // The empty part before the leading delimiter has to go, or it would become a "NewDir" folder.
  if (absolute) parts.removeFirst();
  // A trailing delimiter ends the path; it names no folder of its own.
  while (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
  for (QString &p : parts) {
    while (p.endsWith(u' ')) p.chop(1);
    if (p.isEmpty()) p = QStringLiteral("NewDir");
  }
  QString out = parts.join(kPathDelim);
  if (absolute) out.prepend(kPathDelim);
  return prefix + out;
}

// True when the destination is exactly the root of a drive that also holds a source. The two
// methods that separate by drive are exempt, as is an FTP destination.
bool DestIsSourceRoot(const TBackupTask &task, const TCheckEnv &env) {
  if (task.BuFtp || task.DestMode == bmDriveFolders || task.DestMode == bmZipDriveFolders || task.Destination.isEmpty())
    return false;
  const QString dest = RemovePathDelimiters(ExpandedDest(task.Destination));
  const QString drive = DriveOf(env, dest);
  if (drive.isEmpty() || dest != drive) return false;
  // Every folder counts, whichever line of the list is selected.
  for (const TExtensionList &e : task.Dirs)
    if (DriveOf(env, e.SPath) == drive) return true;
  return false;
}

// Empty text means the sources suit the method. With an empty dir the task's entries are tested
// against one another; otherwise dir is a candidate tested against them, and skip names the entry
// it would replace (-1 for none).
QString SourceDrivesError(const TBackupTask &task, const QString &dir, const QString &vname, int skip,
                          const TCheckEnv &env) {
  if (task.Dirs.empty()) return QString();
  const int m = task.DestMode;
  if (m == bmRootFolders || m == bmZipPerSource) {
    bool dup = false;
    if (dir.isEmpty()) {
      dup = HasDuplicateLastDirs(task);
    } else if (const QString last = ExtractLastDir(dir); !last.isEmpty()) {
      // Last folders are compared without case: "/home/a/docs" and "/mnt/b/Docs" collide.
      for (int i = 0; i < int(task.Dirs.size()); ++i)
        if (i != skip && SameNameCi(last, ExtractLastDir(task.Dirs[size_t(i)].SPath))) dup = true;
    }
    if (!dup) return QString();
    return SafeFormat(_("The selected method \"%s\" requires\r\nunique names of the last subdirectory of each selected path!"),
                      {DestModeCaption(bmRootFolders)});
  }
  if (m == bmDriveFolders || m == bmZipDriveFolders) return QString();
  QString refDrive, refVol;
  int first = 0;
  if (dir.isEmpty()) {
    refDrive = DriveOf(env, task.Dirs[0].SPath);
    refVol = task.Dirs[0].VName;
    first = 1;
  } else {
    refDrive = DriveOf(env, dir);
    refVol = vname;
  }
  for (int i = first; i < int(task.Dirs.size()); ++i) {
    if (i == skip) continue;
    const TExtensionList &e = task.Dirs[size_t(i)];
    // Comparing with one reference is enough, because entries that share its drive or volume label
    // belong together.
    if (DriveOf(env, e.SPath) == refDrive) continue;
    // The same label counts as the same volume even if it is mounted elsewhere. The test for an
    // empty label keeps two unlabelled drives from passing as one.
    if (!refVol.isEmpty() && SameNameCi(refVol, e.VName)) continue;
    return SafeFormat(_("If a task contains more than one source drive, you must use\r\neither the method \"%s\" and \"%s\"\r\nor \"%s\" and \"%s\"!"),
                      {_("Separate files"), DestModeCaption(bmDriveFolders), _("Zip archive(s)"), DestModeCaption(bmZipDriveFolders)});
  }
  return QString();
}

// Uses the same drive and label comparison as SourceDrivesError, but whatever the method. No entry
// or a single one counts as one drive.
bool HasSingleSourceDrive(const TBackupTask &task, const TCheckEnv &env) {
  if (task.Dirs.size() < 2) return true;
  const QString drive = DriveOf(env, task.Dirs[0].SPath);
  const QString vol = task.Dirs[0].VName;
  for (size_t i = 1; i < task.Dirs.size(); ++i) {
    if (DriveOf(env, task.Dirs[i].SPath) == drive) continue;
    if (vol.isEmpty() || !SameNameCi(vol, task.Dirs[i].VName)) return false;
  }
  return true;
}

// Returns the index of the first conflict, or -1. Entries that contain the path are looked for
// first, and just those of mode sdmNormal count there. With inner set, entries of any mode that
// lie inside the path follow. Skip leaves out the entry being edited.
int FindOverlappingEntry(const TBackupTask &task, const QString &path, bool inner, int skip) {
  for (int i = 0; i < int(task.Dirs.size()); ++i) {
    const TExtensionList &e = task.Dirs[size_t(i)];
    if (i != skip && e.SubDirMode == sdmNormal && IsSubPath(e.SPath, path)) return i;
  }
  if (inner)
    for (int i = 0; i < int(task.Dirs.size()); ++i)
      if (i != skip && IsSubPath(path, task.Dirs[size_t(i)].SPath)) return i;
  return -1;
}

// Tests both directions. A source inside the destination is accepted for bmDriveFolders and
// bmOneZip; a destination inside a source is refused for every method, unless that entry holds
// individual files.
bool DestinationOverlaps(const TBackupTask &task, const QString &dest) {
  if (dest.isEmpty()) return false;
  if (task.DestMode != bmDriveFolders && task.DestMode != bmOneZip)
    for (const TExtensionList &e : task.Dirs)
      if (IsSubPath(dest, e.SPath)) return true;
  for (const TExtensionList &e : task.Dirs)
    if (e.SubDirMode != sdmFiles && IsSubPath(e.SPath, dest)) return true;
  return false;
}

// Returns true once the task has a usable destination. For FTP that means a host and a user name,
// else the user is sent to the dialog. A local path is corrected in place, and an empty one is
// asked for.
bool CheckDestination(TBackupTask &task, IUserPrompts &prompts, ITaskEditorDialogs &dialogs, TCheckEnv &env) {
  if (task.Dirs.empty()) {
    prompts.Error(_("You must select at least one directory for backup!"));
    return false;
  }
  const QString overlap = _("Overlapping of source and destination directories is not allowed!");
  if (task.BuFtp) {
    const QString host = IniValue(task.Ftp, QStringLiteral("Host"));
    const QString user = IniValue(task.Ftp, QStringLiteral("Username"));
    if (!host.isEmpty() && !user.isEmpty()) return true;
    if (!prompts.Confirm(_("Please specify FTP server and username"))) return false;
    if (!dialogs.EditFtpDestination(task)) return false;
    env.Changed = true;
    return true;
  }
  if (!task.Destination.isEmpty()) {
    const QString valid = MakeValidDestPath(task.Destination);
    // The corrected path is stored before the overlap test, so the test sees the path the task
    // will keep.
    if (valid != task.Destination) {
      task.Destination = valid;
      env.Changed = true;
    }
    if (DestinationOverlaps(task, ExpandedDest(task.Destination))) {
      prompts.Error(overlap);
      return false;
    }
    return true;
  }
  if (prompts.ShowMessage(mdtConfirmError, _("Please select a destination directory for your backup!"), mbCancel) !=
      mrOk)
    return false;
  QString folder;
  if (!dialogs.SelectDestination(GetExistingDir(QString(), QString()), folder) || folder.isEmpty()) return false;
  task.Destination = RemovePathDelimiters(folder);
  env.Changed = true;
  // A folder chosen here is tested like a typed one: a backup into its own source copies itself.
  if (DestinationOverlaps(task, ExpandedDest(task.Destination))) {
    prompts.Error(overlap);
    return false;
  }
  return true;
}

// Asks separately for each option, and a refusal of either stops. ClearDest is ignored for zip
// methods.
bool ConfirmDestructiveOptions(const TBackupTask &task, IUserPrompts &prompts, const QString &confirmText) {
  if (task.DeleteFile &&
      !prompts.Confirm(_("You selected the option \"Delete source files after backup\"!\r\nAfter a successful backup, the files will be deleted at source!\r\n") +
                       confirmText))
    return false;
  if (task.ClearDest && !IsZipMethod(task.DestMode) &&
      !prompts.Confirm(_("You selected one of the backup modes \"Full\", \"Differential\" or \"Incremental\"!\r\nThis will delete the destination directory before backup!\r\n") +
                       confirmText))
    return false;
  return true;
}

// The character test has to precede CheckDestination, which may rewrite the path. The tests that
// merely report errors come before the one that can open dialogs, and the confirmations come last,
// so nobody is asked to approve deletions for a task that fails a check.
bool CheckTaskSettings(TBackupTask &task, IUserPrompts &prompts, ITaskEditorDialogs &dialogs,
                       const QString &confirmText, TCheckEnv &env) {
  if (!task.BuFtp && !IsValidDestPath(task.Destination)) {
    prompts.Error(_("Illegal character in destination directory!"));
    return false;
  }
  if (DestIsSourceRoot(task, env)) {
    prompts.Error(SafeFormat(_("Your destination is the root directory of the source drive!\r\nSelect another destination path or the backup method \"%s\"!"),
                             {DestModeCaption(bmDriveFolders)}));
    return false;
  }
  if (const QString e = SourceDrivesError(task, QString(), QString(), -1, env); !e.isEmpty()) {
    prompts.Error(e);
    return false;
  }
  if (!CheckDestination(task, prompts, dialogs, env)) return false;
  return ConfirmDestructiveOptions(task, prompts, confirmText);
}

// A function set in the environment takes the place of ExtractDrive, so callers can supply their
// own drive lookup.
QString DriveOf(const TCheckEnv &env, const QString &path) { return env.DriveOf ? env.DriveOf(path) : ExtractDrive(path); }

}  // namespace arcavel
