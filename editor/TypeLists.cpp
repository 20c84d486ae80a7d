/*
 * Moves file types between the include and exclude lists of a folder entry and keeps the totals of
 * both sides in step. It also converts an entry's selection to and from a named list, and stores
 * such lists in ini sections, either one per file or numbered within the program's settings. A
 * section carries the types of one mode only, under the key of that mode. The preset lists stay
 * sorted by name because both editing and loading insert through Put.
 */
#include "editor/TypeLists.h"

#include "base/CommaText.h"
#include "base/UnicodeIniFile.h"
#include "platform/Exception.h"
#include "platform/PathQueries.h"


#include <algorithm>

namespace arcavel {

namespace {

const QString kFilter = QStringLiteral("Filter");

// Appends a type with its statistics; its Index becomes its position.
int Append(TTypeList &list, const TTypeList::Entry &entry) {
  const int at = list.Add(entry.Key);
  list[at].Data.FileCount = entry.Data.FileCount;
  list[at].Data.SizeCount = entry.Data.SizeCount;
  return at;
}

// Deletes the type at position i; the types behind it get their new positions as Index.
void RemoveAt(TTypeList &list, int i) {
  // The list is rebuilt rather than shortened, since appending is what assigns new positions:
  // after removing 1 from three types, the former 2 becomes 1.
  TTypeList rest;
  for (int k = 0; k < list.Count(); ++k)
    if (k != i) Append(rest, list[k]);
  list = rest;
}

// One sign serves both directions. For 3 files moved to the exclude side sign is -1, so ICount
// falls by 3 and ECount, from which -3 is subtracted, rises by 3.
void Account(TExtensionList &e, const TExtListData &d, bool toInclude) {
  const int sign = toInclude ? 1 : -1;
  e.ICount += sign * d.FileCount;
  e.IBytes += sign * d.SizeCount;
  e.ECount -= sign * d.FileCount;
  e.EBytes -= sign * d.SizeCount;
}

// A list from a section: Name, Mode (DefaultMode when missing) and the types of that mode.
TTypeListFile ReadTypeList(const TMemIniFile &ini, const QString &section, TIncludeMode defaultMode) {
  TTypeListFile list;
  list.Name = ini.ReadString(section, QStringLiteral("Name"), QString());
  // Any number other than 0 reads as exclude; the default applies only when the key is missing.
  list.Mode = ini.ReadInteger(section, QStringLiteral("Mode"), int(defaultMode)) == 0 ? buInclude : buExclude;
  list.Types = CommaTextToList(
      ini.ReadString(section, list.Mode == buInclude ? QStringLiteral("Include") : QStringLiteral("Exclude"), QString()));
  return list;
}

void WriteTypeList(TMemIniFile &ini, const QString &section, const TTypeListFile &list) {
  ini.WriteString(section, QStringLiteral("Name"), list.Name);
  ini.WriteInteger(section, QStringLiteral("Mode"), list.Mode == buInclude ? 0 : 1);
  ini.WriteString(section, list.Mode == buInclude ? QStringLiteral("Include") : QStringLiteral("Exclude"),
                  ListToCommaText(list.Types));
}

}  // namespace

void MoveTypes(TExtensionList &entry, std::vector<int> indexes, bool toInclude, int firstRow, int lastRow,
               TTypeSelection &sel) {
  TTypeList &from = toInclude ? entry.Exclude : entry.Include;
  TTypeList &to = toInclude ? entry.Include : entry.Exclude;
  std::sort(indexes.begin(), indexes.end());
  // A repeated index would otherwise move a second type, the one that slid into the freed
  // position.
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  if (indexes.empty()) return;
  // Going from the highest index down keeps the remaining ones valid: with 1 and 3 to move,
  // removing 3 leaves 1 where it was.
  for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
    if (*it < 0 || *it >= from.Count()) continue;
    const TTypeList::Entry moved = from[*it];
    // The selection is overwritten on each pass, so the type with the lowest valid index ends up
    // selected in the target list.
    const int at = Append(to, moved);
    (toInclude ? sel.IncludeItem : sel.ExcludeItem) = at;
    Account(entry, moved.Data, toInclude);
    RemoveAt(from, *it);
  }
  // Encodes a row as its complement: row 0 becomes -1, row 2 becomes -3. This keeps it distinct
  // from a type's Index, which is 0 or more.
  if (toInclude) sel.ExcludeItem = -firstRow - 1;
  else sel.IncludeItem = -lastRow - 1;
}

void MoveAllTypes(TExtensionList &entry, bool toInclude, TTypeSelection &sel) {
  TTypeList &from = toInclude ? entry.Exclude : entry.Include;
  TTypeList &to = toInclude ? entry.Include : entry.Exclude;
  for (int i = from.Count() - 1; i >= 0; --i) {
    const TTypeList::Entry moved = from[i];
    Append(to, moved);
    Account(entry, moved.Data, toInclude);
    RemoveAt(from, i);
  }
  // The emptied side is set to exactly zero, even if its totals did not match the sum of its types
  // before.
  if (toInclude) {
    entry.ECount = 0;
    entry.EBytes = 0;
  } else {
    entry.ICount = 0;
    entry.IBytes = 0;
  }
  sel = TTypeSelection{};
}

// Takes the keys of the active mode's list only; the other list and the statistics are left out.
TTypeListFile TypeListOfEntry(const QString &name, const TExtensionList &entry) {
  TTypeListFile l;
  l.Name = name;
  l.Mode = entry.InclMode;
  l.Types = (entry.InclMode == buInclude ? entry.Include : entry.Exclude).Keys();
  return l;
}

// Builds a temporary entry holding just the mode and its types, then hands it over through
// CopyFilter. Repeated types in the list are added once.
void ApplyTypeList(const TTypeListFile &list, TExtensionList &entry) {
  TExtensionList source;
  source.InclMode = list.Mode;
  TTypeList &keys = list.Mode == buInclude ? source.Include : source.Exclude;
  for (const QString &t : list.Types)
    if (keys.IndexOf(t) < 0) keys.Add(t);
  entry.CopyFilter(source);
  entry.Reset();
  entry.DoUpdate = true;
}

bool LoadTypeListFile(const QString &fileName, TTypeListFile &list, QString *error, TIncludeMode defaultMode) {
  if (!PathIsFile(fileName)) {
    // For a missing file the error text is just its name; other failures give the exception's
    // message.
    if (error) *error = fileName;
    return false;
  }
  try {
    // The caller's list is assigned only after reading succeeded, so a failure leaves it as it
    // was.
    list = ReadTypeList(TUnicodeIniFile::CreateForRead(fileName), kFilter, defaultMode);
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

bool SaveTypeListFile(const QString &fileName, const TTypeListFile &list, QString *error, const QString &programVersion) {
  try {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(fileName, true);
    ini.WriteProgramInfo(QStringLiteral("Program"), QStringLiteral("Arcavel"));
    ini.WriteProgramInfo(QStringLiteral("Version"), programVersion);
    WriteTypeList(ini, kFilter, list);
    // Stays inside the try block, so that a failure to write the file is also reported as false.
    ini.UpdateFile();
    return true;
  } catch (const Exception &e) {
    if (error) *error = e.Message();
    return false;
  }
}

int TPresetTypeLists::IndexOf(const QString &name) const {
  for (size_t i = 0; i < lists_.size(); ++i)
    if (lists_[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

// A replaced list keeps its place, because its name can differ only in case and the order ignores
// case. A new one goes before the first greater name: "b" added to "A" and "C" lands at position
// 1. Inserting shifts the positions behind it, so those obtained earlier may no longer fit.
int TPresetTypeLists::Put(const TTypeListFile &list) {
  if (const int at = IndexOf(list.Name); at >= 0) {
    lists_[size_t(at)] = list;
    return at;
  }
  auto pos = std::find_if(lists_.begin(), lists_.end(), [&](const TTypeListFile &l) {
    return l.Name.compare(list.Name, Qt::CaseInsensitive) > 0;
  });
  const auto at = lists_.insert(pos, list);
  return int(at - lists_.begin());
}

void TPresetTypeLists::Remove(int i) {
  if (i >= 0 && i < Count()) lists_.erase(lists_.begin() + i);
}

void TPresetTypeLists::Load(const TMemIniFile &ini) {
  lists_.clear();
  // Caps a count that is too large at kMaxLists; a negative one makes the loop read nothing.
  const int count = std::min(ini.ReadInteger(QStringLiteral("Backup"), QStringLiteral("FilterCount"), 0), kMaxLists);
  for (int n = 0; n < count; ++n) {
    const TTypeListFile l = ReadTypeList(ini, kFilter + QString::number(n), buExclude);
    // Put sorts the lists whatever their order in the settings, and of two with the same name the
    // later one wins, so fewer lists than FilterCount may result.
    if (!l.Name.isEmpty()) Put(l);
  }
}

void TPresetTypeLists::Save(TMemIniFile &ini) const {
  // Without this, sections of a longer set saved before would remain behind the new ones.
  for (int n = 0; n < kMaxLists; ++n) ini.EraseSection(kFilter + QString::number(n));
  // Lists beyond the first kMaxLists in name order are not written.
  const int count = std::min(Count(), kMaxLists);
  ini.WriteInteger(QStringLiteral("Backup"), QStringLiteral("FilterCount"), count);
  for (int n = 0; n < count; ++n) WriteTypeList(ini, kFilter + QString::number(n), lists_[size_t(n)]);
}

}  // namespace arcavel
