// libFuzzer target: the archive reader as restore uses it. The input is opened as an archive
// file, its directory read (entries read before an error included), and every entry extracted
// to memory; the reader must refuse what it cannot read with an error, never read or write out
// of bounds or overflow. A password is given for half the inputs, so the AES path is reached.

#include "copyengine/ZipRead.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>

namespace {

// The input as a file without touching the disk.
class TMemoryFile {
 public:
  TMemoryFile(const uint8_t *data, size_t size) : fd_(::memfd_create("zip-extract-fuzz", 0)) {
    for (size_t done = 0; fd_ >= 0 && done < size;) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) break;
      done += size_t(n);
    }
  }
  ~TMemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  QString Path() const { return QStringLiteral("/proc/self/fd/%1").arg(fd_); }
  bool Ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace arcavel;
  const TMemoryFile file(data, size);
  if (!file.Ok()) return 0;
  // The first byte picks a password (none, or the one the seeds were made with).
  const QString password = size > 0 && (data[0] & 1) ? QStringLiteral("secret") : QString();
  try {
    TZipRead zip(file.Path(), password);
    try {
      zip.ReadDirectory();
    } catch (const EZipError &) {
      // The entries read before the error stay listed: extract them too.
    }
    for (int i = 0; i < int(zip.Directory().size()); ++i) {
      TMemoryStream memory;
      try {
        zip.ExtractToStream(i, memory);
      } catch (const EZipError &) {
      }
    }
  } catch (const EZipError &) {
  }
  return 0;
}
