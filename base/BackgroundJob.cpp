#include "base/BackgroundJob.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace arcavel::detail {

namespace {

// What other threads hand to the window thread waits here, under a lock of the standard
// library's: its release on the posting thread and its acquire on the window thread order every
// write of the work (its result, the closure itself) before the window thread reads it, in a way
// a race checker sees. Qt's event queue only wakes the window thread; the event carries nothing.
std::mutex handOverLock;
std::deque<std::function<void()>> handedOver;

class TCourier;
TCourier *courier = nullptr;             // under handOverLock
QCoreApplication *courierApp = nullptr;  // the application courier serves

class TCourier final : public QObject {
 public:
  ~TCourier() override {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(handOverLock);
      if (courier == this) {
        courier = nullptr;
        courierApp = nullptr;
        dropped.swap(handedOver);
      }
    }
    // Closures of work whose application is gone are destroyed here, unrun (outside the lock:
    // their captures may post again).
  }

 protected:
  // Each posted event runs one closure, the oldest: a closure that opens a nested event loop
  // sees the ones posted after it run in order, as queued calls would.
  void customEvent(QEvent *) override {
    std::function<void()> fn;
    {
      std::lock_guard lock(handOverLock);
      if (handedOver.empty()) return;
      fn = std::move(handedOver.front());
      handedOver.pop_front();
    }
    fn();
  }
};

// The courier of app, made on first use (under handOverLock). Made on the window thread it is a
// child of the application and goes with it; made on another thread it is moved to the window
// thread and lives as long as the process.
TCourier *CourierOf(QCoreApplication *app) {
  if (courier && courierApp == app) return courier;
  auto *c = new TCourier;
  if (QThread::currentThread() == app->thread())
    c->setParent(app);
  else
    c->moveToThread(app->thread());
  courier = c;
  courierApp = app;
  return c;
}

}  // namespace

void PostToWindowThread(std::function<void()> fn) {
  QCoreApplication *app = QCoreApplication::instance();
  if (!app) return;
  TCourier *c = nullptr;
  {
    std::lock_guard lock(handOverLock);
    c = CourierOf(app);
    handedOver.push_back(std::move(fn));
  }
  QCoreApplication::postEvent(c, new QEvent(QEvent::User));
}

void PrepareWindowThread() {
  if (QCoreApplication *app = QCoreApplication::instance()) {
    std::lock_guard lock(handOverLock);
    CourierOf(app);
  }
}

void MarkEnded(TBackgroundJob &job) { job.ended_.store(true, std::memory_order_release); }

void StartJobThread(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

void CancelWithReceiver(QObject *receiver, const std::shared_ptr<TBackgroundJob> &job) {
  // A weak hold: a job that ended long ago is not kept alive by its receiver.
  QObject::connect(receiver, &QObject::destroyed, [weak = std::weak_ptr<TBackgroundJob>(job)] {
    if (const auto j = weak.lock()) j->Cancel();
  });
}

}  // namespace arcavel::detail
