/*
 * Encrypts data on its way into one stream and decrypts it on its way out of another. Both keep
 * references to a cipher and an inner stream, which must outlive them, and both move strictly
 * forward: Seek can only confirm the current position.
 */
#include "copyengine/CryptStreams.h"

#include "copyengine/StreamIo.h"

#include <cerrno>
#include <cstring>

namespace arcavel {

namespace {
constexpr int64_t kChunk = 65536;
}

TEncryptingStream::TEncryptingStream(TCrypt &crypt, TStream &dest)
    : crypt_(crypt), dest_(dest), buffer_(new uint8_t[kChunk]) {}

int64_t TEncryptingStream::Read(void *, int64_t) {
  errno = EBADF;
  return -1;
}

int64_t TEncryptingStream::Write(const void *buffer, int64_t count) {
  const auto *p = static_cast<const uint8_t *>(buffer);
  for (int64_t done = 0; done < count;) {
    // EncryptBlock works in place, so each piece is copied first and the caller's data stays
    // unchanged. 150000 bytes go out as 65536, 65536 and 18928.
    const int64_t n = std::min(kChunk, count - done);
    std::memcpy(buffer_.get(), p + done, size_t(n));
    crypt_.EncryptBlock(buffer_.get(), n);
    WriteAll(dest_, buffer_.get(), n);
    done += n;
    written_ += n;
  }
  return count;
}

int64_t TEncryptingStream::Seek(int64_t offset, TSeekOrigin origin) {
  if ((origin == soCurrent && offset == 0) || (origin == soBeginning && offset == written_)) return written_;
  errno = EINVAL;
  return -1;
}

TDecryptingStream::TDecryptingStream(TCrypt &crypt, TStream &source, int64_t length)
    : crypt_(crypt), source_(source), length_(length) {}

int64_t TDecryptingStream::Read(void *buffer, int64_t count) {
  // Stops at the given length, so whatever follows the data in source is left there undecrypted.
  const int64_t want = std::min(count, length_ - read_);
  if (want <= 0) return 0;
  const int64_t n = ReadFull(source_, buffer, want);
  crypt_.DecryptBlock(buffer, n);
  read_ += n;
  return n;
}

int64_t TDecryptingStream::Write(const void *, int64_t) {
  errno = EBADF;
  return -1;
}

int64_t TDecryptingStream::Seek(int64_t offset, TSeekOrigin origin) {
  if ((origin == soCurrent && offset == 0) || (origin == soBeginning && offset == read_)) return read_;
  errno = EINVAL;
  return -1;
}

}  // namespace arcavel
