#pragma once
// The switches of a task that check one another, without their window: encryption with the
// fixed password and the key length, the comparison's one-hour rule, synchronisation against
// deleting source files, and the external programs' enabled flag. Questions go through
// IUserPrompts; a refused or cancelled question leaves the task as it was.

#include "model/BackupTask.h"

namespace arcavel {

class IUserPrompts;

// The AES key mode of a run: 1 (128-bit) or 3 (256-bit). "Automatic" (Encrypt 1) takes the
// long key from a password of 16 characters on.
int EncryptionKeyMode(int encrypt, const QString &activePassword);

// States of the encryption controls.
struct TEncryptionStates {
  bool FixPwdEnabled = false;    // "Use fixed password"
  bool PasswordEnabled = false;  // the button that changes the fixed password
  bool operator==(const TEncryptionStates &) const = default;
};
TEncryptionStates EncryptionStates(const TBackupTask &task);

// Encryption switched on or off (On: the box's new state). Switching off with a fixed password
// asks "Do you really want to disable the encryption?"; No keeps it on (false returned). On:
// an FTP destination with compression compares by time only; the change of an archive task's
// encryption is noted for the next run.
bool SwitchEncryption(TBackupTask &task, bool on, IUserPrompts &prompts);
// "Use fixed password" changed by the user to Checked: the current password is asked first
// when one exists; a new one when the box is checked. Returns the box's state afterwards.
bool ToggleFixedPassword(TBackupTask &task, bool checked, IUserPrompts &prompts, int minPwdLength);
// The button: the current password, then a new one. True when the password changed.
bool ChangeFixedPassword(TBackupTask &task, IUserPrompts &prompts, int minPwdLength);

// The first state of "Ignore 1 hour winter/summer time difference": bit 0 of DstIgnore, or with
// bit 1 (decide by the file systems) set when exactly one side is FAT or exFAT.
bool InitialDstIgnore(int dstIgnore, TFileSystem source, TFileSystem target);

// A synchronisation chosen while source files are deleted: "Deleting of files at source and
// synchronization are incompatible! ..." Yes stops deleting (true); No keeps the deletion and
// synchronisation stays off (false).
bool ConfirmSyncOverDelete(TBackupTask &task, IUserPrompts &prompts);
// Sets the synchronisation mode. Switching it on from off asks first when Ask is set ("Enabling
// synchronization will delete files ..."); No leaves it off (false returned). With an entry
// selected the synchronisation counters of all entries start again.
bool SetSyncMode(TBackupTask &task, int value, bool ask, bool entrySelected, IUserPrompts &prompts);
// "Delete source files after backup" ticked: "Files will be deleted at source after backup!"
// with the box "Delete also empty subdirectories at source" (bit 0 of DelDirs). True on Yes,
// with DelDirs taking the box (its other bits as they were); false leaves DelDirs alone.
bool ConfirmDeleteAtSource(IUserPrompts &prompts, const QString &title, int &delDirs);
// "Delete source files after backup" ticked: stops synchronisation after asking when it is on,
// and verifies what was copied. False when the user refused.
bool ConfirmDeleteOverSync(TBackupTask &task, IUserPrompts &prompts);

// The external program's enabled flag: ticking sets bit 13; unticking keeps bits 0-12 only.
void SetExternalProgEnabled(TExternalProg &prog, bool on);
inline bool ExternalProgEnabled(const TExternalProg &prog) { return (prog.Wait & 0x2000) != 0; }

}  // namespace arcavel
