#pragma once
// Where a backup goes: the destination folder of a source folder per backup method, the folder
// names of drives at the destination, the file system of a drive, the description of a
// destination for the editor, and making a destination reachable.

#include "base/StrUtils.h"
#include "base/UserPrompts.h"
#include "model/BuConsts.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace arcavel {

// Files of the system's own at a destination, which destination walkers skip.
inline constexpr const char16_t *kTimeStampFileName = u"$TimeStamp.arcavelu";
inline constexpr const char16_t *kVssDocFileName = u"VssBackupDoc.xml";
inline constexpr const char16_t *kLinkFileExt = u"arcavellink";
// The lock file a backup run holds at its destination root while it runs (left in place after).
inline constexpr const char16_t *kRunLockFileName = u".arcavel-run.lock";

// The destination folder of Source under backup method Mode (DestMode of the task): 2 Dest with
// trailing "/"; 3 Dest + the source's last folder name; 1 and 7 Dest + the path after
// the source's drive; any other mode Dest + the drive's folder name + the path after the drive.
QString DestinationDir(int mode, const QString &driveId, const QString &dest, const QString &source);

// The destination folder name of a drive (its mount point, or any path on it), with trailing "/":
// the drive's name (its volume label, else the mount point's last name, "root" for "/") put into
// the template DriveId at every "?" or appended when it has none. Empty for an empty drive.
QString DriveFolderName(const QString &driveId, const QString &drive);
// The name of a drive as it stands in folder names: label, else last name, "root" for "/".
QString DriveNameOf(const QString &drive);
// The drive name that Name holds at the place of the "?" of DriveId (the inverse of
// DriveFolderName); empty when the template has no "?" or Name does not fit it.
QString DriveLetterFromTemplate(const QString &name, const QString &driveId);
// The mount point of the drive that DriveFolderName calls Name: "root" is "/", else the volume
// whose label is Name (case ignored), else the mount point whose last name is Name. Empty when
// no mounted volume carries that name (a reference that is missing, never a folder of "/").
// CaseMode: the name as a server that changed the case of names holds it ("ROOT" for "root");
// the drive whose name changes to it.
QString DriveOfName(const QString &name, TTextChange caseMode = tcNone);
// Whether a path component fits the template DriveId; when it does, Drive is the mount point
// it stands for (DriveOfName: empty when no mounted volume carries the name).
bool DriveOfComponent(const QString &component, const QString &driveIdent, QString &drive,
                      TTextChange caseMode = tcNone);
// The first of the components Parts of a path that fits DriveIdent: its index, with Drive the
// mount point it stands for (empty when not mounted); -1 when none fits.
int FirstDriveComponent(const QStringList &parts, const QString &driveIdent, QString &drive,
                        TTextChange caseMode = tcNone);
// Where the files below a backup path came from: the first component of Path that fits
// DriveIdent (as FirstDriveComponent finds it) and the folder on that drive that the components
// after it name.
struct TPathOrigin {
  int At = -1;        // the component's index; -1 when none fits
  QString Component;  // the component
  QString Folder;     // the drive's mount point, a "/" and the components after it; empty when
                      // the drive is not mounted
};
// With CaseMode the components after the drive name local folders through their changed names
// (the first folder whose name changes to the component; else the component itself).
TPathOrigin OriginOfPath(const QString &path, const QString &driveIdent, TTextChange caseMode = tcNone);
// The folder below Folder whose name CaseMode changes to Changed: the same name when it exists,
// else the first entry of the folder's order whose changed name it is, else Changed itself.
QString LocalNameOfChanged(const QString &folder, const QString &changed, TTextChange caseMode);
// The default drive-identifier template: "Lw?" for German, else "Drv?". Without a language
// code, the user's locale decides.
QString DriveIdText(const QString &languageCode);
QString DriveIdText();

// Rule = a folder, "=" and a replacement folder: when Path lies in that folder, the folder part
// of Path is replaced; otherwise, or for an empty rule or replacement, Path unchanged.
QString SubstituteDrive(const QString &path, const QString &rule);

// The file system of the drive holding Path (volume form resolved; fsNotAvail when not mounted).
TFileSystem GetFileSystem(const QString &path);
// The file system of a file-system type name as the kernel gives it.
TFileSystem FileSystemOfType(const QString &fsType);
QString FileSystemName(TFileSystem fs);

// States of DestinationStateText.
enum : uint8_t { dsLocal = 0, dsServer = 1, dsNotAvailable = 2 };
// A description of a destination for the editor (never asks). DecimalSizes chooses the units
// of the free and total size.
QString DestinationStateText(const QString &dest, uint8_t &state, bool decimalSizes = false);
QString DestinationStateTextOnly(const QString &dest, bool decimalSizes = false);

// Makes a destination reachable: the volume form is resolved (asking for the medium unless
// Quiet), a path below an unmounted mount point is not reachable, a network folder must be
// mounted, a removable drive must have a readable label. Path may be rewritten.
bool ConnectDestination(const QString &title, const QString &userName, const QString &password,
                        QString &path, bool quiet, IUserPrompts *prompts = nullptr);
bool ConnectDestinationPath(const QString &title, QString &path, bool quiet, IUserPrompts *prompts = nullptr);

// Check and Name is one of the destination's own files (case ignored; the run lock by its exact name).
bool IsSpecialDestFile(bool check, const QString &name);
// Name has the fixed form of a run's temporary file: it is no file of the backup, and readers
// of a backup (restore, verify, cleanup) pass it over.
bool IsRunTemporaryName(const QString &name);
// The extension of Name is "arcavellink" (case ignored).
bool IsLinkFile(const QString &name);
// The drive of Path is removable or not present.
bool IsRemovableOrNoRootDrive(const QString &path);

}  // namespace arcavel
