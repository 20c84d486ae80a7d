/*
 * Reads a source file block by block and writes it to a destination on a thread of its own, while
 * the owner polls, pauses or cancels it. Run does all the file work; the other methods only change
 * flags under the mutex and wake it through the condition variable. Result codes are published
 * together with done_ at the end, so they are to be read only after Done or WaitDone returns true.
 */
#include "backup/CopyJob.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace arcavel {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

TCopyJob::TCopyJob(QString source, QString dest, int bufferSize, bool copyMode)
    : source_(std::move(source)), dest_(std::move(dest)), bufferSize_(std::max(bufferSize, 4096)), copyMode_(copyMode) {}

TCopyJob::~TCopyJob() {
  // Without the cancel first, the join would wait forever for a paused worker.
  Cancel();
  if (thread_.joinable()) thread_.join();
}

void TCopyJob::Start() {
  // Set before the thread exists, so that a watchdog never measures the stall from zero.
  lastProgress_ = SteadyMs();
  thread_ = std::thread([this] { Run(); });
}

void TCopyJob::SetPaused(bool paused) {
  std::lock_guard<std::mutex> l(mutex_);
  paused_ = paused;
  cv_.notify_all();
}

void TCopyJob::Cancel() {
  std::lock_guard<std::mutex> l(mutex_);
  cancel_ = true;
  paused_ = false;
  cv_.notify_all();
}

bool TCopyJob::WaitDone(int ms) {
  std::unique_lock<std::mutex> l(mutex_);
  return cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return done_.load(); });
}

void TCopyJob::Run() {
  int err = 0;
  uint32_t sys = 0;
  int in = ::open(FileNameToBytes(source_).constData(), O_RDONLY | O_CLOEXEC);
  int out = -1;
  if (in < 0) {
    err = kCopyOpenSource;
    sys = LastError();
  } else {
    struct stat st;
    mode_t mode = 0600;
    if (::fstat(in, &st) == 0) {
      // Only a size for progress and the buffer: the loop reads to the end of the file, so a file
      // that grows meanwhile is copied beyond it.
      total_ = st.st_size;
      mode = st.st_mode & 07777;
    }
    ::posix_fadvise(in, 0, 0, POSIX_FADV_SEQUENTIAL);
    out = ::open(FileNameToBytes(dest_).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
      err = kCopyCreateDest;
      sys = LastError();
    } else if (copyMode_) {
      // The copy's permission bits are the source's (the umask does not apply to a copy).
      ::fchmod(out, mode);
    }
  }
  if (err == 0) {
    // No larger than the file: a small file needs no megabyte of buffer.
    const size_t size = size_t(std::clamp<int64_t>(total_.load() + 1, 4096, std::max(bufferSize_, 4096)));
    // With a bufferSize_ of 65536, a 10000-byte file gets 10001 bytes, an empty one 4096.
    std::unique_ptr<char[]> buffer(new char[size]);
    struct {
      char *p;
      size_t n;
      char *data() { return p; }
      size_t size() const { return n; }
    } buf{buffer.get(), size};
    for (;;) {
      {
        // Pause and cancel take effect only here, between blocks; a read or write under way is
        // finished first.
        std::unique_lock<std::mutex> l(mutex_);
        cv_.wait(l, [this] { return !paused_ || cancel_; });
      }
      if (cancel_) {
        err = kCopyUserBreak;
        break;
      }
      const ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        err = kCopyReadError;
        sys = LastError();
        break;
      }
      if (n == 0) break;
      ssize_t off = 0;
      // A write may take fewer bytes than asked, so the rest is offered again from off.
      while (off < n) {
        const ssize_t w = ::write(out, buf.data() + off, size_t(n - off));
        if (w < 0) {
          if (errno == EINTR) continue;
          sys = LastError();
          err = (errno == ENOSPC || errno == EDQUOT) ? kCopyDiskFull : kCopyWriteError;
          break;
        }
        off += w;
      }
      if (err) break;
      bytes_ += n;
      lastProgress_ = SteadyMs();
    }
    // The copy counts as written only once it is on the disk.
    if (err == 0 && ::fsync(out) != 0) {
      sys = LastError();
      err = (errno == ENOSPC || errno == EDQUOT) ? kCopyDiskFull : kCopyWriteError;
    }
  }
  // A failed close counts only when nothing failed before, so the first error is the one reported.
  if (out >= 0 && ::close(out) != 0 && err == 0) {
    sys = LastError();
    err = (errno == ENOSPC || errno == EDQUOT) ? kCopyDiskFull : kCopyWriteError;
  }
  if (in >= 0) ::close(in);
  {
    std::lock_guard<std::mutex> l(mutex_);
    error_ = err;
    sysError_ = sys;
    // Set after both codes, since Done reads it without the mutex.
    done_ = true;
    cv_.notify_all();
  }
}

}  // namespace arcavel
