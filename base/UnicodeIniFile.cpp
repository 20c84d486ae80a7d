#include "base/UnicodeIniFile.h"

namespace arcavel {

TUnicodeIniFile::TUnicodeIniFile(const QString &fileName, bool readOnly, bool clearEntries)
    : TMemIniFile(fileName), readOnly_(readOnly) {
  if (readOnly_) return;
  if (clearEntries) Clear();
  SetEncoding(TTextEncoding::Utf16LE);
  // An existing "Encoding" entry is kept whatever it says: nothing reads it.
  if (clearEntries || !ValueExists(kIniMarkerSection, kIniMarkerKey))
    WriteString(kIniMarkerSection, kIniMarkerKey, kIniMarkerValue);
}

TUnicodeIniFile::~TUnicodeIniFile() {
  if (readOnly_ || (written_ && writtenAt_ == ChangeCount())) return;
  try {
    TMemIniFile::UpdateFile();
  } catch (...) {
    // A destructor must not throw; UpdateFile() is the way to learn of the failure.
  }
}

void TUnicodeIniFile::WriteProgramInfo(const QString &ident, const QString &value) {
  WriteString(kIniMarkerSection, ident, value);
}

int64_t TUnicodeIniFile::ReadInt64(const QString &section, const QString &ident, int64_t defaultValue) const {
  int64_t v;
  return ParseIniInt64(ReadString(section, ident, QString()), &v) ? v : defaultValue;
}

void TUnicodeIniFile::WriteInt64(const QString &section, const QString &ident, int64_t value) {
  WriteString(section, ident, QString::number(value));
}

void TUnicodeIniFile::EraseSectionValues(const QString &section) { ClearSectionLines(section); }

void TUnicodeIniFile::UpdateFile() {
  if (readOnly_) return;
  // Counted as tried even when it fails: the caller has the error, and the destructor
  // should not hit a full disk a second time for nothing.
  written_ = true;
  writtenAt_ = ChangeCount();
  TMemIniFile::UpdateFile();
}

}  // namespace arcavel
