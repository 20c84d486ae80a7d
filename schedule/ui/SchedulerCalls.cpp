#include "schedule/ui/SchedulerCalls.h"

#include "base/BackgroundJob.h"

#include <QPointer>

#include <utility>

namespace arcavel {

struct TSchedulerCalls::TCallResult {
  TTaskScheduler Client;
  bool Ok = false;
};

TSchedulerCalls::TSchedulerCalls(TTaskScheduler &client, QObject *parent) : QObject(parent), client_(client) {}

void TSchedulerCalls::Queue(Action action, Then then) {
  const bool was = Busy();
  pending_.emplace_back(std::move(action), std::move(then));
  if (!was && BusyChanged) BusyChanged(true);
  StartNext();
}

void TSchedulerCalls::StartNext() {
  if (running_ || pending_.empty()) return;
  auto [action, then] = std::move(pending_.front());
  pending_.pop_front();
  // The copy is taken now, after the command before has brought its state back.
  auto copy = std::make_shared<TCallResult>(TCallResult{client_, false});
  QPointer<TSchedulerCalls> self(this);
  runningCopy_ = copy;
  running_ = RunBackgroundJob<std::shared_ptr<TCallResult>>(
      this,
      [copy, action = std::move(action)](const TBackgroundJob &) {
        copy->Ok = action(copy->Client);
        return copy;
      },
      [this, then = std::move(then)](std::shared_ptr<TCallResult> result) {
        client_ = std::move(result->Client);
        const QString error = client_.ErrorMessage();
        running_.reset();
        runningCopy_.reset();
        if (then) then(result->Ok, error);
        StartNext();
        if (!Busy() && BusyChanged) BusyChanged(false);
      },
      [self, copy] {
        // A command that threw hands nothing back (done does not run): the next one goes all
        // the same, once done has had its turn.
        if (!self) return;
        QMetaObject::invokeMethod(
            self,
            [self, copy] {
              if (!self || self->runningCopy_ != copy) return;
              self->running_.reset();
              self->runningCopy_.reset();
              self->StartNext();
              if (!self->Busy() && self->BusyChanged) self->BusyChanged(false);
            },
            Qt::QueuedConnection);
      });
}

}  // namespace arcavel
