#include "copyengine/GzipThreads.h"

#include "base/FileTimes.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CryptStreams.h"
#include "copyengine/StreamIo.h"
#include "platform/ErrorCodes.h"
#include "platform/Translate.h"

#include <zlib.h>

namespace arcavel {

namespace {

QString NamePart(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

}  // namespace

// ---- TGZipThread

TGZipThread::TGZipThread(const QString &sourceName, const QString &destName, TEncryption *encryption,
                         uint32_t bufSize)
    : TCopyThread(sourceName, destName, bufSize), FName(NamePart(sourceName)) {
  FCompress = true;
  AttachEncryption(encryption);
  FErrFlag = eaGzip;
}

TGZipThread::TGZipThread(const TFileData &source, const QString &destName, TEncryption *encryption)
    : TCopyThread(source, destName), FName(source.FileName) {
  FCompress = true;
  AttachEncryption(encryption);
  FErrFlag = eaGzip;
}

int32_t TGZipThread::Execute() { return GZipFile(); }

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
    const QByteArray t = BuildGzipTrailer(crc, FSteps.UTotal);
    WriteAll(dest, t.constData(), t.size());
    const int64_t end = SeekOrThrow(dest, 0, soCurrent);
    const QByteArray sizes = BuildGzipSizes(FSteps.CTotal, FSteps.UTotal);
    SeekOrThrow(dest, FHeaderStart + kGzipSizesOffset, soBeginning);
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
      if (sSource->Size() != FSteps.UTotal) {
        FSysErrMsg = _("The file changed while it was read");
        r = ceRead;
      } else {
        FSteps.CTotal = SeekOrThrow(*sDest, 0, soCurrent) - bodyStart;
      }
    } catch (const Exception &e) {
      r = Fail(e, ceRead);
    }
  }
  if (r == 0) r = WriteGzipTrailer(*sDest, encrypting ? 0 : FSteps.Crc);
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  return FinalizeDest(FCopyStorage, FCopyAltStreams, FCopyAcl);
}

int32_t TGZipThread::VerifyGzip() {
  const uint32_t crc = FSteps.Crc;
  const int64_t plain = FSteps.UTotal, stored = FSteps.CTotal;
  int32_t r = OpenDestForVerify(DestNameXL);
  if (r != 0) return r;
  TGzipHeader h;
  r = ReadGzipHeader(*sDest, h);
  if (r == 0) {
    FSteps.Crc = 0;
    FSteps.UTotal = 0;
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
    if (r == 0 && (FSteps.Crc != crc || FSteps.UTotal != plain)) r = ceVerify;
    else if (r != 0 && r != ceUserBreak) r = ceVerify;
  } else {
    r = ceVerify;
  }
  FSteps.Crc = crc;
  FSteps.UTotal = plain;
  FSteps.CTotal = stored;
  sVerify.reset();
  sDest = nullptr;
  return r;
}

// ---- TGUnZipThread

TGUnZipThread::TGUnZipThread(const QString &sourceName, const QString &destName, TEncryption *encryption,
                             uint32_t bufSize)
    : TCopyThread(sourceName, destName, bufSize) {
  AttachEncryption(encryption);
  FErrFlag = eaGunzip;
}

int32_t TGUnZipThread::Execute() { return GUnZipFile(); }

int32_t TGUnZipThread::CheckGzipTrailer(TStream &source, const TGzipHeader &header, int64_t memberSize) {
  uint8_t t[8];
  try {
    ReadExact(source, t, 8);
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  uint32_t crc, isize;
  ParseGzipTrailer(t, crc, isize);
  // An encrypted body carries a CRC of 0: its own authentication code guards the data, the
  // trailer must still be the one that was written.
  if (crc != FSteps.Crc && !(header.KeyMode >= 0 && crc == 0)) return ceCorrupt;
  // Our own copies carry both sizes in full; files of other programs only ISIZE, the size
  // modulo 2^32.
  if (header.HasSizes && (isize != uint32_t(header.USize) || header.USize != memberSize)) return ceCorrupt;
  if (isize != uint32_t(memberSize)) return ceCorrupt;
  return 0;
}

int32_t TGUnZipThread::InflateGzipMembers(TStream &source, TStream *dest, const TGzipHeader &first) {
  // A gzip file may hold several members one after the other (gzip(1) reads "cat a.gz b.gz" as
  // the two files joined): each is read to its trailer, and what follows the last one must be
  // nothing. Stopping after the first member would restore part of the file without a word.
  TGzipHeader h = first;
  uint32_t crc = 0;
  for (bool firstMember = true;; firstMember = false) {
    const int64_t before = FSteps.UTotal;
    FSteps.Crc = 0;
    int32_t r = InflateGzipData(source, dest, true);
    const int64_t size = FSteps.UTotal - before;
    if (r == 0) r = CheckGzipTrailer(source, h, size);
    if (r != 0) return r;
    crc = firstMember ? FSteps.Crc : uint32_t(crc32_combine(crc, FSteps.Crc, z_off_t(size)));
    int64_t pos = 0, end = 0;
    try {
      pos = SeekOrThrow(source, 0, soCurrent);
      end = source.Size();
    } catch (const Exception &e) {
      return Fail(e, ceRead);
    }
    if (pos >= end) break;
    // Our own copies are one member; anything else after a trailer must be a plain member.
    if (h.HasSizes || ReadGzipHeader(source, h) != 0 || h.KeyMode >= 0 || h.HasSizes) {
      FSysErrMsg = _("The compressed file holds data after its end");
      return ceCorrupt;
    }
  }
  FSteps.Crc = crc;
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
        r = InflateGzipMembers(*sSource, sDest, h);
        FSteps.CTotal = SeekOrThrow(*sSource, 0, soCurrent) - bodyStart;
      } else {
        // Decrypted and inflated in one pass into the temporary file; a wrong password or
        // damaged data discards it and leaves an existing file as it was.
        FCrypting->SetKeyMode(h.KeyMode);
        r = InflateEncrypted(*sSource, sDest, sSource->Size() - bodyStart - 8, true);
        FSteps.CTotal = SeekOrThrow(*sSource, 0, soCurrent) - bodyStart;
        if (r == 0) r = CheckGzipTrailer(*sSource, h, FSteps.UTotal);
      }
    } catch (const Exception &e) {
      r = Fail(e, ceRead);
    }
  }
  return FinishRestore(r, h.UnixTime, SourceFileData.FileAttr, false);
}

}  // namespace arcavel
