/*
 * Lays out and takes apart the bytes around a gzip body; no deflating or encrypting happens here.
 * The builders return byte arrays and touch no stream, while ReadGzipHeader works on a stream and
 * turns exceptions into a return code. BuildGzipHeader leaves zeros for the sizes, to be
 * overwritten with the bytes of BuildGzipSizes once they are known. The reader takes a size that
 * is still zero as unknown and works it out from the stream's length and the trailer.
 * GetGzFileInfo runs the same reader over a named file.
 */
#include "copyengine/GzipVariant.h"

#include "copyengine/AnsiCodePage.h"
#include "copyengine/CopyErrors.h"
#include "copyengine/StreamIo.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"

namespace arcavel {

namespace {

void Put16(QByteArray &b, uint32_t v) {
  b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void Put32(QByteArray &b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Put64(QByteArray &b, uint64_t v) {
  Put32(b, uint32_t(v));
  Put32(b, uint32_t(v >> 32));
}
uint32_t Get16(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t *p) { return Get16(p) | Get16(p + 2) << 16; }
uint64_t Get64(const uint8_t *p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

QString LowerSuffix(const QString &fileName) {
  // A dot counts only after the last slash, so "a.d/file" has no suffix, while "x.tar.GZ" gives
  // ".gz".
  const qsizetype slash = fileName.lastIndexOf(u'/');
  const qsizetype dot = fileName.lastIndexOf(u'.');
  return dot > slash ? fileName.mid(dot).toLower() : QString();
}

constexpr int kMaxHeader = 65536;  // longer names than that are not gzip files we read

}  // namespace

QByteArray BuildGzipHeader(const QString &name, uint32_t unixTime, int32_t keyMode) {
  QByteArray nameBytes;
  uint8_t os = 0;
  bool latin = true;
  for (QChar c : name) latin = latin && c.unicode() < 0x100;
  // The OS byte written below tells the reader which decoding to use, so the choice of encoding
  // and the value of os must change together.
  if (!(latin && ToWindows1252(name, &nameBytes))) {
    nameBytes = FileNameToBytes(name);
    os = 11;
  }
  const bool encrypted = keyMode >= 0;
  QByteArray h;
  h.reserve(40 + nameBytes.size());
  h.append('\x1F').append('\x8B').append('\x08');
  // The extra field is present in every header, the name and encryption bits only when needed: a
  // named, encrypted copy gets 0x2C.
  h.append(char(0x04 | (nameBytes.isEmpty() ? 0 : 0x08) | (encrypted ? 0x20 : 0)));
  Put32(h, unixTime);
  h.append('\0').append(char(os));
  // Subfield 1 takes 4 + 16 = 20 bytes, and "ZV" adds 4 + 2 = 6. The sizes begin at 10 fixed bytes
  // + 2 for XLEN + 4 for the subfield head = 16, which is kGzipSizesOffset; anything inserted
  // before them breaks that constant.
  Put16(h, encrypted ? 26 : 20);
  h.append('\x01').append('\0');
  Put16(h, 16);
  Put64(h, 0);
  Put64(h, 0);
  if (encrypted) {
    h.append('Z').append('V');
    Put16(h, 2);
    Put16(h, uint32_t(keyMode));
  }
  if (!nameBytes.isEmpty()) h.append(nameBytes).append('\0');
  return h;
}

int32_t ReadGzipHeader(TStream &stream, TGzipHeader &header) {
  header = TGzipHeader{};
  try {
    const int64_t start = SeekOrThrow(stream, 0, soCurrent);
    const int64_t size = stream.Size();
    QByteArray buf(int(std::clamp<int64_t>(size - start, 0, kMaxHeader)), Qt::Uninitialized);
    const int64_t len = ReadFull(stream, buf.data(), buf.size());
    const auto *b = reinterpret_cast<const uint8_t *>(buf.constData());
    if (len < 10) return ceHeaderRead;
    if (b[0] != 0x1F || b[1] != 0x8B) return ceBadSignature;
    const uint8_t flg = b[3];
    header.UnixTime = Get32(b + 4);
    const uint8_t os = b[9];
    int64_t p = 10;
    int32_t keyMode = 0;
    if (flg & 0x04) {
      if (p + 2 > len) return ceHeaderRead;
      const int64_t end = p + 2 + Get16(b + p);
      p += 2;
      if (end > len) return ceHeaderRead;
      // A subfield that overruns the extra field ends the walk but not the read: p is set to end
      // afterwards, so the name is still found.
      while (end - p > 2) {
        if (p + 4 > end) break;
        const uint8_t si1 = b[p], si2 = b[p + 1];
        const int64_t sublen = Get16(b + p + 2);
        p += 4;
        if (p + sublen > end) break;
        if (si1 == 0x01 && si2 == 0x00 && sublen >= 16) {
          header.CSize = int64_t(Get64(b + p));
          header.USize = int64_t(Get64(b + p + 8));
          header.HasSizes = true;
        } else if (si1 == 'Z' && si2 == 'V' && sublen >= 2) {
          keyMode = int32_t(Get16(b + p));
        }
        p += sublen;
      }
      p = end;
    }
    QByteArray nameBytes;
    if (flg & 0x08) {
      const qsizetype zero = buf.indexOf('\0', p);
      // The buffer is uninitialized past len, so a zero found there is leftover memory and not the
      // end of the name.
      if (zero < 0 || zero >= len) return ceHeaderRead;
      nameBytes = buf.mid(p, zero - p);
      p = zero + 1;
    }
    if (flg & 0x10) {
      const qsizetype zero = buf.indexOf('\0', p);
      if (zero < 0 || zero >= len) return ceHeaderRead;
      p = zero + 1;
    }
    if (flg & 0x02) p += 2;
    if (p > len) return ceHeaderRead;
    // The flag alone decides whether the body counts as encrypted: without it a "ZV" subfield is
    // ignored, and with it but no "ZV" the key mode is 0.
    header.KeyMode = (flg & 0x20) ? keyMode : -1;
    header.Name = os != 0 ? FileNameFromBytes(nameBytes) : FromWindows1252(nameBytes);
    const int64_t body = start + p;
    // What lies between the header and the 8 trailer bytes: a 1000-byte file whose body starts at
    // 40 gives 952.
    if (header.CSize == 0) header.CSize = size - body - 8;
    // ISIZE holds the plain size modulo 2^32, so this fallback reports 1 GiB for 5 GiB of data,
    // and for a file of several members it covers just the last one.
    if (header.USize == 0 && size - body >= 8) {
      uint8_t isize[4];
      SeekOrThrow(stream, size - 4, soBeginning);
      ReadExact(stream, isize, 4);
      header.USize = Get32(isize);
    }
    // Reading the header overshot into the body, and the ISIZE lookup may have moved to the end,
    // so the position is set explicitly.
    SeekOrThrow(stream, body, soBeginning);
    return 0;
  } catch (const std::exception &) {
    return ceHeaderRead;
  }
}

int32_t ReadGzipHeader(TStream &stream, QString &name, uint32_t &unixTime, int32_t &keyMode, int64_t &cSize,
                       int64_t &uSize) {
  TGzipHeader h;
  const int32_t r = ReadGzipHeader(stream, h);
  // The outputs are overwritten on failure too, with defaults or with what was parsed before the
  // error; check the result first.
  name = h.Name;
  unixTime = h.UnixTime;
  keyMode = h.KeyMode;
  cSize = h.CSize;
  uSize = h.USize;
  return r;
}

bool GetGzFileInfo(const QString &fileName, TGzFileInfo &info) {
  TFileStream file(fileName, uint16_t(fmOpenRead | fmShareDenyNone));
  info.Count = 1;
  // Stays 0xFFFF when the attributes cannot be read; that does not make the call fail.
  info.Attr = 0xFFFF;
  TGzipHeader h;
  if (ReadGzipHeader(file, h) != 0) return false;
  info.Filename = h.Name;
  info.UnixTime = h.UnixTime;
  info.EncMode = h.KeyMode;
  info.CSize = h.CSize;
  info.USize = h.USize;
  info.Encrypted = h.KeyMode >= 0;
  const uint32_t attr = FileGetAttributes(fileName, false);
  if (attr != INVALID_FILE_ATTRIBUTES) info.Attr = uint16_t(attr);
  return true;
}

bool IsGzFile(const QString &fileName) { return LowerSuffix(fileName) == QStringLiteral(".gz"); }
bool IsGzeFile(const QString &fileName) { return LowerSuffix(fileName) == QStringLiteral(".gze"); }

// ---- trailer

QByteArray BuildGzipTrailer(uint32_t crc, int64_t plainSize) {
  QByteArray t;
  Put32(t, crc);
  Put32(t, uint32_t(plainSize));
  return t;
}

QByteArray BuildGzipSizes(int64_t storedSize, int64_t plainSize) {
  QByteArray sizes;
  Put64(sizes, uint64_t(storedSize));
  Put64(sizes, uint64_t(plainSize));
  return sizes;
}

void ParseGzipTrailer(const uint8_t *trailer, uint32_t &crc, uint32_t &isize) {
  crc = Get32(trailer);
  isize = Get32(trailer + 4);
}

}  // namespace arcavel
