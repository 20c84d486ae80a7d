#include "backup/CopyPool.h"

#include <algorithm>
#include <chrono>

namespace arcavel {

namespace {
// A copy that was cancelled after its time-out gets this much longer to end before it is left.
constexpr int64_t kCancelGraceMs = 5000;
}  // namespace

TCopyPool::TCopyPool(int threads) {
  const size_t n = size_t(std::max(threads, 1));
  s_->running.resize(n);
  for (size_t i = 0; i < n; ++i) threads_.emplace_back([s = s_, i] { Work(s, i); });
}

TCopyPool::~TCopyPool() {
  std::vector<bool> stuck(threads_.size(), false);
  {
    std::lock_guard lock(s_->m);
    s_->stop = true;
    s_->queue.clear();
    for (size_t i = 0; i < threads_.size(); ++i) stuck[i] = s_->running[i] && s_->running[i]->GivenUp;
  }
  s_->work.notify_all();
  // A thread that runs a copy given up ends when the copy does; it holds the shared state.
  for (size_t i = 0; i < threads_.size(); ++i) stuck[i] ? threads_[i].detach() : threads_[i].join();
}

void TCopyPool::Add(std::unique_ptr<TBackupCopyThread> worker) {
  auto item = std::make_shared<TItem>();
  item->Worker = std::move(worker);
  items_.push_back(item);
  {
    std::lock_guard lock(s_->m);
    s_->queue.push_back(std::move(item));
  }
  s_->work.notify_one();
}

void TCopyPool::AddOnOwnThread(std::unique_ptr<TBackupCopyThread> worker) {
  auto item = std::make_shared<TItem>();
  item->Worker = std::move(worker);
  item->Started = true;
  item->OwnThread = true;
  item->Worker->Start();
  items_.push_back(std::move(item));
}

int TCopyPool::OnOwnThreads() const {
  return int(std::count_if(items_.begin(), items_.end(), [](const auto &item) { return item->OwnThread; }));
}

void TCopyPool::AddMark() {
  auto item = std::make_shared<TItem>();
  item->Started = item->Done = true;
  items_.push_back(std::move(item));
}

void TCopyPool::ForEachOnOwnThread(const std::function<void(TBackupCopyThread &)> &f) {
  for (const std::shared_ptr<TItem> &item : items_)
    if (item->OwnThread) f(*item->Worker);
}

bool TCopyPool::FrontDone() {
  if (items_.empty()) return false;
  if (!items_.front()->Worker) return true;
  if (items_.front()->OwnThread) return items_.front()->Worker->Done();
  std::lock_guard lock(s_->m);
  return items_.front()->Done;
}

std::unique_ptr<TBackupCopyThread> TCopyPool::TakeFront(const TCopyWaitRules &rules, bool *gaveUp) {
  if (gaveUp) *gaveUp = false;
  std::shared_ptr<TItem> item = std::move(items_.front());
  items_.pop_front();
  if (!item->Worker) return nullptr;
  if (item->OwnThread) return std::move(item->Worker);
  std::unique_lock lock(s_->m);
  if (!item->Started) {
    // Not begun yet: it goes first, and the walk waits for it under the rules below (run on
    // the walk's own thread, a copy that hangs could not be given up).
    s_->queue.erase(std::find(s_->queue.begin(), s_->queue.end(), item));
    s_->queue.push_front(item);
    s_->work.notify_one();
  }
  // The clock of the time-out starts with the wait and with each sign of progress; it stands
  // while the run is paused.
  int64_t since = SteadyMs();
  int64_t cancelledAt = -1;
  bool stopSent = false;
  s_->waiting = true;
  while (!item->Done) {
    s_->done.wait_for(lock, std::chrono::milliseconds(20));
    if (item->Done) break;
    const int64_t now = SteadyMs();
    if (!stopSent && rules.Stopped && rules.Stopped()) {
      item->Worker->CancelThread();
      stopSent = true;
    }
    if (rules.Paused && rules.Paused()) since = now;
    since = std::max(since, item->Worker->LastProgressMs());
    if (cancelledAt < 0 && rules.TimeoutSec > 0 && now - since > int64_t(rules.TimeoutSec) * 1000) {
      item->Worker->CancelThread();
      cancelledAt = now;
    }
    if (cancelledAt >= 0 && !item->Started) {
      // Never begun (every thread hangs in earlier copies): it is not run at all.
      s_->queue.erase(std::find(s_->queue.begin(), s_->queue.end(), item));
      s_->waiting = false;
      if (gaveUp) *gaveUp = true;
      return nullptr;
    }
    if (cancelledAt >= 0 && now - cancelledAt > kCancelGraceMs) {
      // Stuck in the kernel: left to end on its own; from now on it touches no name.
      item->GivenUp = true;
      item->Worker->Abandon();
      s_->waiting = false;
      if (gaveUp) *gaveUp = true;
      return nullptr;
    }
  }
  s_->waiting = false;
  // Cancelled after its time-out but ended within the grace: still a copy given up in time.
  if (cancelledAt >= 0 && gaveUp) *gaveUp = true;
  if (cancelledAt >= 0) return nullptr;
  return std::move(item->Worker);
}

void TCopyPool::Work(const std::shared_ptr<TShared> &s, size_t slot) {
  std::unique_lock lock(s->m);
  for (;;) {
    s->work.wait(lock, [&] { return s->stop || !s->queue.empty(); });
    if (s->stop && s->queue.empty()) return;
    std::shared_ptr<TItem> item = std::move(s->queue.front());
    s->queue.pop_front();
    item->Started = true;
    s->running[slot] = item;
    lock.unlock();
    item->Worker->Run();
    lock.lock();
    s->running[slot].reset();
    item->Done = true;
    if (s->waiting) s->done.notify_all();
  }
}

}  // namespace arcavel
