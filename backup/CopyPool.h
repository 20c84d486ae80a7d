#pragma once
// Local copies of a backup walk: small ones on a few threads, large ones on threads of their
// own. Each one is a whole copy to its temporary name (what the walk's own thread did for them
// one after the other); the walk takes their ends, and its folder-end marks, in the order it
// added them, so that placing, counting and the log stay in its order.

#include "backup/BackupCopyThread.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arcavel {

inline constexpr int kLargeCopiesAtOnce = 2;

class TCopyPool {
 public:
  explicit TCopyPool(int threads);
  // Waits for the copies under way; those not begun are not run.
  ~TCopyPool();
  TCopyPool(const TCopyPool &) = delete;
  TCopyPool &operator=(const TCopyPool &) = delete;

  void Add(std::unique_ptr<TBackupCopyThread> worker);
  // A large copy, started on a thread of its own: it can be paused, shows its progress and is
  // given up when it stalls, while the small ones beside it go on. It is taken in its turn
  // like the others, but not waited for (the caller does that).
  void AddOnOwnThread(std::unique_ptr<TBackupCopyThread> worker);
  // A place in the order that runs nothing (what the walk does once the copies before it ended).
  void AddMark();
  // The oldest copy has ended.
  bool FrontDone();
  // The oldest copy is on a thread of its own.
  bool FrontOnOwnThread() const { return !items_.empty() && items_.front()->OwnThread; }
  // The oldest copy, run to its end: waited for, or run here when no thread has begun it. One
  // on a thread of its own is handed over as it is; a mark gives null.
  std::unique_ptr<TBackupCopyThread> TakeFront();
  // Copies on threads of their own not yet taken.
  int OnOwnThreads() const;
  // Applies f to each copy under way on a thread of its own.
  void ForEachOnOwnThread(const std::function<void(TBackupCopyThread &)> &f);

 private:
  struct TItem {
    std::unique_ptr<TBackupCopyThread> Worker;
    bool Started = false, Done = false;
    bool OwnThread = false;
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
