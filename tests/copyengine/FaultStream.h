#pragma once
// A memory stream that fails the way devices do: a disk that fills at byte N, short reads and
// writes, read errors. Drives the error paths of the copy engine.

#include "platform/ErrorCodes.h"
#include "platform/Streams.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>

namespace arcavel::test {

class TFaultStream : public TMemoryStream {
 public:
  explicit TFaultStream(const QByteArray &data = QByteArray()) {
    if (!data.isEmpty()) TMemoryStream::Write(data.constData(), data.size());
    TMemoryStream::Seek(0, soBeginning);
  }
  int64_t failWriteAt = -1;  // writes beyond this many bytes in all fail with failErrno
  int failErrno = ENOSPC;
  int64_t writeChunk = -1;   // a write takes at most this many bytes (short writes)
  int64_t readChunk = -1;    // a read delivers at most this many bytes (short reads)
  int64_t failReadAt = -1;   // reads beyond this position fail with EIO
  int64_t written = 0;

  int64_t Read(void *buffer, int64_t count) override {
    if (readChunk >= 0) count = std::min(count, readChunk);
    if (failReadAt >= 0 && Position() + count > failReadAt) {
      errno = EIO;
      return -1;
    }
    return TMemoryStream::Read(buffer, count);
  }
  int64_t Write(const void *buffer, int64_t count) override {
    if (writeChunk >= 0) count = std::min(count, writeChunk);
    if (failWriteAt >= 0 && written + count > failWriteAt) {
      const int64_t fits = failWriteAt - written;
      if (fits > 0) {
        written += TMemoryStream::Write(buffer, fits);
        return fits;  // a short write first, the error on the next call, as devices do
      }
      errno = failErrno;
      return -1;
    }
    const int64_t n = TMemoryStream::Write(buffer, count);
    written += n;
    return n;
  }
};

}  // namespace arcavel::test
