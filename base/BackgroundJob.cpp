#include "base/BackgroundJob.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <thread>

namespace arcavel::detail {

void PostToWindowThread(std::function<void()> fn) {
  if (QCoreApplication *app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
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
