/*
 * Keeps an ordered list of task files for one tool kind and supplies the fixed data in which the
 * kinds differ. Entries hold the stored short name, and FullPath expands it whenever files are
 * compared, so two spellings of one file count as the same. The list edited is the caller's own,
 * so each change shows there at once. Insert does not enforce the size limit; Rebuild and Mirror
 * apply it through Kept.
 */
#include "app/ToolTaskList.h"

#include "app/CmdOptions.h"
#include "base/ShellServices.h"
#include "model/ArcavelSettings.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"


#include <algorithm>

namespace arcavel {

namespace {

// Indexed by TToolKind, so the rows must stay in the order of that enum: ToolKindOfExtension
// returns the row number as the kind.
const TToolKindInfo kKinds[kToolKindCount] = {
    {tlRestore, "rsj", "Restore", N_("My restore tasks"), N_("Restore files"), 3, N_("Load restore task"),
     N_("Restore tasks|*.%s"), "Arcavel-Rest-", N_("Restore: "), N_("Restore task"), "restore", 0xC000000Fu,
     lmRestore},
    {tlVerify, "vfj", "Verify", N_("My verify tasks"), N_("Verify files"), 4, N_("Load verify task"),
     N_("Verify tasks|*.%s"), "Arcavel-Ver-", N_("Verify: "), N_("Verify task"), "verify", 0xC0000014u, lmVerify},
    {tlCleanup, "cuj", "Cleanup", N_("My cleanup tasks"), N_("Delete files"), 5, N_("Load cleanup task"),
     N_("Cleanup tasks|*.%s"), "Arcavel-Clean-", N_("Cleanup: "), N_("Cleanup task"), "clean", 0xC0000010u,
     lmCleanup},
};

}  // namespace

const TToolKindInfo &ToolKindInfo(TToolKind kind) { return kKinds[std::clamp(int(kind), 0, kToolKindCount - 1)]; }

int ToolKindOfExtension(const QString &ext) {
  for (int k = 0; k < kToolKindCount; ++k)
    if (ext.compare(QLatin1String(kKinds[k].Ext), Qt::CaseInsensitive) == 0) return k;
  return -1;
}

QStringList ToolShortcutArguments(TToolKind kind, const QString &taskPath) {
  // Each option as a word of its own: "-r" alone would be read as another option.
  return {taskPath, QLatin1Char('-') + QLatin1String(ToolKindInfo(kind).RunOption),
          QLatin1Char('-') + CmdOptionKeyword(TCmdOption::Hide)};
}

QString ToolShortcutFile(TToolKind kind, const QString &desktopDir, const QString &taskPath) {
  QString dir = desktopDir;
  if (!dir.endsWith(u'/')) dir += u'/';
  return dir + QLatin1String(ToolKindInfo(kind).LinkPrefix) + BaseNameOfPath(taskPath) +
         QLatin1String(kShellLinkExtension);
}

QString TToolTaskList::FullPath(const QString &entryText) const {
  return ExpandTaskFileName(entryText, QLatin1String(ToolKindInfo(kind_).Ext));
}

QString TToolTaskList::StoredName(const QString &fullPath) { return TaskNameForHistory(fullPath); }

// Expands each entry on the way; with duplicates the first one is found.
int TToolTaskList::IndexOf(const QString &fullPath) const {
  if (fullPath.isEmpty()) return -1;
  for (int i = 0; i < Count(); ++i)
    if (FullPathAt(i) == fullPath) return i;
  return -1;
}

QList<TTaskListEntry> TToolTaskList::Kept() const {
  QList<TTaskListEntry> kept;
  QStringList seen;
  for (const TTaskListEntry &e : entries_) {
    if (e.Comment || e.Text.isEmpty()) continue;
    const QString full = FullPath(e.Text);
    // Duplicates are judged by the expanded path, but the text of the first entry is kept as it
    // was written.
    if (seen.contains(full)) continue;
    seen << full;
    kept.push_back(TTaskListEntry{e.Text, false});
    if (kept.size() >= kToolListMax) break;
  }
  return kept;
}

// Kept builds a separate list, so replacing the entries it was read from is sound.
void TToolTaskList::Rebuild() { entries_ = Kept(); }

QStringList TToolTaskList::Mirror() const {
  QStringList mirror;
  for (const TTaskListEntry &e : Kept()) mirror << e.Text;
  return mirror;
}

int TToolTaskList::Insert(const QString &fullPath, int index) {
  const int at = IndexOf(fullPath);
  int result = at;
  if (at < 0) {
    // A negative index means the top, and one past the end is cut to the end: index 10 in a list
    // of 3 inserts at 3.
    result = std::clamp(index < 0 ? 0 : index, 0, Count());
    entries_.insert(result, TTaskListEntry{StoredName(fullPath), false});
  } else if (index < 0 && at > 0) {
    entries_.move(at, 0);
    result = 0;
  }
  return result;
}

void TToolTaskList::InsertAtTop(const QStringList &fullPaths) {
  // Going backwards keeps the given order: for a, b, c the inserts run c, b, a, and a ends on top.
  for (qsizetype i = fullPaths.size() - 1; i >= 0; --i) Insert(fullPaths[i], -1);
}

int TToolTaskList::Sort(int current) {
  // The text is remembered because sorting changes the indexes. Without a valid current entry the
  // first one becomes current, or -1 for an empty list.
  const QString remembered = current >= 0 && current < Count() ? Text(current) : QString();
  std::stable_sort(entries_.begin(), entries_.end(), [](const TTaskListEntry &a, const TTaskListEntry &b) {
    return a.Text.compare(b.Text, Qt::CaseInsensitive) < 0;
  });
  if (remembered.isEmpty()) return Count() > 0 ? 0 : -1;
  for (int i = 0; i < Count(); ++i)
    if (Text(i) == remembered) return i;
  return 0;
}

int TToolTaskList::MoveUp(int index) {
  if (index <= 0 || index >= Count()) return index;
  entries_.swapItemsAt(index, index - 1);
  return index - 1;
}

int TToolTaskList::MoveDown(int index) {
  if (index < 0 || index >= Count() - 1) return index;
  entries_.swapItemsAt(index, index + 1);
  return index + 1;
}

int TToolTaskList::Remove(int index) {
  // An index out of range removes nothing and selects the first entry, if there is one.
  if (index < 0 || index >= Count()) return Count() > 0 ? 0 : -1;
  entries_.removeAt(index);
  if (entries_.isEmpty()) return -1;
  // Removing index 4 of 5 entries leaves 4, so the result is min(4, 3) = 3.
  return std::min(index, Count() - 1);
}

bool TToolTaskList::RemoveFile(const QString &fullPath) {
  // Comment lines are left alone even if their text would expand to this path.
  const auto removed = entries_.removeIf([&](const TTaskListEntry &e) { return !e.Comment && FullPath(e.Text) == fullPath; });
  return removed > 0;
}

void TToolTaskList::Clear() {
  entries_.clear();
}

}  // namespace arcavel
