#include "copyengine/CopyStreamThread.h"

#include "copyengine/StreamIo.h"
#include "platform/ErrorCodes.h"

#include <algorithm>
#include <memory>

namespace arcavel {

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
