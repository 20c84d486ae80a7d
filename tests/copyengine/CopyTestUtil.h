#pragma once
// Helpers of the copy worker tests: running a worker with a bounded wait, a destination that
// fails like a device (full at byte N, short writes, failure when it is committed), and files.

#include "copyengine/CopyThread.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "tests/copyengine/QtPrinters.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <memory>

namespace arcavel::test {

// Runs a worker to its end; fails the test (instead of hanging) when it takes over a minute.
inline int32_t RunWorker(TCopyThread &worker) {
  worker.Start();
  const bool done = worker.WaitFor(std::chrono::seconds(60));
  EXPECT_TRUE(done) << "worker did not end";
  return done ? worker.ErrorCode() : -1;
}

inline QByteArray TestData(int64_t size, int seed = 1, bool compressible = true) {
  QByteArray data(qsizetype(size), Qt::Uninitialized);
  QRandomGenerator rng(seed);
  char *p = data.data();
  for (int64_t i = 0; i < size; ++i)
    p[i] = compressible ? "the quick brown fox "[rng.bounded(20)] : char(rng.generate());
  return data;
}

struct TFaultPlan {
  int64_t failWriteAt = -1;     // writes beyond this many bytes fail with writeErrno
  int writeErrno = ENOSPC;
  int64_t writeChunk = -1;      // each write takes at most this many bytes
  uint32_t flushError = 0;      // Flush (fdatasync) answers this
  uint32_t commitError = 0;     // Commit (close, rename) answers this
};

// Forwards to the real destination stream and injects the plan's faults.
class TFaultWrapStream : public TStream {
 public:
  TFaultWrapStream(TStream &inner, const TFaultPlan &plan) : inner_(inner), plan_(plan) {}
  int64_t Read(void *buffer, int64_t count) override { return inner_.Read(buffer, count); }
  int64_t Write(const void *buffer, int64_t count) override {
    if (plan_.writeChunk >= 0) count = std::min(count, plan_.writeChunk);
    if (plan_.failWriteAt >= 0 && written_ + count > plan_.failWriteAt) {
      const int64_t fits = plan_.failWriteAt - written_;
      if (fits <= 0) {
        errno = plan_.writeErrno;
        return -1;
      }
      count = fits;
    }
    const int64_t n = inner_.Write(buffer, count);
    if (n > 0) written_ += n;
    return n;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return inner_.Seek(offset, origin); }
  int64_t Size() override { return inner_.Size(); }

 private:
  TStream &inner_;
  const TFaultPlan &plan_;
  int64_t written_ = 0;
};

class TFaultDest : public TCopyDest {
 public:
  TFaultDest(std::unique_ptr<TCopyDest> real, const TFaultPlan &plan)
      : real_(std::move(real)), plan_(plan), stream_(real_->Stream(), plan) {}
  TStream &Stream() override { return stream_; }
  uint32_t Flush() override { return plan_.flushError ? plan_.flushError : real_->Flush(); }
  uint32_t Commit(bool replace) override {
    if (plan_.commitError) {
      real_->Abort();
      return plan_.commitError;
    }
    return real_->Commit(replace);
  }
  void Abort() override { real_->Abort(); }

 private:
  std::unique_ptr<TCopyDest> real_;
  const TFaultPlan &plan_;
  TFaultWrapStream stream_;
};

// A worker whose destination follows a fault plan.
template <class Worker>
class TFaulty : public Worker {
 public:
  using Worker::Worker;
  TFaultPlan plan;

 protected:
  std::unique_ptr<TCopyDest> CreateDest(const QString &finalName) override {
    return std::make_unique<TFaultDest>(Worker::CreateDest(finalName), plan);
  }
};

// Names in a folder other than the listed ones (leftover temporary files).
inline QStringList Leftovers(const QString &dir, const QStringList &expected) {
  QStringList found;
  for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
    if (!expected.contains(name)) found << name;
  return found;
}

}  // namespace arcavel::test
