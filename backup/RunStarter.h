#pragma once
// The one place that turns the preferences into a run's engine settings and starts backup runs,
// used by the command line and by every window. A run executes on a runner thread of the
// starter's launcher (backup/RunLauncher.h, shared with every other run kind); whoever started
// it holds a handle to its progress, its control and its outcome, and learns of the end by a
// callback, a future or the launcher's Ended signal, never by polling. Dropping a handle or the
// window that held it never waits for the run.
//
//   TRunStarter starter(environment);
//   auto run = starter.Prepare(request);        // not running yet: pause or cancel may be set
//   starter.Start(run, [](const TBackupOutcome &o) { ... });   // called on the runner thread
//   run->Outcome().wait();                      // or wait for the future (command line)

#include "backup/BackupEngine.h"
#include "backup/RunLauncher.h"
#include "model/PreferencesFile.h"

#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arcavel {

// The engine settings of the preferences in use. iniName is the preferences file: the
// running-backup lock lies beside it. portable and cmdLogMode come from the command line
// (cmdLogMode -1 when it names no log mode).
TEngineSettings EngineSettingsFromPreferences(const TPreferences &prefs, const QString &iniName, bool portable,
                                              int cmdLogMode);

// What every run of a program shares.
struct TRunEnvironment {
  TEngineSettings Engine;
  std::shared_ptr<IUserPrompts> Prompts;
  TTaskLoader Loader;  // empty: the task model's reader, asking through Prompts
  std::function<void(uint32_t eventId, const QString &text)> EventLog;
  TTaskLogHooks LogHooks;
};

// One backup run: shared by the runner thread and the holders of its handle, so that it lives
// as long as either needs it.
class TStartedRun : public TLaunchedRun {
 public:
  TStartedRun(TBackupRequest request, std::shared_ptr<TRunControl> control);

  const TBackupRequest &Request() const { return request_; }
  // Ready once the run has ended; holds the outcome.
  std::shared_future<TBackupOutcome> Outcome() const { return outcome_; }
  bool Finished() const;

 private:
  friend class TRunStarter;
  TBackupRequest request_;
  std::promise<TBackupOutcome> promise_;
  std::shared_future<TBackupOutcome> outcome_;
};

// What shows the runs of a batch to the user (a progress window): backup runs and the verify,
// restore and cleanup runs of the command line alike. Called on the thread that drives the
// batch, never on the GUI thread: the display hands its work to its own thread.
class IRunDisplay {
 public:
  virtual ~IRunDisplay() = default;
  // The run is about to start (or has just started): the display follows its progress and
  // drives its control. taskName titles the display until the run names itself.
  virtual void Begin(const std::shared_ptr<TLaunchedRun> &run, const QString &taskName) = 0;
  // The run has ended: shows its final status with the wait value (FinalWaitValue) and returns
  // the result code of the final status (FinalStatusResult); waits for the user when it must.
  virtual int End(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end, int wait) = 0;
};

using TRunDone = std::function<void(const TBackupOutcome &outcome)>;

class TRunStarter {
 public:
  explicit TRunStarter(TRunEnvironment environment);
  // Cancels the runs still going and waits for their threads: the end of the program, never a
  // window (a window drops its handle and goes).
  ~TRunStarter() = default;
  TRunStarter(const TRunStarter &) = delete;
  TRunStarter &operator=(const TRunStarter &) = delete;

  const TRunEnvironment &Environment() const { return env_; }
  // The launcher the backup runs go through; windows start their other runs on it too.
  TRunLauncher &Launcher() { return launcher_; }

  // A run that has not started. Its control is new and clear, or the one given (several runs
  // of one batch share theirs, so that "cancel all" reaches the next one); a control given here
  // is not reset: whoever starts the runs clears it when it should be.
  std::shared_ptr<TStartedRun> Prepare(const TBackupRequest &request, std::shared_ptr<TRunControl> control = {});

  // Starts a prepared run on a runner thread. done, when given, is called on that thread with
  // the outcome, after the future is ready. No exception leaves the thread: one that reaches it
  // ends the run with exit code 4 and its text in the status.
  void Start(const std::shared_ptr<TStartedRun> &run, TRunDone done = {});

 private:
  TRunEnvironment env_;
  TRunLauncher launcher_;
};


}  // namespace arcavel
