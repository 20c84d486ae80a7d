/*
 * Builds and recognises the prefix of an encrypted single file and reads file details from it. The
 * flag byte carries both the key mode and the prefix length, so it is decoded before anything
 * behind it.
 */
#include "copyengine/EncryptedFile.h"

#include "copyengine/AesCrypt.h"
#include "copyengine/StreamIo.h"

namespace arcavel {

namespace {

constexpr uint32_t kSignature = 0x4245565A;  // "ZVE" + 0x42, little-endian
// Drops bits 0, 3 and 4 of the flag byte, which vary with prefix length and key mode: key mode 3
// gives 0x5B, which masks to 0x42.
constexpr uint32_t kMask = 0xE6FFFFFF;

uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

QByteArray BuildEncryptedFilePrefix(int keyMode, uint32_t unixTime, uint16_t attr) {
  QByteArray p;
  p.append('Z').append('V').append('E').append(char(0x43 + 8 * keyMode));
  for (int i = 0; i < 4; ++i) p.append(char(unixTime >> (8 * i)));
  p.append(char(attr & 0xFF)).append(char(attr >> 8));
  return p;
}

bool ReadEncryptedFileHeader(TStream &stream, uint8_t &keyMode, TEncPrefix &prefix) {
  prefix = TEncPrefix{};
  try {
    uint8_t head[10];
    ReadExact(stream, head, 4);
    keyMode = (head[3] >> 3) & 3;
    if ((Le32(head) & kMask) != kSignature) {
      keyMode = 0;
      SeekOrThrow(stream, 0, soBeginning);
      return true;
    }
    std::copy(head, head + 4, prefix.Signature);
    if (head[3] & 1) {
      // Starts over to read all 10 bytes in one go; with bit 0 clear the stream stays at offset 4,
      // just behind the short prefix.
      SeekOrThrow(stream, 0, soBeginning);
      ReadExact(stream, head, 10);
      prefix.Time = Le32(head + 4);
      prefix.Attr = uint16_t(head[8] | head[9] << 8);
    }
    return true;
  } catch (const std::exception &) {
    return false;
  }
}

bool GetEncFileInfo(const QString &fileName, TGzFileInfo &info) {
  TFileStream file(fileName, uint16_t(fmOpenRead | fmShareDenyNone));
  uint8_t keyMode = 0;
  TEncPrefix prefix;
  if (!ReadEncryptedFileHeader(file, keyMode, prefix) || keyMode == 0) return false;
  info.UnixTime = prefix.Time;
  info.Attr = prefix.Attr;
  info.USize = file.Size() - SaltLength(keyMode) - 22;
  return true;
}

bool IsEncFile(const QString &fileName) {
  const qsizetype slash = fileName.lastIndexOf(u'/');
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // A dot in a directory name does not count, as in "a.enc/b"; with neither dot nor slash both are
  // -1 and the test fails.
  return dot > slash && fileName.mid(dot).toLower() == QStringLiteral(".enc");
}

}  // namespace arcavel
