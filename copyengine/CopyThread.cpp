#include "copyengine/CopyThread.h"

#include "base/SafeFormat.h"
#include "copyengine/AesCrypt.h"
#include "copyengine/CopyHelpers.h"
#include "copyengine/StreamIo.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/SafeWrite.h"
#include "platform/StagingFolder.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"


#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

namespace {

// A stream over a descriptor it owns (anonymous staging files).
class TOwnedHandleStream : public THandleStream {
 public:
  explicit TOwnedHandleStream(int fd) : THandleStream(fd) {}
  ~TOwnedHandleStream() override {
    if (fd_ >= 0) sys::Close(fd_);
  }
};

// The destination as the platform's safe writer makes it.
class TSafeCopyDest : public TCopyDest {
 public:
  explicit TSafeCopyDest(const QString &finalName) : stream_(finalName) {}
  TStream &Stream() override { return stream_; }
  uint32_t Flush() override { return stream_.Writer().Flush(); }
  void DropCache() override { sys::FAdvise(stream_.Handle(), 0, 0, POSIX_FADV_DONTNEED); }
  uint32_t Commit(bool replace) override { return stream_.Commit(replace ? rmReplace : rmNoReplace); }
  void Abort() override { stream_.Abort(); }

 private:
  TSafeFileStream stream_;
};

}  // namespace

TCopyThread::TCopyThread(const QString &sourceName, const QString &destName, uint32_t bufSize)
    : SourceName(sourceName), DestName(destName), SourceNameXL(sourceName), DestNameXL(destName),
      FBufSize(bufSize >= 4096 ? bufSize : 4096), FWriteMode(fwSequentialScan) {}

TCopyThread::TCopyThread(const TFileData &source, const QString &destName)
    : TCopyThread(source.FullPath, destName, source.StreamData.BufferSize) {
  SourceFileData = source;
  FIStreamSource = true;
  sourceKnown_ = true;
  FCopyAttr = false;
}

TCopyThread::~TCopyThread() {
  if (thread_.joinable()) {
    // Callers cancel first; a thread still working is told to stop so that this never hangs on
    // a paused worker.
    if (!Done()) CancelThread();
    thread_.join();
  }
  ReleaseStreams();
  AttachEncryption(nullptr);
}

void TCopyThread::Start() {
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] { ThreadBody(); });
}

void TCopyThread::Run() {
  if (started_.exchange(true)) return;
  ThreadBody();
}

void TCopyThread::ThreadBody() {
  int32_t result;
  try {
    result = Execute();
  } catch (const Exception &e) {
    result = Fail(e, ceWrite);
  } catch (const std::exception &e) {
    // Nothing the steps expect (out of memory, a failing progress sink): still a result.
    FSysErrMsg = QString::fromUtf8(e.what());
    result = ceWrite;
  } catch (...) {
    result = ceWrite;
  }
  ReleaseStreams();
  try {
    Finish(result);
  } catch (...) {
    if (FError == 0 && result != 0) FError = FErrFlag | result;
  }
  {
    std::lock_guard lock(doneMutex_);
    done_.store(true, std::memory_order_release);
  }
  doneCv_.notify_all();
}

bool TCopyThread::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(doneMutex_);
  return doneCv_.wait_for(lock, timeout, [this] { return done_.load(std::memory_order_acquire); });
}

void TCopyThread::SetPaused(bool paused) {
  if (Done()) return;
  FEvent.SetPaused(paused);
}

void TCopyThread::CancelThread() {
  FUserBreak.store(true, std::memory_order_relaxed);
  FEvent.Release();
}

void TCopyThread::SetOnProgress(TFileProgressEvent handler) {
  FOnProgress = std::move(handler);
  if (FCrypting) FCrypting->OnProgress = FOnProgress;
}

void TCopyThread::AttachEncryption(TEncryption *encryption) {
  if (FCrypting) {
    FCrypting->OnProgress = nullptr;
    FCrypting->SetPauseGate(nullptr);
  }
  FCrypting = encryption;
  if (FCrypting) {
    FCrypting->SetPauseGate(&FEvent);
    if (FOnProgress) FCrypting->OnProgress = FOnProgress;
  }
}

void TCopyThread::SetNoWriteCache(bool v) { FWriteMode = v ? (fwWriteThrough | fwSequentialScan) : fwSequentialScan; }
bool TCopyThread::NoWriteCache() const { return (FWriteMode & fwWriteThrough) != 0; }

void TCopyThread::SetTempDir(const QString &dir) {
  if (!dir.isEmpty() && PathIsFolder(dir)) fTmpDir = dir.endsWith(u'/') ? dir : dir + u'/';
  else fTmpDir.clear();
}

int32_t TCopyThread::Execute() {
  return (FShellCopy & scmCopy) ? ShellCopyFile() : PlainCopy();
}

void TCopyThread::Finish(int32_t error) {
  finished_ = true;
  WaitIfPaused();
  FRatio = (FCompress && UTotal > 0) ? int32_t((CTotal * 1000 + UTotal / 2) / UTotal) : 1000;
  if (FSysError != 0) FSysErrMsg = FormatSystemError(FSysError);
  if (error != 0) FError = FErrFlag | error;
}

void TCopyThread::DoProgress(TFileAction action, int64_t count, bool speedLimit) {
  if (FOnProgress) FOnProgress(action, count, speedLimit);
}

bool TCopyThread::SetSysError(uint32_t code) {
  if (code == 0) return false;
  FSysError = (code & 0x07FF0000) ? code : (0x00070000 | (code & 0xFFFF));
  return true;
}

void TCopyThread::ReleaseStreams() {
  sSource.reset();
  sVerify.reset();
  if (sDestFile) {
    sDestFile->Abort();
    sDestFile.reset();
  }
  sDest = nullptr;
}

std::unique_ptr<TCopyDest> TCopyThread::CreateDest(const QString &finalName) {
  return std::make_unique<TSafeCopyDest>(finalName);
}

uint32_t TCopyThread::CreateStaging(int64_t expected, int64_t memoryLimit, std::unique_ptr<TStream> &staging) {
  if (expected <= memoryLimit) {
    staging = std::make_unique<TMemoryStream>();
    return 0;
  }
  uint32_t code = 0;
  const QString dir = fTmpDir.isEmpty() ? StagingFolder(&code) : fTmpDir;
  if (dir.isEmpty()) {
    FSysErrMsg = FormatSystemError(code ? code : ERROR_PATH_NOT_FOUND);
    return code ? code : ERROR_PATH_NOT_FOUND;
  }
  const QByteArray d = FileNameToBytes(dir);
  // Anonymous: no other user or run can open it, and it is gone when closed, also after a crash.
  int fd = sys::Open(d.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    QByteArray templ = d + (d.endsWith('/') ? "" : "/") + "staging-XXXXXX.tmp";
    fd = sys::MkOSTemps(templ.data(), 4, O_CLOEXEC);
    if (fd >= 0) sys::Unlink(templ.constData());
  }
  if (fd < 0) {
    code = LastError();
    FSysErrMsg = SafeFormat(_("Cannot create file \"%s\". %s"), {dir, SystemErrorMessage(code)});
    return code;
  }
  staging = std::make_unique<TOwnedHandleStream>(fd);
  return 0;
}

int32_t TCopyThread::Fail(const std::exception &e, int32_t code) {
  if (const auto *ex = dynamic_cast<const Exception *>(&e)) FSysErrMsg = ex->Message();
  else FSysErrMsg = QString::fromUtf8(e.what());
  return code;
}

int32_t TCopyThread::WriteErrorCode(const std::exception &e, int32_t otherCode) {
  const auto *io = dynamic_cast<const EInOutError *>(&e);
  return Fail(e, io && (io->ErrorCode() & 0xFFFF) == ERROR_DISK_FULL ? ceDiskFull : otherCode);
}

// ---- TCopyStreamThread

TCopyStreamThread::TCopyStreamThread(TStream &source, TStream &dest, int64_t length, bool speedLimit,
                                     uint32_t bufSize)
    : sSource(source), sDest(dest), FLength(length), FSpeedLimit(speedLimit),
      FBufSize(bufSize >= 4096 ? bufSize : 4096) {}

TCopyStreamThread::~TCopyStreamThread() {
  if (thread_.joinable()) {
    if (!Done()) CancelThread();
    thread_.join();
  }
}

void TCopyStreamThread::Start() {
  if (thread_.joinable() || Done()) return;
  thread_ = std::thread([this] {
    try {
      Execute();
    } catch (...) {
      if (FError == 0) FError = ceStreamWrite | eaCopy;
    }
    {
      std::lock_guard lock(doneMutex_);
      done_.store(true, std::memory_order_release);
    }
    doneCv_.notify_all();
  });
}

bool TCopyStreamThread::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(doneMutex_);
  return doneCv_.wait_for(lock, timeout, [this] { return done_.load(std::memory_order_acquire); });
}

void TCopyStreamThread::SetPaused(bool paused) {
  if (!Done()) FEvent.SetPaused(paused);
}

void TCopyStreamThread::CancelThread() {
  FUserBreak.store(true, std::memory_order_relaxed);
  FEvent.Release();
}

void TCopyStreamThread::Execute() {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[FBufSize]);
  int32_t result = 0;
  while (FLength > 0 && result == 0) {
    FEvent.Wait();
    const int64_t want = std::min<int64_t>(FBufSize, FLength);
    int64_t n = 0;
    try {
      n = ReadFull(sSource, buffer.get(), want);
      if (n < want) {
        result = ceHeaderRead;
        FSysErrMsg = FormatLastError();
      }
    } catch (const Exception &e) {
      result = ceHeaderRead;
      FSysErrMsg = e.Message();
    }
    if (n > 0) {
      FTotal += n;
      if (OnProgress) OnProgress(acCopy, FTotal, FSpeedLimit);
      try {
        WriteAll(sDest, buffer.get(), n);
      } catch (const EInOutError &e) {
        result = (e.ErrorCode() & 0xFFFF) == ERROR_DISK_FULL ? ceShortWrite : ceStreamWrite;
        FSysErrMsg = e.Message();
      } catch (const Exception &e) {
        result = ceStreamWrite;
        FSysErrMsg = e.Message();
      }
    }
    FLength -= n;
    if (result == 0 && FUserBreak.load(std::memory_order_relaxed)) result = ceUserBreak;
  }
  FEvent.Wait();
  if (result != 0) FError = result | eaCopy;
}

}  // namespace arcavel
