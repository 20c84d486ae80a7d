#include "backup/BackupCopyThread.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// The walker's temporary name written directly: synced on Flush and Commit, removed on Abort.
class TTempNameDest : public TCopyDest {
 public:
  TTempNameDest(QByteArray path, int fd) : path_(std::move(path)), stream_(fd) {}
  ~TTempNameDest() override { Close(); }
  TStream &Stream() override { return stream_; }
  uint32_t Flush() override { return ::fdatasync(stream_.Handle()) == 0 ? 0 : LastError(); }
  void DropCache() override { ::posix_fadvise(stream_.Handle(), 0, 0, POSIX_FADV_DONTNEED); }
  // The engine flushes right before it commits (its one commit path), so no second sync here.
  uint32_t Commit(bool) override {
    uint32_t rc = 0;
    if (!Close()) rc = LastError();
    if (rc != 0) ::unlink(path_.constData());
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

TBackupCopyThread::TBackupCopyThread(const QString &sourceName, const QString &tempName, TEncryption *encryption,
                                     TCopyOptions options, uint32_t bufSize, int32_t mode)
    : TWinCopyThread(sourceName, tempName, encryption, options, bufSize), mode_(mode) {
  lastProgress_ = SteadyMs();
  SetOnProgress([this](TFileAction, int64_t count, bool) {
    if (count < 0)
      total_ = -count;
    else
      done_ = count;
    lastProgress_ = SteadyMs();
  });
}

std::unique_ptr<TCopyDest> TBackupCopyThread::CreateDest(const QString &finalName) {
  const QByteArray path = FileNameToBytes(finalName);
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw EFileStreamError(QStringLiteral("Cannot create file \"%1\"").arg(finalName), LastError());
  // The copy's permission bits are the source's (the umask does not apply to a copy).
  if (mode_ >= 0) ::fchmod(fd, mode_t(mode_));
  return std::make_unique<TTempNameDest>(path, fd);
}

}  // namespace arcavel
