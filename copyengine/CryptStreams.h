#pragma once
// Streams that encrypt or decrypt on the way through, so that compressed data goes to or
// comes from its encrypted form without staging it in between. The layout is the one of
// TEncryption (header and trailer are written and read by its owner around the data).

#include "copyengine/AesCrypt.h"
#include "platform/Streams.h"

#include <memory>

namespace arcavel {

// Encrypts what is written into it and passes it on to dest.
class TEncryptingStream : public TStream {
 public:
  TEncryptingStream(TCrypt &crypt, TStream &dest);
  int64_t Read(void *, int64_t) override;  // -1: write-only
  // Raises EWriteFileStreamError when dest fails.
  int64_t Write(const void *buffer, int64_t count) override;
  // Only the current position (bytes taken in) can be asked.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return written_; }

 private:
  TCrypt &crypt_;
  TStream &dest_;
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t written_ = 0;
};

// Delivers the decryption of the next length bytes of source.
class TDecryptingStream : public TStream {
 public:
  TDecryptingStream(TCrypt &crypt, TStream &source, int64_t length);
  // Raises EInOutError when source fails.
  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *, int64_t) override;  // -1: read-only
  // Only the current position can be asked or set again.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return length_; }
  int64_t Remaining() const { return length_ - read_; }

 private:
  TCrypt &crypt_;
  TStream &source_;
  int64_t length_;
  int64_t read_ = 0;
};

}  // namespace arcavel
