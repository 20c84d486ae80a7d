#pragma once
// Finding and parsing the central directory of a ZIP archive. The functions here see only
// bytes (through a read callback or a buffer) and never trust a size or offset they read:
// every length is checked against what is really there before it is used.

#include "copyengine/ZipFormat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace arcavel {

// Reads len bytes at pos of the archive's final file; false when they are not all there.
using TZipReadAt = std::function<bool(int64_t pos, void *buffer, int64_t len)>;

// Where the central directory lies, taken from the end record and, when it points there, the
// Zip64 end record.
struct TZipEndInfo {
  int64_t EndPos = 0;           // position of the end record in the final file
  int64_t Zip64EndPos = -1;     // position of the Zip64 end record, -1 without one
  uint32_t ThisDisk = 0;        // number of the final file (= the last segment)
  uint32_t DirDisk = 0;         // segment in which the directory starts
  uint64_t EntriesThisDisk = 0;
  uint64_t TotalEntries = 0;
  uint64_t DirSize = 0;
  uint64_t DirOffset = 0;       // within the segment DirDisk
  uint16_t CommentLength = 0;
  // Bytes before the archive's first record (a self-extracting archive or junk), found when the
  // directory ends where it should but starts later than it says; 0 otherwise.
  int64_t PrefixLength = 0;
};

// Copy-engine index codes used while reading a directory (the reader adds the
// error class).
inline constexpr int kZeReadError = 4;
inline constexpr int kZeDecryptFailed = 11;
inline constexpr int kZeIllegalSignature = 32;
inline constexpr int kZeUnsupported = 34;
inline constexpr int kZeNextSegment = 36;
inline constexpr int kZeInvalidFormat = 40;

// Finds the end record, searching backwards through an archive comment, and follows a Zip64
// locator directly before it: always when one is there (writers to a pipe add Zip64 records
// while the end record holds real values), and the end record's 0xFFFF... values require one.
// Returns 0, kZeIllegalSignature when there is no end record (or a required Zip64 record is
// missing), or kZeInvalidFormat when the directory cannot lie where the records say (with
// PrefixLength set when bytes before the archive explain it).
int LocateZipEnd(const TZipReadAt &read, int64_t fileSize, TZipEndInfo &info);

// Largest size or offset an entry may have: far beyond any real archive, yet small enough that
// sums of a few of them cannot overflow.
inline constexpr int64_t kZipMaxEntrySize = int64_t(1) << 56;

// One central header as read.
struct TZipDirEntry {
  TZipCentralHeader Header;
  QByteArray Name;           // name bytes as stored
  QByteArray HiddenName;     // data of the hidden-name field (0x9909), empty without
  QString UnicodePath;       // name from an Info-ZIP Unicode path field whose check matched
  int64_t CSize = 0;
  int64_t USize = 0;
  int64_t Offset = 0;
  uint32_t Disk = 0;
  uint16_t EncVers = 0;
  uint16_t EncMode = 0;
  uint16_t EncMeth = 0;
  uint32_t DirLength = 0;    // central header with name, extra fields and comment
};

// Parses the central headers of a buffer holding the whole directory: all of them, also when
// the end record counts fewer (an entry beyond the count would otherwise be lost unseen).
// Entries read before an error stay in out. Returns 0, or kZeIllegalSignature when a header is
// damaged or cut off, or the buffer holds fewer headers than count.
int ParseCentralDirectory(const uint8_t *data, qsizetype size, uint64_t count,
                          std::vector<TZipDirEntry> &out);

// False when the entry's sizes or offset are beyond kZipMaxEntrySize, its segment is beyond the
// archive's last one, or, for an entry in the final file, its header and data do not fit before
// dataEnd (where the directory or the end records begin in that file). A stored entry that is
// not encrypted must have equal sizes.
bool ZipEntryFits(const TZipDirEntry &e, const TZipEndInfo &end, int64_t dataEnd);

// Methods the reader extracts: stored and deflate, also inside the AES layer (method 99 with the
// real method in its AES field).
bool ZipMethodSupported(uint16_t method, uint16_t aesMethod);
// The name of a compression method for messages, e.g. "bzip2 (12)".
QString ZipMethodName(uint16_t method);

// What a local header says about its entry.
struct TZipFileInfo {
  QString Filename;          // decoded, "\" turned into "/"
  uint16_t Flag = 0;
  uint16_t Method = 0;
  uint32_t TimeStamp = 0;
  uint32_t Crc = 0;
  int64_t CSize = 0;
  int64_t USize = 0;
  int32_t KeyMode = 0;       // AES key strength from the AES field, 0 without
  uint16_t EncVers = 0;      // AE version from the AES field
  uint16_t EncMeth = 0;      // real compression method from the AES field
};

// Parses a local header with its name and extra fields from a buffer. Returns the header's
// whole length (30 + name + extra) or 0 when the signature is wrong or the buffer is too short.
qsizetype ParseZipLocalHeader(const uint8_t *data, qsizetype size, TZipFileInfo &info);

}  // namespace arcavel
