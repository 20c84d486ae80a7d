#pragma once
// The checks of a task before it is saved or started: a valid destination that is neither the
// root of a source's drive (for the methods that would mix it with the sources) nor overlaps a
// source folder, source folders that fit the backup method, and a confirmation of options that
// delete data. Paths follow the Linux model: the "drive" of a path is the mount point holding
// it, the volume form ":label:/path" names a removable medium, containment is decided
// component by component. Destination names keep the portable character set, so a backup can
// be read on any system.

#include "editor/EditorDialogs.h"
#include "model/BackupTask.h"
#include "model/TaskRules.h"

#include <QString>

#include <functional>

namespace arcavel {

class IUserPrompts;

// The drive of a path (the mount point); tests give their own.
using TDriveOf = std::function<QString(const QString &path)>;

struct TCheckEnv {
  TDriveOf DriveOf;        // empty: the mount table
  bool Changed = false;    // set when a check completed or normalised the task
};

// The drive of a path as the checks see it: env's answer, else the mount table's.
QString DriveOf(const TCheckEnv &env, const QString &path);

// True for an empty path; otherwise every component (and the label of the volume form) is a
// valid portable file name.
bool IsValidDestPath(const QString &path);
// Trailing blanks off each component, empty inner components become "NewDir", single
// delimiters, no trailing delimiter except for "/".
QString MakeValidDestPath(const QString &path);
// The destination is the root of a source folder's drive (methods 1 to 5 and 7, folders only).
bool DestIsSourceRoot(const TBackupTask &task, const TCheckEnv &env);
// The error text when the folders do not fit the method; empty when they do. With dir empty
// the whole list is tested; else dir (on volume vname) against every folder but skip.
QString SourceDrivesError(const TBackupTask &task, const QString &dir, const QString &vname, int skip,
                          const TCheckEnv &env);
bool HasSingleSourceDrive(const TBackupTask &task, const TCheckEnv &env);
// The first whole-folder entry (but skip) that holds path or equals it; with inner, else the
// first entry that lies in path; -1 when none.
int FindOverlappingEntry(const TBackupTask &task, const QString &path, bool inner, int skip);
// The destination (placeholders and volume form resolved) overlaps a source folder in a way
// the method forbids.
bool DestinationOverlaps(const TBackupTask &task, const QString &expandedDest);

bool CheckDestination(TBackupTask &task, IUserPrompts &prompts, ITaskEditorDialogs &dialogs, TCheckEnv &env);
bool ConfirmDestructiveOptions(const TBackupTask &task, IUserPrompts &prompts, const QString &confirmText);

// All checks in order; stops at the first that fails (its message shown). ConfirmText ends the
// questions about destructive options ("Do you really want to save this task?").
bool CheckTaskSettings(TBackupTask &task, IUserPrompts &prompts, ITaskEditorDialogs &dialogs,
                       const QString &confirmText, TCheckEnv &env);

// Captions of the methods the messages name.
QString DestModeCaption(int destMode);

}  // namespace arcavel
