#pragma once
// Lists of recently used entries (folders, file names, servers, commands) kept in an INI
// section as Prefix + "0" (the most recent), Prefix + "1", ... Entries are compared without
// regard to case. In quoted mode a double quote is stored as "#" and "#" reads back as a
// double quote (for entries such as command lines).

#include "base/MemIniFile.h"

#include <QString>
#include <QStringList>

namespace arcavel {

inline constexpr int kDefaultHistoryCount = 50;

// The prefix of the keys when the caller gives none.
QString HistoryPrefix(const QString &prefix);

// Reads up to MaxCount entries. A missing section leaves List as it is; otherwise List is
// replaced: missing or empty keys are skipped, duplicates dropped.
void LoadHistory(const TMemIniFile &ini, const QString &section, const QString &prefix, QStringList &list,
                 bool quoted, int maxCount = kDefaultHistoryCount);
void LoadHistoryFromFile(const QString &fileName, const QString &section, const QString &prefix,
                         QStringList &list, bool quoted, int maxCount = kDefaultHistoryCount);
// Writes the first MaxCount entries; EraseFirst removes the section first, so keys beyond
// the new count disappear.
void SaveHistory(TMemIniFile &ini, const QString &section, const QString &prefix, bool eraseFirst,
                 const QStringList &list, bool quoted, int maxCount = kDefaultHistoryCount);
// The same on a file, which is then written (EWriteError on failure).
void SaveHistoryToFile(const QString &fileName, const QString &section, const QString &prefix,
                       bool eraseFirst, const QStringList &list, bool quoted,
                       int maxCount = kDefaultHistoryCount);

// Puts Text at the top: an entry already in the list moves up and takes the new spelling; a
// full list loses its last entry. An empty Text is ignored.
void AddHistoryItem(QStringList &list, const QString &text, int maxCount = kDefaultHistoryCount);
// Removes the entry found for Text; nothing for an empty or absent Text.
void RemoveListString(QStringList &list, const QString &text);

}  // namespace arcavel
