/*
 * Pumps data through zlib between a borrowed stream and the caller, up to 64 KiB of compressed
 * bytes at a time. Both directions note in FStreamPos where they left the underlying stream and
 * return there before the next transfer, so other code may move it between calls. Compressed
 * output is passed on when the buffer is full, and the rest waits for Finish. Inflating refills
 * the buffer on demand and finally seeks back over input it did not use, so the source must be
 * seekable. DeflatePiece works apart from these classes, wholly in memory.
 */
#include "copyengine/ZLibStreams.h"
#include "platform/Translate.h"

#include <QStringLiteral>

#include <algorithm>
#include <cstring>

namespace arcavel {

namespace {

const QString kInvalidOperation = QStringLiteral("Invalid ZStream operation!");

int ZLevel(TZCompressionLevel level) {
  switch (level) {
    case zcNone: return 0;
    case zcFastest: return 1;
    case zcMax: return 9;
    case zcDefault: break;
  }
  return Z_DEFAULT_COMPRESSION;
}

}  // namespace

QString ZLibErrorText(int code) {
  switch (code) {
    case Z_NEED_DICT: return _("need dictionary");
    case Z_STREAM_END: return _("stream end");
    case Z_ERRNO: return _("file error");
    case Z_STREAM_ERROR: return _("stream error");
    case Z_DATA_ERROR: return _("data error");
    case Z_MEM_ERROR: return _("insufficient memory");
    case Z_BUF_ERROR: return _("buffer error");
    case Z_VERSION_ERROR: return _("incompatible version");
    default: return QString();
  }
}

// The stream is borrowed and must outlive this object. Its position now, not its beginning, is
// where the compressed data starts and where a rewind returns to.
TCustomZStream::TCustomZStream(TStream &stream)
    : FStream(&stream), FStreamStartPos(SeekOrThrow(stream, 0, soCurrent)), FStreamPos(FStreamStartPos),
      FBuffer(new uint8_t[kZBufferSize]) {}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::RestorePosition() {
  if (SeekOrThrow(*FStream, 0, soCurrent) != FStreamPos) SeekOrThrow(*FStream, FStreamPos, soBeginning);
}

// ---- compression

TZCompressionStream::TZCompressionStream(TStream &dest, TZCompressionLevel level, int windowBits)
    : TCustomZStream(dest) {
  FZStream.next_out = FBuffer.get();
  FZStream.avail_out = kZBufferSize;
  const int r = deflateInit2(&FZStream, ZLevel(level), Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  if (r != Z_OK) throw EZCompressionError(ZLibErrorText(r));
}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // Destructors never raise; a caller that needs the outcome calls Finish itself.
  }
  if (!ended_) deflateEnd(&FZStream);
}

void TZCompressionStream::WriteOut(const uint8_t *data, int64_t count) {
  WriteAll(*FStream, data, count);
}

int64_t TZCompressionStream::Write(const void *buffer, int64_t count) {
  if (finished_) throw EZCompressionError(kInvalidOperation);
  if (count <= 0) return 0;
  RestorePosition();
  const auto *p = static_cast<const Bytef *>(buffer);
  int64_t left = count;
  while (left > 0 || FZStream.avail_in > 0) {
    if (FZStream.avail_in == 0) {
      // avail_in is an unsigned int, narrower than count, so input goes in by pieces of at most 1
      // GiB: 2.5 GiB becomes 1, 1 and 0.5 GiB.
      const auto piece = uInt(std::min<int64_t>(left, 1 << 30));
      FZStream.next_in = const_cast<Bytef *>(p);
      FZStream.avail_in = piece;
      p += piece;
      left -= piece;
    }
    const int r = deflate(&FZStream, Z_NO_FLUSH);
    if (r < 0 && r != Z_BUF_ERROR) throw EZCompressionError(ZLibErrorText(r));
    if (FZStream.avail_out == 0) {
      WriteOut(FBuffer.get(), kZBufferSize);
      FZStream.next_out = FBuffer.get();
      FZStream.avail_out = kZBufferSize;
      FStreamPos = SeekOrThrow(*FStream, 0, soCurrent);
      if (OnProgress) OnProgress();
    }
  }
  return count;
}

void TZCompressionStream::Finish() {
  if (finished_) return;
  // Set before the work, so that after a failure neither the destructor nor a second call writes
  // to the destination again.
  finished_ = true;
  FZStream.next_in = nullptr;
  FZStream.avail_in = 0;
  try {
    RestorePosition();
    int r;
    // With Z_FINISH zlib may hold more than one buffer of output, so each round empties FBuffer
    // until Z_STREAM_END. The last, partly filled buffer is written after the loop.
    while ((r = deflate(&FZStream, Z_FINISH)) != Z_STREAM_END) {
      if (r < 0 && r != Z_BUF_ERROR) throw EZCompressionError(ZLibErrorText(r));
      WriteOut(FBuffer.get(), kZBufferSize - FZStream.avail_out);
      FZStream.next_out = FBuffer.get();
      FZStream.avail_out = kZBufferSize;
    }
    if (FZStream.avail_out < uInt(kZBufferSize)) WriteOut(FBuffer.get(), kZBufferSize - FZStream.avail_out);
    FStreamPos = SeekOrThrow(*FStream, 0, soCurrent);
  } catch (...) {
    deflateEnd(&FZStream);
    ended_ = true;
    throw;
  }
  deflateEnd(&FZStream);
  ended_ = true;
}

int64_t TZCompressionStream::Read(void *, int64_t) { throw EZCompressionError(kInvalidOperation); }

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return int64_t(FZStream.total_in);
  throw EZCompressionError(kInvalidOperation);
}

float TZCompressionStream::CompressionRate() const {
  // Avoids a division by zero. Otherwise 1000 bytes in and 250 out give 75, and data that grew
  // gives a negative rate.
  if (FZStream.total_in == 0) return 0;
  return float((1.0 - double(FZStream.total_out) / double(FZStream.total_in)) * 100.0);
}

QByteArray DeflatePiece(const uint8_t *dict, size_t dictLen, const uint8_t *data, size_t len,
                        TZCompressionLevel level, bool last) {
  z_stream z{};
  int r = deflateInit2(&z, ZLevel(level), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (r != Z_OK) throw EZCompressionError(ZLibErrorText(r));
  // Frees zlib's state on every way out, including the throws below.
  struct TEnd {
    z_stream &z;
    ~TEnd() { deflateEnd(&z); }
  } end{z};
  if (dictLen > 0) {
    dictLen = std::min(dictLen, kZDictionarySize);
    r = deflateSetDictionary(&z, dict, uInt(dictLen));
    if (r != Z_OK) throw EZCompressionError(ZLibErrorText(r));
  }
  // The bound of a finished stream, with room for the flush marker: one call mostly does it.
  QByteArray out(qsizetype(deflateBound(&z, uLong(len)) + 64), Qt::Uninitialized);
  z.next_in = const_cast<Bytef *>(data);
  z.avail_in = uInt(len);
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  qsizetype used = 0;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef *>(out.data()) + used;
    z.avail_out = uInt(out.size() - used);
    r = deflate(&z, flush);
    used = out.size() - qsizetype(z.avail_out);
    if (r < 0 && r != Z_BUF_ERROR) throw EZCompressionError(ZLibErrorText(r));
    // A sync flush is complete when the input is gone and output space is left; a full buffer may
    // mean that zlib still holds bytes. The last piece must reach Z_STREAM_END instead.
    if (r == Z_STREAM_END || (!last && z.avail_in == 0 && z.avail_out > 0)) break;
    out.resize(out.size() * 2);
  }
  out.resize(used);
  return out;
}

// ---- decompression

TZDecompressionStream::TZDecompressionStream(TStream &source, int64_t length, int windowBits)
    : TCustomZStream(source) {
  SLength = length > 0 ? length : source.Size();
  const int r = inflateInit2(&FZStream, windowBits);
  if (r != Z_OK) throw EZDecompressionError(ZLibErrorText(r));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&FZStream); }

int64_t TZDecompressionStream::Read(void *buffer, int64_t count) {
  FZStream.next_out = static_cast<Bytef *>(buffer);
  FZStream.avail_out = uInt(count);
  RestorePosition();
  while (FZStream.avail_out > 0 && lastResult_ != Z_STREAM_END) {
    if (FZStream.avail_in == 0) {
      // SLength is what may still be taken from the source. A bound of 100000 gives refills of
      // 65536 and 34464, after which n is 0.
      const int64_t n = std::min<int64_t>(kZBufferSize, SLength);
      SLength -= n;
      int64_t got = 0;
      if (n > 0) got = ReadFull(*FStream, FBuffer.get(), n);
      // Input ran out before the end of the deflate data: the caller gets what was inflated so
      // far, perhaps 0 bytes, and StreamEnded stays false.
      if (got <= 0) return count - FZStream.avail_out;
      // What was not delivered stays available to the bound.
      SLength += n - got;
      FZStream.next_in = FBuffer.get();
      FZStream.avail_in = uInt(got);
      FStreamPos = SeekOrThrow(*FStream, 0, soCurrent);
      if (OnProgress) OnProgress();
    }
    lastResult_ = inflate(&FZStream, Z_NO_FLUSH);
    if (lastResult_ < 0 && lastResult_ != Z_BUF_ERROR) {
      const int r = lastResult_;
      lastResult_ = Z_OK;
      throw EZDecompressionError(ZLibErrorText(r));
    }
    if (lastResult_ == Z_NEED_DICT) throw EZDecompressionError(ZLibErrorText(Z_NEED_DICT));
  }
  if (lastResult_ == Z_STREAM_END && FZStream.avail_in > 0) {
    // Give back what was read past the end of the deflate data.
    FStreamPos = SeekOrThrow(*FStream, -int64_t(FZStream.avail_in), soCurrent);
    SLength += FZStream.avail_in;
    FZStream.avail_in = 0;
  }
  return count - FZStream.avail_out;
}

int64_t TZDecompressionStream::Write(const void *, int64_t) { throw EZDecompressionError(kInvalidOperation); }

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soBeginning) {
    inflateReset(&FZStream);
    lastResult_ = Z_OK;
    FZStream.next_in = nullptr;
    FZStream.avail_in = 0;
    SeekOrThrow(*FStream, FStreamStartPos, soBeginning);
    FStreamPos = FStreamStartPos;
    return 0;
  }
  // Moves forward by inflating and discarding. Offset 5000 from the beginning with 3000 bytes
  // already out skips 2000; a target already passed gives a negative distance and skips nothing,
  // so the caller must look at the returned position.
  int64_t distance;
  if (origin == soCurrent && offset >= 0) distance = offset;
  else if (origin == soBeginning) distance = offset - int64_t(FZStream.total_out);
  else if (origin == soEnd && offset == 0) distance = INT64_MAX;
  else throw EZDecompressionError(kInvalidOperation);
  char skip[8192];
  // For soEnd the loop runs until Read delivers nothing, which makes the result the number of
  // bytes that could be inflated.
  while (distance > 0) {
    const int64_t n = Read(skip, std::min<int64_t>(distance, sizeof skip));
    if (n <= 0) break;
    distance -= n;
  }
  return int64_t(FZStream.total_out);
}

int64_t TZDecompressionStream::Size() { throw EZDecompressionError(kInvalidOperation); }

}  // namespace arcavel
