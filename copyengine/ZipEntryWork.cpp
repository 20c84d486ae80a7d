/*
 * Moves the data of one ZIP entry between streams: stored, deflated or encrypted on the way in,
 * and extracted, verified or compared on the way out. WriteEntryData chooses between CopyData,
 * DeflateData and DeflatePieces; ExtractData sends plain bytes to a sink, which writes them or,
 * for CompareData, checks them against a reference. The methods share buffer_, Crc, UTotal, CTotal
 * and SysErrMsg, so an object does one operation at a time and its results must be fetched before
 * the next. Most failures are caught and returned as ce codes with the text in SysErrMsg.
 */
#include "copyengine/ZipEntryWork.h"

#include "copyengine/AesCrypt.h"
#include "copyengine/CopyHelpers.h"
#include "copyengine/PauseGate.h"
#include "base/WorkPool.h"
#include "platform/ErrorCodes.h"
#include "platform/Translate.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <future>
#include <vector>

namespace arcavel {

// --- TSpillStream ---

TSpillStream::TSpillStream(int64_t memoryLimit, QString stagingDir)
    : limit_(memoryLimit), dir_(std::move(stagingDir)) {}

int64_t TSpillStream::Read(void *buffer, int64_t count) { return Current().Read(buffer, count); }

int64_t TSpillStream::Write(const void *buffer, int64_t count) {
  // The test uses the end of this write, not the stream's size: with a limit of 100 and the
  // position at 80, 30 more bytes give 110 and force the move, while rewriting early bytes does
  // not.
  if (!file_ && SeekOrThrow(memory_, 0, soCurrent) + count > limit_) {
    // Grown beyond what may stay in memory: move everything to a staging file.
    auto file = TZipStream::CreateStaging(dir_);
    // Copying leaves the file positioned at its end, so the old position is kept and restored for
    // the write that follows. memory_ is cleared and file_ set only after the copy succeeded; an
    // exception before that leaves the data in memory.
    const int64_t pos = SeekOrThrow(memory_, 0, soCurrent);
    WriteAll(*file, memory_.Data().constData(), memory_.Data().size());
    SeekOrThrow(*file, pos, soBeginning);
    memory_.Clear();
    file_ = std::move(file);
  }
  return Current().Write(buffer, count);
}

int64_t TSpillStream::Seek(int64_t offset, TSeekOrigin origin) { return Current().Seek(offset, origin); }
int64_t TSpillStream::Size() { return Current().Size(); }
void TSpillStream::SetSize(int64_t size) { Current().SetSize(size); }

namespace {

// Encrypts what is written into it and passes it on: the AES layer over a deflate stream,
// without staging the deflated data.
class TEncryptingStream : public TStream {
 public:
  TEncryptingStream(TCrypt &crypt, TStream &dest) : crypt_(crypt), dest_(dest) {}
  int64_t Read(void *, int64_t) override { throw EStreamError(QStringLiteral("Invalid stream operation")); }
  // The caller's data is const and EncryptBlock changes its buffer in place, so the bytes are
  // copied in portions first: 150,000 bytes go out as 65,536, 65,536 and 18,928.
  int64_t Write(const void *buffer, int64_t count) override {
    const auto *p = static_cast<const uint8_t *>(buffer);
    for (int64_t done = 0; done < count;) {
      const int64_t n = std::min<int64_t>(count - done, sizeof buf_);
      std::memcpy(buf_, p + done, size_t(n));
      crypt_.EncryptBlock(buf_, n);
      WriteAll(dest_, buf_, n);
      done += n;
    }
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // Only the question for the current position is answered. A real move would tear the output
    // apart from the encryption, which runs strictly forward.
    if (offset == 0 && origin == soCurrent) return SeekOrThrow(dest_, 0, soCurrent);
    throw EStreamError(QStringLiteral("Invalid stream operation"));
  }

 private:
  TCrypt &crypt_;
  TStream &dest_;
  uint8_t buf_[65536];
};

// Attaches the worker's pause gate to an encryption object for one operation; the object
// outlives the worker, so the gate is taken off again.
class TGateGuard {
 public:
  // enc may be null, in which case the guard does nothing. Taking the gate off in the destructor
  // covers the early returns as well.
  TGateGuard(TEncryption *enc, TPauseGate *gate) : enc_(enc) {
    if (enc_) enc_->SetPauseGate(gate);
  }
  ~TGateGuard() {
    if (enc_) enc_->SetPauseGate(nullptr);
  }

 private:
  TEncryption *enc_;
};

}  // namespace

// --- TZipEntryWork ---

TZipEntryWork::TZipEntryWork(int bufSize) { buffer_.max = bufSize < 1 ? kZipDefaultBufferSize : bufSize; }

void TZipEntryWork::Pause() {
  if (Gate) Gate->Wait();
}

void TZipEntryWork::Report(TFileAction action, int64_t count, bool speedLimit) {
  if (OnProgress) OnProgress(action, count, speedLimit);
}

// Gives a full disk its own code, so that callers can tell it from other write errors.
int TZipEntryWork::WriteFailure(const Exception &e) {
  SysErrMsg = e.Message();
  return ErrorCodeOf(e) == ERROR_DISK_FULL ? ceDiskFull : ceWrite;
}

// The sink holds references to this object and to dest, so both must outlive it. Exceptions of the
// stream become codes here, which the loops calling the sink pass on.
TZipEntryWork::TSink TZipEntryWork::StreamSink(TStream &dest) {
  return [this, &dest](const uint8_t *data, int64_t count) -> int {
    try {
      WriteAll(dest, data, count);
    } catch (const Exception &e) {
      return WriteFailure(e);
    }
    return 0;
  };
}

// Copies exactly length bytes, or with a null dest only counts and checksums them, as VerifyData
// needs. Crc and UTotal are continued, not reset; the calling method must have cleared them.
int TZipEntryWork::CopyData(TStream &source, TStream *dest, int64_t length, TFileAction action) {
  buffer_.Fit(length);
  int64_t remaining = length;
  while (remaining > 0) {
    Pause();
    const int64_t n = std::min<int64_t>(int64_t(buffer_.size()), remaining);
    int64_t got = 0;
    try {
      got = ReadFull(source, buffer_.data(), n);
    } catch (const Exception &e) {
      SysErrMsg = e.Message();
      return ceRead;
    }
    // ReadFull returns less than asked only at the end of the source, which here means that data
    // is missing.
    if (got < n) {
      SysErrMsg = FormatSystemError(ERROR_HANDLE_EOF);
      return ceRead;
    }
    UTotal += got;
    Report(action, UTotal, SpeedLimit);
    Crc = UpdateCrc32(Crc, buffer_.data(), got);
    if (dest) {
      try {
        WriteAll(*dest, buffer_.data(), got);
      } catch (const Exception &e) {
        return WriteFailure(e);
      }
    }
    remaining -= got;
    if (Cancelled()) return ceUserBreak;
  }
  CTotal = UTotal;
  return 0;
}

int TZipEntryWork::DeflateData(TStream &source, TStream &dest) {
  int result = 0;
  try {
    // -15 asks zlib for raw deflate data with a 32 KB window and no zlib header or checksum, the
    // form ZIP entries use.
    TZCompressionStream z(dest, Level, -15);
    for (;;) {
      Pause();
      int64_t got = 0;
      // The inner handler keeps errors of the source apart from those of the destination: a failed
      // read returns ceRead, while the outer handlers report ceWrite or ceDiskFull.
      try {
        got = ReadFull(source, buffer_.data(), int64_t(buffer_.size()));
      } catch (const Exception &e) {
        SysErrMsg = e.Message();
        return ceRead;
      }
      UTotal += got;
      Report(acCompress, UTotal, SpeedLimit);
      Crc = UpdateCrc32(Crc, buffer_.data(), got);
      // got is 0 when the source's length is a multiple of the buffer size; the short read then
      // ends the loop below.
      if (got > 0) WriteAll(z, buffer_.data(), got);
      if (Cancelled()) return ceUserBreak;
      if (got < int64_t(buffer_.size())) break;
    }
    // Writes what the compressor still holds and the end of the deflate stream. Done inside the
    // try block, so that a failure here is returned as a code.
    z.Finish();
  } catch (const EZLibError &e) {
    SysErrMsg = e.Message();
    result = ceWrite;
  } catch (const Exception &e) {
    result = WriteFailure(e);
  }
  return result;
}

// Deflates source to its end in pieces on the pool's threads and writes them in order. At most
// a few pieces per thread are in flight, so the memory stays bounded whatever the file's size.
int TZipEntryWork::DeflatePieces(TStream &source, TStream &dest) {
  // Bounds the queue: with four pool threads, five pieces may wait, and queueing a sixth makes the
  // loop write the oldest first.
  const size_t inFlightLimit = size_t(Pool->Size()) + 1;
  std::deque<std::future<QByteArray>> inFlight;
  std::shared_ptr<std::vector<uint8_t>> previous;
  // Jobs still running when this returns early own their buffers.
  auto writeFront = [&] {
    // Waits for the oldest piece, even if later ones are done, which keeps the output in source
    // order. An exception thrown by the job surfaces here and reaches the handlers below.
    const QByteArray piece = inFlight.front().get();
    inFlight.pop_front();
    WriteAll(dest, piece.constData(), piece.size());
  };
  try {
    for (bool last = false; !last;) {
      Pause();
      // A new buffer for each piece: the job reads it while this loop goes on, and the following
      // job uses it as dictionary.
      auto input = std::make_shared<std::vector<uint8_t>>(size_t(kZipDeflatePiece));
      int64_t got = 0;
      try {
        got = ReadFull(source, input->data(), kZipDeflatePiece);
      } catch (const Exception &e) {
        SysErrMsg = e.Message();
        return ceRead;
      }
      input->resize(size_t(got));
      UTotal += got;
      Report(acCompress, UTotal, SpeedLimit);
      Crc = UpdateCrc32(Crc, input->data(), got);
      // A source of exactly two pieces gives a third, empty one. It is still needed, as only a
      // piece with last set closes the deflate stream.
      last = got < kZipDeflatePiece;
      // Captures by value: the shared pointers keep both buffers alive, and the copied level
      // spares the job any access to this object.
      inFlight.push_back(Pool->Run<QByteArray>([previous, input, last, level = Level] {
        // The tail of the preceding plain piece serves as dictionary, so matches can reach back
        // across the border. As it is uncompressed data, no job has to wait for another's result.
        const size_t dict = previous ? std::min(previous->size(), kZDictionarySize) : 0;
        const uint8_t *dictData = dict ? previous->data() + previous->size() - dict : nullptr;
        return DeflatePiece(dictData, dict, input->data(), input->size(), level, last);
      }));
      // Only after the job was queued, which needed the old value of previous as its dictionary.
      previous = std::move(input);
      while (inFlight.size() > inFlightLimit) writeFront();
      if (Cancelled()) return ceUserBreak;
    }
    while (!inFlight.empty()) writeFront();
  } catch (const EZLibError &e) {
    SysErrMsg = e.Message();
    return ceWrite;
  } catch (const Exception &e) {
    return WriteFailure(e);
  }
  return 0;
}

// Inflates length bytes of source into the sink; a null sink only checks and counts. A negative
// limit allows any output size. Crc and UTotal are continued from the caller's values, while
// progress counts from 0.
int TZipEntryWork::InflateData(TStream &source, int64_t length, const TSink &sink, TFileAction action,
                               int64_t limit) {
  if (length <= 0) return 0;
  int64_t count = 0;
  try {
    TZDecompressionStream z(source, length, -15);
    for (;;) {
      Pause();
      const int64_t got = ReadFull(z, buffer_.data(), int64_t(buffer_.size()));
      // Checked before the sink sees the block, so no byte beyond the limit is passed on. With a
      // limit of 100 and 90 bytes delivered, a block of 20 fails because only 10 are left.
      if (limit >= 0 && got > limit - count) {
        SysErrMsg = _("The entry holds more data than its declared size");
        return ceRead;
      }
      Crc = UpdateCrc32(Crc, buffer_.data(), got);
      count += got;
      Report(action, count, SpeedLimit);
      if (got > 0 && sink) {
        if (const int r = sink(buffer_.data(), got)) return r;
      }
      UTotal += got;
      if (Cancelled()) return ceUserBreak;
      if (got < int64_t(buffer_.size())) break;
    }
    if (!z.StreamEnded()) {
      // The compressed data ended before the deflate stream did.
      SysErrMsg = ZLibErrorText(Z_DATA_ERROR);
      return ceRead;
    }
  } catch (const Exception &e) {
    SysErrMsg = e.Message();
    return ceRead;
  }
  return 0;
}

int TZipEntryWork::WriteEntryData(TStream &source, int64_t size, TStream &dest, bool compress,
                                  TEncryption *enc) {
  Reset();
  buffer_.Fit(size);
  // Remembered because dest may already hold other data; CTotal is to cover this entry alone.
  int64_t start = 0;
  try {
    start = SeekOrThrow(dest, 0, soCurrent);
  } catch (const Exception &e) {
    SysErrMsg = e.Message();
    return ceWrite;
  }
  int result = 0;
  // With encryption the data is deflated whatever compress says. An empty entry still gets its
  // header and trailer, only the data between them is left out.
  if (enc) {
    const TGateGuard gate(enc, Gate);
    Report(acCompress, -size, false);
    if (!enc->WriteHeader(dest)) return ceEncrypt;
    if (size > 0) {
      TEncryptingStream crypt(*enc, dest);
      // Work is split over the pool only when there is more than one piece; otherwise the
      // single-threaded way does it.
      result = Pool && size > kZipDeflatePiece ? DeflatePieces(source, crypt) : DeflateData(source, crypt);
    }
    if (result == 0 && !enc->WriteTrailer(dest)) result = ceEncrypt;
  } else if (compress && size > 0) {
    Report(acCompress, -size, false);
    result = Pool && size > kZipDeflatePiece ? DeflatePieces(source, dest) : DeflateData(source, dest);
  } else {
    Report(acCopy, -size, false);
    result = CopyData(source, &dest, size, acCopy);
  }
  // The deflate loops read to the end of the source, so growth shows up too: announced as 1000
  // bytes but read as 1200, the entry fails, as the size given beforehand would be wrong.
  if (result == 0 && UTotal != size) {
    SysErrMsg = _("The file changed while it was read");
    result = ceRead;
  }
  try {
    // Measured on dest, so encryption header and trailer are included: from 500 to 812 makes 312.
    // It is done after a failure as well, but an earlier error code is kept.
    CTotal = SeekOrThrow(dest, 0, soCurrent) - start;
  } catch (const Exception &e) {
    if (result == 0) result = WriteFailure(e);
  }
  return result;
}

// Sends the entry's plain data to the sink and then checks size and CRC. The sink may have
// received everything before an error is returned, so the caller must be able to discard its
// output, as a temporary destination file allows.
int TZipEntryWork::ExtractData(TStream &source, const TZipFileInfo &info, const TSink &sink,
                               TEncryption *enc) {
  Crc = 0;
  UTotal = 0;
  // The AES method without the encryption flag contradicts itself and is refused along with
  // unknown methods. The message names the real method inside the AES layer.
  if (!ZipMethodSupported(info.Method, info.EncMeth) ||
      (!(info.Flag & kZfEncrypted) && info.Method == kZmAes)) {
    SysErrMsg = ZipMethodName(info.Method == kZmAes ? info.EncMeth : info.Method);
    return ceUnsupported;
  }
  buffer_.Fit(info.USize);
  if (!(info.Flag & kZfEncrypted)) {
    Report(acUnCompress, -info.USize, false);
    int r = 0;
    if (info.Method == kZmDeflate) {
      r = InflateData(source, info.CSize, sink, acUnCompress, info.USize);
      // InflateData has already refused too much output; this catches too little.
      if (r == 0 && UTotal != info.USize) r = SizeMismatch();
    } else {
      // Stored: copy through the sink.
      int64_t remaining = info.USize;
      while (remaining > 0 && r == 0) {
        Pause();
        const int64_t n = std::min<int64_t>(int64_t(buffer_.size()), remaining);
        try {
          if (ReadFull(source, buffer_.data(), n) < n) {
            SysErrMsg = FormatSystemError(ERROR_HANDLE_EOF);
            return ceRead;
          }
        } catch (const Exception &e) {
          SysErrMsg = e.Message();
          return ceRead;
        }
        Crc = UpdateCrc32(Crc, buffer_.data(), n);
        UTotal += n;
        Report(acUnCompress, UTotal, SpeedLimit);
        if (sink) r = sink(buffer_.data(), n);
        remaining -= n;
        if (r == 0 && Cancelled()) r = ceUserBreak;
      }
    }
    if (r == 0 && Crc != info.Crc) {
      SysErrMsg = _("CRC mismatch");
      r = ceRead;
    }
    return r;
  }
  if (!enc) return ceDecrypt;
  // The entry's own key strength wins over the one set before; 0, without an AES field, leaves the
  // setting alone.
  if (info.KeyMode >= 1 && info.KeyMode <= 3) enc->SetKeyMode(info.KeyMode);
  const TGateGuard gate(enc, Gate);
  Report(acDecrypt, -info.CSize, false);
  // Decrypted data is staged, in memory up to the limit and then in a file, so the sink receives
  // nothing until decryption has reported success.
  TSpillStream staging(kZipReadStagingLimit, TempDir);
  TOpResult dr = orOk;
  try {
    dr = enc->DecryptStreamEx(source, &staging, info.CSize, SpeedLimit, [this] { return Cancelled(); });
  } catch (const Exception &e) {
    // The staging file could not be made.
    SysErrMsg = e.Message();
    return ceCreate;
  }
  if (dr == orUserBreak) return ceUserBreak;
  if (dr != orOk) return ceDecrypt;
  const int64_t plainLength = staging.Size();
  SeekOrThrow(staging, 0, soBeginning);
  Report(acUnCompress, -plainLength, false);
  int r = 0;
  // EncVers tells a real AES field from a missing one, whose EncMeth of 0 would also read as
  // stored; without the field the data is inflated. Data longer than declared is refused before
  // the sink gets any of it.
  if (info.EncMeth == kZmStored && info.EncVers != 0 && plainLength > info.USize) {
    r = SizeMismatch();
  } else if (info.EncMeth == kZmStored && info.EncVers != 0 && plainLength > 0) {
    // Other writers store incompressible data inside the AES layer.
    r = 0;
    int64_t remaining = plainLength;
    while (remaining > 0 && r == 0) {
      const int64_t n = std::min<int64_t>(int64_t(buffer_.size()), remaining);
      ReadExact(staging, buffer_.data(), n);
      Crc = UpdateCrc32(Crc, buffer_.data(), n);
      UTotal += n;
      if (sink) r = sink(buffer_.data(), n);
      remaining -= n;
    }
  } else {
    r = InflateData(staging, plainLength, sink, acUnCompress, info.USize);
  }
  if (r == 0 && UTotal != info.USize) r = SizeMismatch();
  // AE-1 keeps the CRC of the plain data: one more check beside the authentication code.
  if (r == 0 && info.EncVers == 1 && Crc != info.Crc) {
    SysErrMsg = _("CRC mismatch");
    r = ceRead;
  }
  return r;
}

int TZipEntryWork::SizeMismatch() {
  SysErrMsg = _("The entry's data does not have its declared size");
  return ceRead;
}

int TZipEntryWork::VerifyData(TStream &source, int64_t length, uint32_t crc, bool compressed,
                              TEncryption *enc) {
  Crc = 0;
  UTotal = 0;
  if (enc) {
    const TGateGuard gate(enc, Gate);
    Report(acVerify, -length, false);
    // No destination is given: the decryption's own result decides, and crc is not used for
    // encrypted data.
    const TOpResult r = enc->DecryptStreamEx(source, nullptr, length, true, [this] { return Cancelled(); });
    return r == orOk ? 0 : r == orUserBreak ? ceUserBreak : ceVerify;
  }
  Report(acVerify, -length, false);
  const int r = compressed ? InflateData(source, length, nullptr, acVerify) : CopyData(source, nullptr, length, acVerify);
  // During verification unreadable or damaged data means a failed check, so ceRead becomes
  // ceVerify; a cancel keeps its code.
  if (r) return r == ceRead ? ceVerify : r;
  return Crc == crc ? 0 : ceVerify;
}

int TZipEntryWork::CompareData(TStream &source, const TZipFileInfo &info, TStream &reference,
                               TEncryption *enc) {
  std::vector<uint8_t> ref(buffer_.size());
  int64_t refSize = 0;
  try {
    refSize = reference.Size();
    SeekOrThrow(reference, 0, soBeginning);
  } catch (const Exception &e) {
    SysErrMsg = e.Message();
    return ceRead;
  }
  // Different sizes settle the matter before any entry data is read.
  if (refSize != info.USize) return ceSizeMismatch;
  int64_t compared = 0;
  // A code returned here ends ExtractData at once and comes back as its result, so the first
  // difference stops the work.
  const TSink compare = [&](const uint8_t *data, int64_t count) -> int {
    if (compared + count > refSize) return ceSizeMismatch;
    for (int64_t done = 0; done < count;) {
      // A block may be larger than ref, so it is compared in portions.
      const int64_t n = std::min<int64_t>(count - done, int64_t(ref.size()));
      try {
        ReadExact(reference, ref.data(), n);
      } catch (const Exception &e) {
        SysErrMsg = e.Message();
        return ceRead;
      }
      if (std::memcmp(ref.data(), data + done, size_t(n)) != 0) return ceDifferent;
      done += n;
    }
    compared += count;
    return 0;
  };
  const int r = ExtractData(source, info, compare, enc);
  if (r) return r;
  return compared == refSize ? 0 : ceSizeMismatch;
}

}  // namespace arcavel
