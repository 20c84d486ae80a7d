/*
 * Maps source paths to their places below a destination and back again, and tells what kind of
 * storage a destination lies on. Going out, DestinationDir puts the drive's name into a folder
 * name by a template with "?"; coming back, OriginOfPath finds that folder, reads the name out and
 * looks up the mounted drive. Both directions must name drives by the same rule: the label, "root"
 * for "/", else the last folder of the mount point. The state and file system queries resolve the
 * volume path first and only then look at the drive. A few name tests at the end recognise the
 * program's own files and links.
 */
#include "model/Destinations.h"

#include "base/Drives.h"
#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "model/BackupTask.h"
#include "model/Volumes.h"
#include "platform/FileName.h"
#include "platform/MountTable.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathQueries.h"
#include "platform/Translate.h"

#include <QLocale>

namespace arcavel {

namespace {

// "/mnt/data/" gives "data", but "/" gives an empty string, which is why DriveNameOf needs a word
// of its own for the root.
QString LastName(const QString &path) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  const qsizetype slash = p.lastIndexOf(u'/');
  return slash < 0 ? p : p.mid(slash + 1);
}

// Size text for the destination description: binary or decimal units, two decimals below 10,
// one below 100, none above (the style of the program's size texts).
QString SizeText(int64_t bytes, bool decimal) {
  const double step = decimal ? 1000.0 : 1024.0;
  static const char16_t *const binary[] = {u"KiB", u"MiB", u"GiB"};
  static const char16_t *const dec[] = {u"kB", u"MB", u"GB"};
  if (bytes < int64_t(step)) return QString::number(bytes) + QStringLiteral(" B");
  double v = double(bytes) / step;
  int level = 0;
  // Stops at the third unit, so 2 TiB is shown as 2048 GiB.
  while (level < 2 && v >= step) {
    v /= step;
    ++level;
  }
  // The largest unit keeps two decimals at any size: 300 MiB has none, 300 GiB has two.
  const int decimals = level == 2 ? 2 : v < 10 ? 2 : v < 100 ? 1 : 0;
  return QLocale().toString(v, 'f', decimals) + u' ' + QString::fromUtf16(decimal ? dec[level] : binary[level]);
}

}  // namespace

QString DestinationDir(int mode, const QString &driveId, const QString &dest, const QString &sourcePath) {
  const QString base = AddPathDelimiter(dest);
  const QString source = ExpandVolumePath(sourcePath, false);
  switch (mode) {
    case bmOneFolder: return base;
    case bmRootFolders: return base + LastName(source);
    case bmFullPath:
    case bmZipFullPath: return base + PathAfterDrive(source);
    // Only this form carries a folder for the drive, which keeps equal paths on two drives apart.
    // The full-path modes leave it out, so such paths share one folder there.
    default: return base + DriveFolderName(driveId, DriveOfPath(source)) + PathAfterDrive(source);
  }
}

QString DriveNameOf(const QString &drive) {
  if (drive.isEmpty()) return {};
  const QString name = GetDriveName(drive);
  if (!name.isEmpty()) return name;
  return drive == u"/" ? QStringLiteral("root") : LastName(drive);
}

// The template "Drv?" and a drive named "data" give "Drvdata/". Without a "?" the name is
// appended. An unnamed drive gives an empty string, so no stray folder holding just the template
// text appears in the path.
QString DriveFolderName(const QString &driveId, const QString &drive) {
  const QString name = DriveNameOf(drive);
  if (name.isEmpty()) return {};
  QString result = driveId;
  if (result.contains(u'?'))
    result.replace(u'?', name);
  else
    result += name;
  return AddPathDelimiter(result);
}

QString DriveLetterFromTemplate(const QString &name, const QString &driveId) {
  const qsizetype q = driveId.indexOf(u'?');
  // Without a "?" nothing marks where the drive's name starts, so no name is read back.
  if (q < 0) return {};
  // Only the first "?" is read back; the text around it must match the template.
  const QString prefix = driveId.left(q);
  const QString suffix = driveId.mid(q + 1);
  QString n = name;
  while (n.endsWith(u'/')) n.chop(1);
  // Leaves at least one character for the name and keeps prefix and suffix from overlapping: with
  // the template "ab?ba", the folder "aba" passes both text tests below but is too short to hold a
  // name.
  if (n.size() <= prefix.size() + suffix.size()) return {};
  if (!n.startsWith(prefix, Qt::CaseInsensitive) || !n.endsWith(suffix, Qt::CaseInsensitive)) return {};
  return n.mid(prefix.size(), n.size() - prefix.size() - suffix.size());
}

// True says only that the component fits the template. When no mounted drive has that name, drive
// comes back empty, so callers must test it separately.
bool DriveOfComponent(const QString &component, const QString &driveIdent, QString &drive, TTextChange caseMode) {
  const QString name = DriveLetterFromTemplate(component, driveIdent);
  if (name.isEmpty()) return false;
  drive = DriveOfName(name, caseMode);
  return true;
}

// The leftmost fitting component wins. When none fits, the result is -1 and drive is left as it
// was.
int FirstDriveComponent(const QStringList &parts, const QString &driveIdent, QString &drive, TTextChange caseMode) {
  for (int i = 0; i < parts.size(); ++i)
    if (DriveOfComponent(parts[i], driveIdent, drive, caseMode)) return i;
  return -1;
}

// Undoes the case change for one name: with lower-casing, "docs" finds the entry "Docs". An entry
// spelled exactly like the changed name wins over the others, and a name without any match is
// returned unchanged, so the caller can still build a path. Replaced characters are not restored.
QString LocalNameOfChanged(const QString &folder, const QString &changed, TTextChange caseMode) {
  const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
  if (caseMode == tcNone || EntryExists(base + changed, false)) return changed;
  for (const QString &e : FolderEntryNames(folder))
    if (ChangeTextCase(e, caseMode) == changed) return e;
  return changed;
}

// With the template "Drv?" and a drive at /mnt/data, "/bak/Drvdata/docs" gives At 1, Component
// "Drvdata" and Folder "/mnt/data/docs". At below 0 means that no component fits; a set Component
// without a Folder means that the drive was not found.
TPathOrigin OriginOfPath(const QString &path, const QString &driveIdent, TTextChange caseMode) {
  const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
  TPathOrigin origin;
  QString drive;
  origin.At = FirstDriveComponent(parts, driveIdent, drive, caseMode);
  if (origin.At < 0) return origin;
  origin.Component = parts[origin.At];
  if (drive.isEmpty()) return origin;
  QString folder = drive.endsWith(u'/') ? drive : drive + u'/';
  const QStringList below = parts.mid(origin.At + 1);
  // Goes from the top down, because each name is looked up in the folder restored so far.
  for (qsizetype i = 0; i < below.size(); ++i) {
    if (i > 0) folder += u'/';
    folder += LocalNameOfChanged(folder, below[i], caseMode);
  }
  origin.Folder = folder;
  return origin;
}

// Reverses DriveNameOf. Exact matches are tried first, in the order root, label, mount folder.
QString DriveOfName(const QString &name, TTextChange caseMode) {
  if (name.isEmpty() || name.contains(u'/')) return {};
  if (name == u"root") return QStringLiteral("/");
  if (const QString byLabel = FindDriveByLabel(name); !byLabel.isEmpty()) return byLabel;
  TMountTable table;
  for (const TMountEntry &m : table.Entries()) {
    // A volume with a label is known by its label only, as DriveNameOf names it.
    if (m.MountPoint == u"/" || LastName(m.MountPoint) != name) continue;
    if (table.LabelOf(m).trimmed().isEmpty()) return m.MountPoint;
  }
  // Only after all exact matches have failed may a changed case match; otherwise a drive that
  // merely looks alike after the change could take the name of the right one. With upper-casing,
  // "DATA" then finds the label "Data".
  if (caseMode == tcNone) return {};
  if (ChangeTextCase(QStringLiteral("root"), caseMode) == name) return QStringLiteral("/");
  for (const TMountEntry &m : table.Entries()) {
    const QString label = table.LabelOf(m).trimmed();
    if (m.MountPoint != u"/" && ChangeTextCase(label.isEmpty() ? LastName(m.MountPoint) : label, caseMode) == name)
      return m.MountPoint;
  }
  return {};
}

// Only the language part counts, so "de_AT" gives "Lw?" too. Folders named by one template do not
// fit the other: "Lwdata" is not recognised under "Drv?".
QString DriveIdText(const QString &languageCode) {
  return languageCode.left(2).compare(u"de", Qt::CaseInsensitive) == 0 ? QStringLiteral("Lw?")
                                                                        : QStringLiteral("Drv?");
}

QString DriveIdText() { return DriveIdText(QLocale().name()); }

QString SubstituteDrive(const QString &path, const QString &rule) {
  // The rule has the form from=to and is split at the first "=", so only the right side may
  // contain another one. A rule with either side empty changes nothing.
  const qsizetype eq = rule.indexOf(u'=');
  if (eq <= 0) return path;
  QString from = rule.left(eq);
  const QString to = rule.mid(eq + 1);
  if (to.isEmpty()) return path;
  while (from.size() > 1 && from.endsWith(u'/')) from.chop(1);
  if (path == from) return to;
  // The slash keeps the match to whole folder names: a rule for /mnt/data must not touch
  // /mnt/database.
  const QString prefix = from == u"/" ? from : from + u'/';
  if (!path.startsWith(prefix)) return path;
  return AddPathDelimiter(to) + path.mid(prefix.size());
}

TFileSystem FileSystemOfType(const QString &fsType) {
  const QString t = fsType.trimmed().toLower();
  if (t.isEmpty() || t == u"ltfs" || t == u"fuse.ltfs") return fsLtfs;
  // "fuseblk" is what ntfs-3g mounts report. The type does not name the file system behind it, so
  // other FUSE file systems on block devices count as NTFS here too.
  if (t == u"ntfs" || t == u"ntfs3" || t == u"fuseblk" || t == u"fuse.ntfs-3g") return fsNtfs;
  if (t == u"exfat" || t == u"fuse.exfat") return fsExtFat;
  if (t == u"vfat" || t == u"msdos" || t == u"fat" || t == u"umsdos") return fsFat;
  if (t == u"btrfs") return fsBTRFS;
  if (t == u"refs") return fsReFS;
  if (t.contains(u"cryptomator")) return fsCryptomat;
  if (t == u"cifs" || t == u"smb3" || t == u"smbfs" || t == u"nfs" || t == u"nfs4" || t == u"9p" ||
      t == u"afs" || t == u"ceph" || t == u"glusterfs" || t == u"davfs" || t.contains(u"sshfs"))
    return fsRemote;
  // Every other Linux file system (ext2/3/4, xfs, tmpfs, zfs, f2fs ...) keeps exact times and
  // behaves like ext4; only FAT-like file systems get the coarse-time rules.
  return fsExt4;
}

TFileSystem GetFileSystem(const QString &path) {
  QString p = path, v;
  if (ResolveVolumePath(p, v, false) == vrNotAvailable) return fsNotAvail;
  if (p.isEmpty() || !p.startsWith(u'/')) return fsNotAvail;
  // The kind of drive decides before the mount type is read, so a network drive is fsRemote
  // whatever type the mount table shows.
  switch (GetDriveKind(p)) {
    case dkUnknown:
    case dkNoDrive: return fsNotAvail;
    case dkNetwork: return fsRemote;
    default: break;
  }
  const TMountTable table;
  const TMountEntry *mount = table.MountOf(p);
  return mount ? FileSystemOfType(mount->FsType) : fsNotAvail;
}

QString FileSystemName(TFileSystem fs) {
  // Indexed by the ordinal of TFileSystem, so the order must follow that enumeration. An ordinal
  // past the end gives an empty text.
  static const char16_t *const names[] = {u"n/a",  u"NTFS",  u"exFAT",         u"LTFS", u"Remote",
                                          u"ReFS", u"BTRFS", u"CryptomatorFS", u"Ext4", u"FAT/FAT32"};
  const unsigned i = unsigned(fs);
  return i < std::size(names) ? QString::fromUtf16(names[i]) : QString();
}

QString DestinationStateText(const QString &dest, uint8_t &state, bool decimalSizes) {
  // Local is the starting assumption; the branches for a server or a missing destination overwrite
  // it before they return.
  state = dsLocal;
  QString p = dest, v;
  const uint8_t r = ResolveVolumePath(p, v, false);
  // Called only for local destinations, so the free space of a server is not queried.
  auto spaceText = [&](const QString &folder) {
    const int64_t freeBytes = GetFreeDiskSpace(folder), total = GetDiskSize(folder);
    return QStringLiteral(" (") + SizeText(freeBytes, decimalSizes) + _(" free of ") + SizeText(total, decimalSizes) + u')';
  };
  if (r == vrNotAvailable) {
    state = dsNotAvailable;
    return _("Backup destination not available");
  }
  // The text names the resolved path, as it can differ from the destination the task holds.
  if (r == vrResolved) return _("Backup destination on local drive") + u' ' + p + spaceText(p);
  const int32_t kind = GetDriveKind(p);
  if (kind == dkNetwork) {
    state = dsServer;
    return _("Backup destination on server");
  }
  if (kind == dkUnknown) {
    state = dsNotAvailable;
    return _("Backup destination not available");
  }
  // A relative destination lies in the current folder.
  const QString folder = kind == dkNoDrive ? QStringLiteral(".") : DriveOfPath(p);
  return _("Backup destination on local drive") + spaceText(folder);
}

QString DestinationStateTextOnly(const QString &dest, bool decimalSizes) {
  uint8_t state;
  return DestinationStateText(dest, state, decimalSizes);
}

bool ConnectDestination(const QString &title, const QString &userName, const QString &password,
                        QString &path, bool quiet, IUserPrompts *prompts) {
  // A share is a mounted folder here: reachable when mounted, and no account is needed to use
  // it. The account stays in the signature for the callers that pass the task's one.
  (void)title;
  (void)userName;
  (void)password;
  QString v;
  // path is both input and output, so the caller goes on with the resolved path. Prompts are
  // allowed only when the run is not quiet.
  if (ResolveVolumePath(path, v, !quiet, prompts) == vrNotAvailable) return false;
  // A path without a drive passes, because a relative destination lies in the current folder.
  return GetDriveKind(path) != dkUnknown;
}

bool ConnectDestinationPath(const QString &title, QString &path, bool quiet, IUserPrompts *prompts) {
  return ConnectDestination(title, QString(), QString(), path, quiet, prompts);
}

bool IsSpecialDestFile(bool check, const QString &name) {
  if (!check) return false;
  // The first two names match in any case, the run lock only in its exact spelling.
  return name.compare(QStringView(kTimeStampFileName), Qt::CaseInsensitive) == 0 ||
         name.compare(QStringView(kVssDocFileName), Qt::CaseInsensitive) == 0 || name == QStringView(kRunLockFileName);
}

bool IsRunTemporaryName(const QString &name) {
  // Both tests must hold. The prefix comes first, so ordinary names skip the conversion to bytes.
  return name.startsWith(QStringLiteral(".arcavel-")) && IsOwnTempName(FileNameToBytes(name).constData());
}

bool IsLinkFile(const QString &name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  // A dot that belongs to a folder is no extension: in "a.b/c" the last dot stands before the
  // slash, so the file has none.
  if (dot < 0 || name.indexOf(u'/', dot) >= 0) return false;
  return name.mid(dot + 1).compare(QString::fromUtf16(kLinkFileExt), Qt::CaseInsensitive) == 0;
}

bool IsRemovableOrNoRootDrive(const QString &path) {
  const int32_t kind = GetDriveKind(path);
  // A drive of unknown kind is treated like a removable one; a path without a drive is not.
  return kind == dkRemovable || kind == dkUnknown;
}

}  // namespace arcavel
