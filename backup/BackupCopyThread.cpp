#include "backup/BackupCopyThread.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include "base/FileTimes.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathCalls.h"
#include "platform/SafeWrite.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct TAbandonFlag {
  std::mutex Lock;
  bool Yes = false;
};

namespace {

constexpr int64_t kEarlyWritebackSize = 256 * 1024;

// The walker's temporary name written directly: synced on Flush (unless the walker syncs the
// batch), removed on Abort.
class TTempNameDest : public TCopyDest {
 public:
  // dirFd: borrowed from the worker, which outlives its destination. abandoned: set when the run
  // gives up on the worker; its lock is held while a name is removed.
  // times: set on the file before it is closed when valid (timesSet, timesRc: what came of it).
  // earlyWriteback: a large copy whose sync is deferred starts on its way to the disk when it
  // is complete.
  TTempNameDest(QByteArray path, int fd, bool deferSync, bool earlyWriteback, int dirFd,
                std::shared_ptr<TAbandonFlag> abandoned, const TFileTimestamps &times, bool &timesSet,
                uint32_t &timesRc)
      : path_(std::move(path)), stream_(fd), deferSync_(deferSync), earlyWriteback_(earlyWriteback), dirFd_(dirFd),
        abandoned_(std::move(abandoned)), times_(times), timesSet_(timesSet), timesRc_(timesRc) {}
  ~TTempNameDest() override { Close(); }
  TStream &Stream() override { return stream_; }
  uint32_t Flush() override {
    if (deferSync_) {
      // The batch's sync then finds less to wait for; it still reports any write error.
      if (earlyWriteback_) sys::SyncFileRange(stream_.Handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
      return 0;
    }
    return sys::FDataSync(stream_.Handle()) == 0 ? 0 : LastError();
  }
  void DropCache() override { sys::FAdvise(stream_.Handle(), 0, 0, POSIX_FADV_DONTNEED); }
  // The engine flushes right before it commits (its one commit path), so no second sync here.
  uint32_t Commit(bool) override {
    uint32_t rc = 0;
    if (times_.Valid && !closed_) {
      timesRc_ = SetFileTimestampsFd(stream_.Handle(), times_, true, true);
      timesSet_ = true;
    }
    if (!Close()) rc = LastError();
    if (rc != 0) Unlink();
    return rc;
  }
  void Abort() override {
    Close();
    Unlink();
  }

 private:
  bool Close() {
    if (closed_) return true;
    closed_ = true;
    return sys::Close(stream_.Handle()) == 0;
  }
  void Unlink() {
    const std::lock_guard<std::mutex> lock(abandoned_->Lock);
    if (abandoned_->Yes) return;  // the marked name goes with the next run in its folder
    if (dirFd_ < 0) {
      sys::Unlink(path_.constData());
      return;
    }
    sys::UnlinkAt(dirFd_, path_.constData() + path_.lastIndexOf('/') + 1, 0);
  }
  QByteArray path_;
  THandleStream stream_;
  bool deferSync_;
  bool earlyWriteback_;
  int dirFd_;
  std::shared_ptr<TAbandonFlag> abandoned_;
  const TFileTimestamps &times_;
  bool &timesSet_;
  uint32_t &timesRc_;
  bool closed_ = false;
};

}  // namespace

TBackupCopyThread::TBackupCopyThread(const QString &sourceName, const QString &tempName, TEncryption *encryption,
                                     TCopyOptions options, uint32_t bufSize, int32_t mode, bool deferSync, int dirFd)
    : TBackupCopyThread(sourceName, tempName, encryption, options, bufSize, mode, deferSync,
                        dirFd >= 0 ? std::make_shared<const TFolderFd>(dirFd) : nullptr) {}

TBackupCopyThread::TBackupCopyThread(const QString &sourceName, const QString &tempName, TEncryption *encryption,
                                     TCopyOptions options, uint32_t bufSize, int32_t mode, bool deferSync,
                                     TSharedFolder folder)
    : TFileCopyThread(sourceName, tempName, encryption, options, bufSize), mode_(mode),
      // A write-through copy is synced and dropped from the cache before it is verified.
      deferSync_(deferSync && (options & CopyOption(coNoCache)) == 0), folder_(std::move(folder)),
      dirFd_(folder_ ? folder_->Fd() : -1), abandoned_(std::make_shared<TAbandonFlag>()) {
  SetCopyMode(mode);
  lastProgress_ = SteadyMs();
  SetOnProgress([this](TFileAction, int64_t count, bool) {
    if (count < 0)
      total_ = -count;
    else
      done_ = count;
    lastProgress_ = SteadyMs();
  });
}

TBackupCopyThread::~TBackupCopyThread() {
  StopWorker();
  // The destination borrows the folder; a worker that never ran to its end still holds one.
  ReleaseStreams();
}

std::unique_ptr<TCopyDest> TBackupCopyThread::CreateDest(const QString &finalName) {
  const QByteArray path = FileNameToBytes(finalName);
  // The temporary name is new: one that exists already is not ours to truncate.
  // The copy's permission bits are the source's (the umask does not apply to a copy): given at
  // creation where the umask keeps them, else set afterwards. Set-ID bits only go on once the
  // copy has its owner and group (see SetCopyMode).
  const mode_t plainMode = mode_t(mode_) & 0777;
  const bool direct = mode_ >= 0 && (plainMode & ProcessUmask()) == 0;
  const mode_t createMode = direct ? plainMode : 0600;
  // A run killed before the rename leaves this name; its mark, there before the name, lets the
  // next run remove it.
  const int dir = dirFd_ >= 0 ? dirFd_ : sys::Open(path.left(std::max<qsizetype>(1, path.lastIndexOf('/'))).constData(),
                                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = dir < 0 ? -1 : CreateOwnTemp(dir, path.constData() + path.lastIndexOf('/') + 1, O_WRONLY, createMode);
  const uint32_t rc = fd < 0 ? LastError() : 0;
  if (dir >= 0 && dir != dirFd_) sys::Close(dir);
  if (fd < 0) throw EFileStreamError(SafeFormat(_("Cannot create file \"%s\""), {finalName}), rc);
  if (mode_ >= 0 && !direct) sys::FChMod(fd, plainMode);
  // Small files are left to the batch's sync, which writes them out together.
  const bool early = deferSync_ && sourceKnown_ && SourceFileData.FileSize >= kEarlyWritebackSize;
  return std::make_unique<TTempNameDest>(path, fd, deferSync_, early, dirFd_, abandoned_, commitTimes_, timesSet_,
                                         timesRc_);
}

void TBackupCopyThread::Abandon() {
  const std::lock_guard<std::mutex> lock(abandoned_->Lock);
  abandoned_->Yes = true;
}

}  // namespace arcavel

namespace arcavel {

TSyncSet::~TSyncSet() {
  for (const auto &d : fds_) sys::Close(d.second);
}

void TSyncSet::Add(const QString &dir) {
  if (dir == lastDir_) return;
  lastDir_ = dir;
  const int fd = sys::Open(FileNameToBytes(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || sys::FStat(fd, &st) != 0) {
    if (error_ == 0) error_ = LastError();
    if (fd >= 0) sys::Close(fd);
    return;
  }
  for (const auto &d : fds_) {
    if (d.first == uint64_t(st.st_dev)) {
      sys::Close(fd);
      return;
    }
  }
  fds_.emplace_back(uint64_t(st.st_dev), fd);
}

uint32_t TSyncSet::SyncAll() {
  uint32_t rc = error_;
  for (const auto &d : fds_) {
    if (sys::SyncFs(d.second) != 0 && rc == 0) rc = LastError();
    sys::Close(d.second);
  }
  fds_.clear();
  lastDir_.clear();
  error_ = 0;
  return rc;
}

}  // namespace arcavel
