/*
 * Copies FLength bytes between two streams on a worker thread, through one buffer. Start runs
 * Execute inside frame_, whose gate holds it while paused and whose cancel flag is looked at after
 * each buffer. The outcome is left in FError and FSysErrMsg, to be read once the worker is done.
 * The streams are held by reference and must outlive the object.
 */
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
  if (frame_.Joinable()) {
    // Without the cancel, Join would wait for the whole rest of the copy.
    if (!Done()) CancelThread();
    frame_.Join();
  }
}

void TCopyStreamThread::Start() {
  frame_.Start([this] {
    try {
      Execute();
    } catch (...) {
      if (FError == 0) FError = ceStreamWrite | eaCopy;
    }
  });
}

bool TCopyStreamThread::WaitFor(std::chrono::milliseconds timeout) { return frame_.WaitFor(timeout); }

void TCopyStreamThread::SetPaused(bool paused) { frame_.SetPaused(paused); }

void TCopyStreamThread::CancelThread() { frame_.Cancel(); }

void TCopyStreamThread::Execute() {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[FBufSize]);
  int32_t result = 0;
  while (FLength > 0 && result == 0) {
    frame_.Gate().Wait();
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
    // Bytes of a short read are still delivered before the error ends the loop.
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
    // The member itself counts down, so it holds what is still to be copied.
    FLength -= n;
    if (result == 0 && frame_.Cancelled()) result = ceUserBreak;
  }
  frame_.Gate().Wait();
  // A cancel gives 128 | 0x1000 = 0x1080; after success FError stays 0.
  if (result != 0) FError = result | eaCopy;
}

}  // namespace arcavel
