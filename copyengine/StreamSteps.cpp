/*
 * Moves data between streams one buffer at a time to copy, compress, unpack, encrypt, compare or
 * checksum it. The loops share a pattern: wait while paused, fill the buffer, process the bytes,
 * report progress and look for a cancel. A caught exception becomes a result code, and its text
 * goes to message_. The steps share one buffer, so an object can run only one at a time. Crc and
 * UTotal are added to, not reset, by the steps that use them. InflateGzipData and InflateEncrypted
 * work out the length of the compressed data and leave the unpacking to Inflate.
 */
#include "copyengine/StreamSteps.h"

#include "copyengine/AesCrypt.h"
#include "copyengine/CopyHelpers.h"
#include "copyengine/CryptStreams.h"
#include "copyengine/StreamIo.h"
#include "platform/ErrorCodes.h"
#include "platform/Translate.h"

#include <cstring>

namespace arcavel {

TStreamSteps::TStreamSteps(uint32_t bufSize, const TFileProgressEvent &onProgress, TPauseGate &gate,
                           const std::atomic<bool> &userBreak, QString &message)
    : bufSize_(bufSize), onProgress_(onProgress), gate_(gate), userBreak_(userBreak), message_(message) {}

QString TStreamSteps::ShrankText() { return _("The file became shorter while it was read"); }

int32_t TStreamSteps::Fail(const std::exception &e, int32_t code) {
  if (const auto *ex = dynamic_cast<const Exception *>(&e)) message_ = ex->Message();
  else message_ = QString::fromUtf8(e.what());
  return code;
}

int32_t TStreamSteps::WriteErrorCode(const std::exception &e, int32_t otherCode) {
  const auto *io = dynamic_cast<const EInOutError *>(&e);
  // Only the low 16 bits are compared, so a code that carries 112 in a larger value, such as
  // 0x80070070, is still seen as a full disk.
  return Fail(e, io && (io->ErrorCode() & 0xFFFF) == ERROR_DISK_FULL ? ceDiskFull : otherCode);
}

int32_t TStreamSteps::CopyData(TStream &source, TStream *dest, int64_t length, bool speedLimit) {
  int32_t result = 0;
  int64_t remaining = length;
  while (remaining > 0 && result == 0) {
    WaitIfPaused();
    // With a buffer of 65536 and a length of 102400, the reads ask for 65536 and then 36864 bytes;
    // anything in source beyond length stays unread.
    const int64_t want = std::min<int64_t>(bufSize_, remaining);
    int64_t n;
    try {
      n = ReadFull(source, Buffer(), want);
    } catch (const Exception &e) {
      return Fail(e, ceRead);
    }
    // The bytes that did arrive are still counted, checksummed and written below; the result then
    // ends the loop.
    if (n < want) {
      message_ = ShrankText();
      result = ceRead;
    }
    UTotal += n;
    Progress(dest ? acCopy : acPrepare, UTotal, speedLimit);
    Crc = UpdateCrc32(Crc, Buffer(), n);
    if (dest && n > 0) {
      try {
        WriteAll(*dest, Buffer(), n);
      } catch (const Exception &e) {
        return WriteErrorCode(e);
      }
    }
    remaining -= n;
    // Asked only while result is 0, so that a cancel does not hide a read failure.
    if (result == 0 && UserBreak()) result = ceUserBreak;
  }
  CTotal = UTotal;
  return result;
}

int32_t TStreamSteps::Deflate(TStream &source, TStream &dest, bool speedLimit) {
  int32_t result = 0;
  try {
    // dest may already hold a header, so the growth is measured from here.
    const int64_t start = SeekOrThrow(dest, 0, soCurrent);
    // Negative window bits make zlib write raw deflate data, without its own header and checksum.
    TZCompressionStream z(dest, Level, -15);
    int64_t n;
    do {
      WaitIfPaused();
      try {
        n = ReadFull(source, Buffer(), bufSize_);
      } catch (const Exception &e) {
        // Caught here because the outer handler would report a failed read as a write error.
        return Fail(e, ceRead);
      }
      UTotal += n;
      Progress(acCompress, UTotal, speedLimit);
      Crc = UpdateCrc32(Crc, Buffer(), n);
      try {
        WriteAll(z, Buffer(), n);
      } catch (const Exception &e) {
        return WriteErrorCode(e);
      }
      // A source of exactly two buffers takes a third read, which returns 0 bytes and ends the
      // loop.
      if (UserBreak()) result = ceUserBreak;
    } while (n == int64_t(bufSize_) && result == 0);
    if (result != 0) return result;
    // The end of the deflate data is written here, and its failure counts like any other.
    try {
      z.Finish();
    } catch (const Exception &e) {
      return WriteErrorCode(e);
    }
    // Even a small input yields some deflate data, so a position that has not moved means that
    // nothing was stored.
    if (UTotal > 0 && SeekOrThrow(dest, 0, soCurrent) <= start) return ceDiskFull;
  } catch (const Exception &e) {
    return WriteErrorCode(e);
  }
  return result;
}

int32_t TStreamSteps::Inflate(TStream &source, TStream *dest, int64_t length, bool speedLimit) {
  int32_t result = 0;
  try {
    TZDecompressionStream z(source, length, -15);
    int64_t count = 0, n;
    do {
      WaitIfPaused();
      try {
        n = z.Read(Buffer(), bufSize_);
      } catch (const Exception &e) {
        return Fail(e, ceRead);
      }
      Crc = UpdateCrc32(Crc, Buffer(), n);
      count += n;
      Progress(acUnCompress, count, speedLimit);
      if (dest && n > 0) {
        try {
          WriteAll(*dest, Buffer(), n);
        } catch (const Exception &e) {
          return WriteErrorCode(e);
        }
      }
      UTotal += n;
      if (UserBreak()) result = ceUserBreak;
    } while (n == int64_t(bufSize_) && result == 0);
    // A cancel also leaves the stream unfinished, so the end is only demanded when result is 0.
    if (result == 0 && !z.StreamEnded()) {
      // The compressed data ended before its end block: the file is truncated or damaged.
      message_ = _("Unexpected end of compressed data");
      result = ceRead;
    }
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  return result;
}

int32_t TStreamSteps::InflateGzipData(TStream &source, TStream *dest, bool speedLimit) {
  int64_t length;
  try {
    // source must stand just behind the gzip header. The last 8 bytes are the gzip trailer (CRC
    // and size): a file of 1000 bytes with an 18-byte header leaves 1000 - 18 - 8 = 974.
    length = source.Size() - SeekOrThrow(source, 0, soCurrent) - 8;
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  if (length <= 0) {
    message_ = _("Unexpected end of compressed data");
    return ceRead;
  }
  return Inflate(source, dest, length, speedLimit);
}

int32_t TStreamSteps::InflateEncrypted(TStream &source, TStream *dest, int64_t bodyLength, TEncryption *enc,
                                       bool speedLimit) {
  if (!enc) {
    message_ = _("The data is encrypted and no password was given");
    return ceDecrypt;
  }
  // Checked before anything is read, so that dataLength below cannot become negative.
  if (bodyLength < enc->GetHeaderSize() + enc->GetTrailerSize()) {
    message_ = _("Unexpected end of compressed data");
    return ceDecrypt;
  }
  if (!enc->ReadHeader(source)) {
    message_ = _("Wrong password");
    return ceDecrypt;
  }
  // If the header takes 18 bytes and the trailer 10, a body of 1028 bytes holds 1000 bytes of
  // data.
  const int64_t dataLength = bodyLength - enc->GetHeaderSize() - enc->GetTrailerSize();
  TDecryptingStream in(*enc, source, dataLength);
  int32_t r = Inflate(in, dest, dataLength, speedLimit);
  if (r == ceRead) return ceDecrypt;  // damaged data (the message says how)
  if (r != 0) return r;
  // The compressed data ended before the encrypted data did. The trailer check needs all of it
  // consumed, since the trailer follows directly behind.
  if (in.Remaining() != 0) {
    message_ = _("The data is damaged (authentication failed)");
    return ceDecrypt;
  }
  // The unpacked data has already gone to dest when this check runs, so only a result of 0
  // confirms it.
  if (!enc->ReadTrailer(source)) {
    message_ = _("The data is damaged (authentication failed)");
    return ceDecrypt;
  }
  return 0;
}

int32_t TStreamSteps::Encrypt(TStream &source, TStream &dest, TEncryption &enc) {
  int32_t r = 0;
  int64_t n = 0;
  while (r == 0) {
    WaitIfPaused();
    try {
      n = ReadFull(source, Buffer(), bufSize_);
    } catch (const Exception &e) {
      r = Fail(e, ceRead);
      break;
    }
    UTotal += n;
    Progress(acEncrypt, UTotal, true);
    try {
      // Encrypts in place, so the buffer no longer holds the plain bytes afterwards. Each block
      // but the last is a full buffer; the last may be empty.
      enc.EncryptBlock(Buffer(), n);
      WriteAll(dest, Buffer(), n);
    } catch (const Exception &e) {
      r = WriteErrorCode(e, ceEncrypt);
      break;
    }
    if (UserBreak()) r = ceUserBreak;
    if (n < int64_t(bufSize_)) break;
  }
  return r;
}

int32_t TStreamSteps::Compare(TStream &source, TStream &dest, bool speedLimit) {
  int64_t total;
  try {
    total = source.Size();
    Progress(acVerify, -total, false);
    // Different sizes settle the matter before any content is read.
    if (dest.Size() != total) return ceSizeMismatch;
    SeekOrThrow(source, 0, soBeginning);
    SeekOrThrow(dest, 0, soBeginning);
  } catch (const Exception &e) {
    return Fail(e, ceRead);
  }
  // The shared buffer holds the source's bytes, so the other side needs its own for the
  // comparison.
  std::unique_ptr<uint8_t[]> second(new uint8_t[bufSize_]);
  int64_t remaining = total, count = 0;
  int32_t result = 0;
  while (remaining > 0 && result == 0) {
    WaitIfPaused();
    const int64_t n = std::min<int64_t>(bufSize_, remaining);
    try {
      if (ReadFull(source, Buffer(), n) != n) {
        message_ = ShrankText();
        return ceRead;
      }
    } catch (const Exception &e) {
      return Fail(e, ceRead);
    }
    count += n;
    Progress(acVerify, count, speedLimit);
    try {
      if (ReadFull(dest, second.get(), n) != n) {
        message_ = ShrankText();
        // A code of its own tells the caller that dest failed and not source.
        return ce2Read;
      }
    } catch (const Exception &e) {
      return Fail(e, ce2Read);
    }
    if (UserBreak()) result = ceUserBreak;
    remaining -= n;
    // The first differing buffer ends the loop. A cancel seen in the same round wins, and two
    // empty streams count as equal.
    if (result == 0 && std::memcmp(Buffer(), second.get(), size_t(n)) != 0) result = ceDifferent;
  }
  return result;
}

// crc and count continue from the caller's values, so data spread over several streams can be
// summed by one call after another; errorCode lets the caller say which side failed to read.
int32_t TStreamSteps::Checksum(TStream &source, uint32_t &crc, int64_t &count, int32_t errorCode) {
  int32_t result = 0;
  int64_t n;
  do {
    WaitIfPaused();
    try {
      n = ReadFull(source, Buffer(), bufSize_);
    } catch (const Exception &e) {
      return Fail(e, errorCode);
    }
    crc = UpdateCrc32(crc, Buffer(), n);
    count += n;
    Progress(acVerify, count, true);
    if (UserBreak()) result = ceUserBreak;
  } while (n == int64_t(bufSize_) && result == 0);
  return result;
}

}  // namespace arcavel
