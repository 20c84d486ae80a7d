#pragma once
// What the page of the internal schedules shows and stores, without a widget: the flags that
// keep the program in the background, the list of coming backups and its clipboard text, the
// editor's values of a schedule, the defaults of a new start kind and the next start that a
// time or weekday change gives.

#include "model/PreferencesFile.h"

#include <QDateTime>
#include <QString>
#include <QTime>

#include <vector>

namespace arcavel {

// AutoActive (a schedule starts by itself), WaitActive (one waits in the background for a
// time or the logoff) and LogOffActive (one runs at logoff).
void UpdateScheduleFlags(TPreferences &prefs);

// The first schedule at or after from whose task file is path (exact, as paths compare here);
// -1 when none or path is empty.
int AutoTaskIndexOf(const TPreferences &prefs, const QString &path, int from = 0);
// The first free schedule; -1 when all sixteen are used.
int GetFreeAutoTask(const TPreferences &prefs);

// Data bits of the second row of a schedule in the list.
inline constexpr int kRowActive = 128;
inline constexpr int kRowFailed = 256;

struct TScheduleListRow {
  QString Caption;  // "1st" on the first row of a schedule, empty on the second
  QString Text;
  QString Extra;    // second row: " (" + alternating code + ")" when active with one
  int Data = 0;     // schedule number, + kRowActive / kRowFailed on the second row; 0 none
};
// Two rows per schedule with a task; one row "No automatic backups configured" without any.
std::vector<TScheduleListRow> ScheduleListRows(const TPreferences &prefs);
// The schedule number a row's data names (0-based), -1 for none.
inline int ScheduleOfRow(int data) { return (data & ~(kRowActive | kRowFailed)) - 1; }

// The list for the clipboard: heading, the schedules in columns, each with its description.
QString ScheduleListText(const TPreferences &prefs, const QString &versionText);
// When a schedule starts, in words: "Always on logon", "At 20:00 on Mo,Fr", "By request" ...
QString ScheduleStartText(const TAutoTask &task);
// The schedules as lines for the notification icon.
QString SchedulesAsText(const TPreferences &prefs);

// The log mode of a task file (key "LogFile" of its section "Global"; defaultMode when it has
// none); 0 when the file does not exist.
int32_t GetTaskLogMode(const QString &taskPath, int32_t defaultMode);

// The editor of one schedule.
struct TScheduleEditor {
  TAutoStart Mode = asNone;
  QTime Time{8, 0};          // "at" / "not before"
  uint32_t WeekDays = 0x7F;  // bit 0 Monday
  bool RunIfMissed = false;
  TInteraction AutoEnd = iaDelay;
  TThreadPriority Priority = tpNormal;
  bool operator==(const TScheduleEditor &) const = default;
};
bool TimeShown(TAutoStart mode);      // "daily at a time", "on logoff"
bool WeekdaysShown(TAutoStart mode);  // "daily at a time", first logon or logoff, by request
bool RunIfMissedShown(TAutoStart mode);

TScheduleEditor EditorOf(const TAutoTask &task);
// The time a new "daily at a time" start proposes: the first full quarter hour at least five
// minutes after now.
QTime FirstDailyTime(const QTime &now);
// A new start kind: the time (FirstDailyTime, or 08:00 for the logoff), the weekdays (all for "daily at a
// time" and "by request", else Monday), "run if missed" where it is shown and the status
// window's mode ("close automatically" for the unattended kinds, else "wait for prompt").
TScheduleEditor EditorForMode(const TScheduleEditor &from, TAutoStart mode, const QTime &now);
// The next start the editor's time and weekdays give at now.
QDateTime EditorNextTime(const TScheduleEditor &editor, const QDateTime &now);
// Takes the editor into the schedule; the next start changes with the start kind, time or
// weekdays.
void StoreEditor(TAutoTask &task, const TScheduleEditor &editor, const QDateTime &now);

}  // namespace arcavel
