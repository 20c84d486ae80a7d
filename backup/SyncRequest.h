#pragma once
// What a synchronisation step is given and what it answers: the request for one source folder,
// the run's services it reports to, and its outcome. Shared by the local and the remote step
// (backup/SyncDestination.h, backup/FtpSync.h) and their walkers.

#include "backup/FileSelection.h"
#include "backup/ProgressModel.h"
#include "backup/RunControl.h"
#include "backup/TaskLog.h"
#include "base/UserPrompts.h"
#include "model/BackupTask.h"
#include "platform/DirectorySearch.h"
#include "platform/RootedTree.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>

namespace arcavel {

// Whether the source folder's selection covers a file: Name as the source names it, Source its
// directory entry when the source file exists (else null). Without one the folder's own tests
// decide: its file types and name filter, and for a file that exists its attributes, size and
// time (backup/FileSelection.h).
using TSyncSelection =
    std::function<bool(const QString &name, const TFindData *source, const TExtensionList &entry)>;

// The original name stored in a compressed single-file copy (Zip true: a one-file ZIP archive,
// else a gzip file); empty when it cannot be read. Without one the copy engine's header
// readers are used.
using TStoredNameReader = std::function<QString(const QString &path, bool zip)>;

struct TSyncRequest {
  QString Source;   // the resolved source folder
  QString Dest;     // its destination folder
  QString BaseDir;  // the destination base folder (root of the security trees)
  const TBackupTask *Task = nullptr;
  TExtensionList *Entry = nullptr;  // the source folder; its SyncCount is read and updated
  QString SyncSuffix;               // the preferences' synchronisation suffix; empty = default
  QDateTime StartTime;              // start of the run (elapsed time)
  bool MayPrompt = false;           // the run may show an error box
  // Absolute destination names this run wrote (files); they and their folders always stay.
  const QSet<QString> *Written = nullptr;
  TSyncSelection Selected;
  // What the time tests of the folder's selection compare with, when Selected is not given (a
  // Today of 0 stands for the date of StartTime, else today).
  TSelectionContext Selection;
  TStoredNameReader StoredName;
};

struct TSyncHost {
  TTaskLog *Log = nullptr;
  TProgressModel *Progress = nullptr;
  TRunControl *Control = nullptr;
  IUserPrompts *Prompts = nullptr;
  // A line of the report mail (with the task's mail mode applied by the caller).
  std::function<void(const QString &line)> AddToMail;
  // Called before a destination folder is opened for a change (a seam for tests).
  TFolderOpenHook OnFolderOpen;
};

struct TSyncOutcome {
  bool Ok = false;            // the walk ran without errors
  bool SourceFailed = false;  // the source could not be used: nothing was touched (one error)
  uint32_t SourceError = 0;   // its code
  int Deleted = 0;            // files deleted, moved to the trash or renamed
  int Examined = 0;           // destination files examined
  bool ConnectionLost = false;  // a remote destination could not be reached again: the run ends
};

}  // namespace arcavel
