#include "copyengine/PlainCompare.h"

#include "copyengine/CopyErrors.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/Streams.h"
#include "platform/PathCalls.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

// Files from this size on are read with a larger read-ahead: a cold file then comes off the
// disk in long runs instead of the default window.
constexpr int64_t kSequentialHint = 512 * 1024;
constexpr uint32_t kLargestChunk = 128 * 1024;

// The two buffers of this thread. A fresh megabyte for every file costs more in page faults and
// heap growth than reading a small file does.
struct TThreadBuffers {
  std::unique_ptr<uint8_t[]> First, Second;
  uint32_t Size = 0;
  void Reserve(uint32_t size) {
    if (size <= Size) return;
    First.reset(new uint8_t[size]);
    Second.reset(new uint8_t[size]);
    Size = size;
  }
};

class TOpenFile {
 public:
  // Only the descriptor: what it names is checked once, by RegularSize.
  explicit TOpenFile(const QString &name) {
    const QByteArray path = FileNameToBytes(name);
    // A FIFO put in a file's place is never waited for.
    fd_ = OpenRegularFile(path, O_RDONLY);
  }
  TOpenFile(int dirFd, const QByteArray &name) : fd_(OpenRegularFile(name, O_RDONLY | O_NOFOLLOW, 0, dirFd)) {}
  ~TOpenFile() {
    if (fd_ >= 0) sys::Close(fd_);
  }
  TOpenFile(const TOpenFile &) = delete;
  TOpenFile &operator=(const TOpenFile &) = delete;
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Reads count bytes unless the file ends or fails first: true when all came.
bool ReadExactly(int fd, uint8_t *buffer, int64_t count) {
  while (count > 0) {
    const ssize_t n = sys::Read(fd, buffer, size_t(count));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer += n;
    count -= n;
  }
  return true;
}

// A regular file's size, or -1.
int64_t RegularSize(int fd) {
  struct stat st;
  if (sys::FStat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

}  // namespace

int32_t QuickComparePlain(const QString &copy, const QString &reference, uint32_t bufSize, TStopQuery stop) {
  // The order of the full comparison: the reference first, then the copy.
  const TOpenFile ref(reference);
  if (ref.Fd() < 0) return kCompareInFull;
  const TOpenFile cpy(copy);
  if (cpy.Fd() < 0) return kCompareInFull;
  const int64_t total = RegularSize(ref.Fd());
  const int64_t copySize = RegularSize(cpy.Fd());
  if (total < 0 || copySize < 0) return kCompareInFull;
  if (copySize != total) return ceSizeMismatch;
  if (total >= kSequentialHint) {
    sys::FAdvise(ref.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    sys::FAdvise(cpy.Fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  thread_local TThreadBuffers buffers;
  // Two chunks stay in the core's cache between the read and the memcmp; a larger buffer
  // measured slower on files already in memory, and the read-ahead serves files that are not.
  const uint32_t chunk = std::min<uint32_t>(bufSize >= 4096 ? bufSize : 4096, kLargestChunk);
  buffers.Reserve(chunk);
  for (int64_t remaining = total; remaining > 0;) {
    const int64_t n = std::min<int64_t>(chunk, remaining);
    // A short read is a file that shrank or failed: the full comparison says which.
    if (!ReadExactly(ref.Fd(), buffers.First.get(), n) || !ReadExactly(cpy.Fd(), buffers.Second.get(), n))
      return kCompareInFull;
    if (stop()) return ceUserBreak;
    remaining -= n;
    if (std::memcmp(buffers.First.get(), buffers.Second.get(), size_t(n)) != 0) return ceDifferent;
  }
  return 0;
}

bool CopiesHoldSameData(int dirFd, const QByteArray &first, const QByteArray &second, bool gzip) {
  const TOpenFile a(dirFd, first);
  if (a.Fd() < 0) return false;
  const TOpenFile b(dirFd, second);
  return b.Fd() >= 0 && CopiesHoldSameData(a.Fd(), b.Fd(), gzip);
}

bool CopiesHoldSameData(int first, int second, bool gzip) {
  const int64_t total = RegularSize(first);
  if (total < 0 || RegularSize(second) != total) return false;
  thread_local TThreadBuffers buffers;
  buffers.Reserve(kLargestChunk);
  for (int64_t done = 0; done < total;) {
    const int64_t n = std::min<int64_t>(kLargestChunk, total - done);
    uint8_t *x = buffers.First.get(), *y = buffers.Second.get();
    if (!ReadExactly(first, x, n) || !ReadExactly(second, y, n)) return false;
    if (done == 0 && gzip) {
      // Our gzip header: signature, method, flags (0x20: an encrypted body, whose salt makes
      // every copy differ anyway), then the four bytes of the time.
      if (n < 10 || x[0] != 0x1F || x[1] != 0x8B || x[2] != 8 || (x[3] & 0x20) != 0) return false;
      std::memcpy(y + 4, x + 4, 4);
    }
    if (std::memcmp(x, y, size_t(n)) != 0) return false;
    done += n;
  }
  return true;
}

}  // namespace arcavel
