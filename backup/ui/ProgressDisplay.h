#pragma once
// The progress window as the display of a batch's runs: called on the thread that drives the
// batch, it hands every step to the GUI thread and waits only for the final status.

#include "backup/RunStarter.h"

#include <QPointer>

#include <atomic>
#include <mutex>

namespace arcavel {

class TProgressWindow;

// What "Log" of a result window shows (GUI thread, modal): the run's log file, or, when the run
// kept none (its log level "Off"), its result and the failures it named, which every run keeps.
void ShowRunLog(const TRunEnd &end);

class TProgressDisplay : public IRunDisplay {
 public:
  // Made on the GUI thread. showActions offers the after-run actions; instance tiles the window
  // of a parallel instance (0: none).
  TProgressDisplay(bool showActions, int autoWaitTime, int instance = 0);
  ~TProgressDisplay() override;

  void Begin(const std::shared_ptr<TLaunchedRun> &run, const QString &taskName) override;
  int End(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end, int wait) override;

  TProgressWindow *Window() const;
  // The control of the run shown now (null before the first run); any thread.
  std::shared_ptr<TRunControl> CurrentControl() const;
  // Nobody is there to answer any more (a cancel signal): a final status that waits closes, and
  // later ones are not shown. Any thread.
  void EndWaiting();
  // The after-run action (0 none .. 4 hibernate) each run's final status starts with: the one
  // the command line asked for. Set before the first run.
  void SetPreselectedAction(int action) { preselected_ = action; }
  // Opens the run's log after "Log" (GUI thread; ShowRunLog); replaceable for tests.
  std::function<void(const TRunEnd &end)> ShowLog;

 private:
  QPointer<TProgressWindow> window_;
  mutable std::mutex mutex_;
  std::shared_ptr<TRunControl> current_;
  bool showActions_;
  int preselected_ = 0;
  std::atomic<bool> ended_{false};
  int instance_;
};

}  // namespace arcavel
