#pragma once
// The one way a run of any kind starts (backup, verify, restore, cleanup, the device copies of
// portavel and the watch passes of the watchdog): a piece of work goes to a runner thread that the launcher owns, reports
// through the run's progress model, obeys the run's control, and ends with a TRunEnd that is
// both a future (the command line waits on it) and the queued signal Ended, emitted on the
// launcher's own thread (windows, the tray and the schedule connect to it). Nothing here waits
// for a run except the destructor, at the end of the program.
//
// Errors: no exception leaves a runner thread; one that escapes the work ends the run with exit
// code 4 and its text as the status.
//
// Errors in backup/: a run ends with an outcome (exit code and status text, TRunEnd) at the
// run boundary; nothing throws across it. Helpers return bool with `QString *error` or TakeLastError().

#include "backup/ExitCodes.h"
#include "backup/ProgressModel.h"
#include "backup/RunControl.h"
#include "model/BuConsts.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arcavel {

enum class TRunKind : uint8_t { Backup, Verify, Restore, Cleanup, DeviceCopy, WatchPass };

// How any run ended, as its starter sees it.
struct TRunEnd {
  int ExitCode = ecSuccess;
  TBuResult Result = brError;
  QString StatusText;
  QString LogFile;
  QStringList Failures;  // what failed, by name, whatever the log level (TTaskLog::Failures)
};

// The end of a run from its kind's own outcome (every outcome has these four members).
template <class TOutcome>
TRunEnd RunEndOf(const TOutcome &out) {
  TRunEnd end{out.ExitCode, out.Result, out.StatusText, out.LogFile, {}};
  if constexpr (requires { out.Failures; }) end.Failures = out.Failures;
  return end;
}

// One run: shared by its runner thread and whoever holds the handle, so that it lives as long
// as either needs it.
class TLaunchedRun {
 public:
  TLaunchedRun(TRunKind kind, std::shared_ptr<TRunControl> control);
  virtual ~TLaunchedRun() = default;

  TRunKind Kind() const { return kind_; }
  TProgressModel &Progress() { return progress_; }
  TRunControl &Control() { return *control_; }
  // For windows that keep the run's progress or control beyond the handle.
  std::shared_ptr<TProgressModel> SharedProgress(const std::shared_ptr<TLaunchedRun> &self) {
    return std::shared_ptr<TProgressModel>(self, &self->progress_);
  }
  const std::shared_ptr<TRunControl> &SharedControl() const { return control_; }
  // Ready once the run has ended.
  std::shared_future<TRunEnd> End() const { return end_; }
  bool Ended() const;

 private:
  friend class TRunLauncher;
  TRunKind kind_;
  TProgressModel progress_;
  std::shared_ptr<TRunControl> control_;
  std::promise<TRunEnd> promise_;
  std::shared_future<TRunEnd> end_;
  bool started_ = false;
};

class TRunLauncher : public QObject {
  Q_OBJECT
 public:
  using TWork = std::function<TRunEnd(TLaunchedRun &run)>;

  explicit TRunLauncher(QObject *parent = nullptr);
  // Cancels the runs still going and waits for their threads: the end of the program, after
  // its event loop (window prompts then answer without a user), never a window.
  ~TRunLauncher() override;

  // A run that has not started: its control is new, or the one given (the runs of a batch share
  // theirs so that "cancel all" reaches the next one; a control given here is not reset).
  static std::shared_ptr<TLaunchedRun> Prepare(TRunKind kind, std::shared_ptr<TRunControl> control = {});
  // Starts a prepared run (once) on a runner thread; Work gets the run for its progress and
  // control. The end is the future of the run and, queued to this object's thread, Ended.
  void Start(const std::shared_ptr<TLaunchedRun> &run, TWork work);
  // Prepare and Start in one.
  std::shared_ptr<TLaunchedRun> Launch(TRunKind kind, TWork work, std::shared_ptr<TRunControl> control = {});

  // Runs not yet ended.
  int Running() const;

 signals:
  void Ended(const std::shared_ptr<arcavel::TLaunchedRun> &run, const arcavel::TRunEnd &end);

 private:
  void JoinEnded();
  mutable std::mutex mutex_;
  struct TThread {
    std::thread Thread;
    std::shared_ptr<TLaunchedRun> Run;
  };
  std::vector<TThread> threads_;
};

}  // namespace arcavel
