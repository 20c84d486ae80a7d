/*
 * Works out destination paths and what a task's destination and source drives permit, without any
 * window. Paths are compared by drive, with the volume form expanded first, so a volume name and
 * its mount count as the same place. The source checks take an optional driveOf callback that
 * replaces this lookup. SwitchDestinationKind is the one function here that modifies the task.
 */
#include "editor/DestinationRules.h"

#include "base/Drives.h"
#include "base/PathUtils.h"
#include "model/BackupTask.h"
#include "model/Placeholders.h"
#include "model/Volumes.h"
#include "platform/MountTable.h"
#include "platform/Translate.h"

namespace arcavel {

QString DestinationBrowseStart(const QString &dest, const QString &documents, IUserPrompts *prompts) {
  QString start = PathBeforePlaceholder(dest.trimmed());
  if (start.isEmpty()) return documents;
  QString volume;
  // Without prompts the medium is not asked for, and an unavailable volume leads straight to the
  // documents folder.
  if (ResolveVolumePath(start, volume, prompts != nullptr, prompts) == vrNotAvailable) return documents;
  if (!IsAbsolutePath(start)) return documents;
  return GetExistingDir(start, documents);
}

QString ChosenDestination(const QString &previous, const QString &chosen) {
  const QString volume = VolumeNameOfPath(previous.trimmed());
  if (volume.isEmpty()) return chosen;
  const QString mount = DriveOfPath(ExpandVolumePath(previous.trimmed(), false));
  // An empty mount means the volume's drive could not be determined, so the chosen path stays in
  // its plain form.
  if (mount.isEmpty() || mount != DriveOfPath(chosen)) return chosen;
  return ReplaceDriveByVolume(chosen, volume);
}

QString InsertAtCaret(const QString &text, int caret, int length, const QString &insert, int *newCaret) {
  const int at = caret < 0 || caret > text.size() ? int(text.size()) : caret;
  // Limits the replaced part to what follows the caret: with 6 characters, caret 4 and length 5,
  // only 2 are replaced. The upper bound cannot be negative because at is at most the text size.
  const int n = std::clamp(length, 0, int(text.size()) - at);
  if (newCaret) *newCaret = at + int(insert.size());
  return text.left(at) + insert + text.mid(at + n);
}

namespace {

// The drive of a source folder (the volume form resolved where it is mounted).
QString SourceDrive(const QString &path, const TDriveOf &driveOf) {
  return driveOf ? driveOf(path) : DriveOfPath(ExpandVolumePath(path, false));
}

}  // namespace

QString SharedSourceVolume(const TBackupTask &task, const TDriveOf &driveOf) {
  if (task.Dirs.empty()) return QString();
  const QString first = SourceDrive(task.Dirs.front().SPath, driveOf);
  // Sources without a known drive would all compare equal as empty strings, so this must come
  // before the loop.
  if (first.isEmpty()) return QString();
  for (const TExtensionList &e : task.Dirs)
    if (SourceDrive(e.SPath, driveOf) != first) return QString();
  const TMountTable mounts;
  const TMountEntry *m = mounts.MountOf(first);
  return m ? mounts.LabelOf(*m) : QString();
}

QString VolumePlaceholderRefusal(const TBackupTask &task, const QString &placeholder, const TDriveOf &driveOf) {
  if (placeholder.compare(QStringLiteral("%volume%"), Qt::CaseInsensitive) != 0) return QString();
  if (!SharedSourceVolume(task, driveOf).isEmpty()) return QString();
  return _("Placeholder for volume name is only available for source directories on same drive!");
}

TBakOptions BakSecOptions(const TBackupTask &task) {
  // FTP is tested first and therefore wins over the single-archive mode.
  return task.BuFtp ? boFTP : task.DestMode == bmOneZip ? boZip : boDefault;
}

bool SecCopiesByDrive(const TBackupTask &task, const TDriveOf &driveOf) {
  if (task.DestMode != bmDriveFolders || task.Dirs.empty()) return false;
  const QString first = SourceDrive(task.Dirs.front().SPath, driveOf);
  for (const TExtensionList &e : task.Dirs)
    if (SourceDrive(e.SPath, driveOf) != first) return true;
  return false;
}

bool SwitchDestinationKind(TBackupTask &task, bool ftp, const TTaskDefaults &defaults) {
  const bool changed = task.BuFtp != ftp;
  task.BuFtp = ftp;
  // Only a buffer still equal to the other kind's default follows the switch. With defaults of 64
  // and 16, switching to FTP turns 64 into 16 but leaves 100 alone. Both tests run even when the
  // kind stays the same.
  if (ftp && task.TaskBufferSize == defaults.BufferSize) task.TaskBufferSize = defaults.FTPBufferSize;
  if (!ftp && task.TaskBufferSize == defaults.FTPBufferSize) task.TaskBufferSize = defaults.BufferSize;
  return changed;
}

}  // namespace arcavel
