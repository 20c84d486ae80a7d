/*
 * Converts ZIP records between structs and their little-endian bytes, and entry names between text
 * and stored bytes. The AppendTo methods write fields in file order through the PutLE helpers, so
 * the fixed offsets in a matching Parse must change together with them. Name, extra field and
 * comment follow the fixed parts and are left to the caller, as are their lengths. Name conversion
 * in both directions shares one set of lookup tables, built at first use. Decoding leaves
 * separators alone; NormalizeZipEntryName then works on the text and decides whether it may serve
 * as a relative path.
 */
#include "copyengine/ZipFormat.h"

#include "platform/FileName.h"

#include <QList>
#include <QStringView>

#include <zlib.h>

#include <algorithm>
#include <array>

namespace arcavel {

void PutLE16(QByteArray &out, uint16_t v) {
  out.append(char(v & 0xFF));
  out.append(char(v >> 8));
}
void PutLE32(QByteArray &out, uint32_t v) {
  PutLE16(out, uint16_t(v & 0xFFFF));
  PutLE16(out, uint16_t(v >> 16));
}
void PutLE64(QByteArray &out, uint64_t v) {
  PutLE32(out, uint32_t(v & 0xFFFFFFFFu));
  PutLE32(out, uint32_t(v >> 32));
}
// Overwrites bytes that are already in the buffer and never extends it: pos and the whole width of
// the value must lie within its current size.
void SetLE16(QByteArray &out, qsizetype pos, uint16_t v) {
  out[pos] = char(v & 0xFF);
  out[pos + 1] = char(v >> 8);
}
void SetLE32(QByteArray &out, qsizetype pos, uint32_t v) {
  SetLE16(out, pos, uint16_t(v & 0xFFFF));
  SetLE16(out, pos + 2, uint16_t(v >> 16));
}
void SetLE64(QByteArray &out, qsizetype pos, uint64_t v) {
  SetLE32(out, pos, uint32_t(v & 0xFFFFFFFFu));
  SetLE32(out, pos + 4, uint32_t(v >> 32));
}

// Writes 11 bytes: the tag and size take 4, and ESize counts only the 7 after them (2 + 2 + 1 +
// 2). A new field here must raise ESize and kZipAesFieldSize too.
void TPKExtraEncField::AppendTo(QByteArray &out) const {
  PutLE16(out, Tag);
  PutLE16(out, ESize);
  PutLE16(out, Version);
  out.append(Vendor[0]);
  out.append(Vendor[1]);
  out.append(char(Mode));
  PutLE16(out, Method);
}

void TZipLocalHeader::AppendTo(QByteArray &out) const {
  PutLE32(out, kZipLocalSig);
  PutLE16(out, Version);
  PutLE16(out, Flags);
  PutLE16(out, Method);
  PutLE32(out, TimeStamp);
  PutLE32(out, Crc);
  PutLE32(out, CSize);
  PutLE32(out, USize);
  PutLE16(out, NameLength);
  PutLE16(out, ExtraLength);
}

// The length test comes first, so the signature is not read from a short buffer. On false the
// fields keep their old values. Success says nothing about the NameLength + ExtraLength bytes that
// follow; the caller must check that they are there.
bool TZipLocalHeader::Parse(const uint8_t *p, qsizetype size) {
  if (size < kZipLocalHeaderSize || GetLE32(p) != kZipLocalSig) return false;
  Version = GetLE16(p + 4);
  Flags = GetLE16(p + 6);
  Method = GetLE16(p + 8);
  TimeStamp = GetLE32(p + 10);
  Crc = GetLE32(p + 14);
  CSize = GetLE32(p + 18);
  USize = GetLE32(p + 22);
  NameLength = GetLE16(p + 26);
  ExtraLength = GetLE16(p + 28);
  return true;
}

void TZipCentralHeader::AppendTo(QByteArray &out) const {
  PutLE32(out, kZipCentralSig);
  PutLE16(out, VersionMadeBy);
  PutLE16(out, Version);
  PutLE16(out, Flags);
  PutLE16(out, Method);
  PutLE32(out, TimeStamp);
  PutLE32(out, Crc);
  PutLE32(out, CSize);
  PutLE32(out, USize);
  PutLE16(out, NameLength);
  PutLE16(out, ExtraLength);
  PutLE16(out, CommentLength);
  PutLE16(out, DiskStart);
  PutLE16(out, InternalAttr);
  PutLE32(out, ExternalAttr);
  PutLE32(out, Offset);
}

// The variable parts follow in the order name, extra field, comment, so the next header starts 46
// + NameLength + ExtraLength + CommentLength bytes after p. None of these lengths is compared with
// size here.
bool TZipCentralHeader::Parse(const uint8_t *p, qsizetype size) {
  if (size < kZipCentralHeaderSize || GetLE32(p) != kZipCentralSig) return false;
  VersionMadeBy = GetLE16(p + 4);
  Version = GetLE16(p + 6);
  Flags = GetLE16(p + 8);
  Method = GetLE16(p + 10);
  TimeStamp = GetLE32(p + 12);
  Crc = GetLE32(p + 16);
  CSize = GetLE32(p + 20);
  USize = GetLE32(p + 24);
  NameLength = GetLE16(p + 28);
  ExtraLength = GetLE16(p + 30);
  CommentLength = GetLE16(p + 32);
  DiskStart = GetLE16(p + 34);
  InternalAttr = GetLE16(p + 36);
  ExternalAttr = GetLE32(p + 38);
  Offset = GetLE32(p + 42);
  return true;
}

void TZipEndRecord::AppendTo(QByteArray &out) const {
  PutLE32(out, kZipEndSig);
  PutLE16(out, ThisDisk);
  PutLE16(out, DirDisk);
  PutLE16(out, EntriesThisDisk);
  PutLE16(out, TotalEntries);
  PutLE32(out, DirSize);
  PutLE32(out, DirOffset);
  PutLE16(out, CommentLength);
}

// Values are taken as stored, including the all-ones markers; NeedsZip64 has to be asked before
// the counts and offsets are used.
bool TZipEndRecord::Parse(const uint8_t *p, qsizetype size) {
  if (size < kZipEndRecordSize || GetLE32(p) != kZipEndSig) return false;
  ThisDisk = GetLE16(p + 4);
  DirDisk = GetLE16(p + 6);
  EntriesThisDisk = GetLE16(p + 8);
  TotalEntries = GetLE16(p + 10);
  DirSize = GetLE32(p + 12);
  DirOffset = GetLE32(p + 16);
  CommentLength = GetLE16(p + 20);
  return true;
}

void TZip64EndRecord::AppendTo(QByteArray &out) const {
  PutLE32(out, kZip64EndSig);
  // The record's size field leaves out the signature (4 bytes) and itself (8), so 56 - 12 = 44 is
  // stored.
  PutLE64(out, kZip64EndRecordSize - 12);
  PutLE16(out, VersionMadeBy);
  PutLE16(out, Version);
  PutLE32(out, ThisDisk);
  PutLE32(out, DirDisk);
  PutLE64(out, EntriesThisDisk);
  PutLE64(out, TotalEntries);
  PutLE64(out, DirSize);
  PutLE64(out, DirOffset);
}

// Skips the size field at offset 4 without checking it. Only the fixed 56 bytes are read, so
// extension data behind them goes unnoticed.
bool TZip64EndRecord::Parse(const uint8_t *p, qsizetype size) {
  if (size < kZip64EndRecordSize || GetLE32(p) != kZip64EndSig) return false;
  VersionMadeBy = GetLE16(p + 12);
  Version = GetLE16(p + 14);
  ThisDisk = GetLE32(p + 16);
  DirDisk = GetLE32(p + 20);
  EntriesThisDisk = GetLE64(p + 24);
  TotalEntries = GetLE64(p + 32);
  DirSize = GetLE64(p + 40);
  DirOffset = GetLE64(p + 48);
  return true;
}

void TZip64Locator::AppendTo(QByteArray &out) const {
  PutLE32(out, kZip64LocatorSig);
  PutLE32(out, EndDisk);
  PutLE64(out, EndOffset);
  PutLE32(out, TotalDisks);
}

bool TZip64Locator::Parse(const uint8_t *p, qsizetype size) {
  if (size < kZip64LocatorSize || GetLE32(p) != kZip64LocatorSig) return false;
  EndDisk = GetLE32(p + 4);
  EndOffset = GetLE64(p + 8);
  TotalDisks = GetLE32(p + 16);
  return true;
}

// --- Names ---

namespace {

// Unicode characters of code page 437, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Both directions of the name conversion for the bytes 0x80 to 0xFF, indexed by byte - 0x80. The
// constructor fills them in order: general rule, exceptions, then oemKeeps, which needs the final
// state of the other two.
struct NameTables {
  std::array<uint8_t, 128> ansiToOem{};  // index: byte - 0x80
  std::array<uint8_t, 128> oemToAnsi{};
  std::array<bool, 128> oemKeeps{};  // the byte's character is given by no other byte
  NameTables() {
    for (int b = 0x80; b <= 0xFF; ++b) {
      // 0x20 stands for "no form": IsOemName refuses every character whose entry is below 33. A
      // match replaces it, for example 0xE9 is found at index 2 and becomes 0x82.
      uint8_t oem = 0x20;
      for (int i = 0; i < 128; ++i)
        if (kCp437High[i] == char16_t(b)) {
          oem = uint8_t(0x80 + i);
          break;
        }
      ansiToOem[b - 0x80] = oem;
      const char16_t u = kCp437High[b - 0x80];
      // Characters outside 0xA0 to 0xFF collapse into 0xD7, so this direction loses information;
      // oemKeeps later tells which results can be relied on.
      oemToAnsi[b - 0x80] = u >= 0xA0 && u <= 0xFF ? uint8_t(u) : 0xD7;
    }
    // These exceptions must come after the loop, which would overwrite them. The 0x20 entries
    // withdraw matches it found: 0xE1 had received 0xA0. The reverse entry of 0xA0 stays, so such
    // a byte in an archive still reads as 0xE1, though it is no longer written.
    ansiToOem[0xA0 - 0x80] = 0x20;
    ansiToOem[0xA7 - 0x80] = 0x15;
    ansiToOem[0xAA - 0x80] = 0x20;
    ansiToOem[0xB6 - 0x80] = 0x14;
    ansiToOem[0xB7 - 0x80] = 0x20;
    ansiToOem[0xBA - 0x80] = 0x20;
    ansiToOem[0xE1 - 0x80] = 0x20;
    oemToAnsi[0xA6 - 0x80] = 0xD7;
    oemToAnsi[0xA7 - 0x80] = 0xD7;
    oemToAnsi[0xB3 - 0x80] = 0xA6;
    oemToAnsi[0xF4 - 0x80] = 0xB6;
    oemToAnsi[0xF5 - 0x80] = 0xA7;
    // Several bytes give the same character (x for every character Windows-1252 lacks, the
    // pilcrow and section signs twice). Only the byte the writer uses for a character keeps it,
    // or the only byte that gives it; the others are read as raw bytes, so two different names
    // never decode to one.
    for (int b = 0x80; b <= 0xFF; ++b) {
      const uint8_t a = oemToAnsi[b - 0x80];
      // 0x14 and 0x15 also yield these two characters but lie outside the table, so they are
      // counted by hand. Byte 0xF4 gives 0xB6 and gets 1 + 1 = 2 givers, and the writer uses 0x14
      // for it, so 0xF4 does not keep the character.
      int givers = a == 0xA7 || a == 0xB6 ? 1 : 0;  // 0x15 and 0x14
      for (int o = 0; o < 128; ++o) givers += oemToAnsi[o] == a;
      oemKeeps[b - 0x80] = givers == 1 || ansiToOem[a - 0x80] == b;
    }
  }
};

// The function-local static is built once, even when several threads ask first at the same time,
// and is only read afterwards.
const NameTables &Tables() {
  static const NameTables tables;
  return tables;
}

}  // namespace

// Tests UTF-16 units, so a character beyond U+FFFF fails through its surrogates. The limit of 33
// refuses the 0x20 entries and also 0x14 and 0x15. An empty name passes.
bool IsOemName(const QString &name) {
  const auto &t = Tables();
  for (QChar c : name) {
    const char16_t u = c.unicode();
    if (u >= 0x100) return false;
    if (u >= 0x80 && t.ansiToOem[u - 0x80] < 33) return false;
  }
  return true;
}

// Maps byte for byte. A character without a form silently turns into a space, so IsOemName has to
// be asked first, as EncodeZipName does.
QByteArray AnsiToOemName(const QByteArray &ansi) {
  const auto &t = Tables();
  QByteArray out = ansi;
  for (auto &c : out)
    if (uint8_t(c) >= 0x80) c = char(t.ansiToOem[uint8_t(c) - 0x80]);
  return out;
}

// The result has the same length as the input, which DecodeZipName needs to look up both by one
// index. It is lossy: many bytes end as 0xD7.
QByteArray OemToAnsiName(const QByteArray &oem) {
  const auto &t = Tables();
  QByteArray out = oem;
  for (auto &c : out) {
    const uint8_t b = uint8_t(c);
    if (b >= 0x80)
      c = char(t.oemToAnsi[b - 0x80]);
    else if (b == 0x15)
      c = char(0xA7);
    else if (b == 0x14)
      c = char(0xB6);
  }
  return out;
}

TZipNameBytes EncodeZipName(const QString &name) {
  TZipNameBytes r;
  // A name with a backslash goes as UTF-8 from a Unix host, whose names are bytes.
  if (IsOemName(name) && !name.contains(u'\\')) {
    // toLatin1 loses nothing here, because IsOemName has ruled out characters from U+0100 on.
    r.Bytes = AnsiToOemName(name.toLatin1());
  } else {
    // Lossless for names with bytes that are not UTF-8 (they come back as the same bytes).
    r.Bytes = FileNameToBytes(name);
    r.RawBytes = FileNameHasRawBytes(name);
    r.Utf8 = !r.RawBytes;
  }
  r.UnixHost = ZipNameOfUnixHost(name, r.RawBytes);
  const bool ascii = std::all_of(r.Bytes.cbegin(), r.Bytes.cend(), [](char c) { return uint8_t(c) < 0x80; });
  if (!ascii && !r.RawBytes) {
    const QByteArray utf8 = r.Utf8 ? r.Bytes : name.toUtf8();
    // A name too long for the extra block keeps only its name field.
    if (utf8.size() <= kZip16Max - 64) {
      // The limit of 65471 bytes keeps the field's 16-bit size valid: at most 5 + 65471 = 65476,
      // or 65480 with tag and size, which leaves 55 bytes of the extra block for other fields.
      PutLE16(r.UnicodePath, kZxUnicodePath);
      PutLE16(r.UnicodePath, uint16_t(5 + utf8.size()));
      r.UnicodePath.append(char(1));
      // The checksum covers the name field as stored, not the UTF-8 text. Readers use it to notice
      // that the name field was changed later and then ignore this one.
      PutLE32(r.UnicodePath, uint32_t(crc32(0, reinterpret_cast<const Bytef *>(r.Bytes.constData()), uInt(r.Bytes.size()))));
      r.UnicodePath += utf8;
    }
  }
  return r;
}

QString DecodeZipName(const QByteArray &bytes, bool utf8) {
  if (utf8) return FileNameFromBytes(bytes);
  // The table leaves no byte in 0x80..0x9F, so Latin-1 and Windows-1252 read alike. Bytes whose
  // character is not theirs alone stay raw bytes in the lossless file-name form.
  const auto &t = Tables();
  const QByteArray ansi = OemToAnsiName(bytes);
  QString name;
  name.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const uint8_t b = uint8_t(bytes[i]);
    // Takes ansi[i] even below 0x80, because 0x14 and 0x15 were replaced there. Byte 0x82 becomes
    // U+00E9, while 0xF4 fails the test and is kept as a raw byte.
    if (b < 0x80 || t.oemKeeps[b - 0x80])
      name += QChar(uint8_t(ansi[i]));
    else
      name += FileNameFromBytes(bytes.constData() + i, 1);
  }
  return name;
}

namespace {

// Fills normalized and *folder before the checks, so they are set on false too. "C:\a\b.txt"
// becomes "a/b.txt" when backslashes separate; "/a" has no prefix to remove and is refused as
// absolute.
bool NormalizeEntryName(const QString &stored, QString &normalized, bool *folder, bool backslashSeparates) {
  QString s = stored;
  if (backslashSeparates) s.replace(u'\\', u'/');
  bool prefixRemoved = false;
  if (s.size() >= 2 && s[1] == u':' && s[0].isLetter()) {
    s.remove(0, 2);
    prefixRemoved = true;
  } else if (s.startsWith(QLatin1String("//"))) {
    // A network share: drop "//server/share".
    qsizetype p = s.indexOf(u'/', 2);
    // For "//srv/share/x" the search finds the slash at 5, then the one at 11, leaving "/x". With
    // no slash after the share nothing remains, and the empty name is refused below.
    p = p < 0 ? -1 : s.indexOf(u'/', p + 1);
    s = p < 0 ? QString() : s.mid(p);
    prefixRemoved = true;
  }
  // The separator after a removed drive or share belongs to that prefix.
  if (prefixRemoved && s.startsWith(u'/')) s.remove(0, 1);
  const bool isFolder = s.endsWith(u'/');
  // Only one slash is dropped: "a//" leaves "a/", whose empty last level is refused.
  if (isFolder) s.chop(1);
  if (folder) *folder = isFolder;
  normalized = s;
  if (s.isEmpty() || s.startsWith(u'/')) return false;
  // The levels are views into s, so s must not change while they are in use.
  const auto levels = QStringView(s).split(u'/');
  for (const QStringView level : levels) {
    if (level.isEmpty() || level == u".." || level.contains(QChar(0))) return false;
  }
  return true;
}

}  // namespace

bool NormalizeZipEntryName(const QString &stored, QString &normalized, bool *folder, bool backslashSeparates) {
  const bool safe = NormalizeEntryName(stored, normalized, folder, backslashSeparates);
  // A backslash kept in a name must not reach outside for a tool that takes it for a separator.
  if (!safe || backslashSeparates || !stored.contains(u'\\')) return safe;
  QString separated;
  // Only the verdict of this second pass counts; the caller keeps the text and folder mark of the
  // first. "a\..\..\b" is a single harmless-looking level at first, but splits into ".." levels
  // here and is refused.
  return NormalizeEntryName(stored, separated, nullptr, true);
}

}  // namespace arcavel
