#pragma once
// Byte layout of the ZIP records the archive classes and the single-file zip copy write and
// read: local and central headers, end records (with Zip64), the AES extra field, and the
// conversion of entry names between text and the bytes stored (code page 437 or UTF-8).
// Everything here works on byte buffers only, so the parsers can be fed untrusted data.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace arcavel {

inline constexpr uint32_t kZipLocalSig = 0x04034B50;
inline constexpr uint32_t kZipCentralSig = 0x02014B50;
inline constexpr uint32_t kZipEndSig = 0x06054B50;
inline constexpr uint32_t kZip64EndSig = 0x06064B50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064B50;
inline constexpr uint32_t kZipSplitMarker = 0x08074B50;

inline constexpr int kZipLocalHeaderSize = 30;
inline constexpr int kZipCentralHeaderSize = 46;
inline constexpr int kZipEndRecordSize = 22;
inline constexpr int kZip64EndRecordSize = 56;
inline constexpr int kZip64LocatorSize = 20;
inline constexpr int kZipAesFieldSize = 11;

// General-purpose flags.
inline constexpr uint16_t kZfEncrypted = 0x0001;
inline constexpr uint16_t kZfDeflateNormal = 0x0002;
inline constexpr uint16_t kZfDataDescriptor = 0x0008;
inline constexpr uint16_t kZfSingleCopy = 0x0080;
inline constexpr uint16_t kZfHiddenName = 0x0100;
inline constexpr uint16_t kZfUtf8 = 0x0800;

// Compression methods.
inline constexpr uint16_t kZmStored = 0;
inline constexpr uint16_t kZmDeflate = 8;
inline constexpr uint16_t kZmAes = 99;

// Extra field tags.
inline constexpr uint16_t kZxZip64 = 0x0001;
inline constexpr uint16_t kZxAes = 0x9901;
inline constexpr uint16_t kZxHiddenName = 0x9909;
inline constexpr uint16_t kZxUnicodePath = 0x7075;

// Files larger than this get the Zip64 field in their local header: compressed data that grows
// a little beyond its source then still fits.
inline constexpr int64_t kZip64FileThreshold = 0xFF000000LL;
inline constexpr uint32_t kZip32Max = 0xFFFFFFFFu;
inline constexpr uint16_t kZip16Max = 0xFFFF;

// Versions needed.
inline constexpr uint16_t kZipVersionDefault = 20;
inline constexpr uint16_t kZipVersionZip64 = 45;
inline constexpr uint16_t kZipVersionAes = 51;

// Encrypted entries smaller than this use AE-2 (no CRC stored).
inline constexpr int64_t kZipAe2Limit = 20;

// Little-endian helpers over raw bytes (the caller checks the length).
inline uint16_t GetLE16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t *p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t GetLE64(const uint8_t *p) { return uint64_t(GetLE32(p)) | (uint64_t(GetLE32(p + 4)) << 32); }
void PutLE16(QByteArray &out, uint16_t v);
void PutLE32(QByteArray &out, uint32_t v);
void PutLE64(QByteArray &out, uint64_t v);
void SetLE16(QByteArray &out, qsizetype pos, uint16_t v);
void SetLE32(QByteArray &out, qsizetype pos, uint32_t v);
void SetLE64(QByteArray &out, qsizetype pos, uint64_t v);

// The AES extra field (tag 0x9901, 7 data bytes).
struct TPKExtraEncField {
  uint16_t Tag = kZxAes;
  uint16_t ESize = 7;
  uint16_t Version = 2;  // 1 = AE-1 (CRC kept), 2 = AE-2 (CRC 0)
  char Vendor[2] = {'A', 'E'};
  uint8_t Mode = 3;  // 1 AES-128, 2 AES-192, 3 AES-256
  uint16_t Method = kZmDeflate;

  void AppendTo(QByteArray &out) const;
};

// The fixed part of a local header.
struct TZipLocalHeader {
  uint16_t Version = kZipVersionDefault;
  uint16_t Flags = 0;
  uint16_t Method = kZmStored;
  uint32_t TimeStamp = 0;
  uint32_t Crc = 0;
  uint32_t CSize = 0;
  uint32_t USize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;

  void AppendTo(QByteArray &out) const;
  // False when fewer than 30 bytes or the signature is wrong.
  bool Parse(const uint8_t *p, qsizetype size);
};

// The fixed part of a central header.
struct TZipCentralHeader {
  uint16_t VersionMadeBy = kZipVersionDefault;
  uint16_t Version = kZipVersionDefault;
  uint16_t Flags = 0;
  uint16_t Method = kZmStored;
  uint32_t TimeStamp = 0;
  uint32_t Crc = 0;
  uint32_t CSize = 0;
  uint32_t USize = 0;
  uint16_t NameLength = 0;
  uint16_t ExtraLength = 0;
  uint16_t CommentLength = 0;
  uint16_t DiskStart = 0;
  uint16_t InternalAttr = 0;
  uint32_t ExternalAttr = 0;
  uint32_t Offset = 0;

  void AppendTo(QByteArray &out) const;
  bool Parse(const uint8_t *p, qsizetype size);
};

struct TZipEndRecord {
  uint16_t ThisDisk = 0;
  uint16_t DirDisk = 0;
  uint16_t EntriesThisDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirSize = 0;
  uint32_t DirOffset = 0;
  uint16_t CommentLength = 0;

  void AppendTo(QByteArray &out) const;
  bool Parse(const uint8_t *p, qsizetype size);
  // The values say that the real ones are in the Zip64 end record.
  bool NeedsZip64() const { return DirOffset == kZip32Max || DirSize == kZip32Max || TotalEntries == kZip16Max; }
};

struct TZip64EndRecord {
  uint16_t VersionMadeBy = kZipVersionZip64;
  uint16_t Version = kZipVersionZip64;
  uint32_t ThisDisk = 0;
  uint32_t DirDisk = 0;
  uint64_t EntriesThisDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t DirSize = 0;
  uint64_t DirOffset = 0;

  void AppendTo(QByteArray &out) const;
  bool Parse(const uint8_t *p, qsizetype size);
};

struct TZip64Locator {
  uint32_t EndDisk = 0;
  uint64_t EndOffset = 0;
  uint32_t TotalDisks = 1;

  void AppendTo(QByteArray &out) const;
  bool Parse(const uint8_t *p, qsizetype size);
};

// One extra field found by WalkExtraFields.
struct TZipExtraField {
  uint16_t Tag = 0;
  const uint8_t *Data = nullptr;
  uint16_t Size = 0;
};

// Calls fn for each well-formed extra field of the block; stops at the first field whose size
// exceeds what remains (the rest is ignored).
template <typename Fn>
void WalkExtraFields(const uint8_t *p, qsizetype size, Fn &&fn) {
  qsizetype pos = 0;
  while (size - pos >= 4) {
    TZipExtraField f;
    f.Tag = GetLE16(p + pos);
    f.Size = GetLE16(p + pos + 2);
    if (f.Size > size - pos - 4) break;
    f.Data = p + pos + 4;
    fn(f);
    pos += 4 + f.Size;
  }
}

// --- Entry names ---

// True when the name can be stored in code page 437: every character is below U+0100 and every
// one from U+0080 on has a printable code page 437 form (not the control codes for the
// paragraph and section signs; á, ª, º, the no-break space and the middle dot count as having
// none, as earlier installations decided).
bool IsOemName(const QString &name);
// Latin-1/Windows-1252 bytes from 0x80 on replaced through the ANSI to code page 437 table.
QByteArray AnsiToOemName(const QByteArray &ansi);
// Code page 437 bytes from 0x80 on (and 0x14, 0x15) replaced through the table back to ANSI.
QByteArray OemToAnsiName(const QByteArray &oem);

// The bytes a name is stored as and whether they are UTF-8 (flag bit 11). A name with bytes that
// are not UTF-8 is stored as those bytes without the flag (tools refuse a flagged name that does
// not decode) and its entry says it was made on a Unix host, whose names are bytes: RawBytes.
//
// UnicodePath is the whole Info-ZIP Unicode Path extra field (tag 0x7075: version 1, CRC-32 of
// Bytes, the name in UTF-8) for every name that is not plain ASCII and has a UTF-8 form, empty
// otherwise. With it the common unzip tools extract a code page 437 name under its UTF-8 name,
// and Debian's unzip no longer reads a flagged UTF-8 name as code page 437 (which it does for
// entries made on an MS-DOS host).
struct TZipNameBytes {
  QByteArray Bytes;
  bool Utf8 = false;
  bool RawBytes = false;
  QByteArray UnicodePath;
  // Stored as from a Unix host (ZipVersionMadeBy): raw bytes, or a backslash that is part of the
  // name.
  bool UnixHost = false;
};
TZipNameBytes EncodeZipName(const QString &name);
// A name whose entry says it comes from a Unix host: its bytes are not UTF-8, or it holds a
// backslash, which readers of an MS-DOS host's entry take for a separator.
inline bool ZipNameOfUnixHost(const QString &name, bool rawBytes) { return rawBytes || name.contains(u'\\'); }
// The "version made by" of a central header: the host is Unix (3) for such a name, so that
// readers take the bytes and backslashes as they are; else the version alone (MS-DOS host).
inline uint16_t ZipVersionMadeBy(uint16_t version, bool unixName) {
  return unixName ? uint16_t(0x0300 | (version & 0xFF)) : version;
}
// The external attributes of a central header: the DOS attributes, and for an entry of a Unix
// host also a mode in the high half, which other tools give the extracted file (a folder 0755, a
// file 0644, a read-only one 0444).
inline uint32_t ZipExternalAttr(uint32_t dosAttr, bool unixName) {
  dosAttr &= 0xFFFF;
  if (!unixName) return dosAttr;
  const uint32_t mode = (dosAttr & 0x10) ? 040755u : (dosAttr & 0x01) ? 0100444u : 0100644u;
  return (mode << 16) | dosAttr;
}
// The text of stored name bytes: UTF-8 with flag bit 11, else code page 437 read through
// Windows-1252. Separators are not touched.
QString DecodeZipName(const QByteArray &bytes, bool utf8);

// Turns a stored name into the relative path the system uses: "\" becomes "/", a leading drive
// ("C:") or network share ("//server/share/") is removed, and a trailing "/" (the mark of a
// folder entry, stored in *folder) is dropped. Returns false when the result would reach outside
// the folder it is extracted into: an absolute name, a ".." level, an empty level or an empty
// name. The normalised text is returned in any case (for lists and messages).
// An entry of a Unix host keeps its backslashes (backslashSeparates false).
bool NormalizeZipEntryName(const QString &stored, QString &normalized, bool *folder = nullptr,
                           bool backslashSeparates = true);

}  // namespace arcavel
