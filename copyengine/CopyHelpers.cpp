/*
 * Opens and writes destination files so that a failed system call surfaces as an
 * EWriteFileStreamError with the system's code, and continues a CRC-32 over buffers of any length.
 * The public constructor lets OpenForWrite produce the descriptor and delegates to the private
 * one, which hands it to the base stream; Write and Close work on it until Close gives it up.
 */
#include "copyengine/CopyHelpers.h"

#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"

#include <zlib.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

int TWriteFileStream::OpenForWrite(const QString &fileName, bool overwrite) {
  const QByteArray path = FileNameToBytes(fileName);
  // Never through a link in the last component, never a FIFO or device.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | (overwrite ? O_TRUNC : O_EXCL);
  const int fd = OpenRegularFile(path, flags, 0644);
  if (fd < 0) throw EWriteFileStreamError::FromCode(LastError());
  return fd;
}

TWriteFileStream::TWriteFileStream(const QString &fileName, bool overwrite, uint32_t writeMode, uint16_t)
    : TWriteFileStream(OpenForWrite(fileName, overwrite), fileName, writeMode) {}

TWriteFileStream::TWriteFileStream(int fd, const QString &fileName, uint32_t writeMode)
    : TFileStream(fileName, fd), writeMode_(writeMode) {}

int64_t TWriteFileStream::Write(const void *buffer, int64_t count) {
  // Cleared so that a code left by an earlier call is not taken for the cause of this failure.
  errno = 0;
  const int64_t n = THandleStream::Write(buffer, count);
  if (n < 0) throw EWriteFileStreamError::FromCode(LastError());
  return n;
}

void TWriteFileStream::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Forgotten before the close, so that a second Close returns at once even if this one throws.
  fd_ = -1;
  // The descriptor is gone whatever close answers; EINTR must not be retried on Linux.
  if (sys::Close(fd) != 0 && errno != EINTR) throw EWriteFileStreamError::FromCode(LastError());
}

uint32_t UpdateCrc32(uint32_t crc, const void *data, int64_t length) {
  const auto *p = static_cast<const Bytef *>(data);
  while (length > 0) {
    // zlib takes a 32-bit length, so the data goes in steps of at most 1 GiB: 2.5 GiB takes three
    // calls.
    const auto n = uInt(std::min<int64_t>(length, 1 << 30));
    crc = uint32_t(crc32(crc, p, n));
    p += n;
    length -= n;
  }
  return crc;
}

}  // namespace arcavel
