#pragma once
// The restore, verify and cleanup lists of the tools page without the window: one list machine
// for the three kinds over the preferences' task lists, the mirror of at most 25 entries that
// the tray menu shows, and what differs between the kinds (extension, texts, command-line
// options of a desktop shortcut, the event of a missing task file).

#include "model/PreferencesFile.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace arcavel {

enum TToolKind : int { tkRestore = 0, tkVerify = 1, tkCleanup = 2 };
inline constexpr int kToolKindCount = 3;
// The most entries a list keeps (and its tray submenu shows).
inline constexpr int kToolListMax = 25;

struct TToolKindInfo {
  TTaskListKind List;
  const char *Ext;            // "rsj"
  const char *Section;        // task-file section, "Restore"
  const char *ListCaption;    // msgid "My restore tasks"
  const char *Title;          // msgid "Restore files"
  int HelpTopic;
  const char *OpenTitle;      // msgid "Load restore task"
  const char *Filter;         // msgid "Restore tasks|*.%s"
  const char *LinkPrefix;     // "Arcavel-Rest-"
  const char *LinkDescription;  // msgid "Restore: "
  const char *ShortcutTitle;  // msgid "Restore task"
  const char *RunOption;      // the command-line keyword of the run kind ("restore")
  uint32_t MissingEventId;    // syslog event of a missing task file in an unattended run
  int LogModeBit;             // the log-mode bit of the kind (lmRestore ...)
};
const TToolKindInfo &ToolKindInfo(TToolKind kind);
// The kind of a task-file extension (without dot, case ignored); -1 for none of the three.
int ToolKindOfExtension(const QString &ext);

// The arguments of a desktop shortcut that runs a task file unattended and hidden:
// the task path, "-restore" (or "-verify", "-clean"), "-hide".
QStringList ToolShortcutArguments(TToolKind kind, const QString &taskPath);
// The shortcut file in Desktop: prefix + task name + the launcher extension.
QString ToolShortcutFile(TToolKind kind, const QString &desktopDir, const QString &taskPath);

// One list: its entries are task file names relative to the task folder when inside it, else
// absolute. Works on the list it is given (the preferences' list), which must outlive it.
class TToolTaskList {
 public:
  TToolTaskList(TToolKind kind, QList<TTaskListEntry> &entries) : kind_(kind), entries_(entries) {}

  TToolKind Kind() const { return kind_; }
  int Count() const { return int(entries_.size()); }
  QString Text(int index) const { return entries_.at(index).Text; }
  // The full path of an entry text (placeholders expanded, in the task folder, with extension).
  QString FullPath(const QString &entryText) const;
  QString FullPathAt(int index) const { return FullPath(Text(index)); }
  // The stored form of a full path.
  static QString StoredName(const QString &fullPath);
  // The entry of a full path (exact comparison); -1 when not listed.
  int IndexOf(const QString &fullPath) const;

  // Rebuilds the mirror from the list and the list from the mirror: comment lines go, a file
  // listed twice stays at its first place, and at most 25 entries remain.
  void Rebuild();
  // The mirror's entries, the list's first entry on top: always what Rebuild leaves of the
  // list as it is now, so the tray menu shows the list's rules before the sub-page is shown.
  QStringList Mirror() const;

  // A file not listed goes to Index (the top when negative); a listed file stays unless Index
  // is negative, then it moves to the top. Returns its index.
  int Insert(const QString &fullPath, int index);
  // Several files from an open dialog: each moved to the top from the last to the first, so
  // they end at the top in the given order.
  void InsertAtTop(const QStringList &fullPaths);
  // Case-insensitive sort; returns the new index of the entry that was at Current.
  int Sort(int current);
  // Swaps with the neighbour; returns the new index (unchanged at the ends).
  int MoveUp(int index);
  int MoveDown(int index);
  // Removes one entry; returns the entry that becomes current (the same index, else the last,
  // -1 for an empty list).
  int Remove(int index);
  // Removes every entry of the file; true when one was removed.
  bool RemoveFile(const QString &fullPath);
  void Clear();

 private:
  // The entries Rebuild keeps: no comment lines, each file once at its first place, at most 25.
  QList<TTaskListEntry> Kept() const;
  TToolKind kind_;
  QList<TTaskListEntry> &entries_;
};

}  // namespace arcavel
