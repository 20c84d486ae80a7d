#pragma once
// The stream-level steps of a copy worker: move bytes from one stream to another (plainly,
// deflating, inflating, decrypting and inflating, encrypting) or compare two streams, one buffer
// at a time. Between buffers a step waits at the owner's pause gate and looks at its cancel
// flag; after each buffer it reports progress. It keeps the running CRC-32 and byte totals and
// writes its failure texts into the owner's message. It knows no thread and no file names: the
// owner opens and finishes the files around it.
//
// Every step returns 0 or a copy-engine code without the action bits (CopyErrors.h).

#include "copyengine/CopyErrors.h"
#include "copyengine/PauseGate.h"
#include "copyengine/ZLibStreams.h"
#include "platform/Streams.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>

namespace arcavel {

class TEncryption;

class TStreamSteps {
 public:
  // The references are the owner's and must outlive the steps: its progress sink, its pause
  // gate, its cancel flag (true = cancel) and the message that explains a failure.
  TStreamSteps(uint32_t bufSize, const TFileProgressEvent &onProgress, TPauseGate &gate,
               const std::atomic<bool> &userBreak, QString &message);
  TStreamSteps(const TStreamSteps &) = delete;
  TStreamSteps &operator=(const TStreamSteps &) = delete;

  // Settings.
  TZCompressionLevel Level = zcDefault;
  // Folder of staging files; empty: the per-user staging folder.
  QString TempDir;

  // Running results: CRC-32 and plain bytes of the data read or written, stored bytes.
  uint32_t Crc = 0;
  int64_t UTotal = 0;
  int64_t CTotal = 0;

  uint32_t BufSize() const { return bufSize_; }
  // Smaller buffers from now on (a speed limit's pieces); ignored once the buffer is made.
  void LimitBufSize(uint32_t size) {
    if (!buffer_ && size >= 4096 && size < bufSize_) bufSize_ = size;
  }
  // The data buffer, made on first use: a copy the kernel moves by itself (most of them) never
  // needs one, and a megabyte per file costs more than a small file's copy.
  uint8_t *Buffer() {
    if (!buffer_) buffer_.reset(new uint8_t[bufSize_]);
    return buffer_.get();
  }

  const TFileProgressEvent &OnProgress() const { return onProgress_; }
  TPauseGate &Gate() { return gate_; }
  const std::atomic<bool> &CancelFlag() const { return userBreak_; }
  QString &Message() { return message_; }

  void Progress(TFileAction action, int64_t count, bool speedLimit) {
    if (onProgress_) onProgress_(action, count, speedLimit);
  }
  void WaitIfPaused() { gate_.Wait(); }
  bool UserBreak() const { return userBreak_.load(std::memory_order_relaxed); }

  // The message of a source that delivered fewer bytes than it was listed with.
  static QString ShrankText();
  // Keeps an exception's message and returns code.
  int32_t Fail(const std::exception &e, int32_t code);
  // Maps a write exception to 263 (disk full) or otherCode and keeps its message.
  int32_t WriteErrorCode(const std::exception &e, int32_t otherCode = ceWrite);

  // Copies length bytes (dest null: only counted and checksummed, reported as preparation).
  // Fewer bytes than length is a read error (260).
  int32_t CopyData(TStream &source, TStream *dest, int64_t length, bool speedLimit);
  // Raw-deflates source from its position to its end into dest at Level.
  int32_t Deflate(TStream &source, TStream &dest, bool speedLimit);
  // Raw-inflates length compressed bytes of source into dest (null: checks only).
  int32_t Inflate(TStream &source, TStream *dest, int64_t length, bool speedLimit);
  // Inflates a gzip body: from source's position to the 8 trailer bytes.
  int32_t InflateGzipData(TStream &source, TStream *dest, bool speedLimit);
  // Decrypts and inflates an encrypted deflate body of bodyLength bytes (salt to code) at the
  // source's position into dest (null: checks only). 0, 128, 267, or a write failure of dest.
  int32_t InflateEncrypted(TStream &source, TStream *dest, int64_t bodyLength, TEncryption *enc,
                           bool speedLimit);
  // Encrypts source from its position to its end into dest (the data between the encryption's
  // header and trailer), reported as encryption.
  int32_t Encrypt(TStream &source, TStream &dest, TEncryption &enc);
  // Compares two streams from their beginnings: 277 sizes differ, 286 content differs.
  int32_t Compare(TStream &source, TStream &dest, bool speedLimit);
  // Reads source to its end: crc and count receive its CRC-32 and length, reported as
  // verification. errorCode is the result of a failed read.
  int32_t Checksum(TStream &source, uint32_t &crc, int64_t &count, int32_t errorCode);

 private:
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t bufSize_;
  const TFileProgressEvent &onProgress_;
  TPauseGate &gate_;
  const std::atomic<bool> &userBreak_;
  QString &message_;
};

}  // namespace arcavel
