#include "schedule/ScheduleEngine.h"
#include "schedule/ScheduleList.h"

#include "base/StrUtils.h"
#include "model/DateTimeText.h"
#include "model/ScheduleCycle.h"
#include "platform/Clock.h"
#include "schedule/ScheduleSteps.h"

namespace arcavel {

namespace {

// A failed run leaves the cycle where it was: the step it took for itself (and a week turned
// for it) would otherwise be skipped by the next run. What a catch-up run left stays.
void KeepStepOfFailedRun(TSchedule &s, const TSchedule &before) {
  s.CurrentStep = before.CurrentStep;
  s.CurrentWeek = before.CurrentWeek;
}

}  // namespace

TScheduleEngine::TScheduleEngine(TPreferences &prefs, TScheduleHost host) : prefs_(prefs), host_(std::move(host)) {
  if (!host_.SaveState)
    host_.SaveState = [this](int index, int32_t code, bool ok) { prefs_.SaveAutoTaskState(index, code, ok); };
}

// One start of the job: the outcome's start time and the step it took stay in the schedule
// unless the run failed. The schedule's own run is saved as soon as the backup ends, so that a
// final status waiting for "Done" (or a program that never gets that far) does not hold it back;
// a catch-up run saves nothing of its own.
TBackupOutcome TScheduleEngine::RunJob(int index, TInteraction interAct, bool catchUp) {
  TAutoTask &t = prefs_.AutoTasks[size_t(index)];
  TScheduledRun run;
  run.Nr = index + 1;
  run.TaskPath = t.TaskPath;
  run.InterAct = interAct;
  run.Priority = t.ThPr;
  run.Schedule = t.SchedProps;
  run.Name = t.TaskName;
  run.ScheduleText = ScheduleStartText(t);
  run.CatchUp = catchUp;
  bool taken = false;
  run.Ended = [this, index, catchUp, &taken](const TBackupOutcome &out) {
    TakeRun(index, out);
    taken = true;
    if (!catchUp && out.Result != brRepeat) Save(index, out);
  };
  ++runCount_;
  TBackupOutcome out = host_.Run ? host_.Run(run) : TBackupOutcome{};
  // A "Repeat" in the final status runs the task again: the last run is the one that counts.
  if (!taken) TakeRun(index, out);
  return out;
}

void TScheduleEngine::TakeRun(int index, const TBackupOutcome &out) {
  if (out.Result == brError) return;
  TAutoTask &t = prefs_.AutoTasks[size_t(index)];
  if (t.SchedProps.StepMode >= 1) t.SchedProps.LastCycle = t.SchedProps.CurrentStep;
  SetLastRunTime(t, out.StartTime.isValid() ? out.StartTime.toLocalTime() : Clock().NowLocal());
}

TBackupOutcome TScheduleEngine::RunRepeated(int index, TInteraction interAct) {
  TBackupOutcome out;
  do out = RunJob(index, interAct, false);
  while (out.Result == brRepeat);
  return out;
}

void TScheduleEngine::RunMissedFullBackup(int index, const QDateTime &day, TInteraction interAct) {
  TAutoTask &t = prefs_.AutoTasks[size_t(index)];
  const int fullStep = MissedFullBackupStep(t, day);
  if (fullStep < 0) return;
  // The catch-up takes the full step for one run only; the schedule's own run follows with
  // the step it had. The last step is what the catch-up left.
  const int32_t step = t.SchedProps.CurrentStep;
  const double lastTime = t.LastTime;
  t.SchedProps.CurrentStep = fullStep;
  RunJob(index, interAct == iaNone ? t.AutoEnd : interAct, true);
  t.SchedProps.CurrentStep = step;
  t.LastTime = lastTime;
}

void TScheduleEngine::Save(int index, const TBackupOutcome &out) {
  prefs_.AutoTasks[size_t(index)].ErrStatus = out.ExitCode;
  host_.SaveState(index, out.ExitCode, out.Result != brError);
  if (host_.Recorded) host_.Recorded(index, prefs_.AutoTasks[size_t(index)]);
}

bool TScheduleEngine::ScheduleRun(int index, const QDateTime &day, TAutoStart mode, TInteraction interAct,
                                  TPass &pass, const std::function<void(TAutoTask &)> &afterSuccess) {
  TAutoTask &t = prefs_.AutoTasks[size_t(index)];
  const TSchedule before = t.SchedProps;
  int step = GetScheduleStep(t, day, mode);
  if (step < 0) return false;
  RunMissedFullBackup(index, day, interAct);
  step = TakeScheduleStep(t.SchedProps, step);
  const TBackupOutcome out = RunRepeated(index, interAct);
  if (out.Result != brError) {
    if (afterSuccess) afterSuccess(t);
    AdvanceSchedule(t.SchedProps, step);
  } else {
    KeepStepOfFailedRun(t.SchedProps, before);
    pass.Result = brError;
  }
  Save(index, out);
  if (host_.CancelledAll && host_.CancelledAll()) pass.CancelAll = true;
  return true;
}

void TScheduleEngine::TimerPass() {
  if (!prefs_.WaitActive) return;
  taskActive_ = true;
  runCount_ = 0;
  TPass pass;
  for (int i = 0; i < kAutoTaskCount && !pass.CancelAll; ++i) {
    TAutoTask &t = prefs_.AutoTasks[size_t(i)];
    if (t.IsFree() || t.BuProcess != asDailyAt) continue;
    const QDateTime now = Clock().NowLocal();
    QDateTime next = NextRunTime(t);
    if (now < next) continue;
    if (t.WeekdayInSchedule(DateTimeToValue(now)) && next.time() > now.time()) {
      // An outdated start moves to today's time; nothing runs yet.
      SetNextRunTime(t, WithDate(next, now.date()));
      continue;
    }
    // The next start is set before the run, so that a failed run is not repeated by the timer.
    next = NextScheduledDay(WithDate(next, now.date().addDays(1)), t.WeekDay, true);
    SetNextRunTime(t, next);
    ScheduleRun(i, StartOfDay(now), asDailyAt, t.AutoEnd, pass);
  }
  taskActive_ = false;
}

TBuResult TScheduleEngine::RunAutoTasks(const QString &reference, TScheduleCheck check, TInteraction interAct) {
  runCount_ = 0;
  TPass pass;
  switch (check) {
    case scRequest:
      if (reference.startsWith(u'#')) RunReference(reference, interAct, pass);
      return pass.Result;
    case scLogoff:
      LogoffCheck(pass);
      return pass.Result;
    case scTimer:
      TimerPass();
      return brOK;
    case scLogon:
      LogonCheck(pass);
      return pass.Result;
  }
  return pass.Result;
}

// "#n" runs schedule n whatever its start kind; "#0" the by-request schedules allowed today;
// "#" every schedule with a start kind and those.
void TScheduleEngine::RunReference(const QString &reference, TInteraction interAct, TPass &pass) {
  QString rest = reference.mid(1, 2);
  bool error = false;
  const int64_t n = ReadNextInt64(rest, u',', -1, error);
  if (n > 0) {
    if (n <= kAutoTaskCount && !prefs_.AutoTasks[size_t(n - 1)].IsFree()) RequestRun(int(n - 1), interAct, pass);
    return;
  }
  const double today = DateTimeToValue(StartOfDay(Clock().NowLocal()));
  for (int i = 0; i < kAutoTaskCount && !pass.CancelAll; ++i) {
    const TAutoTask &t = prefs_.AutoTasks[size_t(i)];
    if (t.IsFree()) continue;
    if ((n < 0 && t.IsActive()) || (t.BuProcess == asByRequest && t.WeekdayInSchedule(today)))
      RequestRun(i, interAct, pass);
  }
}

// A requested run always runs; its step only when the cycle allows one today.
void TScheduleEngine::RequestRun(int index, TInteraction interAct, TPass &pass) {
  TAutoTask &t = prefs_.AutoTasks[size_t(index)];
  const TInteraction mode = interAct == iaNone ? t.AutoEnd : interAct;
  const QDateTime today = StartOfDay(Clock().NowLocal());
  const TSchedule before = t.SchedProps;
  int step = GetScheduleStep(t, today, asLogon);
  if (step > 0) {
    RunMissedFullBackup(index, today, mode);
    step = TakeScheduleStep(t.SchedProps, step);
  }
  const TBackupOutcome out = RunRepeated(index, mode);
  if (out.Result != brError) {
    AdvanceSchedule(t.SchedProps, step);
  } else {
    KeepStepOfFailedRun(t.SchedProps, before);
    pass.Result = brError;
  }
  Save(index, out);
  if (host_.CancelledAll && host_.CancelledAll()) pass.CancelAll = true;
}

void TScheduleEngine::LogonCheck(TPass &pass) {
  bool wait = false;
  const QDateTime now = Clock().NowLocal();
  const QDateTime today = StartOfDay(now);
  for (int i = 0; i < kAutoTaskCount && !pass.CancelAll; ++i) {
    TAutoTask &t = prefs_.AutoTasks[size_t(i)];
    if (t.IsFree()) continue;
    switch (t.BuProcess) {
      case asLogon: ScheduleRun(i, today, asLogon, t.AutoEnd, pass); break;
      case asDaily:
        if (today > StartOfDay(LastRunTime(t))) ScheduleRun(i, today, asDaily, t.AutoEnd, pass);
        break;
      case asDailyAt: {
        const QDateTime next = NextRunTime(t);
        if (now > next) {
          // A start was missed: the next one is today's, or the following day's when the
          // missed one was today's.
          const QDate day = next.date() == now.date() ? now.date().addDays(1) : now.date();
          SetNextRunTime(t, NextScheduledDay(WithDate(next, day), t.WeekDay, true));
          if (t.RunIfMissed) ScheduleRun(i, today, asDailyAt, t.AutoEnd, pass);
        }
        wait = true;
        break;
      }
      case asLogoff: wait = true; break;
      case asWeekly:
        if (today.addSecs(1) > NextRunTime(t) && (t.RunIfMissed || t.WeekdayInSchedule(DateTimeToValue(today))))
          ScheduleRun(i, today, asWeekly, t.AutoEnd, pass, [&today](TAutoTask &a) {
            SetNextRunTime(a, NextScheduledDay(today.addMSecs(100), a.WeekDay, false));
          });
        break;
      case asWeekDay:
        if (today > StartOfDay(NextRunTime(t))) {
          // A logoff start was missed.
          if (t.RunIfMissed) ScheduleRun(i, today, asWeekDay, t.AutoEnd, pass);
          else SetNextRunTime(t, NextScheduledDay(today.addMSecs(100), t.WeekDay, true));
        }
        if (!wait) wait = today.date().daysTo(NextRunTime(t).date()) < 2;
        break;
      case asNone:
      case asByRequest: break;
    }
  }
  if (wait && (pass.Result == brOK || pass.Result == brError)) pass.Result = brWait;
}

void TScheduleEngine::LogoffCheck(TPass &pass) {
  lastError_ = 0;
  const QDateTime now = Clock().NowLocal();
  const QDateTime today = StartOfDay(now);
  for (int i = 0; i < kAutoTaskCount && !pass.CancelAll; ++i) {
    TAutoTask &t = prefs_.AutoTasks[size_t(i)];
    if (t.IsFree()) continue;
    const int runsBefore = runCount_;
    if (t.BuProcess == asLogoff) {
      const bool notToday = logonTime_.isValid() && logonTime_.date() != now.date();
      const QTime at = NextRunTime(t).time();
      if (notToday || now.time() >= at || at.msecsSinceStartOfDay() < 60000) {
        const QDateTime day = notToday ? today.addDays(-1) : today;
        ScheduleRun(i, day, asLogoff, t.AutoEnd, pass, [day, at](TAutoTask &a) {
          SetNextRunTime(a, QDateTime(day.date().addDays(1), at));
        });
      }
    } else if (t.BuProcess == asWeekDay) {
      if (today.addSecs(1) > NextRunTime(t)) {
        // A step that says "not now" still saves the state.
        if (!ScheduleRun(i, today, asWeekDay, t.AutoEnd, pass, [&today](TAutoTask &a) {
              SetNextRunTime(a, NextScheduledDay(today.addMSecs(100), a.WeekDay, false));
            }))
          host_.SaveState(i, t.ErrStatus, false);
      }
    }
    if (runCount_ > runsBefore && t.ErrStatus != 0) lastError_ = (i + 1) * 100 + t.ErrStatus;
  }
}

bool TimerPassDue(const TPreferences &prefs, const QDateTime &now) {
  if (!prefs.WaitActive) return false;
  for (const TAutoTask &t : prefs.AutoTasks)
    if (!t.IsFree() && t.BuProcess == asDailyAt && now >= NextRunTime(t)) return true;
  return false;
}

bool CheckSchedule(const TPreferences &prefs, const QString &taskPath) {
  for (const TAutoTask &t : prefs.AutoTasks)
    if (!t.IsFree() && t.IsActive() && t.SchedProps.StepMode > 0 && t.TaskPath == taskPath) return true;
  return false;
}

}  // namespace arcavel
