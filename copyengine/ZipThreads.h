#pragma once
// The worker threads of the archive classes: one entry each. The archive starts a thread and
// waits for it (every 10 ms asking its time-out handler); pause and cancel reach the running
// thread through the archive object. Results carry the Zip action (0x4000).

#include "copyengine/PauseGate.h"
#include "copyengine/ZipEntryWork.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <thread>

namespace arcavel {

class TZipThread {
 public:
  virtual ~TZipThread();
  TZipThread(const TZipThread &) = delete;
  TZipThread &operator=(const TZipThread &) = delete;

  void Start();
  // Does the work on the calling thread (small entries, where a thread costs more than it
  // gives).
  void RunHere() { Run(); }
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Waits at most timeout for the thread to end; true when it has.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Ends the work after the current buffer with 128 (a paused thread is let go first).
  void CancelThread();
  void SetPaused(bool paused) { gate_.SetPaused(paused); }
  // 0 or the code with the Zip action; valid once Done.
  int32_t ErrorCode() const { return error_; }
  const QString &SysErrorMsg() const { return Work.SysErrMsg; }

  TZipEntryWork Work;

 protected:
  TZipThread(int bufSize, bool speedLimit, const TFileProgressEvent &onProgress);
  // The thread's body: 0 or a copy-engine code without the action.
  virtual int Execute() = 0;

 private:
  void Run();
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::mutex doneMutex_;
  std::condition_variable doneCv_;
  std::atomic<bool> userBreak_{false};
  TPauseGate gate_;
  int32_t error_ = 0;
};

// Writes an entry's data: from source (a file name or a stream) into dest, or without dest
// only checksums the source (stored entries of split archives, whose data is copied later).
class TZipWriteThread : public TZipThread {
 public:
  TZipWriteThread(QString sourceName, TEncryption *enc, TStream *dest, bool compress, bool speedLimit,
                  int bufSize, const TFileProgressEvent &onProgress);
  TZipWriteThread(TStream &source, int64_t size, TEncryption *enc, TStream *dest, bool compress,
                  bool speedLimit, int bufSize, const TFileProgressEvent &onProgress);

 protected:
  int Execute() override;

 private:
  QString sourceName_;
  TStream *source_ = nullptr;
  int64_t size_ = -1;
  TEncryption *enc_;
  TStream *dest_;
  bool compress_;
};

// Checks entry data just written (source positioned at the data).
class TZipVerifyThread : public TZipThread {
 public:
  TZipVerifyThread(TEncryption *enc, uint32_t crc, TStream &source, int64_t length, bool compressed,
                   bool speedLimit, int bufSize, const TFileProgressEvent &onProgress);

 protected:
  int Execute() override;

 private:
  TEncryption *enc_;
  uint32_t crc_;
  TStream &source_;
  int64_t length_;
  bool compressed_;
};

// Extracts an entry (source positioned at the data) into dest. Without info the local header
// is read at the source's position first (unencrypted archives only).
class TZipReadThread : public TZipThread {
 public:
  TZipReadThread(TStream &source, TStream &dest, TEncryption *enc, const TZipFileInfo &info,
                 bool speedLimit, int bufSize, const TFileProgressEvent &onProgress);
  TZipReadThread(TStream &source, TStream &dest, bool speedLimit, int bufSize,
                 const TFileProgressEvent &onProgress);
  const TZipFileInfo &ZipInfo() const { return info_; }

 protected:
  int Execute() override;
  TStream &source_;
  TStream &dest_;
  TEncryption *enc_ = nullptr;
  TZipFileInfo info_;
  bool readLocalHeader_ = false;
};

// Compares an entry with a reference stream (dest of the read thread).
class TZipCompareThread : public TZipReadThread {
 public:
  using TZipReadThread::TZipReadThread;

 protected:
  int Execute() override;
};

// Reads a local header at the stream's position; false when there is none. The stream is left
// at the entry's data.
bool ReadZipLocalHeader(TStream &stream, TZipFileInfo &info);

}  // namespace arcavel
