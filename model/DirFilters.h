#pragma once
// The task's directory filters: name patterns that mark the sub-folders of a source folder they
// match. A pattern beginning with "#" (not "##") is a regular expression, one beginning with
// "##" a mask beginning with "#", any other a mask list ("|"). A pattern with "/" is matched
// against the folder's full path with a trailing "/", one without against its name. Folders a
// pattern marks carry the mask marker in the marked-folder list, so taking the patterns away
// again leaves the folders marked by hand. The task file keeps only the hand-made marks: every
// reader applies the patterns again (TTaskLoadOptions::ApplySubDirFilter).

#include "model/ExtensionList.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <vector>

namespace arcavel {

// The filter of a pattern (include mode, ignoring case); false for an empty or invalid one.
// ByPath tells whether it is matched against the full path.
bool DirPatternFilter(const QString &pattern, TTextFilter &filter, bool &byPath);

// The sub-folders of a folder as full paths with a trailing "/", sorted; links to folders left
// out unless allowed. Names that are not UTF-8 are listed with their bytes kept.
QStringList ListSubFolders(const QString &folder, bool withLinks = false);

// Marks (Add) or unmarks the sub-folders of the entry's folder that its patterns (DirMask)
// match. A matching folder is not searched further; links to folders are not followed. False
// when Cancel was raised (the list is then partly done: callers work on a copy).
bool ApplySubDirFilter(TExtensionList &entry, bool add, const std::atomic<bool> *cancel = nullptr);

// "Apply": the folders of the entry's current patterns are unmarked, the given patterns (all
// of the task's when none is chosen) become the entry's and mark their folders.
bool ApplyDirFilters(TExtensionList &entry, const QStringList &chosen, const QStringList &all,
                     const std::atomic<bool> *cancel = nullptr);
// "Remove": the folders of the current patterns are unmarked, the given patterns (all when
// none is chosen) leave the entry, and the remaining ones mark their folders again.
bool RemoveDirFilters(TExtensionList &entry, const QStringList &chosen, const QStringList &all,
                      const std::atomic<bool> *cancel = nullptr);
// Patterns of the entry no longer defined in the task are dropped (with their marks).
void DropUndefinedDirMasks(TExtensionList &entry, const QStringList &taskPatterns);
// A pattern edited in the task's list: the entries that use it use the new text.
void RenameDirPattern(std::vector<TExtensionList> &dirs, const QString &from, const QString &to);

}  // namespace arcavel
