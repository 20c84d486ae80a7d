#pragma once
// What the running program hears from the system: sleep and resume (the schedule timer stops
// before sleep and starts again StartupDelay seconds after resume), the coming shutdown, and
// changes of the mount table (the window refreshes the state of the selected task's drives).

#include "platform/Logind.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <memory>

namespace arcavel {

class TSystemMessages : public QObject {
  Q_OBJECT
 public:
  explicit TSystemMessages(int startupDelaySeconds, QObject *parent = nullptr);
  ~TSystemMessages() override;

  // Listens to the login manager (with its delay lock) and to the mount table.
  void Start();

  // The schedule timer; the scheduler fills these.
  std::function<void()> StopScheduleTimer;
  std::function<void()> StartScheduleTimer;
  // The session or the machine is about to end.
  std::function<void()> OnShutdown;
  // A file system was mounted or unmounted.
  std::function<void()> OnMountsChanged;

  void Suspending();
  void Resumed();
  bool ResumePending() const { return resume_.isActive(); }
  int ResumeDelayMs() const { return resume_.interval(); }
  TLogindSignals &Logind() { return logind_; }

 private:
  void MountTableChanged();
  TLogindSignals logind_;
  QTimer resume_;
  int mountInfo_ = -1;
  std::unique_ptr<QSocketNotifier> mountNotifier_;
};

}  // namespace arcavel
