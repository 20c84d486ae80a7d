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
};

// Copy-engine index codes used while reading a directory (the reader adds the
// error class).
inline constexpr int kZeReadError = 4;
inline constexpr int kZeDecryptFailed = 11;
inline constexpr int kZeIllegalSignature = 32;
inline constexpr int kZeUnsupported = 34;
inline constexpr int kZeNextSegment = 36;
inline constexpr int kZeInvalidFormat = 40;

// Finds the end record, searching backwards through an archive comment, and follows the Zip64
// locator when the end record's values say so. Returns 0, kZeIllegalSignature when there is no
// end record (or a Zip64 record is missing), or kZeInvalidFormat when the directory cannot lie
// where the records say.
int LocateZipEnd(const TZipReadAt &read, int64_t fileSize, TZipEndInfo &info);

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

// Parses up to count central headers from a buffer holding the directory. Entries read before
// an error stay in out. Returns 0, kZeIllegalSignature (a header is missing or cut off) or
// kZeUnsupported (a compression method other than stored, deflate and AES).
int ParseCentralDirectory(const uint8_t *data, qsizetype size, uint64_t count,
                          std::vector<TZipDirEntry> &out);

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
