#pragma once
// When the internal schedules run and which step of an alternating schedule a run takes: pure
// functions on local date-times and the schedule record, so that every case can be tried with
// a fixed clock. The stored day values (days since 1899) are converted at the record's fields.

#include "model/AutoTask.h"

#include <QDateTime>

#include <cstdint>

namespace arcavel {

// The step value of GetScheduleStep: below 0 do not run; 0 no alternating schedule; 1 .. 4095
// the step after this run (daily change, the current step is kept for the run); kTakeStep + s
// take step s before the run.
inline constexpr int kTakeStep = 4096;

// The next allowed day (weekdays: bit 0 Monday .. bit 6 Sunday) at the time of day of date:
// from date's own day when fromToday, else from the day after; within 7 days. With no weekday
// allowed the result is date + 7 days (fromToday) or + 8 days.
QDateTime NextScheduledDay(const QDateTime &date, uint32_t weekDays, bool fromToday);

// The lowest allowed weekday, 1 Monday .. 7 Sunday; 0 when none is allowed.
int FirstScheduledWeekday(uint32_t weekDays);

// The step of a run of task on the day date (local midnight) started as mode. May move the
// week of a weekday cycle on.
int GetScheduleStep(TAutoTask &task, const QDateTime &date, TAutoStart mode);

// Takes a step flagged with kTakeStep as the current one; the result goes to AdvanceSchedule.
int TakeScheduleStep(TSchedule &schedule, int step);

// Moves the cycle on after a run that did not fail.
void AdvanceSchedule(TSchedule &schedule, int step);

// The full-backup step a run on the day date must make up before its own, or -1 when no full
// backup was missed: in the weekday cycle whenever the full-backup weekday passed since the
// last run (or the cycle started without a full backup); in other cycles when the cycle has
// not started on a full step. The modes with two full backups per cycle make up the full step
// of the current half.
int MissedFullBackupStep(const TAutoTask &task, const QDateTime &date);

// The record's day values as local date-times and back.
QDateTime LastRunTime(const TAutoTask &task);
QDateTime NextRunTime(const TAutoTask &task);
void SetLastRunTime(TAutoTask &task, const QDateTime &local);
void SetNextRunTime(TAutoTask &task, const QDateTime &local);

// Local midnight of the day of local.
QDateTime StartOfDay(const QDateTime &local);
// The same time of day on the day of date.
QDateTime WithDate(const QDateTime &timeOf, const QDate &date);

}  // namespace arcavel
