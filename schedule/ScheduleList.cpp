/*
 * Turns the schedules held in the preferences into flags, list rows and texts, and carries a
 * single schedule to and from its editor values. EditorOf reads a task, EditorForMode fills in the
 * defaults of another start kind, and StoreEditor writes the values back and works out the next
 * start. No state is kept here: UpdateScheduleFlags and StoreEditor change the objects passed to
 * them, the other functions only read theirs.
 */
#include "schedule/ScheduleList.h"

#include "base/SafeFormat.h"
#include "base/UnicodeIniFile.h"
#include "model/DateTimeText.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"
#include "schedule/ScheduleSteps.h"
#include "platform/PathQueries.h"


#include <algorithm>

namespace arcavel {

void UpdateScheduleFlags(TPreferences &prefs) {
  // The flags are cleared first because the loop can only switch them on; a schedule that was
  // removed or deactivated would otherwise keep its flag.
  prefs.AutoActive = prefs.WaitActive = prefs.LogOffActive = false;
  for (const TAutoTask &t : prefs.AutoTasks) {
    if (t.IsFree()) continue;
    prefs.AutoActive = prefs.AutoActive || t.BuProcess != asNone;
    // The logoff kinds set WaitActive as well as LogOffActive, while "daily at a time" sets
    // WaitActive alone.
    prefs.WaitActive = prefs.WaitActive || t.BuProcess == asDailyAt || t.BuProcess == asLogoff || t.BuProcess == asWeekDay;
    prefs.LogOffActive = prefs.LogOffActive || t.BuProcess == asLogoff || t.BuProcess == asWeekDay;
  }
}

int AutoTaskIndexOf(const TPreferences &prefs, const QString &path, int from) {
  if (path.isEmpty()) return -1;
  for (int i = std::max(0, from); i < kAutoTaskCount; ++i) {
    const TAutoTask &t = prefs.AutoTasks[size_t(i)];
    // A path left behind in an entry without a task name does not match, since GetFreeAutoTask
    // treats such an entry as free.
    if (!t.TaskName.isEmpty() && t.TaskPath == path) return i;
  }
  return -1;
}

int GetFreeAutoTask(const TPreferences &prefs) {
  for (int i = 0; i < kAutoTaskCount; ++i)
    if (prefs.AutoTasks[size_t(i)].TaskName.isEmpty()) return i;
  return -1;
}

std::vector<TScheduleListRow> ScheduleListRows(const TPreferences &prefs) {
  std::vector<TScheduleListRow> rows;
  for (int i = 0; i < kAutoTaskCount; ++i) {
    const TAutoTask &t = prefs.AutoTasks[size_t(i)];
    if (t.IsFree()) continue;
    const int n = i + 1;
    rows.push_back({OrdinalText(n), _("Backup task") + QStringLiteral(": ") + t.TaskName, QString(), n});
    // The number sits in the low bits and the flags are added above it, which works because
    // sixteen stays below kRowActive. Schedule 3, active and failed, gives 3 + 128 + 256 = 387,
    // and ScheduleOfRow turns that back into index 2.
    TScheduleListRow second{QString(), t.GetScheduleDesc(), QString(), n};
    if (t.IsActive()) {
      second.Data += kRowActive;
      const QString alt = t.GetAltSchedDesc();
      if (!alt.isEmpty()) second.Extra = QStringLiteral(" (") + alt + u')';
    }
    if (t.ErrStatus > 0) second.Data += kRowFailed;
    rows.push_back(second);
  }
  // Data 0 makes ScheduleOfRow return -1, so this row names no schedule.
  if (rows.empty()) rows.push_back({QString(), _("No automatic backups configured"), QString(), 0});
  return rows;
}

QString ScheduleStartText(const TAutoTask &t) {
  const QString time = FormatValueText(DisplayTimeFormat, t.NextTime);
  const QString days = WeekdayListText(int32_t(t.WeekDay));
  switch (t.BuProcess) {
    case asLogon: return _("Always on logon");
    case asDaily: return _("Once per day on logon");
    case asDailyAt: return SafeFormat(_("At %s on %s"), {time, days});
    case asLogoff: return SafeFormat(_("On logoff not before %s"), {time});
    case asWeekly: return _("On first logon on ") + days;
    case asWeekDay: return _("On first logoff on ") + days;
    case asByRequest: return _("By request");
    case asNone: break;
  }
  return _("Deactivated");
}

QString ScheduleListText(const TPreferences &prefs, const QString &versionText) {
  const QString head = versionText + QStringLiteral(" - ") + _("Automatic backups");
  QStringList lines{head, QString(head.size(), u'='),
                    QString(5, u' ') + _("Backup task").leftJustified(25) + _("Schedule")};
  QStringList body;
  qsizetype longest = 0;
  for (int i = 0; i < kAutoTaskCount; ++i) {
    const TAutoTask &t = prefs.AutoTasks[size_t(i)];
    if (t.IsFree()) continue;
    // leftJustified pads but does not cut, so a task name over 25 characters pushes the rest of
    // its line to the right.
    QString line = (QString::number(i + 1).rightJustified(2) + u':').leftJustified(5) + t.TaskName.leftJustified(25);
    const QString alt = t.IsActive() ? t.GetAltSchedDesc() : QString();
    // The start text is padded only when an alternating code follows, which keeps trailing blanks
    // out of the line and out of the longest length.
    line += alt.isEmpty() ? ScheduleStartText(t) : ScheduleStartText(t).leftJustified(35) + alt;
    longest = std::max(longest, line.size());
    body << line;
  }
  // The rule can be drawn only now, as its length is that of the longest schedule line.
  lines << QString(longest, u'-') << body;
  return lines.join(QStringLiteral("\r\n"));
}

QString SchedulesAsText(const TPreferences &prefs) {
  QStringList lines;
  for (int i = 0; i < kAutoTaskCount; ++i) {
    const TAutoTask &t = prefs.AutoTasks[size_t(i)];
    if (t.IsFree()) continue;
    lines << OrdinalText(i + 1) + QStringLiteral(": ") + _("Backup task") + QStringLiteral(": ") + t.TaskName;
    lines << QStringLiteral("     - ") + (t.IsActive() ? _("Next backup: ") : QString()) + t.GetScheduleDesc();
  }
  return lines.isEmpty() ? _("No automatic backups configured") : lines.join(QStringLiteral("\r\n"));
}

int32_t GetTaskLogMode(const QString &taskPath, int32_t defaultMode) {
  if (taskPath.isEmpty() || !PathIsFile(taskPath)) return 0;
  try {
    const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(taskPath);
    // defaultMode is used only once the file could be opened; a failure while reading ends in 0,
    // like a missing file.
    return ini.ReadInteger(QStringLiteral("Global"), QStringLiteral("LogFile"), defaultMode);
  } catch (...) {
    return 0;
  }
}

bool TimeShown(TAutoStart mode) { return mode == asDailyAt || mode == asLogoff; }
bool WeekdaysShown(TAutoStart mode) {
  return mode == asDailyAt || mode == asWeekly || mode == asWeekDay || mode == asByRequest;
}
bool RunIfMissedShown(TAutoStart mode) { return WeekdaysShown(mode) && mode != asByRequest; }

TScheduleEditor EditorOf(const TAutoTask &task) {
  TScheduleEditor e;
  // An entry without a task name shows as deactivated, whatever start kind it still stores.
  e.Mode = task.TaskName.isEmpty() ? asNone : task.BuProcess;
  const QTime t = NextRunTime(task).time();
  // Seconds are dropped because the editor works in whole minutes; StoreEditor compares against
  // this rounded time, so leftover seconds do not look like a change.
  e.Time = QTime(t.hour(), t.minute());
  e.WeekDays = task.WeekDay & 0x7F;
  e.RunIfMissed = task.RunIfMissed;
  switch (task.AutoEnd) {
    case iaPrompt:
    case iaQuiet:
    case iaErrorPrompt:
    case iaQuietError: e.AutoEnd = task.AutoEnd; break;
    // Any other stored mode falls back to iaDelay, so the editor holds one of five values.
    default: e.AutoEnd = iaDelay;
  }
  switch (task.ThPr) {
    case tpLowest:
    case tpLower:
    case tpHigher: e.Priority = task.ThPr; break;
    default: e.Priority = tpNormal;
  }
  return e;
}

QTime FirstDailyTime(const QTime &now) {
  // The current minute would pass before the user is done (and a start that passed while the
  // window was shown waits for the background): the first full quarter hour at least five
  // minutes ahead.
  const int ahead = now.hour() * 60 + now.minute() + (now.second() > 0 ? 1 : 0) + 5;
  // Adding 14 before the integer division rounds up to a quarter hour. At 14:52:30 ahead is 898,
  // which gives 900, or 15:00. At 23:50:00 it is 1435, which gives 1440, and the remainder wraps
  // that to 00:00.
  const int minutes = (ahead + 14) / 15 * 15 % (24 * 60);
  return QTime(minutes / 60, minutes % 60);
}

TScheduleEditor EditorForMode(const TScheduleEditor &from, TAutoStart mode, const QTime &now) {
  TScheduleEditor e = from;
  e.Mode = mode;
  if (mode == asDailyAt) e.Time = FirstDailyTime(now);
  if (mode == asLogoff) e.Time = QTime(8, 0);
  e.WeekDays = mode == asDailyAt || mode == asByRequest ? 0x7F : 0x01;
  e.RunIfMissed = RunIfMissedShown(mode);
  e.AutoEnd = mode == asDailyAt || mode == asLogoff || mode == asWeekDay ? iaDelay : iaPrompt;
  return e;
}

QDateTime EditorNextTime(const TScheduleEditor &editor, const QDateTime &now) {
  const QDateTime today = StartOfDay(now);
  QDateTime b;
  if (TimeShown(editor.Mode)) {
    b = today.addSecs(editor.Time.hour() * 3600 + editor.Time.minute() * 60);
    // A time that has been reached, even exactly, moves to tomorrow before the weekdays are
    // applied. On Wednesday at 10:00, with 09:00 on Monday and Friday, b becomes Thursday 09:00
    // and the result is Friday 09:00.
    if (now >= b) b = b.addDays(1);
  } else {
    b = today.addMSecs(100);
    // The weekly kind starts its search tomorrow, so today is not proposed even if its weekday is
    // allowed.
    if (editor.Mode == asWeekly) b = b.addDays(1);
  }
  return WeekdaysShown(editor.Mode) ? NextScheduledDay(b, editor.WeekDays, true) : b;
}

void StoreEditor(TAutoTask &task, const TScheduleEditor &editor, const QDateTime &now) {
  const TScheduleEditor before = EditorOf(task);
  // This must be worked out before the task is written, as the assignments below overwrite the old
  // values. The time counts only for kinds that show it.
  const bool changed = editor.Mode != task.BuProcess || editor.WeekDays != (task.WeekDay & 0x7F) ||
                       (TimeShown(editor.Mode) && editor.Time != before.Time);
  task.BuProcess = editor.Mode;
  // Kinds without weekdays leave the stored ones as they were. The weekly cases below read
  // task.WeekDay, so it has to be set before the switch.
  if (WeekdaysShown(editor.Mode)) task.WeekDay = editor.WeekDays;
  task.RunIfMissed = RunIfMissedShown(editor.Mode) && editor.RunIfMissed;
  switch (editor.Mode) {
    case asWeekly:
      // Without a change the planned start stays, so storing the same values again does not push
      // it back. Today is excluded here but allowed for asWeekDay, and both keep the time of day
      // of now.
      if (changed) SetNextRunTime(task, NextScheduledDay(now, task.WeekDay, false));
      break;
    case asWeekDay:
      if (changed) SetNextRunTime(task, NextScheduledDay(now, task.WeekDay, true));
      break;
    case asDailyAt:
    case asByRequest:
      if (changed) SetNextRunTime(task, EditorNextTime(editor, now));
      break;
    default: {
      // The remaining kinds, asNone among them, get a new start on each store, changed or not: the
      // editor's time today, or tomorrow once that has been reached.
      QDateTime next = StartOfDay(now).addSecs(editor.Time.hour() * 3600 + editor.Time.minute() * 60);
      if (next <= now) next = next.addDays(1);
      SetNextRunTime(task, next);
    }
  }
  task.AutoEnd = editor.AutoEnd;
  task.ThPr = editor.Priority;
}

}  // namespace arcavel
