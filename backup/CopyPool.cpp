#include "backup/CopyPool.h"

#include <algorithm>

namespace arcavel {

TCopyPool::TCopyPool(int threads) {
  for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { Work(); });
}

TCopyPool::~TCopyPool() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (std::thread &t : threads_) t.join();
}

void TCopyPool::Add(std::unique_ptr<TBackupCopyThread> worker) {
  auto item = std::make_shared<TItem>();
  item->Worker = std::move(worker);
  items_.push_back(item);
  {
    std::lock_guard lock(m_);
    queue_.push_back(std::move(item));
  }
  work_.notify_one();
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
  std::lock_guard lock(m_);
  return items_.front()->Done;
}

std::unique_ptr<TBackupCopyThread> TCopyPool::TakeFront() {
  std::shared_ptr<TItem> item = std::move(items_.front());
  items_.pop_front();
  if (!item->Worker) return nullptr;
  if (item->OwnThread) return std::move(item->Worker);
  std::unique_lock lock(m_);
  if (!item->Started) {
    // Every thread is busy with later copies: this one is not left waiting behind them.
    queue_.erase(std::find(queue_.begin(), queue_.end(), item));
    item->Started = true;
    lock.unlock();
    item->Worker->Run();
    return std::move(item->Worker);
  }
  waiting_ = true;
  done_.wait(lock, [&] { return item->Done; });
  waiting_ = false;
  return std::move(item->Worker);
}

void TCopyPool::Work() {
  std::unique_lock lock(m_);
  for (;;) {
    work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_ && queue_.empty()) return;
    std::shared_ptr<TItem> item = std::move(queue_.front());
    queue_.pop_front();
    item->Started = true;
    lock.unlock();
    item->Worker->Run();
    lock.lock();
    item->Done = true;
    if (waiting_) done_.notify_all();
  }
}

}  // namespace arcavel
