#pragma once
// The sixteen internal schedules at work: the checks made at logon, at logoff and on request
// ("#", "#0", "#n"), and the pass that starts "daily at a time" schedules that are due while the
// program waits in the background (the resident program's timer asks for it, app/ui/
// ResidentSchedules.h; the engine has no timer of its own). Every run goes through the host's
// run function with the schedule's step; afterwards the cycle moves on and the schedule's state
// is saved.
//
// The engine reads the time from platform/Clock.h. Runs are synchronous calls of the run
// function, so the engine lives on a thread that may wait for a run (the batch thread, or a
// thread of its own beside a window), never on the GUI thread.

#include "backup/BackupEngine.h"
#include "model/PreferencesFile.h"

#include <QDateTime>

#include <functional>

namespace arcavel {

// One run of a schedule, as the host starts it.
struct TScheduledRun {
  int Nr = 0;  // schedule number 1..16
  QString TaskPath;
  TInteraction InterAct = iaDelay;
  TThreadPriority Priority = tpNormal;
  TSchedule Schedule;    // with the step this run takes
  QString Name;          // the schedule's task name, for the run's title
  QString ScheduleText;  // when the schedule starts ("At 20:00 on Mo,Fr"), for the run's log
  bool CatchUp = false;  // a missed full backup made up before the schedule's own run
  // The host calls this once the backup has ended, before its window may wait for the user:
  // the run is recorded then (last run, exit code, the state in the preferences file), not
  // when the window closes. A host that never calls it gets the run recorded after Run.
  std::function<void(const TBackupOutcome &outcome)> Ended;
};

struct TScheduleHost {
  // Runs the backup and returns its outcome (brRepeat: run it again).
  std::function<TBackupOutcome(const TScheduledRun &run)> Run;
  // The run that just ended was cancelled with "cancel all": no further schedule runs.
  std::function<bool()> CancelledAll;
  // Stores a schedule's state after a run; default: the preferences file
  // (TPreferences::SaveAutoTaskState).
  std::function<void(int index, int32_t exitCode, bool succeeded)> SaveState;
  // Told (on the engine's thread) each time a schedule's state was saved, with the schedule as
  // saved: a window shows the run while the next one goes on.
  std::function<void(int index, const TAutoTask &schedule)> Recorded;
};

// The checks of RunAutoTasks. scTimer: one pass of the resident program's timer.
enum TScheduleCheck { scLogon = 0, scRequest = 1, scLogoff = 2, scTimer = 3 };

// How often the resident program's timer asks for a pass.
inline constexpr int kScheduleTimerMs = 10000;

class TScheduleEngine {
 public:
  TScheduleEngine(TPreferences &prefs, TScheduleHost host);

  // scLogon: the logon check (brWait when schedules wait for a time or the logoff);
  // scRequest: a schedule reference "#", "#0" or "#n" (other texts run nothing);
  // scLogoff: the logoff check. interAct iaNone takes each schedule's own mode.
  TBuResult RunAutoTasks(const QString &reference, TScheduleCheck check, TInteraction interAct = iaNone);

  // One timer pass (schedules "daily at a time" that are due); nothing while the program does
  // not wait in the background (WaitActive).
  void TimerPass();

  // The start of the current user session (logoff check: was it today?).
  void SetLogonTime(const QDateTime &local) { logonTime_ = local; }

  int RunCount() const { return runCount_; }  // runs made by the last check or pass
  bool TaskActive() const { return taskActive_; }
  // Logoff check: schedule number x 100 + exit code of the last failed run; 0 none.
  int LastError() const { return lastError_; }

 private:
  struct TPass {
    TBuResult Result = brOK;
    bool CancelAll = false;
  };
  TBackupOutcome RunJob(int index, TInteraction interAct, bool catchUp);
  // What a run leaves in its schedule: the step it took and its start time, unless it failed.
  void TakeRun(int index, const TBackupOutcome &out);
  TBackupOutcome RunRepeated(int index, TInteraction interAct);
  void RunMissedFullBackup(int index, const QDateTime &day, TInteraction interAct);
  // The schedule run of one schedule; false when its step said "not now".
  bool ScheduleRun(int index, const QDateTime &day, TAutoStart mode, TInteraction interAct, TPass &pass,
                   const std::function<void(TAutoTask &)> &afterSuccess = {});
  void RunReference(const QString &reference, TInteraction interAct, TPass &pass);
  void RequestRun(int index, TInteraction interAct, TPass &pass);
  void LogonCheck(TPass &pass);
  void LogoffCheck(TPass &pass);
  void Save(int index, const TBackupOutcome &out);

  TPreferences &prefs_;
  TScheduleHost host_;
  QDateTime logonTime_;
  int runCount_ = 0;
  bool taskActive_ = false;
  int lastError_ = 0;
};

// Whether a timer pass at now has work: a "daily at a time" schedule whose next start has come
// (a pass then runs it, or moves an outdated start to today's time).
bool TimerPassDue(const TPreferences &prefs, const QDateTime &now);

// A schedule with a start kind and alternating steps uses this task file (exact path): the
// task must not be started by hand.
bool CheckSchedule(const TPreferences &prefs, const QString &taskPath);

}  // namespace arcavel
