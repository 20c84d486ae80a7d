#pragma once
// The backup task file ("*.buj"): an INI file in UTF-16LE with the [Unicode] marker, holding
// [Global] with the task's options, [Ftp], [Proxy] and [Mail] of the network layer, [User],
// [DirFilter] and one [Dir<nnn>] section per source folder. LoadTaskFile reads it into a
// TBackupTask, SaveTaskFile writes one, UpdateTaskFile writes only the run statistics.
//
// Texts that may hold a double quote (the note and unenciphered commands) keep the old rule that
// stores a double quote as "#"; a real "#" is stored as a double quote, which old writers never
// put there, so old files read as before and both characters survive a round trip. Dates are
// written in ISO form; the locale's forms of older files are still read.
//
// Errors in model/: task, settings and archive files load and save as bool with
// `QString *error`; the EIniError of the ini classes below is caught there and never passes up.

#include "base/MemIniFile.h"
#include "base/UserPrompts.h"
#include "model/BackupTask.h"

#include <QString>

#include <functional>
#include <vector>

namespace arcavel {

// The section of a task file that holds the task's own settings.
inline const QString kGlobalSection = QStringLiteral("Global");

// Result codes of a source volume check (the system's error codes).
enum : int {
  kVolumeOk = 0,
  kVolumeMissing = 15,     // the volume is not there and nobody may be asked
  kVolumeCancelled = 1223, // the user cancelled the question
  kVolumeSkipped = 1246,   // the user chose "Skip"
};

// Makes sure a source folder is reachable: Path (placeholders expanded) on the volume
// VolumeName (empty when none); Interactive allows asking for the medium. Sets ResolvedPath and
// returns a code above.
using TCheckVolumePresent =
    std::function<int(const QString &path, const QString &volumeName, bool interactive, QString &resolvedPath)>;

// The check the reader uses when the caller gives none: the volume is found by its label
// among the mounted volumes (a path that lay on another mount of the same volume is moved
// to where it is mounted now); Prompts, when given and Interactive, asks "Skip" or "Retry".
int CheckSourceVolume(const QString &path, const QString &volumeName, bool interactive, bool noVolumeCheck,
                      bool skipUnavailable, IUserPrompts *prompts, QString &resolvedPath);

// The parts of a task file a reader takes (TTaskLoadOptions::Parts), read as LoadTaskFile reads
// them whatever else is taken: a program that needs only some of a task's settings names the
// parts instead of reading their keys itself.
enum TTaskPart : unsigned {
  tpOptions = 1,   // [Global]: the task's options
  tpNetwork = 2,   // [Ftp], [Proxy], [Mail] and [User]
  tpMasks = 4,     // [DirFilter]: the masks of excluded folders
  tpFolders = 8,   // the source folders ([Dir<nnn>])
  tpAll = 15,
};

struct TTaskLoadOptions {
  // Full: the task is reset to the defaults and every section read; otherwise only the source
  // folders are read and appended (import of another task's folders).
  bool Full = true;
  // With Full, the parts read (a bit set of TTaskPart); the others keep the defaults.
  unsigned Parts = tpAll;
  TInteraction Interaction = iaNone;  // a missing source volume may be asked for when it shows errors
  TTaskDefaults Defaults;
  // A folder given on the command line: only the first source folder is read, with this path.
  QString ReplSourceDir;
  // An account given on the command line: [User] is not read.
  bool CommandLineAccount = false;
  IUserPrompts *Prompts = nullptr;
  TCheckVolumePresent CheckVolumePresent;  // empty: CheckSourceVolume
  // Enters the sub-folders that a folder's masks (DirMask) match into its SubDirList; called
  // after a successful read for every selected folder with masks (the editor's folder filter).
  std::function<void(TExtensionList &)> ApplySubDirFilter;
};

enum TTaskLoadResult : uint8_t { tlOK, tlMissing, tlOpenError, tlCancelled };

// The numbers of the folder sections a task file holds ("Dir000", "Dir1234"), ascending: loops
// over folders visit these, never every number up to the file's count.
std::vector<int> DirSectionNumbers(const TMemIniFile &ini);

// Reads a task file into Task. tlOK when read; tlMissing when the file does not exist;
// tlOpenError (with the reason in Error) when it cannot be read; tlCancelled when the user
// cancelled or skipped a volume prompt (the caller abandons the task).
TTaskLoadResult LoadTaskFile(const QString &fileName, TBackupTask &task, const TTaskLoadOptions &options,
                             QString *error = nullptr);

struct TTaskSaveOptions {
  // Positions of the source folders to write, in that order; empty: all in list order.
  std::vector<int> Order;
  bool CommandLineAccount = false;  // [User] is not written
  QString ProgramVersion = QStringLiteral(ARCAVEL_VERSION);
};

// Writes Task to the file (through a temporary file, so the old file stays whole on failure).
// False with Error = "Error saving task "<file>"!" and the reason when it cannot be written.
// Adjusts Task as the editor does: SyncMode 0 when ClearDest is set.
bool SaveTaskFile(const QString &fileName, TBackupTask &task, const TTaskSaveOptions &options = {},
                  QString *error = nullptr);

// Writes the run statistics after a run: BackupCount + 1, LastBackup = StartTime, ChangedEnc
// cleared, and each folder's counts into the section it was read from. Failures go to Log as
// "  *** " lines; a read-only file stays read-only.
void UpdateTaskFile(const QString &fileName, TBackupTask &task, double startTime,
                    const std::function<void(const QString &)> &log,
                    const QString &programVersion = QStringLiteral(ARCAVEL_VERSION));

// The quote rule of the note and commands.
QString EncodeHashQuotes(const QString &text);
QString DecodeHashQuotes(const QString &stored);

// The archive name shown for the task: for DestMode 5 "<root directory>" + the stored part.
QString ZipNameDisplayText(const TBackupTask &task);
// The stored ZipName of a shown or stored name under DestMode.
QString StoredZipName(int32_t destMode, const QString &shown);

}  // namespace arcavel
