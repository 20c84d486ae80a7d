/*
 * Wraps the streams' plain read, write and seek calls in loops and checks, so that a short
 * transfer is completed and a failure becomes an exception with a code.
 */
#include "copyengine/StreamIo.h"

#include "copyengine/CopyErrors.h"
#include "platform/ErrorCodes.h"

#include <cerrno>

namespace arcavel {

EWriteFileStreamError EWriteFileStreamError::FromCode(uint32_t code) {
  return EWriteFileStreamError(FormatSystemError(code), code);
}

namespace {

[[noreturn]] void ThrowLastError() {
  uint32_t code = LastError();
  // A failure without a system error still needs a code other than 0, which would read as success.
  if (code == ERROR_SUCCESS) code = ERROR_GEN_FAILURE;
  throw EInOutError(FormatSystemError(code), code);
}

}  // namespace

int64_t ReadFull(TStream &stream, void *buffer, int64_t count) {
  auto *p = static_cast<char *>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Cleared so that a failure which sets no error is not reported with an older call's code.
    errno = 0;
    const int64_t n = stream.Read(p + done, count - done);
    if (n < 0) ThrowLastError();
    // End of data is no error here: count = 10 with reads of 4, 4 and 0 returns 8, which ReadExact
    // then rejects.
    if (n == 0) break;
    done += n;
  }
  return done;
}

void ReadExact(TStream &stream, void *buffer, int64_t count) {
  if (ReadFull(stream, buffer, count) != count)
    throw EInOutError(FormatSystemError(ERROR_HANDLE_EOF), ERROR_HANDLE_EOF);
}

void WriteAll(TStream &stream, const void *buffer, int64_t count) {
  const auto *p = static_cast<const char *>(buffer);
  while (count > 0) {
    errno = 0;
    const int64_t n = stream.Write(p, count);
    if (n < 0) {
      uint32_t code = LastError();
      if (code == ERROR_SUCCESS) code = ERROR_WRITE_FAULT;
      throw EWriteFileStreamError::FromCode(code);
    }
    if (n == 0) throw EWriteFileStreamError::FromCode(ERROR_DISK_FULL);
    p += n;
    count -= n;
  }
}

int64_t SeekOrThrow(TStream &stream, int64_t offset, TSeekOrigin origin) {
  errno = 0;
  const int64_t r = stream.Seek(offset, origin);
  if (r < 0) ThrowLastError();
  return r;
}

int StreamHandle(TStream &stream) {
  auto *h = dynamic_cast<THandleStream *>(&stream);
  return h ? h->Handle() : -1;
}

}  // namespace arcavel
