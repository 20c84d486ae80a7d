#pragma once
// The INI file class of every task and settings file. Opened for reading, it never touches the
// file again. Opened for writing, it is written as UTF-16LE with the mark FF FE and CR LF line
// ends, and holds the marker section [Unicode] Encoding=UTF-16LE, so that files written here
// and files written on Windows are interchangeable.
//
// A writable object writes the file when it goes away, even when nothing changed. The
// destructor cannot report a failure, so callers that must know call UpdateFile() first: it
// throws EWriteError, and the destructor then does not write again unless something changed.

#include "base/MemIniFile.h"

#include <cstdint>

namespace arcavel {

inline const QString kIniMarkerSection = QStringLiteral("Unicode");
inline const QString kIniMarkerKey = QStringLiteral("Encoding");
inline const QString kIniMarkerValue = QStringLiteral("UTF-16LE");

class TUnicodeIniFile : public TMemIniFile {
 public:
  // Loads the file for reading only (a missing file gives an empty object).
  static TUnicodeIniFile CreateForRead(const QString &fileName) {
    return TUnicodeIniFile(fileName, true, false);
  }
  // Loads the file for writing; ClearEntries removes every section first.
  static TUnicodeIniFile CreateForWrite(const QString &fileName, bool clearEntries) {
    return TUnicodeIniFile(fileName, false, clearEntries);
  }

  // For objects kept on the heap: readOnly selects CreateForRead, else CreateForWrite.
  TUnicodeIniFile(const QString &fileName, bool readOnly, bool clearEntries);
  // Writes a writable object back (unless UpdateFile already wrote it as it stands). Never
  // throws: a failure here is lost, which is why callers that care call UpdateFile().
  ~TUnicodeIniFile() override;

  bool ReadOnly() const { return readOnly_; }

  // Writes Ident=Value into the marker section (program name and version of the writer).
  void WriteProgramInfo(const QString &ident, const QString &value);
  // Decimal, or hexadecimal after "0x", "0X" or "$"; Default when empty or not a number.
  int64_t ReadInt64(const QString &section, const QString &ident, int64_t defaultValue) const;
  void WriteInt64(const QString &section, const QString &ident, int64_t value);
  // Deletes every key of a section but keeps its header where it is in the file.
  void EraseSectionValues(const QString &section);

  // Writes the file now (no-op for a read-only object). Throws EWriteError; the old file is
  // then unchanged.
  void UpdateFile() override;

 private:
  bool readOnly_;
  bool written_ = false;    // UpdateFile has been tried ...
  uint64_t writtenAt_ = 0;  // ... at this change count
};

}  // namespace arcavel
