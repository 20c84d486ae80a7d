#include "copyengine/GzipVariant.h"

#include "base/FileTimes.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/AnsiCodePage.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/CryptStreams.h"
#include "copyengine/StreamIo.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include <QFileInfo>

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
  if (!(latin && ToWindows1252(name, &nameBytes))) {
    nameBytes = FileNameToBytes(name);
    os = 11;
  }
  const bool encrypted = keyMode >= 0;
  QByteArray h;
  h.reserve(40 + nameBytes.size());
  h.append('\x1F').append('\x8B').append('\x08');
  h.append(char(0x04 | (nameBytes.isEmpty() ? 0 : 0x08) | (encrypted ? 0x20 : 0)));
  Put32(h, unixTime);
  h.append('\0').append(char(os));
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
    header.KeyMode = (flg & 0x20) ? keyMode : -1;
    header.Name = os != 0 ? FileNameFromBytes(nameBytes) : FromWindows1252(nameBytes);
    const int64_t body = start + p;
    if (header.CSize == 0) header.CSize = size - body - 8;
    if (header.USize == 0 && size - body >= 8) {
      uint8_t isize[4];
      SeekOrThrow(stream, size - 4, soBeginning);
      ReadExact(stream, isize, 4);
      header.USize = Get32(isize);
    }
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

// ---- writer

int32_t TGZipThread::WriteGzipHeader(TStream &dest, const QString &name, uint32_t unixTime, int32_t keyMode) {
  try {
    FHeaderStart = SeekOrThrow(dest, 0, soCurrent);
    const QByteArray h = BuildGzipHeader(name, unixTime, keyMode);
    WriteAll(dest, h.constData(), h.size());
  } catch (const Exception &e) {
    return WriteErrorCode(e);
  }
  return 0;
}

int32_t TGZipThread::WriteGzipTrailer(TStream &dest, uint32_t crc) {
  try {
    QByteArray t;
    Put32(t, crc);
    Put32(t, uint32_t(UTotal));
    WriteAll(dest, t.constData(), t.size());
    const int64_t end = SeekOrThrow(dest, 0, soCurrent);
    QByteArray sizes;
    Put64(sizes, uint64_t(CTotal));
    Put64(sizes, uint64_t(UTotal));
    SeekOrThrow(dest, FHeaderStart + 16, soBeginning);
    WriteAll(dest, sizes.constData(), sizes.size());
    SeekOrThrow(dest, end, soBeginning);
  } catch (const Exception &e) {
    return WriteErrorCode(e);
  }
  return 0;
}

int32_t TGZipThread::GZipFile() {
  int32_t r = OpenStreams();
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  const bool encrypting = FCrypting != nullptr;
  const int32_t keyMode = encrypting ? FCrypting->KeyMode() : -1;
  const uint32_t mtime = ClampUnixTime32(FileTimeToUnixTime(SourceFileData.TimeStamps.LastWriteTime));
  r = WriteGzipHeader(*sDest, FName, mtime, keyMode);
  int64_t bodyStart = 0;
  if (r == 0) {
    try {
      bodyStart = SeekOrThrow(*sDest, 0, soCurrent);
    } catch (const Exception &e) {
      r = Fail(e, ceWrite);
    }
  }
  if (r == 0) {
    DoProgress(acCompress, -SourceFileData.FileSize, false);
    if (!encrypting) {
      r = DeflateStream(*sSource, *sDest, true);
    } else if (!FCrypting->WriteHeader(*sDest)) {
      // The deflate data is encrypted on its way to the file: no staging copy in between.
      r = FCrypting->LastWriteError() == ERROR_DISK_FULL ? ceDiskFull : ceEncrypt;
    } else {
      TEncryptingStream out(*FCrypting, *sDest);
      r = DeflateStream(*sSource, out, true);
      if (r == 0 && !FCrypting->WriteTrailer(*sDest))
        r = FCrypting->LastWriteError() == ERROR_DISK_FULL ? ceDiskFull : ceEncrypt;
    }
  }
  if (r == 0) {
    try {
      if (sSource->Size() != UTotal) {
        FSysErrMsg = _("The file changed while it was read");
        r = ceRead;
      } else {
        CTotal = SeekOrThrow(*sDest, 0, soCurrent) - bodyStart;
      }
    } catch (const Exception &e) {
      r = Fail(e, ceRead);
    }
  }
  if (r == 0) r = WriteGzipTrailer(*sDest, encrypting ? 0 : FCrc);
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  return FinalizeDest(FCopyStorage, FCopyAltStreams, FCopyAcl);
}

int32_t TGZipThread::VerifyGzip() {
  const uint32_t crc = FCrc;
  const int64_t plain = UTotal, stored = CTotal;
  int32_t r = OpenDestForVerify(DestNameXL);
  if (r != 0) return r;
  TGzipHeader h;
  r = ReadGzipHeader(*sDest, h);
  if (r == 0) {
    FCrc = 0;
    UTotal = 0;
    if (h.KeyMode < 0) {
      DoProgress(acVerify, -h.USize, false);
      r = InflateGzipData(*sDest, nullptr, true);
    } else {
      DoProgress(acVerify, -h.CSize, false);
      FCrypting->SetKeyMode(h.KeyMode);
      try {
        r = InflateEncrypted(*sDest, nullptr, sDest->Size() - SeekOrThrow(*sDest, 0, soCurrent) - 8, true);
      } catch (const Exception &e) {
        r = Fail(e, ceVerify);
      }
    }
    // What was read back must be what was written, to the byte.
    if (r == 0 && (FCrc != crc || UTotal != plain)) r = ceVerify;
    else if (r != 0 && r != ceUserBreak) r = ceVerify;
  } else {
    r = ceVerify;
  }
  FCrc = crc;
  UTotal = plain;
  CTotal = stored;
  sVerify.reset();
  sDest = nullptr;
  return r;
}

// ---- reader

int32_t TCopyThread::InflateEncrypted(TStream &source, TStream *dest, int64_t bodyLength, bool speedLimit) {
  if (!FCrypting) {
    FSysErrMsg = _("The data is encrypted and no password was given");
    return ceDecrypt;
  }
  if (bodyLength < FCrypting->GetHeaderSize() + FCrypting->GetTrailerSize()) {
    FSysErrMsg = _("Unexpected end of compressed data");
    return ceDecrypt;
  }
  if (!FCrypting->ReadHeader(source)) {
    FSysErrMsg = _("Wrong password");
    return ceDecrypt;
  }
  const int64_t dataLength = bodyLength - FCrypting->GetHeaderSize() - FCrypting->GetTrailerSize();
  TDecryptingStream in(*FCrypting, source, dataLength);
  int32_t r = InflateStream(in, dest, dataLength, speedLimit);
  if (r == ceRead) return ceDecrypt;  // damaged data (the message says how)
  if (r != 0) return r;
  if (in.Remaining() != 0) {
    FSysErrMsg = _("The data is damaged (authentication failed)");
    return ceDecrypt;
  }
  if (!FCrypting->ReadTrailer(source)) {
    FSysErrMsg = _("The data is damaged (authentication failed)");
    return ceDecrypt;
  }
  return 0;
}

int32_t TGUnZipThread::CheckGzipTrailer(TStream &source, const TGzipHeader &header) {
  uint8_t t[8];
  try {
    ReadExact(source, t, 8);
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  if (Get32(t) != FCrc) return ceCorrupt;
  const uint32_t isize = Get32(t + 4);
  if (isize != uint32_t(header.USize)) return ceCorrupt;
  // Files of other programs carry only ISIZE, the size modulo 2^32.
  if (header.HasSizes ? header.USize != UTotal : isize != uint32_t(UTotal)) return ceCorrupt;
  return 0;
}

int32_t TGUnZipThread::GUnZipFile() {
  if (const int32_t r = OpenSourceFile()) return r;
  TGzipHeader h;
  int32_t r = ReadGzipHeader(*sSource, h);
  if (r == 0 && h.KeyMode >= 0 && !FCrypting) {
    FSysErrMsg = _("The data is encrypted and no password was given");
    r = ceDecrypt;
  }
  if (r == 0) r = CreateDestination();
  if (r == 0) {
    DoProgress(acUnCompress, -h.USize, false);
    try {
      const int64_t bodyStart = SeekOrThrow(*sSource, 0, soCurrent);
      if (h.KeyMode < 0) {
        r = InflateGzipData(*sSource, sDest, true);
        CTotal = SeekOrThrow(*sSource, 0, soCurrent) - bodyStart;
        if (r == 0) r = CheckGzipTrailer(*sSource, h);
      } else {
        // Decrypted and inflated in one pass into the temporary file; a wrong password or
        // damaged data discards it and leaves an existing file as it was.
        FCrypting->SetKeyMode(h.KeyMode);
        r = InflateEncrypted(*sSource, sDest, sSource->Size() - bodyStart - 8, true);
        CTotal = SeekOrThrow(*sSource, 0, soCurrent) - bodyStart;
        if (r == 0 && h.HasSizes && h.USize != UTotal) r = ceCorrupt;
      }
    } catch (const Exception &e) {
      r = Fail(e, ceRead);
    }
  }
  return FinishRestore(r, h.UnixTime, SourceFileData.FileAttr, false);
}

}  // namespace arcavel
