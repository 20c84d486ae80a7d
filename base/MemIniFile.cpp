/*
 * Load reads the whole file, decodes it and lets Parse turn it into an ordered list of sections
 * with their lines; the read methods look entries up there, the write methods change them, and
 * UpdateFile encodes the list and replaces the file. The list holds the data and its order, while
 * index_ only maps case-folded names to positions in it, so code that removes or moves sections
 * must rebuild the index. The encoding found on loading is reused on writing. Changes stay in
 * memory until UpdateFile is called.
 */
#include "base/MemIniFile.h"

#include "base/SafeFormat.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/SafeWrite.h"
#include "platform/Translate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <atomic>
#include <cstdio>
#include <mutex>

#include <QSet>

namespace arcavel {

namespace {

std::atomic<TStoredSecretTest> gSecretTest{nullptr};

// Covers tabs and control characters as well as the blank; a no-break space (160) is kept.
bool IsTrimChar(QChar c) { return c.unicode() <= 32; }

QString TrimIni(const QString &s) {
  qsizetype b = 0, e = s.size();
  while (b < e && IsTrimChar(s.at(b))) ++b;
  while (e > b && IsTrimChar(s.at(e - 1))) --e;
  return s.mid(b, e - b);
}

// Works on its own copy. A CR LF pair becomes two blanks, as each character is replaced by itself.
QString SingleLine(QString s) {
  for (QChar &c : s)
    if (c == u'\r' || c == u'\n') c = u' ';
  return s;
}

bool SameText(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

int HexDigit(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return -1;
}

// Decimal or hexadecimal of a given width (32 or 64 bits); see ParseIniInt64.
bool ParseIniInt(const QString &text, int bits, int64_t *value) {
  // Only leading blanks are skipped; a trailing one fails as a non-digit, though values from Parse
  // are already trimmed.
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text.at(i) == u' ') ++i;
  bool negative = false;
  if (i < n && (text.at(i) == u'-' || text.at(i) == u'+')) negative = text.at(i++) == u'-';
  bool hex = false;
  if (i < n && text.at(i) == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && text.at(i) == u'0' && (text.at(i + 1) == u'x' || text.at(i + 1) == u'X')) {
    hex = true;
    i += 2;
  }
  // Nothing but blanks, a sign or a prefix is no number: "", "-" and "$" all fail here.
  if (i >= n) return false;
  uint64_t acc = 0;
  if (hex) {
    const int maxDigits = bits / 4;
    int digits = 0;
    for (; i < n; ++i) {
      const int d = HexDigit(text.at(i));
      if (d < 0) return false;
      if (acc == 0 && d == 0) continue;  // leading zeros do not count towards the width
      // At 32 bits, "$00000000FF" has two counted digits and gives 255, while "$100000000" has
      // nine and fails.
      if (++digits > maxDigits) return false;
      acc = (acc << 4) | uint64_t(d);
    }
    // The digits are a bit pattern, not a magnitude: "$FFFFFFFF" is -1 at 32 bits but 4294967295
    // at 64.
    int64_t v = bits == 32 ? int64_t(int32_t(uint32_t(acc))) : int64_t(acc);
    *value = negative ? int64_t(0 - uint64_t(v)) : v;
    // Wraps the negated value back to 32 bits: "-$80000000" becomes 2147483648 above and
    // -2147483648 here.
    if (bits == 32 && negative) *value = int64_t(int32_t(uint32_t(uint64_t(*value))));
    return true;
  }
  // A negative number may be one larger in magnitude, so "-2147483648" passes at 32 bits and
  // "2147483648" does not.
  const uint64_t limit = bits == 32 ? (negative ? uint64_t(INT32_MAX) + 1 : uint64_t(INT32_MAX))
                                    : (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX));
  for (; i < n; ++i) {
    const char16_t u = text.at(i).unicode();
    if (u < '0' || u > '9') return false;
    const uint64_t d = u - '0';
    // Tests before multiplying, so acc cannot overflow. With limit 2147483647 and acc 214748364, a
    // next digit 7 gives (limit - 7) / 10 = 214748364 and passes; 8 gives 214748363 and fails.
    if (acc > (limit - d) / 10) return false;
    acc = acc * 10 + d;
  }
  *value = negative ? int64_t(0 - acc) : int64_t(acc);
  return true;
}

// The file's bytes, or an empty array for a missing file; throws EIniOpenError otherwise.
QByteArray ReadWholeFile(const QString &fileName) {
  const QByteArray path = FileNameToBytes(fileName);
  const int fd = sys::Open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that a part of the path is not a folder, so the file cannot exist either.
    if (errno == ENOENT || errno == ENOTDIR) return QByteArray();
    const uint32_t code = LastError();
    throw EIniOpenError(SafeFormat(_("Cannot open file \"%s\". %s"), {fileName, SystemErrorMessage(code)}),
                        code);
  }
  QByteArray data;
  char buf[65536];
  for (;;) {
    const ssize_t r = sys::Read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      // Fetched before Close, which could replace the error with its own.
      const uint32_t code = LastError();
      sys::Close(fd);
      throw EIniOpenError(SafeFormat(_("Cannot open file \"%s\". %s"), {fileName, SystemErrorMessage(code)}),
                          code);
    }
    if (r == 0) break;
    data.append(buf, r);
  }
  sys::Close(fd);
  return data;
}

// Written through the safe writer (temporary file, fdatasync, rename), so readers see the old
// file or the new one, never a part. A symbolic link is written through: its target gets the
// new contents and the link stays. The old file's permissions (a task file may hold
// passwords) and, where allowed, its owner are kept; a file with a stored password (secret)
// is new with 0600 and never keeps permissions for its group or others.
uint32_t WriteFileSafely(const QString &fileName, const QByteArray &data, bool secret) {
  QString target = fileName;
  QByteArray bytes = FileNameToBytes(fileName);
  struct stat st {};
  // LStat looks at the link itself, which is how a symbolic link is told from a plain file.
  bool exists = sys::LStat(bytes.constData(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    exists = false;  // a dangling link is replaced by the file
    if (char *real = sys::RealPath(bytes.constData(), nullptr)) {
      bytes = QByteArray(real);
      // RealPath, given no buffer, allocates the result, and it must be released with free.
      std::free(real);
      target = FileNameFromBytes(bytes);
      exists = sys::Stat(bytes.constData(), &st) == 0;
    }
  }
  TSafeFileWriter writer;
  if (const uint32_t err = writer.Open(target, secret ? 0600 : 0666)) return err;
  if (exists) {
    // Done before any contents are written. The mask also strips the file-type bits; with a
    // secret, an old mode of 0644 becomes 0600, without one it stays 0644.
    if (sys::FChMod(writer.Handle(), st.st_mode & (secret ? 07700 : 07777)) != 0) return LastError();
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
      if (sys::FChOwn(writer.Handle(), st.st_uid, st.st_gid) != 0) {
        /* not permitted: the file becomes ours */
      }
  }
  // An error here returns before Commit, so the new file does not take the old one's place.
  if (const uint32_t err = writer.Write(data.constData(), data.size())) return err;
  return writer.Commit();
}

}  // namespace

bool ParseIniInt64(const QString &text, int64_t *value) { return ParseIniInt(text, 64, value); }

void SetStoredSecretTest(TStoredSecretTest test) { gSecretTest.store(test); }

TMemIniFile::TMemIniFile(const QString &fileName) : fileName_(fileName) { Load(); }

// Does not touch changes_, so a freshly loaded object has a change count of 0.
void TMemIniFile::Load() {
  sections_.clear();
  index_.clear();
  if (fileName_.isEmpty()) return;
  const QByteArray bytes = ReadWholeFile(fileName_);
  // An existing file of zero bytes takes this way too: nothing was appended to its array, so that
  // is null as well.
  if (bytes.isNull()) return;  // missing: keep the encoding of new files
  Parse(DecodeTextFile(bytes, &encoding_));
  // A stored password is obscured, not encrypted against a reader with the program: a file
  // that others may read and that holds one is worth a warning (once per file and process).
  struct stat st {};
  // 044 are the read bits of group and others: mode 0640 leaves 040 and qualifies, 0600 leaves 0.
  // The scan through all values comes last, so it runs only for files that others may read.
  if (sys::Stat(FileNameToBytes(fileName_).constData(), &st) == 0 && (st.st_mode & 044) != 0 && HoldsStoredSecret()) {
    // The set is shared by all objects of the process, which may load files on different threads,
    // hence the mutex.
    static std::mutex lock;
    static QSet<QString> warned;
    const std::lock_guard<std::mutex> hold(lock);
    if (!warned.contains(fileName_)) {
      warned.insert(fileName_);
      std::fprintf(stderr, "%s\n",
                   qPrintable(SafeFormat(_("Warning: \"%s\" holds a stored password and can be read by other users"),
                                         {fileName_})));
    }
  }
}

// Splits the text in one pass. A header always opens a new entry, even when the name occurred
// before: the later section keeps its own lines and is written back, but lookups by name reach
// only the first.
void TMemIniFile::Parse(const QString &text) {
  TIniSection *current = nullptr;
  qsizetype pos = 0;
  const qsizetype n = text.size();
  while (pos < n) {
    qsizetype end = pos;
    while (end < n && text.at(end) != u'\r' && text.at(end) != u'\n') ++end;
    const QString line = TrimIni(text.mid(pos, end - pos));
    pos = end;
    // CR LF counts as one line break, a lone CR or LF as one each.
    if (pos < n) pos += (text.at(pos) == u'\r' && pos + 1 < n && text.at(pos + 1) == u'\n') ? 2 : 1;
    if (line.isEmpty() || line.at(0) == u';') continue;
    if (line.at(0) == u'[' && line.back() == u']') {
      sections_.push_back(TIniSection{TrimIni(line.mid(1, line.size() - 2)), {}});
      IndexSection(sections_.size() - 1);
      // push_back may move the sections in memory, so the pointer is taken anew after each header.
      current = &sections_.back();
      continue;
    }
    if (!current) continue;
    // "a=b=c" gives key "a" and value "b=c"; "=x" gives an empty key, which is still not a bare
    // line.
    const qsizetype eq = line.indexOf(u'=');
    if (eq >= 0)
      current->lines.push_back(TIniLine{TrimIni(line.left(eq)), TrimIni(line.mid(eq + 1)), false});
    else
      current->lines.push_back(TIniLine{QString(), line, true});
  }
}

void TMemIniFile::IndexSection(size_t i) {
  const QString key = sections_[i].name.toCaseFolded();
  // Keeps the first position of a name, so sections must be indexed in file order.
  if (!index_.contains(key)) index_.insert(key, i);
}

// Needed after an erase, which shifts the positions of all later sections and may bring a
// duplicate name to the front.
void TMemIniFile::RebuildIndex() {
  index_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) IndexSection(i);
}

TMemIniFile::TIniSection *TMemIniFile::FindSection(const QString &section) {
  return const_cast<TIniSection *>(std::as_const(*this).FindSection(section));
}

// The pointer goes into sections_ and holds only until a section is added or removed.
const TMemIniFile::TIniSection *TMemIniFile::FindSection(const QString &section) const {
  const auto it = index_.constFind(section.toCaseFolded());
  return it == index_.cend() ? nullptr : &sections_[it.value()];
}

// The reference becomes invalid when the next section is added, so use it at once, as WriteString
// does.
TMemIniFile::TIniSection &TMemIniFile::AddSection(const QString &section) {
  if (TIniSection *s = FindSection(section)) return *s;
  sections_.push_back(TIniSection{SingleLine(section), {}});
  IndexSection(sections_.size() - 1);
  ++changes_;
  return sections_.back();
}

// Bare lines are passed over because their key is empty and would match an empty ident.
int TMemIniFile::FindKey(const TIniSection &s, const QString &ident) {
  for (size_t i = 0; i < s.lines.size(); ++i)
    if (!s.lines[i].bare && SameText(s.lines[i].key, ident)) return int(i);
  return -1;
}

// A key that is present with an empty value returns the empty text, not the default.
QString TMemIniFile::ReadString(const QString &section, const QString &ident,
                                const QString &defaultValue) const {
  const TIniSection *s = FindSection(section);
  if (!s) return defaultValue;
  const int k = FindKey(*s, ident);
  return k < 0 ? defaultValue : s->lines[k].value;
}

// An existing key keeps its place in the section but takes the spelling given here.
void TMemIniFile::WriteString(const QString &section, const QString &ident, const QString &value) {
  TIniSection &s = AddSection(section);
  const int k = FindKey(s, ident);
  if (k >= 0) {
    s.lines[k].key = SingleLine(ident);
    s.lines[k].value = SingleLine(value);
  } else {
    s.lines.push_back(TIniLine{SingleLine(ident), SingleLine(value), false});
  }
  // Counts even when the value is the same, and a write that creates its section counts twice,
  // once in AddSection. Compare the counter for equality only.
  ++changes_;
}

int32_t TMemIniFile::ReadInteger(const QString &section, const QString &ident, int32_t defaultValue) const {
  int64_t v;
  // A missing key reads as an empty text, which fails to parse, so missing, empty and malformed
  // values share one way to the default.
  if (!ParseIniInt(ReadString(section, ident, QString()), 32, &v)) return defaultValue;
  return int32_t(v);
}

void TMemIniFile::WriteInteger(const QString &section, const QString &ident, int32_t value) {
  WriteString(section, ident, QString::number(value));
}

// The text "true" is no number and gives the default; "2" gives true.
bool TMemIniFile::ReadBool(const QString &section, const QString &ident, bool defaultValue) const {
  return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(const QString &section, const QString &ident, bool value) {
  WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList TMemIniFile::ReadSection(const QString &section) const {
  QStringList keys;
  if (const TIniSection *s = FindSection(section))
    for (const auto &l : s->lines)
      if (!l.bare) keys << l.key;
  return keys;
}

QStringList TMemIniFile::ReadSections() const {
  QStringList names;
  for (const auto &s : sections_) names << s.name;
  return names;
}

QStringList TMemIniFile::ReadSectionValues(const QString &section) const {
  QStringList values;
  if (const TIniSection *s = FindSection(section))
    for (const auto &l : s->lines) values << (l.bare ? l.value : l.key + u'=' + l.value);
  return values;
}

bool TMemIniFile::SectionExists(const QString &section) const { return FindSection(section) != nullptr; }

bool TMemIniFile::ValueExists(const QString &section, const QString &ident) const {
  const TIniSection *s = FindSection(section);
  return s && FindKey(*s, ident) >= 0;
}

// Removes the first match only; if the key occurs again further down, that entry is found from now
// on.
void TMemIniFile::DeleteKey(const QString &section, const QString &ident) {
  TIniSection *s = FindSection(section);
  if (!s) return;
  const int k = FindKey(*s, ident);
  if (k < 0) return;
  s->lines.erase(s->lines.begin() + k);
  ++changes_;
}

void TMemIniFile::EraseSection(const QString &section) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it) {
    if (SameText(it->name, section)) {
      sections_.erase(it);
      RebuildIndex();
      ++changes_;
      // The erase has invalidated the iterator, so the loop must end here. Of sections with the
      // same name, only the first goes.
      return;
    }
  }
}

void TMemIniFile::ClearSectionLines(const QString &section) {
  if (TIniSection *s = FindSection(section)) {
    s->lines.clear();
    ++changes_;
  }
}

// The encoding stays, and the file on disk is unchanged until UpdateFile.
void TMemIniFile::Clear() {
  sections_.clear();
  index_.clear();
  ++changes_;
}

// A section A with k=1 becomes "[A]", "k=1" and an empty line, which Parse drops again on loading.
// Duplicate sections and keys are written out as they stand.
QByteArray TMemIniFile::FileBytes() const {
  QString text;
  for (const auto &s : sections_) {
    text += u'[' + s.name + QStringLiteral("]\r\n");
    for (const auto &l : s.lines) {
      text += l.bare ? l.value : l.key + u'=' + l.value;
      text += QStringLiteral("\r\n");
    }
    text += QStringLiteral("\r\n");
  }
  return EncodeTextFile(text, encoding_);
}

bool TMemIniFile::HoldsStoredSecret() const {
  const TStoredSecretTest test = gSecretTest.load();
  if (!test) return false;
  for (const TIniSection &s : sections_)
    for (const TIniLine &l : s.lines)
      if (!l.bare && !l.value.isEmpty() && test(l.value)) return true;
  return false;
}

// The test runs on the values as they are now, so a password added since loading already narrows
// the permissions of this write. changes_ is not reset: an owner that wants to know what is
// unsaved must remember the count itself.
void TMemIniFile::UpdateFile() {
  const uint32_t err = WriteFileSafely(fileName_, FileBytes(), HoldsStoredSecret());
  if (err) throw EWriteError(SafeFormat(_("Error writing to \"%s\""), {fileName_}), err);
}

}  // namespace arcavel
