#include "jobs/RestoreWorkers.h"

#include "platform/ErrorCodes.h"
#include "platform/Exception.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"

#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

namespace {

class TDeferredDest : public TCopyDest {
 public:
  TDeferredDest(QByteArray path, int fd) : path_(std::move(path)), stream_(fd) {}
  ~TDeferredDest() override { Close(); }
  TStream &Stream() override { return stream_; }
  // The run syncs the whole batch at once.
  uint32_t Flush() override { return 0; }
  void DropCache() override { ::posix_fadvise(stream_.Handle(), 0, 0, POSIX_FADV_DONTNEED); }
  uint32_t Commit(bool) override {
    if (Close()) return 0;
    const uint32_t rc = LastError();
    ::unlink(path_.constData());
    return rc;
  }
  void Abort() override {
    Close();
    ::unlink(path_.constData());
  }

 private:
  bool Close() {
    if (closed_) return true;
    closed_ = true;
    return ::close(stream_.Handle()) == 0;
  }
  QByteArray path_;
  THandleStream stream_;
  bool closed_ = false;
};

}  // namespace

std::unique_ptr<TCopyDest> CreateRestoreTempDest(const QString &tempName) {
  const QByteArray path = FileNameToBytes(tempName);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw EFileStreamError(QStringLiteral("Cannot create file \"%1\"").arg(tempName), LastError());
  // A run killed before the rename leaves this name; the mark lets a later run remove it.
  MarkOwnTemp(fd);
  return std::make_unique<TDeferredDest>(path, fd);
}

}  // namespace arcavel
