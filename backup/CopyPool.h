#pragma once
// Local copies of a backup walk: small ones on a few threads, large ones on threads of their
// own. Each one is a whole copy to its temporary name (what the walk's own thread did for them
// one after the other); the walk takes their ends, and its folder-end marks, in the order it
// added them, so that placing, counting and the log stay in its order. The walk waits for a copy
// under the run's rules: a stop cancels it, and one that shows no progress for the task's
// time-out is given up and left to end on its own (a file system that hangs keeps only that
// thread, which the pool then no longer waits for).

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

// How the walk waits for a pooled copy.
struct TCopyWaitRules {
  int TimeoutSec = 0;                 // no progress for this long gives the copy up; 0: no limit
  std::function<bool()> Stopped;      // the run is stopped: the copy is cancelled
  std::function<bool()> Paused;       // the run is paused: the time-out clock stands still
};

class TCopyPool {
 public:
  explicit TCopyPool(int threads);
  // Waits for the copies under way, except those given up; those not begun are not run.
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
  // The oldest copy, run to its end: waited for under Rules (one no thread has begun goes
  // first). One on a thread of its own is handed over as it is; a mark gives null, and so does
  // a copy given up (GaveUp then true: it was abandoned and ends on its own, or never ran).
  std::unique_ptr<TBackupCopyThread> TakeFront(const TCopyWaitRules &rules = {}, bool *gaveUp = nullptr);
  // Copies on threads of their own not yet taken.
  int OnOwnThreads() const;
  // Applies f to each copy under way on a thread of its own.
  void ForEachOnOwnThread(const std::function<void(TBackupCopyThread &)> &f);

 private:
  struct TItem {
    std::unique_ptr<TBackupCopyThread> Worker;
    bool Started = false, Done = false;
    bool OwnThread = false;
    bool GivenUp = false;  // abandoned by the walk: its thread is not waited for
  };
  // What the pool's threads share with it; a thread given up may outlive the pool.
  struct TShared {
    std::mutex m;
    std::condition_variable work, done;
    std::deque<std::shared_ptr<TItem>> queue;  // not begun
    std::vector<std::shared_ptr<TItem>> running;  // per thread: the copy it runs
    bool stop = false;
    bool waiting = false;
  };
  static void Work(const std::shared_ptr<TShared> &s, size_t slot);
  std::deque<std::shared_ptr<TItem>> items_;  // in the order added (the walk's thread only)
  std::shared_ptr<TShared> s_ = std::make_shared<TShared>();
  std::vector<std::thread> threads_;
};

}  // namespace arcavel
