#pragma once
// An INI file held in memory: loaded whole, changed in memory, written whole. The format rules
// (shared by every settings and task file of the system):
// - encoding from a byte-order mark, else UTF-8, else Windows-1252 (base/TextFileEncoding.h);
// - lines end with CR LF, CR or LF on reading, CR LF on writing;
// - "[name]" opens a section; "key=value" is split at the first "=", both parts trimmed of
//   blanks and control characters; a line without "=" inside a section is kept as it is;
// - empty lines, lines beginning with ";" and lines before the first section are dropped;
// - sections and keys are found without regard to case; of duplicate keys the first counts;
// - order is kept: a new key goes to the end of its section, a new section to the end.

#include "base/TextFileEncoding.h"
#include "platform/Exception.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace arcavel {

// Failures of INI files; ErrorCode is the system error code (platform/ErrorCodes.h).
class EIniError : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

// The file could not be written: "Error writing to "<file>"". The old file is unchanged.
class EWriteError : public EIniError {
 public:
  using EIniError::EIniError;
};

// An existing file could not be read (no access, a folder, an I/O error). A missing file is no
// error: it reads as empty.
class EIniOpenError : public EIniError {
 public:
  using EIniError::EIniError;
};

// The test that tells a stored password among a file's values (installed with the cipher of
// stored passwords; none: no value is one). A file that holds one is written readable by its
// owner only, and one found readable by others when it is read gets a warning line (stderr).
using TStoredSecretTest = bool (*)(const QString &value);
void SetStoredSecretTest(TStoredSecretTest test);

class TMemIniFile {
 public:
  // Loads the file; a missing file gives an empty object whose encoding is UTF-8 with mark.
  // Throws EIniOpenError when an existing file cannot be read.
  explicit TMemIniFile(const QString &fileName);
  virtual ~TMemIniFile() = default;
  TMemIniFile(const TMemIniFile &) = delete;
  TMemIniFile &operator=(const TMemIniFile &) = delete;

  const QString &FileName() const { return fileName_; }
  // The encoding the file is written in: the one it was read in, unless changed.
  TTextEncoding Encoding() const { return encoding_; }
  void SetEncoding(TTextEncoding encoding) { encoding_ = encoding; }

  QString ReadString(const QString &section, const QString &ident, const QString &defaultValue) const;
  // Line breaks in a key or value become blanks: one entry always stays one line.
  void WriteString(const QString &section, const QString &ident, const QString &value);
  // Decimal with optional sign, or hexadecimal after "$", "0x" or "0X"; Default when the value
  // is empty, not a number or out of range.
  int32_t ReadInteger(const QString &section, const QString &ident, int32_t defaultValue) const;
  void WriteInteger(const QString &section, const QString &ident, int32_t value);
  // Any number other than 0 is true; Default when the value is not a number.
  bool ReadBool(const QString &section, const QString &ident, bool defaultValue) const;
  void WriteBool(const QString &section, const QString &ident, bool value);

  // The keys of a section (bare lines without "=" are not keys).
  QStringList ReadSection(const QString &section) const;
  QStringList ReadSections() const;
  // Every line of a section as stored: "key=value", or the bare line.
  QStringList ReadSectionValues(const QString &section) const;
  bool SectionExists(const QString &section) const;
  bool ValueExists(const QString &section, const QString &ident) const;
  void DeleteKey(const QString &section, const QString &ident);
  // Removes the section with its header.
  void EraseSection(const QString &section);
  void Clear();

  // The whole file as it would be written (text in the file's encoding, with its mark).
  QByteArray FileBytes() const;
  // Writes the file: a temporary file in the same folder, flushed to disk, then renamed over
  // the old one, so a failure never leaves a damaged or shortened file. Throws EWriteError.
  virtual void UpdateFile();
  // Whether a value of the file is a stored password (see SetStoredSecretTest).
  bool HoldsStoredSecret() const;

 protected:
  struct TIniLine {
    QString key;    // empty for a bare line
    QString value;  // the value, or the whole bare line
    bool bare = false;
  };
  struct TIniSection {
    QString name;
    std::vector<TIniLine> lines;
  };

  TIniSection *FindSection(const QString &section);
  const TIniSection *FindSection(const QString &section) const;
  TIniSection &AddSection(const QString &section);
  // Deletes every entry of a section but keeps its header in place.
  void ClearSectionLines(const QString &section);
  // Counts every change, so that owners can tell whether the file is written as it stands.
  uint64_t ChangeCount() const { return changes_; }

 private:
  void Load();
  void Parse(const QString &text);
  static int FindKey(const TIniSection &s, const QString &ident);

  // Sections by case-folded name (the first of duplicates), so that finding one does not read
  // every header: a file with thousands of sections loads in linear time.
  void IndexSection(size_t i);
  void RebuildIndex();

  QString fileName_;
  TTextEncoding encoding_ = TTextEncoding::Utf8Bom;
  std::vector<TIniSection> sections_;
  QHash<QString, size_t> index_;
  uint64_t changes_ = 0;
};

// Parses an INI integer text: decimal with optional sign, or hexadecimal after "$", "0x" or
// "0X" (two's complement of the width). False for anything else or a value out of range.
bool ParseIniInt64(const QString &text, int64_t *value);

}  // namespace arcavel
