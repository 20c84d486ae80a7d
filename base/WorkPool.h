#pragma once
// A fixed set of worker threads that run queued jobs in the order given. Results and
// exceptions travel back through the futures; the destructor runs what is still queued, then
// joins the workers.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arcavel {

class TWorkPool {
 public:
  explicit TWorkPool(int threads);
  ~TWorkPool();
  TWorkPool(const TWorkPool &) = delete;
  TWorkPool &operator=(const TWorkPool &) = delete;

  template <typename R>
  std::future<R> Run(std::function<R()> job) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    std::future<R> result = task->get_future();
    Queue([task] { (*task)(); });  // an exception is kept in the future
    return result;
  }
  int Size() const { return int(threads_.size()); }

 private:
  void Queue(std::function<void()> job);
  void Work();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace arcavel
