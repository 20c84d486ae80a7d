#pragma once
// Automatic starts of backup tasks: sixteen slots, each a TAutoTask stored in the section
// "AutoTask" + slot number of the preferences file. A slot is free while TaskPath is empty.
// When and how the slots run belongs to the scheduler; this is the model, its storage and the
// texts that describe it.

#include "base/UnicodeIniFile.h"
#include "model/BuConsts.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// Priority of a run (files store the ordinal).
enum TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

inline constexpr int kAutoTaskCount = 16;

// The day number files store: days since 0001-01-01 plus one, that is whole days since
// 1899-12-30 + 693594. 1900-01-01 is 693596.
inline constexpr int64_t kDayNumberOffset = 693594;
inline constexpr int64_t kDayNumber1900 = 693596;

class TAutoTask {
 public:
  // An empty slot (no task file).
  TAutoTask() { Reset(); }
  // TaskPath := Name; TaskName := its file name without extension.
  explicit TAutoTask(const QString &name);

  TAutoStart BuProcess;
  TThreadPriority ThPr;
  TInteraction AutoEnd;
  int32_t ErrStatus;
  TSchedule SchedProps;
  uint32_t WeekDay;      // bit 0 Monday .. bit 6 Sunday
  bool RunIfMissed;
  double LastTime;       // days since 1899-12-30, local; 0 = never
  double NextTime;       // asDailyAt: date and time; others: due day and earliest time
  QString TaskName;      // display name
  QString TaskPath;      // task file; empty = free slot

  // The defaults (TaskName and TaskPath unchanged).
  void Reset();
  // Reads the section (the task file name, key Name, is the preferences reader's).
  void LoadFromIni(const TMemIniFile &ini, const QString &section);
  // Writes the whole section; a free slot is stored with all defaults.
  void SaveToIni(TUnicodeIniFile &ini, const QString &section);
  // Stores the state after a run: the exit code always, the schedule step and the times only
  // when the run succeeded (the caller has advanced them).
  void SaveScheduleToIni(TUnicodeIniFile &ini, const QString &section, int32_t exitCode, bool buSucceeded);

  // The weekday of Dt (days since 1899-12-30) is one of WeekDay.
  bool WeekdayInSchedule(double dt) const;
  bool IsActive() const { return BuProcess != asNone; }
  bool IsFree() const { return TaskPath.isEmpty(); }
  bool operator==(const TAutoTask &) const = default;

  // One line on the next start as it will happen from now (days since 1899-12-30, local;
  // the clock's now without it); empty for a free slot.
  QString GetScheduleDesc() const;
  QString GetScheduleDesc(double now) const;
  // Several lines (CR LF) on the alternating schedule.
  QString GetScheduleInfo() const;
  // Short code of the alternating schedule, for example "DW4-I"; empty without one.
  QString GetAltSchedDesc() const;
};

// Weekday of a date value: 1 = Monday .. 7 = Sunday.
int DayOfWeekOf(double dt);
// "Day number" " ; " "yyyy-mm-dd" texts of the stored dates and times.
QString DayNumberText(double dt, bool zeroBefore1900);
QString TimeOfDayText(double dt, bool zeroBelowOneSecond);

}  // namespace arcavel
