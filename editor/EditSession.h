#pragma once
// The task the editor works on and what happens to it: new, opened, changed, saved, saved under
// another name, exported. The task file goes only through LoadTaskFile and SaveTaskFile. Every
// question goes through IUserPrompts, every file choice through ITaskEditorDialogs, so the
// whole life of a task is tested without a window. The session holds no run state: a run gets
// a copy of the task.
//
// Errors in editor/: bool with `QString *error`; the pages and windows show the text through
// IUserPrompts.

#include "editor/EditorDialogs.h"
#include "editor/TaskChecks.h"
#include "model/AutoTask.h"
#include "model/BackupTask.h"

#include <QString>

#include <array>
#include <vector>

namespace arcavel {

class IUserPrompts;

// Results of the quit query.
enum TQuitAnswer : int { qaHandled = 0, qaDiscarded = 1, qaCancelled = 2 };

class TEditSession {
 public:
  TEditSession(IUserPrompts &prompts, ITaskEditorDialogs &dialogs, TTaskDefaults defaults = {});

  TBackupTask Task;
  // The schedules of the program: a task saved under a new name may take over the old one's.
  std::array<TAutoTask, kAutoTaskCount> *AutoTasks = nullptr;
  // The drive of a path for the checks (tests give their own).
  TDriveOf DriveOf;
  // Paths of tasks written here, in order (the program's task list adds them).
  std::vector<QString> Registered;

  const QString &TaskName() const { return actTaskName_; }
  TEditStatus Status() const { return status_; }
  void SetChanged() { status_ = esChanged; }
  const TTaskDefaults &Defaults() const { return defaults_; }

  // A new task with the defaults (the status becomes esNew).
  void Reset();
  // Reads a task file; on failure the session stays as it was and Error tells why.
  bool Open(const QString &fileName, QString *error = nullptr);

  // The checks before a save or a start (ConfirmText ends their questions); a check that
  // completed the destination marks the task as changed.
  bool Check(const QString &confirmText);

  // "Save": the checks, then the file (a new task or a read-only file asks for a name).
  bool Save();
  // "Save as": Ask offers the fixed password's treatment first.
  bool SaveAs(bool ask = true);
  // Writes the task to its own file after the overwrite password. A run that ended while the
  // task was open here (from the command line, a schedule) wrote its record into the file: what
  // the editor did not change of it is taken from the file first, so the save keeps the run.
  bool SaveToOwnFile();
  // The task's counts and folder statistics now match the file (the editor took a run's
  // statistics from it).
  void RecordMatchesFile();
  // Writes a copy with only the given entries to a new file; the edited task, its name and
  // its status stay as they are.
  bool Export(const std::vector<int> &entries);

  // "Import ...": the source folders of another task file are added to the task. A file whose
  // values cannot be read is refused with the line that holds the bad value, and nothing
  // changes. False when nothing was imported.
  bool Import();
  // "Reset count ...": after the question the next backup is version 1 again.
  bool ResetCount();
  // The folder the open and import dialogs start in: the task's own, else the task folder.
  QString DialogFolder() const;

  // Closing with changes: Yes saves, No discards, Cancel keeps the window open.
  TQuitAnswer QuerySaveChanges(bool visible = true);

  // Before a direct start: checks, "Save new backup task?" for an unsaved task, the archive
  // name of a one-archive backup. Run receives the copy the run works on (a name typed for the
  // archive goes only there). False when the start is abandoned.
  bool PrepareStart(TBackupTask &run);

 private:
  // 0 retain, 1 edit, 2 clear; -1 cancelled.
  int AskFixedPassword();
  // Applies the fixed-password choice to Task; false when the new password was cancelled.
  bool ApplyPasswordChoice(int choice, TBackupTask &task);
  bool CheckOverwritePassword();
  bool Write(const QString &fileName, TBackupTask &task, const std::vector<int> &order = {});
  bool RegisterSavedTask(const QString &fileName);
  void RepointSchedules(const QString &oldName, const QString &newName);
  TCheckEnv CheckEnv() const;

  // What a run writes into the task file after it ends.
  struct TRunRecord {
    int32_t BackupCount = 1;
    double LastBackupTime = 0.0;
    bool EncChg = false, LastCrypt = false;
    struct TFolder {
      QString VPath;
      int32_t ICount = 0;
      int64_t IBytes = 0;
      uint32_t SyncCount = 0;
    };
    std::vector<TFolder> Folders;
  };
  static TRunRecord RecordOf(const TBackupTask &task);
  void TakeRunRecordFromFile();

  IUserPrompts &prompts_;
  ITaskEditorDialogs &dialogs_;
  TTaskDefaults defaults_;
  TRunRecord loadedRecord_;  // as the file held it at the last open or save
  QString actTaskName_;
  TEditStatus status_ = esNew;
};

}  // namespace arcavel
