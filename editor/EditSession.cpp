/*
 * Holds the task being edited and carries it through opening, checking, saving, exporting,
 * importing and starting. Task, its file name, the status and loadedRecord_ belong together: they
 * are updated together once a load or save has succeeded. loadedRecord_ remembers the run data as
 * last read or written, so that saving over the own file can tell an edit from a value a backup
 * run has changed in the file since. Saves to a new name go through RegisterSavedTask, saves to
 * the current one through SaveToOwnFile.
 */
#include "editor/EditSession.h"

#include "base/PathUtils.h"
#include "base/SafeFormat.h"
#include "base/UserPrompts.h"
#include "model/Placeholders.h"
#include "model/TaskFile.h"
#include "model/TaskTexts.h"
#include "model/DirFilters.h"
#include "editor/OptionRules.h"
#include "editor/TaskFileCheck.h"
#include "platform/Translate.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/PathQueries.h"

#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace arcavel {

namespace {

// Only marked for translation here; each use translates it with _().
const char *kSaveConfirm = N_("Do you really want to save this task?");

// Shortens the name for messages; a path outside the task folder stays as it is.
QString RelativeTaskName(const QString &path) {
  return !TaskFolder.isEmpty() && IsSubPath(TaskFolder, path) ? MakeRelativePath(TaskFolder, path) : path;
}

}  // namespace

TEditSession::TEditSession(IUserPrompts &prompts, ITaskEditorDialogs &dialogs, TTaskDefaults defaults)
    : prompts_(prompts), dialogs_(dialogs), defaults_(std::move(defaults)) {
  Reset();
}

TCheckEnv TEditSession::CheckEnv() const {
  TCheckEnv env;
  env.DriveOf = DriveOf;
  return env;
}

// loadedRecord_ can keep its old content: without a file name TakeRunRecordFromFile returns before
// reading it, and the first save sets it anew.
void TEditSession::Reset() {
  Task = NewBackupTask(defaults_);
  actTaskName_.clear();
  status_ = esNew;
}

bool TEditSession::Open(const QString &fileName, QString *error) {
  // Loading goes into a local task, so a failure leaves the session as it was.
  TBackupTask task;
  TTaskLoadOptions options;
  options.Full = true;
  options.Interaction = iaNone;
  options.Defaults = defaults_;
  // Folders made since the last save that a directory filter matches are marked too.
  options.ApplySubDirFilter = [](TExtensionList &dir) { ApplySubDirFilter(dir, true); };
  QString reason;
  const TTaskLoadResult r = LoadTaskFile(fileName, task, options, &reason);
  if (r != tlOK) {
    if (error)
      *error = r == tlMissing ? SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {fileName}) : reason;
    return false;
  }
  NormaliseBackupMode(task);
  Task = std::move(task);
  actTaskName_ = fileName;
  status_ = esSaved;
  loadedRecord_ = RecordOf(Task);
  return true;
}

// Takes a snapshot of the values that SaveToOwnFile compares; folders are identified by their
// VPath.
TEditSession::TRunRecord TEditSession::RecordOf(const TBackupTask &task) {
  TRunRecord r;
  r.BackupCount = task.BackupCount;
  r.LastBackupTime = task.LastBackupTime;
  r.EncChg = task.EncChg;
  r.LastCrypt = task.LastCrypt;
  for (const TExtensionList &d : task.Dirs) r.Folders.push_back({d.VPath, d.ICount, d.IBytes, d.SyncCount});
  return r;
}

// Makes the present values the baseline, except EncChg and LastCrypt. Those two keep the old
// baseline, so a difference in them still counts as the editor's change at the next save.
void TEditSession::RecordMatchesFile() {
  const TRunRecord was = loadedRecord_;
  loadedRecord_ = RecordOf(Task);
  loadedRecord_.EncChg = was.EncChg;
  loadedRecord_.LastCrypt = was.LastCrypt;
}

// Each value the editor left as it was read is replaced by the file's current one; a value the
// editor changed (a reset count, a new scan of a folder) is the editor's.
void TEditSession::TakeRunRecordFromFile() {
  if (actTaskName_.isEmpty() || !PathIsFile(actTaskName_)) return;
  TBackupTask stored;
  TTaskLoadOptions options;
  options.Parts = tpOptions | tpFolders;
  options.Interaction = iaNone;
  options.Defaults = defaults_;
  // If the file cannot be read, the merge is skipped and the save goes on with the editor's
  // values.
  if (LoadTaskFile(actTaskName_, stored, options) != tlOK) return;
  const TRunRecord &was = loadedRecord_;
  // With 5 loaded and 6 now in the file, an untouched 5 becomes 6, while a count reset to 1 stays
  // 1.
  if (Task.BackupCount == was.BackupCount) Task.BackupCount = stored.BackupCount;
  if (Task.LastBackupTime == was.LastBackupTime) Task.LastBackupTime = stored.LastBackupTime;
  // These two are taken over as a pair: a change to either one keeps both of the editor's values.
  if (Task.EncChg == was.EncChg && Task.LastCrypt == was.LastCrypt) {
    Task.EncChg = stored.EncChg;
    Task.LastCrypt = stored.LastCrypt;
  }
  for (TExtensionList &dir : Task.Dirs) {
    auto before = std::find_if(was.Folders.begin(), was.Folders.end(),
                               [&](const TRunRecord::TFolder &f) { return f.VPath == dir.VPath; });
    // A folder is merged only if it was in the baseline and is still in the file; one added in the
    // editor keeps its own numbers.
    if (before == was.Folders.end()) continue;
    auto now = std::find_if(stored.Dirs.begin(), stored.Dirs.end(),
                            [&](const TExtensionList &f) { return f.VPath == dir.VPath; });
    if (now == stored.Dirs.end()) continue;
    // Count and bytes belong to the same scan and move together; SyncCount is decided separately.
    if (dir.ICount == before->ICount && dir.IBytes == before->IBytes) {
      dir.ICount = now->ICount;
      dir.IBytes = now->IBytes;
    }
    if (dir.SyncCount == before->SyncCount) dir.SyncCount = now->SyncCount;
  }
}

bool TEditSession::Check(const QString &confirmText) {
  TCheckEnv env = CheckEnv();
  const bool ok = CheckTaskSettings(Task, prompts_, dialogs_, confirmText, env);
  // Noted even when the check fails, because the task may have been altered before the refusal.
  if (env.Changed) status_ = esChanged;
  return ok;
}

// Shows the error itself, so callers need only pass the failure on.
bool TEditSession::Write(const QString &fileName, TBackupTask &task, const std::vector<int> &order) {
  TTaskSaveOptions options;
  options.Order = order;
  QString error;
  if (SaveTaskFile(fileName, task, options, &error)) return true;
  prompts_.Error(error);
  return false;
}

bool TEditSession::CheckOverwritePassword() {
  if (Task.TaskPwd.isEmpty()) return true;
  const TPromptAnswer a = prompts_.InputPassword(
      _("Save current task"), SafeFormat(_("To overwrite the task file:\r\n%s\r\nrequires a password!"), {actTaskName_}));
  // A cancelled prompt counts as a wrong password.
  return a.Result == mrOk && a.Password && *a.Password == Task.TaskPwd;
}

// The order matters: the password comes first, then the run data is merged from the file while it
// still holds it, then the file is overwritten. The new baseline is taken only after a successful
// write.
bool TEditSession::SaveToOwnFile() {
  if (!CheckOverwritePassword()) {
    prompts_.Error(_("Unauthorized attempt to overwrite the taskfile!"));
    return false;
  }
  TakeRunRecordFromFile();
  if (!Write(actTaskName_, Task)) return false;
  status_ = esSaved;
  loadedRecord_ = RecordOf(Task);
  return true;
}

bool TEditSession::Save() {
  if (!Check(_(kSaveConfirm))) return false;
  if (actTaskName_.isEmpty()) return SaveAs(false);
  TFileStat st;
  // Looks at the owner's write bit alone: mode 0444 leads to another name, 0644 does not. If the
  // file cannot be examined, the save is tried under the same name.
  if (StatPath(FileNameToBytes(actTaskName_), true, st) == 0 && !(st.mode & S_IWUSR)) {
    prompts_.Info(_("The loaded task file is read only, save task using another name!"));
    return SaveAs(true);
  }
  return SaveToOwnFile();
}

// Returns the button index: 0 retain, 1 edit, 2 clear. 0 also comes back when there is no fixed
// password to ask about; callers treat a negative result as a cancelled question.
int TEditSession::AskFixedPassword() {
  if (!Task.FixPassword || Task.CryptPwd.isEmpty()) return 0;
  const QString title = _("Backup task") + QStringLiteral(": ") + FileNameOfPath(actTaskName_);
  const TPromptAnswer a = prompts_.SelectButton(
      title, _("This task is using a fixed password for encryption!\r\nHow should the password be processed?"),
      mdtConfirm, {_("Retain"), _("Edit"), _("Clear")});
  return a.Result;
}

// Works on the task passed in, so Export can change a copy. False means the new password was not
// entered; choice 0 changes nothing.
bool TEditSession::ApplyPasswordChoice(int choice, TBackupTask &task) {
  if (choice == 1) {
    const TPromptAnswer a = prompts_.InputNewPassword(_("File encryption"), QString(), 0);
    if (a.Result != mrOk || !a.Password) return false;
    task.CryptPwd = *a.Password;
  } else if (choice == 2) {
    task.CryptPwd.clear();
    task.FixPassword = false;
  }
  return true;
}

bool TEditSession::SaveAs(bool ask) {
  const int choice = ask ? AskFixedPassword() : 0;
  if (choice < 0) return false;
  if (!Check(_(kSaveConfirm))) return false;
  QString name = actTaskName_;
  if (!dialogs_.SelectSaveName(_("Save current task"), name) || name.isEmpty()) return false;
  // Applied only after a name has been chosen, so cancelling the file dialog leaves the encryption
  // password untouched.
  if (!ApplyPasswordChoice(choice, Task)) return false;
  // Choosing the current name is an ordinary overwrite, with its password question and the merge
  // of run data.
  if (name == actTaskName_) return SaveToOwnFile();
  const QString old = actTaskName_;
  // The overwrite password protects the old file, not the new one.
  const QString oldPwd = Task.TaskPwd;
  // A task that never had a file keeps the password just set for it.
  if (!old.isEmpty()) Task.TaskPwd.clear();
  if (!RegisterSavedTask(name)) {
    Task.TaskPwd = oldPwd;
    return false;
  }
  // Comes after the successful save, so schedules are not pointed at a file that could not be
  // written.
  if (!old.isEmpty()) RepointSchedules(old, name);
  return true;
}

// A task saved under a new name starts at backup count 1. The old count returns if writing fails,
// and the name, status and baseline change only on success.
bool TEditSession::RegisterSavedTask(const QString &fileName) {
  const int32_t count = Task.BackupCount;
  Task.BackupCount = 1;
  if (!Write(fileName, Task)) {
    Task.BackupCount = count;
    return false;
  }
  actTaskName_ = fileName;
  Registered.push_back(fileName);
  status_ = esSaved;
  loadedRecord_ = RecordOf(Task);
  return true;
}

void TEditSession::RepointSchedules(const QString &oldName, const QString &newName) {
  if (!AutoTasks) return;
  std::vector<int> usedSlots;
  for (int i = 0; i < kAutoTaskCount; ++i)
    if ((*AutoTasks)[size_t(i)].TaskPath == oldName) usedSlots.push_back(i);
  if (usedSlots.empty()) return;
  QStringList numbers;
  // Slots count from 0 but are shown from 1: slots 0 and 2 appear as "1,3".
  for (int i : usedSlots) numbers << QString::number(i + 1);
  if (!prompts_.Confirm(SafeFormat(
          _("The task \"%s\" is used for automatic backup %s.\r\nDo you want to replace it by the new task \"%s\"?"),
          {RelativeTaskName(oldName), numbers.join(u','), RelativeTaskName(newName)})))
    return;
  for (int i : usedSlots) {
    (*AutoTasks)[size_t(i)].TaskPath = newName;
    (*AutoTasks)[size_t(i)].TaskName = BaseNameOfPath(newName);
  }
}

bool TEditSession::Export(const std::vector<int> &entries) {
  if (entries.empty()) {
    prompts_.Error(_("No directories selected!"));
    return false;
  }
  int choice = AskFixedPassword();
  // Cancelling the question counts as "Retain" here, whereas SaveAs stops.
  if (choice < 0) choice = 0;
  QString name;
  if (!dialogs_.SelectSaveName(_("Save as new task for selected directories"), name) || name.isEmpty()) return false;
  // The choice concerns the exported file only: the edited task keeps its password.
  TBackupTask copy = Task;
  if (!ApplyPasswordChoice(choice, copy)) return false;
  // The session's file name, status and baseline stay as they are, since the exported file does
  // not become the edited one.
  return Write(name, copy, entries);
}

// Falls back to the general task folder when the task has no file or its folder no longer exists.
QString TEditSession::DialogFolder() const {
  const QString own = actTaskName_.isEmpty() ? QString() : QFileInfo(actTaskName_).absolutePath();
  return !own.isEmpty() && PathIsFolder(own) ? own : TaskFolder;
}

bool TEditSession::Import() {
  QString name;
  if (!dialogs_.SelectOpenName(_("Import directories from other task"), DialogFolder(), name) || name.isEmpty())
    return false;
  QString error;
  if (!CheckTaskFileValues(name, &error)) {
    prompts_.Error(error);
    return false;
  }
  // Starts from the current task rather than a blank one, so whatever the partial load does not
  // set is kept. Task itself is replaced only on success.
  TBackupTask task = Task;
  TTaskLoadOptions options;
  options.Full = false;
  options.Interaction = iaNone;
  options.Defaults = defaults_;
  const TTaskLoadResult r = LoadTaskFile(name, task, options, &error);
  if (r != tlOK) {
    prompts_.Error(r == tlMissing ? SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {name}) : error);
    return false;
  }
  Task = std::move(task);
  status_ = esChanged;
  return true;
}

bool TEditSession::ResetCount() {
  if (!prompts_.Confirm(_("Reset backup version count?"))) return false;
  // loadedRecord_ keeps the earlier count, which is how the next save recognises the reset.
  Task.BackupCount = 1;
  return true;
}

TQuitAnswer TEditSession::QuerySaveChanges(bool visible) {
  if (!visible || status_ != esChanged) return qaHandled;
  const QString text = actTaskName_.isEmpty()
                           ? _("Save new backup task?")
                           : SafeFormat(_("Save changed task to \"%s\"?"), {FileNameOfPath(actTaskName_)});
  const int r = prompts_.ShowMessage(mdtConfirmYesNo, text, mbNo);
  if (r == mrNo) {
    if (actTaskName_.isEmpty()) return qaDiscarded;
    // For a task with a file, "No" clears the changed state, so the question is not repeated until
    // something changes again.
    status_ = esSaved;
    return qaHandled;
  }
  if (r != mrYes) return qaCancelled;
  TCheckEnv env = CheckEnv();
  // The confirmation of destructive options is reached only if the destination check passes.
  const bool ok = CheckDestination(Task, prompts_, dialogs_, env) && ConfirmDestructiveOptions(Task, prompts_, _(kSaveConfirm));
  if (env.Changed) status_ = esChanged;
  if (!ok) return qaCancelled;
  if (actTaskName_.isEmpty()) {
    QString name;
    if (!dialogs_.SelectSaveName(_("Save current task"), name) || name.isEmpty()) return qaCancelled;
    return RegisterSavedTask(name) ? qaHandled : qaCancelled;
  }
  return SaveToOwnFile() ? qaHandled : qaCancelled;
}

// Fills run only after the check and the save question. Answering "No" to saving a new task still
// lets it start; a cancelled dialog or failed save stops it.
bool TEditSession::PrepareStart(TBackupTask &run) {
  if (!Check(_("Do you really want to execute this task?"))) return false;
  if (actTaskName_.isEmpty()) {
    const int r = prompts_.ShowMessage(mdtConfirmYesNo, _("Save new backup task?"), mbYes);
    if (r == mrYes) {
      QString name;
      if (!dialogs_.SelectSaveName(_("Save current task"), name) || name.isEmpty()) return false;
      if (!RegisterSavedTask(name)) return false;
    } else if (r != mrNo) {
      return false;
    }
  }
  run = Task;
  if (Task.DestMode != bmOneZip) return true;
  QString zip = Task.UserZipName;
  if (zip.isEmpty()) {
    if (!dialogs_.InputZipName(zip) || zip.isEmpty()) return false;
    // The name entered goes into the run's copy only, so the edited task will ask again next time.
    run.UserZipName = zip;
    return true;
  }
  // This expanded name serves the questions below; run keeps the name with its placeholders.
  // "Daily" becomes "Daily.zip", while "Daily.ZIP" stays.
  zip = ReplaceNamePlaceholders(zip, QString(), Task.BackupCount);
  if (!zip.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive)) zip += QStringLiteral(".zip");
  const QString head = _("Backup to zip archive") + QStringLiteral("\r\n");
  // For an FTP destination no existing archive is looked for; the user confirms the name instead.
  if (Task.BuFtp) return prompts_.Confirm(head + _("Write to zip archive: ") + zip);
  const QString dest = ReplaceNamePlaceholders(Task.Destination, QString(), Task.BackupCount);
  // The replacement question is asked only with BakFiles off and an entry of that name present.
  if (!Task.BakFiles && EntryExists(AddPath(dest, zip)))
    return prompts_.Confirm(head + SafeFormat(_("Archive \"%s\" already exists.\r\nDo you want to replace it?"), {zip}));
  return true;
}

}  // namespace arcavel
