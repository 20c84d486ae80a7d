#pragma once
// The service manager's commands of a window, beside it: one at a time, each on a copy of the
// client, whose state (tasks, last error) comes back to the window with the result. A
// "systemctl --user" that takes its minute keeps only its own thread; the window answers.

#include "schedule/TaskScheduler.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>

namespace arcavel {

class TBackgroundJob;

class TSchedulerCalls : public QObject {
  Q_OBJECT
 public:
  // action runs on the job's thread with the copy of the client; its result and the client's
  // error text reach then on the window thread, after the copy has replaced client.
  using Action = std::function<bool(TTaskScheduler &client)>;
  using Then = std::function<void(bool ok, const QString &error)>;

  TSchedulerCalls(TTaskScheduler &client, QObject *parent);

  void Queue(Action action, Then then = {});
  // A command is under way or waits.
  bool Busy() const { return running_ != nullptr || !pending_.empty(); }
  // Told when Busy changes.
  std::function<void(bool busy)> BusyChanged;

 private:
  struct TCallResult;
  void StartNext();

  TTaskScheduler &client_;
  std::deque<std::pair<Action, Then>> pending_;
  std::shared_ptr<TBackgroundJob> running_;
  std::shared_ptr<TCallResult> runningCopy_;
};

}  // namespace arcavel
