#pragma once
// A scheduled task as the program defines it: registration data, the account, the settings, the
// programs it starts and its triggers, with the date and duration texts of the task XML and the
// one-line description of a trigger. This definition is what the systemd units are made from
// and read back into (schedule/SystemdUnits.h); it is plain data, kept whole.

#include "model/AutoTask.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace arcavel {

enum TTaskActionType : uint8_t { taExec, taCom, taMail, taMessage };
enum TTaskTriggerType : uint8_t {
  ttEvent, ttTime, ttDaily, ttWeekly, ttMonthly, ttMonthlyDow, ttIdle, ttRegistration, ttBoot, ttLogon,
  ttSessionStateChange, ttCustom
};
enum TMultipleInstances : uint8_t { miParallel, miQueue, miIgnoreNew, miStopExisting };
enum TLogonType : uint8_t { ltNone, ltPassword, ltS4U, ltToken, ltGroup, ltService, ltTokenPassword };
// The newest compatibility level a stored definition names (see TTaskSettings::Compatibility).
inline constexpr uint8_t kNewestCompatibility = 4;

QString ActionTypeAsString(TTaskActionType type);
QString TriggerTypeAsString(TTaskTriggerType type);

struct TTaskAction {
  TTaskActionType ActionType = taExec;
  QString Id;
  QString ExecPath;  // the program, without enclosing double quotes
  QString ExecArguments;
  QString ExecWorkingDirectory;
  bool operator==(const TTaskAction &) const = default;
};

struct TTaskTrigger {
  TTaskTriggerType TriggerType = ttTime;
  QString Id;
  bool Enabled = true;
  QDateTime StartTime;  // local wall-clock time; invalid: no start boundary
  QDateTime EndTime;    // likewise
  bool UseTimeZone = false;
  uint32_t ExecutionTimeLimit = 0;  // seconds
  uint32_t Interval = 0;            // repetition, seconds
  uint32_t Duration = 0;            // repetition, seconds
  bool StopAtDurationEnd = false;
  uint32_t Delay = 0;        // seconds; event, boot and logon triggers
  uint32_t RandomDelay = 0;  // seconds; time, daily, weekly and monthly triggers
  int16_t DaysInterval = 0;  // daily
  int32_t DaysOfWeek = 0;    // bit 0 Sunday .. bit 6 Saturday; weekly and monthly by weekday
  int32_t WeeksInterval = 0; // weekly
  uint32_t DaysOfMonth = 0;  // bit 0 day 1 .. bit 30 day 31, bit 31 the last day; monthly
  int32_t WeeksOfMonth = 0;  // bit 0 first .. bit 3 fourth week, bit 4 the last week
  int32_t MonthsOfYear = 0;  // bit 0 January .. bit 11 December
  QString LogonUserId;       // logon triggers
  QString Subscription;      // event triggers

  // The readable description ("At 07:30 every Monday, Wednesday of every week, starting ...").
  QString TriggerString() const;
  bool operator==(const TTaskTrigger &) const = default;
};

struct TTaskSettings {
  bool AllowDemandStart = true;
  bool AllowHardTerminate = true;
  // The definition's compatibility level as stored (0 to kNewestCompatibility): kept and written
  // back; the systemd units depend on none.
  uint8_t Compatibility = kNewestCompatibility;
  int32_t DeleteExpiredTaskAfter = -1;  // hours; -1 never
  bool DisallowOnBatteries = false;
  uint32_t ExecutionTimeLimit = 72;  // hours; 0 no limit
  bool Hidden = false;
  TMultipleInstances MultipleInstances = miIgnoreNew;
  TThreadPriority Priority = tpNormal;
  uint32_t RestartCount = 0;
  uint32_t RestartInterval = 0;  // minutes
  bool RunIfMissed = false;      // start as soon as possible after a missed start
  bool RunOnlyIfIdle = false;
  bool RunOnlyIfNetwork = false;
  bool StopOnBatteries = false;
  bool WakeToRun = false;
  uint32_t IdleDuration = 600, IdleWaitTimeout = 3600;  // seconds
  bool StopOnIdleEnd = true, RestartOnIdle = false;
  bool operator==(const TTaskSettings &) const = default;
};

// The account of a task as Linux names it: a "host\user" form of older tasks loses its host.
inline QString LinuxAccountName(const QString &userId) { return userId.mid(userId.lastIndexOf(u'\\') + 1); }

class TTaskDefinition {
 public:
  QString Author;
  QDateTime Date;  // registration date, local
  QString Description;
  QString Documentation;
  QString UserData;  // the program's tag
  QString DisplayName, GroupId, Id, UserId;
  TLogonType LogonType = ltToken;
  bool Enabled = true;  // the registered task may start at all (each trigger has its own too)
  bool HighestRunLevel = false;
  TTaskSettings Settings;
  std::vector<TTaskAction> Actions;
  std::vector<TTaskTrigger> Triggers;
  int SelectedAction = -1;

  TTaskAction &NewAction(TTaskActionType type);
  // A new trigger starting now, for the definition's user.
  TTaskTrigger &NewTrigger(TTaskTriggerType type);
  // An index outside the list changes nothing and gives true.
  bool DeleteAction(int index);
  bool DeleteTrigger(int index);
  // The first program-starting action whose program's file name is appFilter (exact, as paths
  // compare on this system); -1 when none or appFilter is empty. Selects it.
  int IndexOfApp(const QString &appFilter);
  // The first program-starting action at or after fromIndex; -1 when none. Selects it.
  int IndexOfNextExecAction(int fromIndex);

  // The same definition (the selected action is a cursor, not part of it).
  bool operator==(const TTaskDefinition &other) const;
};

// Task-XML date-time texts: "yyyy-mm-ddThh:nn:ss", with the local offset of that date ("Z" or
// "+hh:nn") when withZone. Empty for an invalid value.
QString DateTimeToXml(const QDateTime &local, bool withZone);
// Reads such a text as local time: a zone suffix ("Z", "+hh:nn", "-hh:nn") converts from that
// offset; withZone tells whether the text had one. Invalid for an empty or impossible text.
QDateTime ParseXmlDateTime(const QString &text, bool *withZone = nullptr);
// The locale's date and time text; empty before 2000-01-01.
QString RunTimeToStr(const QDateTime &local);

// ISO 8601 durations: "PT1H30M", "P3D", "P1DT1H"; empty for 0.
QString SecondsToDuration(uint32_t seconds);
// Days, hours, minutes and seconds of a duration (letters in either case); 0 for a text that
// is no duration or uses years, months or weeks.
uint32_t DurationToSeconds(const QString &text);

// "every hour", "every 3 days" ...: the largest whole unit of seconds.
QString IntervalText(uint32_t seconds);

}  // namespace arcavel
