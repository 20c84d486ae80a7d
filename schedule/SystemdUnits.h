#pragma once
// Scheduled tasks as systemd user units: one service (Type=oneshot) per task running its
// programs, and one timer per trigger that systemd can start. The definition is the source of
// truth: it is stored whole in the service's [X-Arcavel] section (and each trigger in its
// timer's), so it reads back unchanged; the systemd directives are made from it.

#include "schedule/TaskDefinition.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace arcavel {

// systemd-escape of a text: "/" becomes "-", bytes other than ASCII letters, digits, ":", "_"
// and "." (and a leading ".") become "\xNN".
QString SystemdEscape(const QString &text);
QString SystemdUnescape(const QString &text);

// "arcavel-<escaped name>"; the service is that + ".service", timer n that + "-n.timer".
QString UnitBaseName(const QString &taskName);
QString ServiceUnitName(const QString &taskName);
QString TimerUnitName(const QString &taskName, int trigger);

// One argument of ExecStart=: double-quoted, with "\", '"', "%" and "$" escaped.
QString QuoteExecArgument(const QString &arg);

// Whether systemd can start the trigger (time, daily, weekly, monthly, logon). The others are
// kept in the definition and described, but start nothing.
bool TriggerHasTimer(const TTaskTrigger &trigger);

// The OnCalendar= expressions of a calendar trigger (several for monthly days plus the last
// day, or for weeks of a month); empty for other kinds. A repetition ("every Interval for
// Duration") adds its starts: those that pass midnight run on the next day for one-time, daily
// and weekly triggers and are left out for monthly ones; an unlimited duration repeats for a
// day, and no duration counts beyond kRepeatLongest.
QStringList CalendarExpressions(const TTaskTrigger &trigger);
inline constexpr int64_t kRepeatUnlimited = 86400;
inline constexpr int64_t kRepeatLongest = 31 * 86400;

// The run limit of the task's service in seconds (0: none): the smallest of the task's limit and
// the limits of its enabled triggers that start by timer, as one service serves them all.
int64_t RunTimeLimitSeconds(const TTaskDefinition &task);

// The first start of a calendar trigger later than after (what its OnCalendar= lines give,
// before the guard); invalid when none within a year or for other kinds.
QDateTime NextStartAfter(const TTaskTrigger &trigger, const QDateTime &after);

// Whether the service needs the guard (ExecCondition=) that checks what systemd cannot: every
// N days or weeks, the start and end boundaries, "only with a network".
bool NeedsGuard(const TTaskDefinition &task, const QDateTime &now);

// The guard's decision at a start: some enabled trigger allows now, and the network is up when
// the task asks for it.
bool ScheduledStartAllowed(const TTaskDefinition &task, const QDateTime &now, bool networkUp);

// A unit is line based: a value with a control character (a line break above all) would end its
// line and start directives of its own. Empty when every value the unit texts take from the task
// (its name, programs, arguments, working folder) is free of them; else the first such value.
QString UnitValueWithControlCharacter(const QString &taskName, const TTaskDefinition &task, const QString &program);

// The unit texts. program: this program's executable (for the guard).
QString ServiceUnitText(const QString &taskName, const TTaskDefinition &task, const QString &program, const QDateTime &now);
QString TimerUnitText(const QString &taskName, const TTaskDefinition &task, int trigger);

// Reads the definition and the task name back from a service text; nullopt when the text has
// no [X-Arcavel] section.
std::optional<TTaskDefinition> ParseServiceUnit(const QString &text, QString *taskName = nullptr);

}  // namespace arcavel
