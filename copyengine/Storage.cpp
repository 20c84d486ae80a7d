// The failure text every storage keeps.

#include "copyengine/Storage.h"

#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/StagingFolder.h"

#include <fcntl.h>
#include <cerrno>

namespace arcavel {

// The detail follows the system's text in brackets, and without a detail the brackets are left out
// too.
uint32_t IStorage::Fail(uint32_t code, const QString &detail) {
  error_ = SystemErrorMessage(code);
  if (!detail.isEmpty()) error_ += QStringLiteral(" (") + detail + u')';
  return code;
}

// Refuses with the shown path in the text and leaves the entry where it is, rather than removing
// it for good.
uint32_t IStorage::MoveToTrash(const QString &path) { return Fail(ERROR_NOT_SUPPORTED, Shown(path)); }

namespace {

// Owns its descriptor: the file has no name, so closing it also frees its space.
class TAnonymousFile : public THandleStream {
 public:
  explicit TAnonymousFile(int fd) : THandleStream(fd) {}
  ~TAnonymousFile() override { sys::Close(fd_); }
};

}  // namespace

uint32_t StagingStream(int64_t expected, int64_t memoryLimit, std::unique_ptr<TStream> &out) {
  // Cleared first, so that after a failure out is empty and holds no earlier stream.
  out.reset();
  if (expected <= memoryLimit) {
    out = std::make_unique<TMemoryStream>();
    return 0;
  }
  uint32_t code = 0;
  const QString dir = StagingFolder(&code);
  if (dir.isEmpty()) return code ? code : ERROR_PATH_NOT_FOUND;
  const int fd = OpenAnonymousFileIn(dir);
  if (fd < 0) return LastError();
  out = std::make_unique<TAnonymousFile>(fd);
  return 0;
}

}  // namespace arcavel
