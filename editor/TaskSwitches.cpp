/*
 * Changes options of a task that depend on one another, so that setting one also adjusts those it
 * conflicts with. Questions are asked before the first write to the task, so a refusal can simply
 * return with nothing to undo. Password changes share two helpers, one that checks the current
 * password and one that asks for a new one. Deletion at the source and synchronization exclude
 * each other, with one function for each direction of that conflict.
 */
#include "editor/TaskSwitches.h"

#include "base/UserPrompts.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

QString CurrentPasswordPrompt(bool remove) {
  return (remove ? _("Do you really want to remove the password?") : _("Do you really want to change the password?")) +
         QStringLiteral("\r\n") + _("Type the current password to confirm the change!");
}

// The current fixed password asked and compared; false (with the error shown when it was
// wrong) unless the user typed it.
bool AskCurrentPassword(const TBackupTask &task, IUserPrompts &prompts, bool remove) {
  // The result and the password are both tested, as an answer may come without a password.
  // Cancelling returns false silently; only a wrong entry shows an error.
  const TPromptAnswer a = prompts.InputPassword(_("Use fixed password"), CurrentPasswordPrompt(remove));
  if (a.Result != mrOk || !a.Password) return false;
  if (*a.Password != task.CryptPwd) {
    prompts.Error(_("The entered password is invalid!"));
    return false;
  }
  return true;
}

// Writes pwd only after OK, so on false the caller's string is unchanged.
bool AskNewPassword(IUserPrompts &prompts, int minLen, QString &pwd) {
  const TPromptAnswer a = prompts.InputNewPassword(_("File encryption"), QString(), minLen);
  if (a.Result != mrOk || !a.Password) return false;
  pwd = *a.Password;
  return true;
}

}  // namespace

// Modes 2 and 3 fix the key length whatever the password. Any other value goes by length: 15
// characters give 1, 16 give 3.
int EncryptionKeyMode(int encrypt, const QString &activePassword) {
  if (encrypt == 2) return 1;
  if (encrypt == 3) return 3;
  return activePassword.size() < 16 ? 1 : 3;
}

TEncryptionStates EncryptionStates(const TBackupTask &task) {
  TEncryptionStates s;
  s.FixPwdEnabled = task.Encrypt != 0;
  s.PasswordEnabled = s.FixPwdEnabled && task.FixPassword;
  return s;
}

bool SwitchEncryption(TBackupTask &task, bool on, IUserPrompts &prompts) {
  // The question appears only when a stored password would be lost; without one, encryption goes
  // off at once.
  if (!on && task.Encrypt != 0 && !task.CryptPwd.isEmpty()) {
    if (!prompts.Confirm(_("Do you really want to disable the encryption?"))) return false;
    task.CryptPwd.clear();
  }
  if (on) {
    // A mode of 2 or 3 already chosen is kept; only 0 becomes automatic.
    if (task.Encrypt == 0) task.Encrypt = 1;
    if (task.BuFtp && task.Compress && (task.CompareMode == 2 || task.CompareMode == 3)) task.CompareMode = 0;
  } else {
    task.Encrypt = 0;
    task.FixPassword = false;
  }
  // Compares the new state with LastCrypt, not with the state before this call, so switching on
  // and back off again ends with no change noted. Tasks that are not zip archives always get
  // false.
  task.EncChg = task.CompressAsZip ? (on != task.LastCrypt) : false;
  return true;
}

// Returns the old state on each refusal, so the caller can put the box back. Ticking from off
// takes a new password, ticking when already on keeps the stored one, and unticking leaves pwd
// empty, which clears the stored one. The task is written only at the end, after all questions.
bool ToggleFixedPassword(TBackupTask &task, bool checked, IUserPrompts &prompts, int minPwdLength) {
  const bool wasOn = task.FixPassword;
  if (!task.CryptPwd.isEmpty() && !AskCurrentPassword(task, prompts, !checked)) return wasOn;
  QString pwd;
  if (checked && !wasOn) {
    if (!AskNewPassword(prompts, minPwdLength, pwd)) return wasOn;
  } else if (checked) {
    pwd = task.CryptPwd;
  }
  task.CryptPwd = pwd;
  task.FixPassword = checked;
  return checked;
}

bool ChangeFixedPassword(TBackupTask &task, IUserPrompts &prompts, int minPwdLength) {
  // Passing false only selects the "change" wording of the prompt.
  if (!AskCurrentPassword(task, prompts, false)) return false;
  QString pwd;
  if (!AskNewPassword(prompts, minPwdLength, pwd)) return false;
  task.CryptPwd = pwd;
  return true;
}

bool InitialDstIgnore(int dstIgnore, TFileSystem source, TFileSystem target) {
  // Bit 1 takes precedence: with it clear, bit 0 alone decides; with it set, bit 0 is not
  // consulted, and two equal file systems give false.
  if ((dstIgnore & 2) == 0) return (dstIgnore & 1) != 0;
  const auto fat = [](TFileSystem fs) { return fs == fsExtFat || fs == fsFat; };
  return source != target && (fat(source) || fat(target));
}

// Only clears DeleteFile; the synchronization mode itself is set separately, through SetSyncMode.
bool ConfirmSyncOverDelete(TBackupTask &task, IUserPrompts &prompts) {
  if (!task.DeleteFile) return true;
  if (!prompts.Confirm(_("Deleting of files at source and synchronization are incompatible!") +
                       QStringLiteral("\r\n") +
                       _("Deleting of files at source will be disabled by the program - continue?")))
    return false;
  task.DeleteFile = false;
  return true;
}

bool SetSyncMode(TBackupTask &task, int value, bool ask, bool entrySelected, IUserPrompts &prompts) {
  // Values outside 1 to 3 mean off. This path asks nothing, even with ask set, and also clears the
  // two options that belong to synchronization.
  if (value <= 0 || value > 3) {
    task.SyncMode = 0;
    task.SyncFiles = false;
    task.UseRecycler = false;
    return true;
  }
  // Only the step from off to on asks; a change between modes 1, 2 and 3 goes through directly.
  if (task.SyncMode == 0 && ask &&
      !prompts.Confirm(_("Enabling synchronization will delete files at your backup directory.\r\nTo retain a copy of "
                         "these files you can check either the option\r\n\"Security backup on synchronization\" to "
                         "rename these files\r\nto \"<name>.sync.<ext>\" instead of deleting them or,\r\nif the "
                         "destination is on a local drive, the option \"Move to trash\".\r\n=> Enable "
                         "synchronization?")))
    return false;
  if (entrySelected)
    for (TExtensionList &e : task.Dirs) e.SyncCount = 0;
  task.SyncMode = value;
  return true;
}

bool ConfirmDeleteAtSource(IUserPrompts &prompts, const QString &title, int &delDirs) {
  TPromptRequest r;
  r.Kind = TPromptKind::Choice;
  r.Type = mdtConfirm;
  r.Caption = title;
  r.Text = _("Files will be deleted at source after backup!") + QStringLiteral("\r\n") +
           _("Are you sure you wish to do this?");
  r.Buttons = {_("Yes"), _("No")};
  r.Option = _("Delete also empty subdirectories at source");
  r.OptionTicked = (delDirs & 1) != 0;
  const TPromptAnswer a = prompts.Ask(r);
  // The result is the position in Buttons, so 0 is Yes.
  if (a.Result != 0) return false;
  // Only bit 0 is replaced: 6 with the box ticked becomes 7, and 7 with it unticked becomes 6.
  delDirs = (delDirs & ~1) | (a.OptionTicked ? 1 : 0);
  return true;
}

bool ConfirmDeleteOverSync(TBackupTask &task, IUserPrompts &prompts) {
  if (task.SyncMode != 0 &&
      !prompts.Confirm(_("Deleting of files at source and synchronization are incompatible!") +
                       QStringLiteral("\r\n") + _("Synchronization will be disabled by the program - continue?")))
    return false;
  task.DeleteFile = true;
  task.Verify = true;
  // Mode 0 takes the branch that never asks, so the user is not questioned twice.
  SetSyncMode(task, 0, false, false, prompts);
  return true;
}

// Switching off clears bit 13 and every bit above it: 0x6005 becomes 0x0005. Bits above 13
// therefore do not return when the flag is set again.
void SetExternalProgEnabled(TExternalProg &prog, bool on) {
  if (on)
    prog.Wait |= 0x2000;
  else
    prog.Wait &= 0x1FFF;
}

}  // namespace arcavel
