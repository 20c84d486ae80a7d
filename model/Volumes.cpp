/*
 * Converts between ordinary paths and the form ":label:/rest", which names a medium by its label
 * and so does not depend on where it is mounted. SplitVolumeForm takes that form apart, and
 * QuoteVolumeLabel doubles colons for the way back. ResolveVolumePath looks the label up and
 * changes the path only on success; its results, resolved, not available or not in volume form,
 * steer most of the other functions.
 */
#include "model/Volumes.h"

#include "base/SafeFormat.h"
#include "platform/MountTable.h"
#include "platform/Translate.h"


namespace arcavel {

namespace {

// Splits a volume-form path into its label and the rest after the first "/" that follows the
// closing ":". False when the path is not in the volume form.
bool SplitVolumeForm(const QString &path, QString &label, QString &rest) {
  if (!path.startsWith(u':')) return false;
  label.clear();
  qsizetype i = 1;
  const qsizetype n = path.size();
  bool closed = false;
  // ":a::b:/x/y" gives label "a:b" and rest "x/y": the doubled colon adds one ":" and the single
  // one closes the label.
  while (i < n) {
    const QChar c = path.at(i);
    if (c == u':') {
      if (i + 1 < n && path.at(i + 1) == u':') {  // a doubled ":" belongs to the label
        label += u':';
        i += 2;
        continue;
      }
      closed = true;
      ++i;
      break;
    }
    label += c;
    ++i;
  }
  if (!closed) return false;
  // Whatever stands between the closing ":" and the first "/" is not part of the path.
  const qsizetype slash = path.indexOf(u'/', i);
  rest = slash < 0 ? QString() : path.mid(slash + 1);
  return true;
}

}  // namespace

QString PathAfterDrive(const QString &path) {
  if (!path.startsWith(u'/')) return path;
  const QString drive = ExtractDrive(path);
  // For "/" or no drive nothing is cut here, and the loop below takes off the leading slashes.
  QString rest = path.mid(drive.isEmpty() || drive == u"/" ? 0 : drive.size());
  while (rest.startsWith(u'/')) rest.remove(0, 1);
  return rest;
}

QString QuoteVolumeLabel(const QString &label) {
  QString l = label;
  l.replace(QStringLiteral(":"), QStringLiteral("::"));
  return l;
}

uint8_t ResolveVolumePath(QString &path, QString &volume, bool prompt, IUserPrompts *prompts) {
  volume.clear();
  if (path.isEmpty()) return vrNotAvailable;
  QString label, rest;
  // A path that starts with ":" but has no closing one counts as unavailable, so it is not taken
  // for an ordinary file name.
  if (!SplitVolumeForm(path, label, rest)) return path.startsWith(u':') ? vrNotAvailable : vrNotVolumeForm;
  // Repeats until the label is found or the user answers with something other than Retry.
  while (true) {
    const QString root = FindDriveByLabel(label);
    if (!root.isEmpty()) {
      path = (root.endsWith(u'/') ? root : root + u'/') + rest;
      volume = label;
      return vrResolved;
    }
    if (!prompt || !prompts) return vrNotAvailable;
    const QString text = SafeFormat(_("Volume %s not found!\r\nPlease insert medium!"), {u'"' + label + u'"'});
    if (prompts->ShowMessage(mdtConfirmRetry, text, mbRetry) != mrRetry) return vrNotAvailable;
    TMountTableSnapshot::Refresh();  // the medium may be mounted now
  }
}

QString ExpandVolumePath(const QString &path, bool prompt, IUserPrompts *prompts) {
  QString p = path, v;
  // The result is ignored: a path that cannot be resolved comes back unchanged, still in volume
  // form, so callers that need a real path check IsVolumeAvailable first.
  ResolveVolumePath(p, v, prompt, prompts);
  return p;
}

bool IsVolumeAvailable(const QString &path) {
  QString p = path, v;
  // An ordinary path counts as available without a look at the disk; an empty one does not.
  return ResolveVolumePath(p, v, false) != vrNotAvailable;
}

QString VolumeNameOfPath(const QString &path) {
  QString label, rest;
  return SplitVolumeForm(path, label, rest) ? label : QString();
}

QString MakeVolumePath(const QString &path, IUserPrompts *prompts) {
  QString p = path, v;
  // Passing prompts also turns on the retry question.
  switch (ResolveVolumePath(p, v, prompts != nullptr, prompts)) {
    case vrResolved: return p;
    case vrNotAvailable: return {};
    default: break;
  }
  QString label;
  if (IsLocalDrive(path) && GetVolumeLabel(path, label) && !label.isEmpty())
    return u':' + QuoteVolumeLabel(label) + QStringLiteral(":/") + PathAfterDrive(path);
  if (prompts) prompts->Error(_("No volume name available for ") + DriveOfPath(path));
  return {};
}

QString ReplaceDriveByVolume(const QString &path, const QString &volume) {
  if (volume.isEmpty() || !path.startsWith(u'/')) return path;
  if (!IsLocalDrive(path)) return path;
  return u':' + QuoteVolumeLabel(volume) + QStringLiteral(":/") + PathAfterDrive(path);
}

QString VolumeLabelForLog(const QString &dest) {
  QString p = dest, v;
  switch (ResolveVolumePath(p, v, false)) {
    case vrResolved: return v;
    case vrNotAvailable: return {};
    default: break;
  }
  QString label;
  if (IsLocalDrive(dest) && GetVolumeLabel(dest, label)) return label;
  return {};
}

}  // namespace arcavel
