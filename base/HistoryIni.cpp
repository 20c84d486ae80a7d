/*
 * Turns a recent-entries list into numbered keys of an INI section and back, and keeps the list in
 * order in memory. Index 0 is the newest entry in both forms. The file variants wrap those that
 * take an INI object; adding and removing touch the list alone, so a change lasts only once it is
 * saved.
 */
#include "base/HistoryIni.h"

#include <algorithm>

namespace arcavel {

namespace {

qsizetype IndexOfText(const QStringList &list, const QString &text) {
  for (qsizetype i = 0; i < list.size(); ++i)
    if (list.at(i).compare(text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

}  // namespace

QString HistoryPrefix(const QString &prefix) { return prefix.isEmpty() ? QStringLiteral("History") : prefix; }

void LoadHistory(const TMemIniFile &ini, const QString &section, const QString &prefix, QStringList &list,
                 bool quoted, int maxCount) {
  if (!ini.SectionExists(section)) return;
  const QString p = HistoryPrefix(prefix);
  list.clear();
  // Goes on past a gap instead of stopping: with keys 0 and 2 filled and maxCount 3, both load, as
  // items 0 and 1.
  for (int i = 0; i < maxCount; ++i) {
    QString entry = ini.ReadString(section, p + QString::number(i), QString());
    if (entry.isEmpty()) continue;
    // Done before the duplicate check, so entries are compared in the form the list holds.
    if (quoted) entry.replace(u'#', u'"');
    if (!list.contains(entry, Qt::CaseInsensitive)) list << entry;
  }
}

void LoadHistoryFromFile(const QString &fileName, const QString &section, const QString &prefix,
                         QStringList &list, bool quoted, int maxCount) {
  LoadHistory(TMemIniFile(fileName), section, prefix, list, quoted, maxCount);
}

void SaveHistory(TMemIniFile &ini, const QString &section, const QString &prefix, bool eraseFirst,
                 const QStringList &list, bool quoted, int maxCount) {
  // Without this, saving 3 entries over 5 leaves the old keys 3 and 4 to be loaded again.
  if (eraseFirst) ini.EraseSection(section);
  const QString p = HistoryPrefix(prefix);
  // A negative maxCount counts as 0, so no entry is written.
  const qsizetype n = std::min<qsizetype>(std::max(maxCount, 0), list.size());
  for (qsizetype i = 0; i < n; ++i) {
    QString entry = list.at(i);
    if (quoted) entry.replace(u'"', u'#');
    ini.WriteString(section, p + QString::number(i), entry);
  }
}

void SaveHistoryToFile(const QString &fileName, const QString &section, const QString &prefix,
                       bool eraseFirst, const QStringList &list, bool quoted, int maxCount) {
  TMemIniFile ini(fileName);
  SaveHistory(ini, section, prefix, eraseFirst, list, quoted, maxCount);
  ini.UpdateFile();
}

void AddHistoryItem(QStringList &list, const QString &text, int maxCount) {
  if (text.isEmpty()) return;
  const qsizetype found = IndexOfText(list, text);
  if (found < 0) {
    // The empty check keeps removeLast off an empty list when maxCount is 0 or less.
    if (!list.isEmpty() && list.size() >= maxCount) list.removeLast();
    list.prepend(text);
  } else {
    if (found > 0) list.move(found, 0);
    list[0] = text;
  }
}

void RemoveListString(QStringList &list, const QString &text) {
  if (text.isEmpty()) return;
  const qsizetype found = IndexOfText(list, text);
  if (found >= 0) list.removeAt(found);
}

}  // namespace arcavel
