#pragma once
// The gzip variant: a gzip file (RFC 1952) with an extra field that records the 64-bit
// compressed and plain sizes (subfield 1, LEN 16), an optional subfield "ZV" with the AES key
// mode, and, for copies made with a password, an encrypted body (FLG bit 0x20; the body is the
// encrypted stream of TEncryption over the deflate data, the trailer CRC is 0). Unencrypted
// copies read with any gzip tool; gzip files of other programs restore as well.
//
// Header: 1F 8B 08 FLG MTIME(4) XFL=0 OS, XLEN (20 or 26), subfield 1 (sizes, written as zeros
// and filled in at the end), [ "ZV" LEN=2 keymode ], [ name, 0 ]. OS is 0 when the name is
// stored in Windows-1252, 11 when it is stored in UTF-8.

#include "copyengine/CopyHelpers.h"
#include "platform/Streams.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace arcavel {

struct TGzipHeader {
  QString Name;          // as stored: untrusted, check before using it as a path
  uint32_t UnixTime = 0;
  int32_t KeyMode = -1;  // -1: not encrypted
  int64_t CSize = 0;     // body length
  int64_t USize = 0;     // plain length
  bool HasSizes = false; // the sizes came from subfield 1 (else from file size and ISIZE)
};

// The header bytes; keyMode -1 = not encrypted.
QByteArray BuildGzipHeader(const QString &name, uint32_t unixTime, int32_t keyMode);
// Reads the header at the stream's position and leaves the stream at the body. 0, 4 (read
// failure, truncated header) or 8 (wrong signature).
int32_t ReadGzipHeader(TStream &stream, TGzipHeader &header);
int32_t ReadGzipHeader(TStream &stream, QString &name, uint32_t &unixTime, int32_t &keyMode, int64_t &cSize,
                       int64_t &uSize);
// The 8 trailer bytes: CRC-32 and ISIZE (the plain size modulo 2^32).
QByteArray BuildGzipTrailer(uint32_t crc, int64_t plainSize);
// The two 64-bit sizes of subfield 1 (stored, then plain), which stand kGzipSizesOffset bytes
// after the start of the header.
QByteArray BuildGzipSizes(int64_t storedSize, int64_t plainSize);
inline constexpr int64_t kGzipSizesOffset = 16;
// CRC-32 and ISIZE of the 8 trailer bytes.
void ParseGzipTrailer(const uint8_t *trailer, uint32_t &crc, uint32_t &isize);
// Name, time, key mode and sizes of a gzip file; false when it is none. Raises EInOutError
// when the file cannot be opened.
bool GetGzFileInfo(const QString &fileName, TGzFileInfo &info);
// The lower-cased extension is ".gz" / ".gze".
bool IsGzFile(const QString &fileName);
bool IsGzeFile(const QString &fileName);

}  // namespace arcavel
