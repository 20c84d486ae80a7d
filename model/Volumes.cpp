#include "model/Volumes.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <algorithm>
#include <atomic>

namespace arcavel {

namespace {

std::atomic<const IVolumeSource *> g_source{nullptr};

QString NoTrailingSlash(const QString &path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  return p;
}

// Path lies in Folder, component by component (a folder counts as lying in itself).
bool InFolder(const QString &folder, const QString &path) {
  const QString f = NoTrailingSlash(folder);
  const QString p = NoTrailingSlash(path);
  if (f == u"/") return p.startsWith(u'/');
  return p == f || p.startsWith(f + u'/');
}

// Splits a volume-form path into its label and the rest after the first "/" that follows the
// closing ":". False when the path is not in the volume form.
bool SplitVolumeForm(const QString &path, QString &label, QString &rest) {
  if (!path.startsWith(u':')) return false;
  label.clear();
  qsizetype i = 1;
  const qsizetype n = path.size();
  bool closed = false;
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

const IVolumeSource &VolumeSource() {
  const IVolumeSource *s = g_source.load();
  return s ? *s : SystemVolumeSource();
}

void SetVolumeSource(const IVolumeSource *source) { g_source.store(source); }

bool VolumeOfPath(const QString &path, TVolumeInfo &info) {
  if (!path.startsWith(u'/')) return false;
  const std::vector<TVolumeInfo> vols = VolumeSource().Mounted();
  const TVolumeInfo *best = nullptr;
  for (const TVolumeInfo &v : vols) {
    if (!InFolder(v.MountPoint, path)) continue;
    // The deepest mount point wins; of two at the same place the later one (mounted on top).
    if (!best || v.MountPoint.size() >= best->MountPoint.size()) best = &v;
  }
  if (!best) return false;
  info = *best;
  return true;
}

QString DriveOfPath(const QString &path) {
  TVolumeInfo v;
  if (VolumeOfPath(path, v)) return v.MountPoint;
  return path.startsWith(u'/') ? QStringLiteral("/") : QString();
}

QString PathAfterDrive(const QString &path) {
  const QString drive = DriveOfPath(path);
  if (drive.isEmpty()) return path;
  QString rest = path.mid(drive == u"/" ? 0 : drive.size());
  while (rest.startsWith(u'/')) rest.remove(0, 1);
  return rest;
}

bool IsUnderUnmountedMountPoint(const QString &path) {
  if (!path.startsWith(u'/')) return false;
  const IVolumeSource &src = VolumeSource();
  const std::vector<TVolumeInfo> vols = src.Mounted();
  for (const QString &expected : src.ExpectedMountPoints()) {
    const QString e = NoTrailingSlash(expected);
    if (e == u"/" || !InFolder(e, path)) continue;
    const bool mounted = std::any_of(vols.begin(), vols.end(),
                                     [&](const TVolumeInfo &v) { return NoTrailingSlash(v.MountPoint) == e; });
    if (!mounted) return true;
  }
  return false;
}

QString FindDriveByLabel(const QString &label) {
  if (label.isEmpty()) return {};
  std::vector<TVolumeInfo> vols = VolumeSource().Mounted();
  // Mount-point order stands in for the drive-letter order of the search.
  std::stable_sort(vols.begin(), vols.end(),
                   [](const TVolumeInfo &a, const TVolumeInfo &b) { return a.MountPoint < b.MountPoint; });
  for (const TVolumeInfo &v : vols)
    if (!v.Label.isEmpty() && v.Label.compare(label, Qt::CaseInsensitive) == 0) return v.MountPoint;
  return {};
}

TDriveKind GetDriveKind(const QString &path) {
  if (!path.startsWith(u'/')) return dkNoDrive;
  if (IsUnderUnmountedMountPoint(path)) return dkUnknown;
  TVolumeInfo v;
  if (!VolumeOfPath(path, v)) return dkUnknown;
  if (v.Network) return dkNetwork;
  if (v.Removable) return dkRemovable;
  return dkLocal;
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
  if (!SplitVolumeForm(path, label, rest)) return path.startsWith(u':') ? vrNotAvailable : vrNotVolumeForm;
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
  }
}

QString ExpandVolumePath(const QString &path, bool prompt, IUserPrompts *prompts) {
  QString p = path, v;
  ResolveVolumePath(p, v, prompt, prompts);
  return p;
}

bool IsVolumeAvailable(const QString &path) {
  QString p = path, v;
  return ResolveVolumePath(p, v, false) != vrNotAvailable;
}

QString VolumeNameOfPath(const QString &path) {
  QString label, rest;
  return SplitVolumeForm(path, label, rest) ? label : QString();
}

QString MakeVolumePath(const QString &path, IUserPrompts *prompts) {
  QString p = path, v;
  switch (ResolveVolumePath(p, v, prompts != nullptr, prompts)) {
    case vrResolved: return p;
    case vrNotAvailable: return {};
    default: break;
  }
  TVolumeInfo info;
  if (VolumeOfPath(path, info) && !info.Network && !info.Label.isEmpty() && !IsUnderUnmountedMountPoint(path))
    return u':' + QuoteVolumeLabel(info.Label) + QStringLiteral(":/") + PathAfterDrive(path);
  if (prompts) prompts->Error(_("No volume name available for ") + DriveOfPath(path));
  return {};
}

QString ReplaceDriveByVolume(const QString &path, const QString &volume) {
  if (volume.isEmpty() || !path.startsWith(u'/')) return path;
  const TDriveKind kind = GetDriveKind(path);
  if (kind != dkLocal && kind != dkRemovable) return path;
  return u':' + QuoteVolumeLabel(volume) + QStringLiteral(":/") + PathAfterDrive(path);
}

QString VolumeLabelForLog(const QString &dest) {
  QString p = dest, v;
  switch (ResolveVolumePath(p, v, false)) {
    case vrResolved: return v;
    case vrNotAvailable: return {};
    default: break;
  }
  TVolumeInfo info;
  if (VolumeOfPath(dest, info) && !info.Network && !IsUnderUnmountedMountPoint(dest)) return info.Label;
  return {};
}

}  // namespace arcavel
