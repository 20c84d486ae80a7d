#pragma once
// The encrypted single file (".enc"): a 10-byte prefix, then the encrypted stream of
// TEncryption over the file's bytes.
//
//   "ZVE" | flag byte 0x43 + 8 * key mode | last-write time (Unix, 32-bit LE) |
//   attributes (16-bit LE) | salt | verifier | data | authentication code
//
// Recognition: the first four bytes as a little-endian number masked with 0xE6FFFFFF equal
// "ZVE" + 0x42. Bit 0 of the flag byte clear means a 4-byte prefix without time and
// attributes.

#include "copyengine/CopyHelpers.h"
#include "platform/Streams.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace arcavel {

struct TEncPrefix {
  uint8_t Signature[4] = {0, 0, 0, 0};  // "ZVE" and the flag byte
  uint32_t Time = 0;                    // 0 when not stored
  uint16_t Attr = 0xFFFF;               // 0xFFFF when not stored
};

// The 10 prefix bytes.
QByteArray BuildEncryptedFilePrefix(int keyMode, uint32_t unixTime, uint16_t attr);
// Reads and recognises the prefix. A file without it is rewound to 0 with keyMode 0 (a bare
// encrypted stream); true unless the read failed.
bool ReadEncryptedFileHeader(TStream &stream, uint8_t &keyMode, TEncPrefix &prefix);
// Time, attributes and plain size of an encrypted file; false when it has no prefix with a
// key mode. Raises EInOutError when the file cannot be opened.
bool GetEncFileInfo(const QString &fileName, TGzFileInfo &info);
// The lower-cased extension is ".enc".
bool IsEncFile(const QString &fileName);

}  // namespace arcavel
