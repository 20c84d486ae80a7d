#pragma once
// Small local copies of a backup walk on a few threads. Each one is a whole copy to its
// temporary name (what the walk's own thread did for them one after the other); the walk takes
// their ends in the order it started them, so that placing, counting and the log stay in its
// order.

#include "backup/BackupCopyThread.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arcavel {

class TCopyPool {
 public:
  explicit TCopyPool(int threads);
  // Waits for the copies under way; those not begun are not run.
  ~TCopyPool();
  TCopyPool(const TCopyPool &) = delete;
  TCopyPool &operator=(const TCopyPool &) = delete;

  void Add(std::unique_ptr<TBackupCopyThread> worker);
  // The oldest copy has ended.
  bool FrontDone();
  // The oldest copy, run to its end: waited for, or run here when no thread has begun it.
  std::unique_ptr<TBackupCopyThread> TakeFront();

 private:
  struct TItem {
    std::unique_ptr<TBackupCopyThread> Worker;
    bool Started = false, Done = false;
  };
  void Work();
  std::deque<std::shared_ptr<TItem>> items_;  // in the order added (the walk's thread only)
  std::mutex m_;
  std::condition_variable work_, done_;
  std::deque<std::shared_ptr<TItem>> queue_;  // not begun
  bool stop_ = false;
  bool waiting_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace arcavel
