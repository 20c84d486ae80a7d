#pragma once
// The monitoring run: every enabled task watches its folder; changed files that pass the task's
// rule become pending; a one-second tick counts down to the next periodic pass and serves
// requests for an immediate pass. A pass hands each task's pending files to a copy run on the
// launcher (one run per task at a time; a task whose previous run still copies keeps its files
// pending) and logs it. Everything here runs on the thread that owns the controller; nothing
// waits for a copy: a run's end comes back as the launcher's queued signal, and the files it
// could not copy become pending again. A pass first asks, beside that thread, whether each
// task's destination can take copies (a share that does not answer must not hold the window);
// the answer comes back as a queued call and starts the copy run, or puts the files back.
//
// The tick is Tick(): a one-second timer calls it while monitoring runs (tests call it
// themselves); times come from the process clock (platform/Clock.h).

#include "watchdog/FolderWatch.h"
#include "watchdog/MonTask.h"
#include "watchdog/WatchCopy.h"

#include <QFile>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace arcavel {

class TBackgroundJob;
class TPendingJournal;
class TRunLauncher;
class TLaunchedRun;
struct TRunEnd;
struct TLogRelay;

struct TMonEntry {
  explicit TMonEntry(TMonTask task) : Task(std::move(task)) {}
  TMonTask Task;
  std::unique_ptr<TFolderWatch> Watch;
  std::shared_ptr<TBackgroundJob> Check;  // the destination check of the task's pass, until it answered
  std::shared_ptr<TLaunchedRun> Run;  // the copy run of the task's last pass, until it ended
  std::shared_ptr<TWatchCopyOutcome> Outcome;
  QStringList InFlight;  // the files the pass took (pending until its check failed or its run ended)
  uint64_t DirDev = 0, DirIno = 0;  // the watched folder as watching started
};

class TMonitorController : public QObject {
  Q_OBJECT
 public:
  explicit TMonitorController(TRunLauncher &launcher, QObject *parent = nullptr);
  ~TMonitorController() override;

  // What the task reader takes from the program (drive template, no-compression list).
  TWatchdogDefaults Defaults;
  // Folder of the daily log files; the log file is written while WriteLog is set.
  QString LogDir;
  bool WriteLog = false;
  // The one-second timer runs while monitoring runs; tests switch it off and call Tick.
  bool AutoTick = true;
  // Where every file made pending is written down as it arrives (none: not written down).
  std::shared_ptr<TPendingJournal> Journal;

  // The entries. Adding a 26th is refused (false, with the message in Error).
  int Count() const { return int(entries_.size()); }
  TMonEntry &Entry(int i) { return *entries_[size_t(i)]; }
  const TMonEntry &Entry(int i) const { return *entries_[size_t(i)]; }
  bool AddEntry(TMonTask task, QString *error = nullptr);
  void RemoveEntry(int i);
  TRunStatus RunStatus(int i) const;
  // Checked entry: enabled; unchecked: disabled, its failure count and pending files dropped.
  // Refused (false) while monitoring runs.
  bool SetEnabled(int i, bool on);

  // The period in seconds; below 1: periodic passes off (only requests start passes).
  void SetInterval(int seconds) { interval_ = seconds > 0 ? seconds : -1; }
  int Interval() const { return interval_; }

  // Starts monitoring: the enabled tasks are checked and read again, each gets its watcher.
  // False (with "Please specify at least one directory to be monitored!") when none is enabled.
  bool Start(QString *error = nullptr);
  // Ends watching; with pending files a last pass starts. Stopped comes when no copy runs any
  // more (at once when none does).
  void Stop();
  bool Running() const { return running_; }
  bool Stopping() const { return stopping_; }
  // The checks made when the window is shown: task files, folders, settings.
  void CheckTasks();

  // An immediate pass is requested (served by the next tick), or the request withdrawn.
  void RequestPass(bool on) { instant_ = on; }
  bool PassRequested() const { return instant_; }
  // One second of the countdown (see the class comment).
  void Tick();
  // The passes of tasks still going: destination checks and copy runs.
  int RunsGoing() const;
  // Destination checks under way.
  int Checking() const { return checks_; }

  // Whether the destination Dest (the task's folder, placeholders and all) can take copies now;
  // else Name tells which medium is missing. Called beside the controller's thread; tests put
  // a stand-in here.
  using TDestinationCheck = std::function<bool(const QString &dest, QString &name)>;
  TDestinationCheck DestinationCheck;
  static bool DestinationReady(const QString &dest, QString &name);

  int FileCount() const { return fileCount_; }
  int TimeCount() const { return timeCount_; }
  QString NextBackupText() const { return CountdownText(timeCount_, interval_ > 0); }
  static QString CountdownText(int seconds, bool periodic);
  static QString CountText(int files);

  // Reads the tree of entry I again, beside this thread: every file whose copy is missing or no
  // longer looks current (CopyLooksCurrent) becomes pending (after lost change records, and at
  // the start).
  void RescanEntry(int i);
  // Rescans under way.
  int Rescanning() const { return rescans_; }

  // A log line: to the log signal and, while the log file is open, to the file.
  void AddLog(const QString &text);
  // The warning text after a pass, empty when none is due (Limit: failing passes allowed).
  QString BackupWarning(int limit) const;

 signals:
  void LogLine(const QString &text);
  // Counts, countdown or states changed (the window repaints).
  void StateChanged();
  // A destination stayed unavailable past the limit.
  void Warning(const QString &text);
  // A pass has been handed out (the owner saves the settings: pending lists follow each pass).
  void PassDone();
  // Monitoring has stopped and its last copies have ended.
  void Stopped();

 private:
  void OnNotify(int id, TWatchAction action, const QString &name);
  void OnFolderRenamed(int id, const QString &from, const QString &to);
  void OnRunEnded(const std::shared_ptr<TLaunchedRun> &run, const TRunEnd &end);
  // A pass; Limit is the failing passes allowed before the warning (below 0: no warning).
  void RunPendingBackups(int limit);
  void StartCheck(TMonEntry &e);
  void CheckAnswered(TMonEntry *entry, bool ready, const QString &name);
  void LaunchCopy(TMonEntry &e, int index);
  void EndPass();
  void AddPending(TMonEntry &e, const QString &name);
  // Takes a rescan's findings from From on, a slice per turn of the event loop.
  void TakeRescan(TMonEntry *entry, std::shared_ptr<QStringList> changed, qsizetype from);
  void ReleaseEndedRuns();
  void CloseLogFile();
  bool OpenLogFile();
  void FinishStop();
  TMonEntry *EntryOf(int id);

  TRunLauncher &launcher_;
  std::shared_ptr<TLogRelay> relay_;
  std::vector<std::unique_ptr<TMonEntry>> entries_;
  QTimer timer_;
  bool running_ = false, stopping_ = false, instant_ = false;
  int interval_ = 1800;
  int timeCount_ = 0;
  int fileCount_ = 0;
  int rescans_ = 0;
  int checks_ = 0;
  bool passOpen_ = false;  // a pass waits for its checks before it warns and is done
  int passLimit_ = -1;
  QFile logFile_;
};

}  // namespace arcavel
