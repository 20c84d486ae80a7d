#pragma once
// The destination of a task without its window: where the folder browser starts, the volume
// form kept for a folder chosen on the same medium, a placeholder put in at the caret, the
// "%volume%" placeholder only for sources on one labelled mount, and the switch between a
// folder and an FTP server with the copy buffer that follows the destination kind, and what the
// destination and the sources' drives offer the security copies.

#include "editor/TaskChecks.h"
#include "model/BackupTask.h"
#include "model/SecCopyDialogRules.h"

#include <QString>

namespace arcavel {

class IUserPrompts;

// The folder the browser starts in: the destination before its first component with a "%";
// the volume form resolved (asking for the medium with Prompts); the nearest existing folder of
// it. Documents when the destination is empty, not absolute or its volume stays missing.
QString DestinationBrowseStart(const QString &dest, const QString &documents, IUserPrompts *prompts);
// The destination after choosing Chosen: in the volume form again when Previous was in it and
// Chosen lies on the mount of that volume.
QString ChosenDestination(const QString &previous, const QString &chosen);

// Text with Insert put at Caret in place of Length characters (Caret -1: at the end). NewCaret
// (may be null) gets the position after the insertion.
QString InsertAtCaret(const QString &text, int caret, int length, const QString &insert, int *newCaret = nullptr);

// The label of the one mount that holds every source folder; empty when there are no sources,
// they lie on several mounts, or that mount has no label.
QString SharedSourceVolume(const TBackupTask &task, const TDriveOf &driveOf = {});
// Refusal of "%volume%" (any case) for the task; empty when it may go in.
QString VolumePlaceholderRefusal(const TBackupTask &task, const QString &placeholder, const TDriveOf &driveOf = {});

// What the destination does with old versions: an FTP server, one ZIP archive (method 4) or
// copied files.
TBakOptions BakSecOptions(const TBackupTask &task);
// Whether security copies can be separated by drive: copied files (method 0) from sources on
// more than one drive (mount point).
bool SecCopiesByDrive(const TBackupTask &task, const TDriveOf &driveOf = {});

// The destination becomes a folder (Ftp false) or an FTP server: the copy buffer follows while it
// still holds the default of the other kind. True when BuFtp changed.
bool SwitchDestinationKind(TBackupTask &task, bool ftp, const TTaskDefaults &defaults);

}  // namespace arcavel
