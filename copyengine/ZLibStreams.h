#pragma once
// Deflate and inflate streams over zlib. A compression stream deflates what is written into it
// and passes the compressed bytes on to a destination stream; a decompression stream inflates
// what it reads from a source stream, optionally bounded to a number of compressed bytes, and
// leaves the source standing directly behind the compressed data when it ends (so the gzip
// trailer or the next archive entry can be read next). Window bits -15 select raw deflate.

#include "copyengine/StreamIo.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

#include <QByteArray>

#include <zlib.h>

#include <functional>
#include <memory>

namespace arcavel {

class EZLibError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// zlib's errors carry no system code; write failures of the destination raise
// EWriteFileStreamError (StreamIo.h) with the code.
class EZCompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};

enum TZCompressionLevel { zcNone, zcFastest, zcDefault, zcMax };

inline constexpr int kZBufferSize = 65536;

// zlib's text for one of its result codes (empty for 0).
QString ZLibErrorText(int code);

class TCustomZStream : public TStream {
 public:
  ~TCustomZStream() override;
  // Called after each buffer written to or refilled from the underlying stream.
  std::function<void()> OnProgress;

 protected:
  explicit TCustomZStream(TStream &stream);
  // Moves the underlying stream back to where this object left it if somebody moved it.
  void RestorePosition();

  TStream *FStream;
  int64_t FStreamStartPos;
  int64_t FStreamPos;
  z_stream FZStream{};
  std::unique_ptr<uint8_t[]> FBuffer;
};

class TZCompressionStream : public TCustomZStream {
 public:
  explicit TZCompressionStream(TStream &dest, TZCompressionLevel level = zcDefault, int windowBits = 15);
  TZCompressionStream(TZCompressionLevel level, TStream &dest) : TZCompressionStream(dest, level, 15) {}
  // Finishes silently when Finish was not called; callers that need to know call Finish.
  ~TZCompressionStream() override;

  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Read(void *, int64_t) override;  // raises: write-only stream
  // Only offset 0 from the current position: the number of bytes taken in so far.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return int64_t(FZStream.total_in); }
  // Writes the end of the deflate data; raises EWriteFileStreamError when the destination does
  // not take it. Further calls do nothing.
  void Finish();
  // Percentage saved: (1 - out / in) * 100; 0 while nothing was written.
  float CompressionRate() const;
  int64_t TotalIn() const { return int64_t(FZStream.total_in); }
  int64_t TotalOut() const { return int64_t(FZStream.total_out); }

 private:
  void WriteOut(const uint8_t *data, int64_t count);
  bool finished_ = false;
  bool ended_ = false;
};

// One piece of a raw deflate stream that is made of pieces deflated independently (on several
// threads at once): primed with dict, the up to 32 KiB of input just before the piece, so that
// matches reach back as they would in one stream, and ending on a byte boundary (an empty stored
// block) so that the next piece can follow directly. The last piece ends the stream. Raises
// EZCompressionError.
QByteArray DeflatePiece(const uint8_t *dict, size_t dictLen, const uint8_t *data, size_t len,
                        TZCompressionLevel level, bool last);
inline constexpr size_t kZDictionarySize = 32768;

class TZDecompressionStream : public TCustomZStream {
 public:
  // length > 0 bounds the compressed bytes read from source; otherwise the source's whole size.
  explicit TZDecompressionStream(TStream &source, int64_t length = 0, int windowBits = 15);
  ~TZDecompressionStream() override;

  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *, int64_t) override;  // raises: read-only stream
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // True once the end of the deflate data was reached (false after a truncated stream).
  bool StreamEnded() const { return lastResult_ == Z_STREAM_END; }
  int64_t SLength;

 private:
  int lastResult_ = Z_OK;
};

}  // namespace arcavel
