#pragma once
// The stream-to-stream copier: copies a number of bytes from one stream (a device object or
// another stream) to another on a thread of its own, with pause, cancel and progress.

#include "copyengine/CopyErrors.h"
#include "copyengine/WorkerFrame.h"
#include "platform/Streams.h"

#include <QString>

#include <chrono>
#include <cstdint>

namespace arcavel {

class TCopyStreamThread {
 public:
  TCopyStreamThread(TStream &source, TStream &dest, int64_t length, bool speedLimit, uint32_t bufSize);
  ~TCopyStreamThread();
  TCopyStreamThread(const TCopyStreamThread &) = delete;
  TCopyStreamThread &operator=(const TCopyStreamThread &) = delete;

  void Start();
  bool Done() const { return frame_.Done(); }
  bool WaitFor(std::chrono::milliseconds timeout);
  bool Paused() const { return frame_.Paused(); }
  void SetPaused(bool paused);
  // Ends the copy after the current buffer with 0x1080 (also while paused).
  void CancelThread();
  TFileProgressEvent OnProgress;
  int32_t ErrorCode() const { return FError; }
  const QString &SysErrorMsg() const { return FSysErrMsg; }
  int64_t Total() const { return FTotal; }

 private:
  void Execute();
  TStream &sSource;
  TStream &sDest;
  int64_t FLength;
  int64_t FTotal = 0;
  bool FSpeedLimit;
  uint32_t FBufSize;
  int32_t FError = 0;
  QString FSysErrMsg;
  TWorkerFrame frame_;
};

}  // namespace arcavel
