#pragma once
// The file types of a source folder moved between its two lists ("Only these" on the include
// side, "Never" on the exclude side) with their statistics, and the named type lists kept in
// the program's settings or in ".but" files.

#include "model/ExtensionList.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace arcavel {

class TMemIniFile;

// Which rows the two list views select next: a value >= 0 is a type's Index, a negative one
// the complement of a row position (-1 the first row).
struct TTypeSelection {
  int IncludeItem = -1;
  int ExcludeItem = -1;
};

// Moves the types with the given Index values to the other list (toInclude: from Exclude to
// Include), highest index first, with their counts. FirstRow and LastRow are the positions of
// the first and last selected rows in the source view: the row then at that place (first for
// including, last for excluding) is selected next.
void MoveTypes(TExtensionList &entry, std::vector<int> indexes, bool toInclude, int firstRow, int lastRow,
               TTypeSelection &sel);
// Moves every type, last to first.
void MoveAllTypes(TExtensionList &entry, bool toInclude, TTypeSelection &sel);

// A named type selection: the types of its mode's list.
struct TTypeListFile {
  QString Name;
  TIncludeMode Mode = buExclude;
  QStringList Types;
  bool operator==(const TTypeListFile &) const = default;
};

// The named list of an entry's type selection, and back.
TTypeListFile TypeListOfEntry(const QString &name, const TExtensionList &entry);
void ApplyTypeList(const TTypeListFile &list, TExtensionList &entry);

// Reads a ".but" file; a file without [Filter] gives an empty name in "all except" mode.
// DefaultMode is the mode of a file without "Mode". False (with Error) when it cannot be read.
bool LoadTypeListFile(const QString &fileName, TTypeListFile &list, QString *error = nullptr,
                      TIncludeMode defaultMode = buExclude);
// Writes one (UTF-16LE with its marker section); false with Error when it cannot be written.
bool SaveTypeListFile(const QString &fileName, const TTypeListFile &list, QString *error = nullptr,
                      const QString &programVersion = QStringLiteral(ARCAVEL_VERSION));

// The editor's preconfigured type lists, in name order (without regard to case), kept in the
// program's settings: [Backup] FilterCount and one section "Filter" + n per list.
class TPresetTypeLists {
 public:
  static constexpr int kMaxLists = 100;
  int Count() const { return int(lists_.size()); }
  const TTypeListFile &operator[](int i) const { return lists_[size_t(i)]; }
  // Position of a list by name (without regard to case), -1 when absent.
  int IndexOf(const QString &name) const;
  // Adds a list, or replaces the one of that name; returns its position.
  int Put(const TTypeListFile &list);
  void Remove(int i);
  // Reads the lists (sections with an empty name are skipped).
  void Load(const TMemIniFile &ini);
  // Writes them after erasing all hundred sections.
  void Save(TMemIniFile &ini) const;
  bool operator==(const TPresetTypeLists &) const = default;

 private:
  std::vector<TTypeListFile> lists_;
};

}  // namespace arcavel
