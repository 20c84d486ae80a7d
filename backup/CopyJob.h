#pragma once
// One file copy on a worker thread, with the copy workers' protocol: start, poll Done, pause,
// cancel, read the result code. It writes the destination name it is given (the run always
// hands it a temporary name), flushes it to the disk before it reports success, and removes
// nothing itself. Plain copies only; compressed and encrypted copies go through the copy
// engine's threads.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace arcavel {

// Copy result codes: error class 0x100 with the index of the failure.
enum : int {
  kCopyReadError = 0x104,
  kCopyWriteError = 0x105,
  kCopyOpenSource = 0x101,
  kCopyCreateDest = 0x102,
  kCopyDiskFull = 0x107,
  kCopyTimeout = 0x111,
  kCopyUserBreak = 0x180,
};

class TCopyJob {
 public:
  // copyMode: the copy gets the source's permission bits.
  TCopyJob(QString source, QString dest, int bufferSize, bool copyMode = true);
  ~TCopyJob();  // cancels and joins
  TCopyJob(const TCopyJob &) = delete;
  TCopyJob &operator=(const TCopyJob &) = delete;

  void Start();
  bool Done() const { return done_.load(std::memory_order_acquire); }
  void SetPaused(bool paused);
  bool Paused() const { return paused_.load(); }
  void Cancel();
  // Waits until done, at most ms milliseconds; true when done.
  bool WaitDone(int ms);

  int ErrorCode() const { return error_; }
  uint32_t SysError() const { return sysError_; }
  int64_t BytesDone() const { return bytes_.load(std::memory_order_relaxed); }
  int64_t TotalBytes() const { return total_.load(std::memory_order_relaxed); }
  // Moment of the last progress (steady clock, ms) for the stall watchdog.
  int64_t LastProgressMs() const { return lastProgress_.load(std::memory_order_relaxed); }

 private:
  void Run();
  QString source_, dest_;
  int bufferSize_;
  bool copyMode_;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<bool> paused_{false};
  std::atomic<bool> cancel_{false};
  std::atomic<int64_t> bytes_{0};
  std::atomic<int64_t> total_{0};
  std::atomic<int64_t> lastProgress_{0};
  int error_ = 0;
  uint32_t sysError_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
};

int64_t SteadyMs();

}  // namespace arcavel
