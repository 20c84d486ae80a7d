/*
 * Runs small uploads on worker threads, each with a connection of its own, and hands their ends
 * back in the order the walk added them. Every upload enters two lists: one keeps that order for
 * the walk's thread alone, the other holds what no worker has begun. Its state changes under the
 * mutex, which is let go while a worker logs in or transfers. An upload that no worker began comes
 * back as NotRun.
 */
#include "backup/FtpUploadPool.h"

#include "platform/Clock.h"

#include <algorithm>
#include <chrono>

namespace arcavel {

void TFtpLines::Line(TLogLevel level, const QString &text) {
  if (direct_)
    direct_->WriteToLog(level, text);
  else
    kept_.push_back({false, level, text, {}});
}

void TFtpLines::Error(TLogLevel level, const QString &text, const QString &detail) {
  if (direct_)
    direct_->WriteErrorToLog(level, QStringLiteral("B"), text, detail);
  else
    kept_.push_back({true, level, text, detail});
}

void TFtpLines::WriteTo(TTaskLog &log) {
  for (const TLine &l : kept_) {
    if (l.Error)
      log.WriteErrorToLog(l.Level, QStringLiteral("B"), l.Text, l.Detail);
    else
      log.WriteToLog(l.Level, l.Text);
  }
  kept_.clear();
}

TFtpUploadPool::TFtpUploadPool(int connections, TConnect connect, TRun run, TAsk stopped, TAsk paused)
    : connect_(std::move(connect)), run_(std::move(run)), stopped_(std::move(stopped)), paused_(std::move(paused)) {
  // Counted before any thread starts, since each thread takes itself off the count once its login
  // has ended; a request for 0 connections still gives 1.
  connecting_ = std::max(connections, 1);
  for (int i = 0; i < connecting_; ++i) threads_.emplace_back([this] { Work(); });
}

// Uploads under way are not cancelled here: join waits for their end. Cancel reaches only logins,
// as a client leaves clients_ as soon as its login is over.
TFtpUploadPool::~TFtpUploadPool() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
    for (const auto &item : queue_) item->State = TFtpPooledUpload::NotRun;
    queue_.clear();
    // A server slow to refuse a login does not hold up the end of the run.
    for (TExtFtp *c : clients_) c->Cancel();
  }
  work_.notify_all();
  for (std::thread &t : threads_) t.join();
}

void TFtpUploadPool::Add(std::shared_ptr<TFtpPooledUpload> upload) {
  items_.push_back(upload);
  {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(upload));
  }
  work_.notify_one();
}

bool TFtpUploadPool::FrontDone() {
  if (items_.empty()) return false;
  std::lock_guard lock(m_);
  return items_.front()->State == TFtpPooledUpload::Done;
}

void TFtpUploadPool::Halt() {
  std::lock_guard lock(m_);
  halt_ = true;
}

// Also true once every connection that had logged in was lost; false while a login is still under
// way.
bool TFtpUploadPool::Failed() {
  std::lock_guard lock(m_);
  return connecting_ == 0 && live_ == 0;
}

// An upload must be pending: the front is taken without a check.
std::shared_ptr<TFtpPooledUpload> TFtpUploadPool::TakeFront() {
  std::shared_ptr<TFtpPooledUpload> item = std::move(items_.front());
  items_.pop_front();
  const int timeoutSec = item->Upload.TimeoutSec;
  std::unique_lock lock(m_);
  for (;;) {
    if (item->State == TFtpPooledUpload::Done || item->State == TFtpPooledUpload::NotRun) break;
    const bool stopped = stopped_ && stopped_();
    if (item->State == TFtpPooledUpload::Queued && (stopped || halt_ || live_ == 0)) {
      // No connection of the pool is up (yet, or at all): the walk runs it itself, or not at all.
      queue_.erase(std::find(queue_.begin(), queue_.end(), item));
      item->State = TFtpPooledUpload::NotRun;
      break;
    }
    // With a TimeoutSec of 30, more than 30000 ms without progress cancels the transfer. Cancelled
    // limits this to one Cancel per upload; the loop then waits on until the worker reports Done.
    if (item->State == TFtpPooledUpload::Running && !item->Cancelled &&
        (stopped || (timeoutSec > 0 && SteadyMs() - item->LastProgress.load() > int64_t(timeoutSec) * 1000))) {
      item->Cancelled = true;
      item->Conn->Cancel();
    }
    // Woken by every end; the stop and the time-out are looked at a few times a second.
    done_.wait_for(lock, std::chrono::milliseconds(50));
  }
  return item;
}

void TFtpUploadPool::Work() {
  std::unique_ptr<TExtFtp> conn = connect_();
  std::unique_lock lock(m_);
  if (conn && !stop_) {
    clients_.push_back(conn.get());
    lock.unlock();
    const bool in = conn->DoConnect(1, true);
    lock.lock();
    clients_.erase(std::find(clients_.begin(), clients_.end(), conn.get()));
    if (!in) conn.reset();
  } else {
    conn.reset();
  }
  --connecting_;
  if (!conn) {
    done_.notify_all();
    return;
  }
  ++live_;
  QString entered;
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) break;
    // A paused run begins nothing new; what runs ends first.
    while (paused_ && paused_() && !(stopped_ && stopped_()) && !stop_) work_.wait_for(lock, std::chrono::milliseconds(50));
    // The waits let go of the lock, so TakeFront may have taken the last queued upload meanwhile.
    if (stop_ || queue_.empty()) continue;
    std::shared_ptr<TFtpPooledUpload> item = std::move(queue_.front());
    queue_.pop_front();
    if (halt_ || (stopped_ && stopped_())) {
      item->State = TFtpPooledUpload::NotRun;
      done_.notify_all();
      continue;
    }
    item->State = TFtpPooledUpload::Running;
    item->Conn = conn.get();
    item->LastProgress.store(SteadyMs());
    lock.unlock();
    run_(*conn, entered, *item);
    lock.lock();
    item->State = TFtpPooledUpload::Done;
    item->Conn = nullptr;
    // The connection goes on to later uploads, so a cancel meant for this one must not stay set.
    if (item->Cancelled) conn->ResetCancel();
    // A refused store ends the walk: nothing after it begins.
    if (item->StorageRefused) halt_ = true;
    done_.notify_all();
    if (item->Lost) break;  // the connection could not be restored
  }
  // When the last live connection goes, the wake-up below lets TakeFront give a queued upload back
  // as NotRun instead of waiting on.
  --live_;
  done_.notify_all();
  lock.unlock();
  conn->Disconnect();
}

}  // namespace arcavel
