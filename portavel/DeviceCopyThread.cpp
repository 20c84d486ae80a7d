#include "portavel/DeviceCopyThread.h"
#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include "base/FileTimes.h"
#include "copyengine/StreamIo.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathCalls.h"
#include "platform/SafeWrite.h"
#include "portavel/DeviceContent.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

// A temporary name in the destination folder, renamed onto the final name by Commit.
class TFolderTempDest : public TCopyDest {
 public:
  TFolderTempDest(int dirFd, QByteArray temp, QByteArray final, int fd)
      : dirFd_(dirFd), temp_(std::move(temp)), final_(std::move(final)), stream_(fd) {}
  ~TFolderTempDest() override { Abort(); }
  TStream &Stream() override { return stream_; }
  uint32_t Flush() override { return sys::FDataSync(stream_.Handle()) == 0 ? 0 : LastError(); }
  void DropCache() override { sys::FAdvise(stream_.Handle(), 0, 0, POSIX_FADV_DONTNEED); }
  uint32_t Commit(bool replace) override {
    uint32_t rc = sys::FDataSync(stream_.Handle()) == 0 ? 0 : LastError();
    const TFileIdentity own = IdentityOfFd(stream_.Handle());
    if (rc == 0 && !own.Known()) rc = LastError();
    if (!Close() && rc == 0) rc = LastError();
    // Only while the temporary's name still holds the copy written does it take the final name:
    // a link or file somebody put there since is neither renamed nor removed.
    if (rc == 0 && !NameHolds(dirFd_, temp_.constData(), own)) {
      removed_ = true;
      return ERROR_FILE_INVALID;
    }
    if (rc == 0) {
      const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
      if (sys::RenameAt2(dirFd_, temp_.constData(), dirFd_, final_.constData(), flags) != 0) rc = LastError();
    }
    if (rc != 0) sys::UnlinkAt(dirFd_, temp_.constData(), 0);
    else committed_ = true;
    return rc;
  }
  void Abort() override {
    Close();
    if (!committed_ && !removed_) {
      sys::UnlinkAt(dirFd_, temp_.constData(), 0);
      removed_ = true;
    }
  }

 private:
  bool Close() {
    if (closed_) return true;
    closed_ = true;
    return sys::Close(stream_.Handle()) == 0;
  }
  int dirFd_;
  QByteArray temp_, final_;
  THandleStream stream_;
  bool closed_ = false, committed_ = false, removed_ = false;
};

}  // namespace

TDeviceCopyThread::TDeviceCopyThread(const TFileData &source, const QString &destName, TCopyOptions options,
                                     int dirFd)
    : TFileCopyThread(source, destName, nullptr, options), dirFd_(sys::DupCloExec(dirFd)) {
  // A file of a folder device: its copy gets the file's bits as a backup's copy does, never
  // other users' rights or a set-ID bit that its owner did not give.
  struct stat st {};
  if (source.StreamData.FileStream) {
    if (const int fd = StreamHandle(*source.StreamData.FileStream); fd >= 0 && sys::FStat(fd, &st) == 0 && S_ISREG(st.st_mode))
      SetCopyMode(int32_t(st.st_mode & 07777));
  }
}

TDeviceCopyThread::~TDeviceCopyThread() {
  StopWorker();
  // The destination borrows the folder: it goes first.
  ReleaseStreams();
  if (dirFd_ >= 0) sys::Close(dirFd_);
}

std::unique_ptr<TCopyDest> TDeviceCopyThread::CreateDest(const QString &finalName) {
  const QByteArray final = FileNameToBytes(finalName.mid(finalName.lastIndexOf(u'/') + 1));
  if (dirFd_ < 0) throw EFileStreamError(SafeFormat(_("Cannot create file \"%s\""), {finalName}), ERROR_INVALID_HANDLE);
  const QByteArray temp = NewOwnTempName();
  const int fd = sys::OpenAt(dirFd_, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw EFileStreamError(SafeFormat(_("Cannot create file \"%s\""), {finalName}), LastError());
  // A run killed before the rename leaves this name; the mark lets a later run remove it.
  MarkOwnTemp(fd);
  return std::make_unique<TFolderTempDest>(dirFd_, temp, final, fd);
}

uint32_t SetFileWriteTime(int dirFd, const QString &name, const QDateTime &utc, const QDateTime &accessUtc) {
  TFileTimestamps stamps;
  stamps.Valid = true;
  stamps.LastWriteTime = DateTimeToTicks(utc);
  stamps.LastAccessTime = DateTimeToTicks(accessUtc.isValid() ? accessUtc : utc);
  return SetFileTimestampsAt(dirFd, FileNameToBytes(name), stamps, false, accessUtc.isValid(), false);
}

}  // namespace arcavel
