#include "editor/DestinationRules.h"

#include "base/Drives.h"
#include "base/PathUtils.h"
#include "model/Placeholders.h"
#include "model/Volumes.h"
#include "platform/MountTable.h"
#include "platform/Translate.h"

namespace arcavel {

QString DestinationBrowseStart(const QString &dest, const QString &documents, IUserPrompts *prompts) {
  QString start = PathBeforePlaceholder(dest.trimmed());
  if (start.isEmpty()) return documents;
  QString volume;
  if (ResolveVolumePath(start, volume, prompts != nullptr, prompts) == vrNotAvailable) return documents;
  if (!IsAbsolutePath(start)) return documents;
  return GetExistingDir(start, documents);
}

QString ChosenDestination(const QString &previous, const QString &chosen) {
  const QString volume = VolumeNameOfPath(previous.trimmed());
  if (volume.isEmpty()) return chosen;
  const QString mount = DriveOfPath(ExpandVolumePath(previous.trimmed(), false));
  if (mount.isEmpty() || mount != DriveOfPath(chosen)) return chosen;
  return ReplaceDriveByVolume(chosen, volume);
}

QString InsertAtCaret(const QString &text, int caret, int length, const QString &insert, int *newCaret) {
  const int at = caret < 0 || caret > text.size() ? int(text.size()) : caret;
  const int n = std::clamp(length, 0, int(text.size()) - at);
  if (newCaret) *newCaret = at + int(insert.size());
  return text.left(at) + insert + text.mid(at + n);
}

QString SharedSourceVolume(const TBackupTask &task, const TDriveOf &driveOf) {
  if (task.Dirs.empty()) return QString();
  const auto drive = [&](const QString &p) { return driveOf ? driveOf(p) : DriveOfPath(ExpandVolumePath(p, false)); };
  const QString first = drive(task.Dirs.front().SPath);
  if (first.isEmpty()) return QString();
  for (const TExtensionList &e : task.Dirs)
    if (drive(e.SPath) != first) return QString();
  const TMountTable mounts;
  const TMountEntry *m = mounts.MountOf(first);
  return m ? mounts.LabelOf(*m) : QString();
}

QString VolumePlaceholderRefusal(const TBackupTask &task, const QString &placeholder, const TDriveOf &driveOf) {
  if (placeholder.compare(QStringLiteral("%volume%"), Qt::CaseInsensitive) != 0) return QString();
  if (!SharedSourceVolume(task, driveOf).isEmpty()) return QString();
  return _("Placeholder for volume name is only available for source directories on same drive!");
}

bool SwitchDestinationKind(TBackupTask &task, bool ftp, const TTaskDefaults &defaults) {
  const bool changed = task.BuFtp != ftp;
  task.BuFtp = ftp;
  if (ftp && task.TaskBufferSize == defaults.BufferSize) task.TaskBufferSize = defaults.FTPBufferSize;
  if (!ftp && task.TaskBufferSize == defaults.FTPBufferSize) task.TaskBufferSize = defaults.BufferSize;
  return changed;
}

}  // namespace arcavel
