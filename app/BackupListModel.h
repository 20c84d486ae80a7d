#pragma once
// The backup task list of the program window without the window: task entries and comment
// lines of the preferences' backup list, inserting, sorting block by block, moving a
// selection with limits, removing; and what the window shows of one task file. Task entries
// compare exactly (a.buj and A.buj are two files).

#include "model/AutoTask.h"
#include "model/PreferencesFile.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace arcavel {

class TBackupListModel {
 public:
  // Works on the list it is given (the preferences' backup list), which must outlive it.
  explicit TBackupListModel(QList<TTaskListEntry> &entries) : entries_(entries) {}

  int Count() const { return int(entries_.size()); }
  const TTaskListEntry &At(int index) const { return entries_.at(index); }
  bool IsComment(int index) const { return entries_.at(index).Comment; }

  // The full path of an entry text: placeholders expanded, taken in the task folder when
  // relative, ".buj" added when missing.
  static QString FullPath(const QString &entryText);
  // The full path of entry Index; empty for a comment line.
  QString FullPathAt(int index) const;
  // The stored form of a task file (relative when inside the task folder).
  static QString StoredName(const QString &fullPath);

  // The task entry of a file (exact comparison of full paths); -1 when not listed.
  int IndexOfTask(const QString &fullPath) const;
  // The first entry that is not a comment line; -1 when none.
  int FirstTask() const;

  // A file not yet listed goes to Index (the top when Index is negative); a listed file stays,
  // unless Index is negative, then it moves to the top. Returns where the file is now.
  int InsertTaskName(const QString &fullPath, int index);
  // A comment line before Index (at the end when Index is negative or past the end).
  int InsertComment(const QString &text, int index);
  void SetComment(int index, const QString &text);

  // Sorts each run of task entries between comment lines (case-insensitive); comment lines
  // keep their places.
  void SortBlocks();
  // Moves the selected entries one step; an entry already at the edge, and those packed
  // against it, stay. Returns the new indexes in the order of Selected as given, sorted
  // ascending for up and descending for down.
  std::vector<int> MoveUp(std::vector<int> selected);
  std::vector<int> MoveDown(std::vector<int> selected);
  // Removes the selected entries; returns the index that becomes current: the entry now at the
  // first removed index, the last entry when that is past the end, -1 for an empty list.
  int Remove(std::vector<int> selected);
  void Clear() { entries_.clear(); }
  // Drops every task entry of the file (exact comparison); true when one was dropped.
  bool RemoveTask(const QString &fullPath);

  // The full paths of the task entries among Indexes, in their order.
  QStringList TaskPaths(const std::vector<int> &indexes) const;

 private:
  QList<TTaskListEntry> &entries_;
};

// One schedule line of a task: "n: text (slot)".
struct TTaskScheduleLine {
  QString Text;
  int Slot = 0;  // 1..16
};

// What the window shows of a backup task file.
struct TBackupTaskInfo {
  bool Ok = false;         // the file exists and could be read
  bool ReadError = false;  // it exists but could not be read
  QString Path;            // full path
  QString Name;            // file name without folder and extension
  QString Note;            // [Global] "Note" with "#" decoded, as comma text
  QStringList NoteLines;   // one line per comma item (one empty line for an empty note)
  int MethodIcon = -1;     // -1 none, 0 encrypt, 1 compress, 2 encrypt and compress
  QString MethodHint;
  bool ShowUser = false, ShowExec = false, ShowMail = false, ShowSec = false;
  bool Ftp = false;
  QString Destination;     // shown text
  int DestTag = 0;         // 0 folder, 1 zip archive in a folder, 2 FTP server
  int DestState = 0;       // 0 local, 1 network share or FTP server, 2 not available
  QString StateText;
  bool AskFreeSpace = false;  // a network share: its free space comes later
  int32_t LogMode = -1;
  QString LogText;         // "Log: " + mode text
  QString MethodText;      // "Method: " + ...
  QString SyncText;
  QString DirSummary;
  QString LastBackup;      // "Last backed up: ..." or empty
  QString LogName;         // [Global] "LogName"
  QString ViewLogHint;
  std::vector<TTaskScheduleLine> Schedules;  // empty: "No schedule configured for this task"
};

// Reads the task file for the window. Never asks and never waits for a network share.
TBackupTaskInfo ReadBackupTaskInfo(const QString &fullPath, const std::array<TAutoTask, kAutoTaskCount> &autoTasks);
// The schedule description of one slot ("Always on logon" ... "Deactivated").
QString ScheduleLineText(const TAutoTask &task);
// The state line of a share once its free space is known.
QString ServerSpaceText(bool success, int64_t freeBytes, int64_t totalBytes);
// The schedule slots (0-based) whose task is the file (exact comparison).
std::vector<int> SchedulesOfTask(const std::array<TAutoTask, kAutoTaskCount> &autoTasks, const QString &fullPath);

// Splits a comma text into its items as the description shows them.
QStringList NoteLinesOf(const QString &commaText);

// The command line of a child instance that runs several tasks one after another (or of the
// parallel runner's children): "-force -noaction -prompt:<wait|delay> -ini:<file> -hide".
QStringList SequenceChildArgs(bool closeAutomatically, const QString &iniName);

}  // namespace arcavel
