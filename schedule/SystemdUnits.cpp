#include "schedule/SystemdUnits.h"

#include "base/ProcessExec.h"

#include <QUrl>
#include <QUrlQuery>

#include <map>

namespace arcavel {

QString SystemdEscape(const QString &text) {
  const QByteArray bytes = text.toUtf8();
  QString out;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                       c == '_' || (c == '.' && i > 0);
    if (c == '/') out += u'-';
    else if (plain) out += QLatin1Char(c);
    else out += QStringLiteral("\\x%1").arg(uint8_t(c), 2, 16, QLatin1Char('0'));
  }
  return out;
}

QString SystemdUnescape(const QString &text) {
  QByteArray out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 3 < text.size() && text[i + 1] == u'x') {
      out += char(text.mid(i + 2, 2).toInt(nullptr, 16));
      i += 3;
    } else if (text[i] == u'-') {
      out += '/';
    } else {
      out += text[i].toLatin1();
    }
  }
  return QString::fromUtf8(out);
}

QString UnitBaseName(const QString &taskName) { return QStringLiteral("arcavel-") + SystemdEscape(taskName); }
QString ServiceUnitName(const QString &taskName) { return UnitBaseName(taskName) + QStringLiteral(".service"); }
QString TimerUnitName(const QString &taskName, int trigger) {
  return UnitBaseName(taskName) + QStringLiteral("-%1.timer").arg(trigger);
}

QString QuoteExecArgument(const QString &arg) {
  QString s;
  for (const QChar c : arg) {
    if (c == u'\\' || c == u'"') s += u'\\';
    if (c == u'%') s += u'%';
    if (c == u'$') s += u'$';
    s += c;
  }
  return u'"' + s + u'"';
}

bool TriggerHasTimer(const TWinTaskTrigger &t) {
  switch (t.TriggerType) {
    case ttTime:
    case ttDaily:
    case ttWeekly:
    case ttMonthly:
    case ttMonthlyDow:
    case ttLogon: return true;
    default: return false;
  }
}

namespace {

const char *const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Bit 0 Sunday; systemd lists from Monday.
QString CalendarDays(int32_t daysOfWeek) {
  QStringList l;
  for (int i = 1; i <= 7; ++i)
    if ((daysOfWeek >> (i % 7)) & 1) l << QLatin1String(kDayNames[i % 7]);
  return l.join(u',');
}

QString CalendarMonths(int32_t months) {
  if ((months & 0xFFF) == 0 || (months & 0xFFF) == 0xFFF) return QStringLiteral("*");
  QStringList l;
  for (int b = 0; b < 12; ++b)
    if ((months >> b) & 1) l << QStringLiteral("%1").arg(b + 1, 2, 10, QLatin1Char('0'));
  return l.join(u',');
}

QString Two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString TimeOf(const TWinTaskTrigger &t) {
  return t.StartTime.isValid() ? t.StartTime.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("00:00:00");
}

QString Enc(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }
QString Dec(const QString &s) { return QUrl::fromPercentEncoding(s.toLatin1()); }

// key=value pairs joined by "&", values percent-encoded: one line of the [X-Arcavel] section.
class TPairs {
 public:
  TPairs() = default;
  explicit TPairs(const QString &line) {
    for (const QString &item : line.split(u'&', Qt::SkipEmptyParts)) {
      const qsizetype eq = item.indexOf(u'=');
      if (eq > 0) map_[item.left(eq)] = Dec(item.mid(eq + 1));
    }
  }
  void Set(const QString &k, const QString &v) { map_[k] = v; }
  void Set(const QString &k, qint64 v) { map_[k] = QString::number(v); }
  QString Str(const QString &k) const {
    const auto it = map_.find(k);
    return it == map_.end() ? QString() : it->second;
  }
  qint64 Num(const QString &k, qint64 def = 0) const {
    bool ok = false;
    const qint64 v = Str(k).toLongLong(&ok);
    return ok ? v : def;
  }
  QString Line() const {
    QStringList l;
    for (const auto &[k, v] : map_) l << k + u'=' + Enc(v);
    return l.join(u'&');
  }

 private:
  std::map<QString, QString> map_;
};

QString TriggerLine(const TWinTaskTrigger &t) {
  TPairs p;
  p.Set(QStringLiteral("Type"), t.TriggerType);
  p.Set(QStringLiteral("Id"), t.Id);
  p.Set(QStringLiteral("Enabled"), t.Enabled);
  p.Set(QStringLiteral("Start"), DateTimeToXml(t.StartTime, t.UseTimeZone));
  p.Set(QStringLiteral("End"), DateTimeToXml(t.EndTime, t.UseTimeZone));
  p.Set(QStringLiteral("Zone"), t.UseTimeZone);
  p.Set(QStringLiteral("TimeLimit"), t.ExecutionTimeLimit);
  p.Set(QStringLiteral("Interval"), t.Interval);
  p.Set(QStringLiteral("Duration"), t.Duration);
  p.Set(QStringLiteral("StopAtEnd"), t.StopAtDurationEnd);
  p.Set(QStringLiteral("Delay"), t.Delay);
  p.Set(QStringLiteral("RandomDelay"), t.RandomDelay);
  p.Set(QStringLiteral("DaysInterval"), t.DaysInterval);
  p.Set(QStringLiteral("DaysOfWeek"), t.DaysOfWeek);
  p.Set(QStringLiteral("WeeksInterval"), t.WeeksInterval);
  p.Set(QStringLiteral("DaysOfMonth"), qint64(t.DaysOfMonth));
  p.Set(QStringLiteral("WeeksOfMonth"), t.WeeksOfMonth);
  p.Set(QStringLiteral("MonthsOfYear"), t.MonthsOfYear);
  p.Set(QStringLiteral("LogonUser"), t.LogonUserId);
  p.Set(QStringLiteral("Subscription"), t.Subscription);
  return p.Line();
}

TWinTaskTrigger ReadTrigger(const QString &line) {
  const TPairs p(line);
  TWinTaskTrigger t;
  const qint64 type = p.Num(QStringLiteral("Type"), ttCustom);
  t.TriggerType = type >= ttEvent && type <= ttCustom ? TWinTaskTriggerType(type) : ttCustom;
  t.Id = p.Str(QStringLiteral("Id"));
  t.Enabled = p.Num(QStringLiteral("Enabled"), 1) != 0;
  t.StartTime = ParseXmlDateTime(p.Str(QStringLiteral("Start")));
  t.EndTime = ParseXmlDateTime(p.Str(QStringLiteral("End")));
  t.UseTimeZone = p.Num(QStringLiteral("Zone")) != 0;
  t.ExecutionTimeLimit = uint32_t(p.Num(QStringLiteral("TimeLimit")));
  t.Interval = uint32_t(p.Num(QStringLiteral("Interval")));
  t.Duration = uint32_t(p.Num(QStringLiteral("Duration")));
  t.StopAtDurationEnd = p.Num(QStringLiteral("StopAtEnd")) != 0;
  t.Delay = uint32_t(p.Num(QStringLiteral("Delay")));
  t.RandomDelay = uint32_t(p.Num(QStringLiteral("RandomDelay")));
  t.DaysInterval = int16_t(p.Num(QStringLiteral("DaysInterval")));
  t.DaysOfWeek = int32_t(p.Num(QStringLiteral("DaysOfWeek")));
  t.WeeksInterval = int32_t(p.Num(QStringLiteral("WeeksInterval")));
  t.DaysOfMonth = uint32_t(p.Num(QStringLiteral("DaysOfMonth")));
  t.WeeksOfMonth = int32_t(p.Num(QStringLiteral("WeeksOfMonth")));
  t.MonthsOfYear = int32_t(p.Num(QStringLiteral("MonthsOfYear")));
  t.LogonUserId = p.Str(QStringLiteral("LogonUser"));
  t.Subscription = p.Str(QStringLiteral("Subscription"));
  return t;
}

QString ActionLine(const TWinTaskAction &a) {
  TPairs p;
  p.Set(QStringLiteral("Type"), a.ActionType);
  p.Set(QStringLiteral("Id"), a.Id);
  p.Set(QStringLiteral("Path"), a.ExecPath);
  p.Set(QStringLiteral("Arguments"), a.ExecArguments);
  p.Set(QStringLiteral("WorkingDirectory"), a.ExecWorkingDirectory);
  return p.Line();
}

TWinTaskAction ReadAction(const QString &line) {
  const TPairs p(line);
  TWinTaskAction a;
  const qint64 type = p.Num(QStringLiteral("Type"));
  a.ActionType = type >= taExec && type <= taMessage ? TWinTaskActionType(type) : taExec;
  a.Id = p.Str(QStringLiteral("Id"));
  a.ExecPath = p.Str(QStringLiteral("Path"));
  a.ExecArguments = p.Str(QStringLiteral("Arguments"));
  a.ExecWorkingDirectory = p.Str(QStringLiteral("WorkingDirectory"));
  return a;
}

QString SettingsLine(const TWinTaskSettings &s) {
  TPairs p;
  p.Set(QStringLiteral("AllowDemandStart"), s.AllowDemandStart);
  p.Set(QStringLiteral("AllowHardTerminate"), s.AllowHardTerminate);
  p.Set(QStringLiteral("Compatibility"), s.Compatibility);
  p.Set(QStringLiteral("DeleteExpired"), s.DeleteExpiredTaskAfter);
  p.Set(QStringLiteral("DisallowOnBatteries"), s.DisallowOnBatteries);
  p.Set(QStringLiteral("TimeLimit"), s.ExecutionTimeLimit);
  p.Set(QStringLiteral("Hidden"), s.Hidden);
  p.Set(QStringLiteral("Instances"), s.MultipleInstances);
  p.Set(QStringLiteral("Priority"), s.Priority);
  p.Set(QStringLiteral("RestartCount"), s.RestartCount);
  p.Set(QStringLiteral("RestartInterval"), s.RestartInterval);
  p.Set(QStringLiteral("RunIfMissed"), s.RunIfMissed);
  p.Set(QStringLiteral("OnlyIfIdle"), s.RunOnlyIfIdle);
  p.Set(QStringLiteral("OnlyIfNetwork"), s.RunOnlyIfNetwork);
  p.Set(QStringLiteral("StopOnBatteries"), s.StopOnBatteries);
  p.Set(QStringLiteral("WakeToRun"), s.WakeToRun);
  p.Set(QStringLiteral("IdleDuration"), s.IdleDuration);
  p.Set(QStringLiteral("IdleWaitTimeout"), s.IdleWaitTimeout);
  p.Set(QStringLiteral("StopOnIdleEnd"), s.StopOnIdleEnd);
  p.Set(QStringLiteral("RestartOnIdle"), s.RestartOnIdle);
  return p.Line();
}

TWinTaskSettings ReadSettings(const QString &line) {
  const TPairs p(line);
  TWinTaskSettings s;
  s.AllowDemandStart = p.Num(QStringLiteral("AllowDemandStart"), 1) != 0;
  s.AllowHardTerminate = p.Num(QStringLiteral("AllowHardTerminate"), 1) != 0;
  s.Compatibility = TWinTaskCompatibility(std::clamp<qint64>(p.Num(QStringLiteral("Compatibility"), tcWin10), 0, tcWin10));
  s.DeleteExpiredTaskAfter = int32_t(p.Num(QStringLiteral("DeleteExpired"), -1));
  s.DisallowOnBatteries = p.Num(QStringLiteral("DisallowOnBatteries")) != 0;
  s.ExecutionTimeLimit = uint32_t(p.Num(QStringLiteral("TimeLimit"), 72));
  s.Hidden = p.Num(QStringLiteral("Hidden")) != 0;
  s.MultipleInstances = TMultipleInstances(std::clamp<qint64>(p.Num(QStringLiteral("Instances"), miIgnoreNew), 0, 3));
  s.Priority = TThreadPriority(std::clamp<qint64>(p.Num(QStringLiteral("Priority"), tpNormal), 0, tpTimeCritical));
  s.RestartCount = uint32_t(p.Num(QStringLiteral("RestartCount")));
  s.RestartInterval = uint32_t(p.Num(QStringLiteral("RestartInterval")));
  s.RunIfMissed = p.Num(QStringLiteral("RunIfMissed")) != 0;
  s.RunOnlyIfIdle = p.Num(QStringLiteral("OnlyIfIdle")) != 0;
  s.RunOnlyIfNetwork = p.Num(QStringLiteral("OnlyIfNetwork")) != 0;
  s.StopOnBatteries = p.Num(QStringLiteral("StopOnBatteries")) != 0;
  s.WakeToRun = p.Num(QStringLiteral("WakeToRun")) != 0;
  s.IdleDuration = uint32_t(p.Num(QStringLiteral("IdleDuration"), 600));
  s.IdleWaitTimeout = uint32_t(p.Num(QStringLiteral("IdleWaitTimeout"), 3600));
  s.StopOnIdleEnd = p.Num(QStringLiteral("StopOnIdleEnd"), 1) != 0;
  s.RestartOnIdle = p.Num(QStringLiteral("RestartOnIdle")) != 0;
  return s;
}

// Whether the trigger allows a start at now: within its boundaries, and on a day of its
// every-N-days or every-N-weeks rhythm counted from its start.
bool TriggerAllows(const TWinTaskTrigger &t, const QDateTime &now) {
  if (!t.Enabled) return false;
  if (t.StartTime.isValid() && now < t.StartTime.addSecs(-60)) return false;
  if (t.EndTime.isValid() && now > t.EndTime) return false;
  if (!t.StartTime.isValid()) return true;
  const QDate start = t.StartTime.date();
  if (t.TriggerType == ttDaily && t.DaysInterval > 1)
    return start.daysTo(now.date()) % t.DaysInterval == 0;
  if (t.TriggerType == ttWeekly && t.WeeksInterval > 1) {
    const QDate monday = start.addDays(1 - start.dayOfWeek());
    return monday.daysTo(now.date()) / 7 % t.WeeksInterval == 0;
  }
  return true;
}

}  // namespace

QStringList CalendarExpressions(const TWinTaskTrigger &t) {
  const QString time = TimeOf(t);
  const QString months = CalendarMonths(t.MonthsOfYear);
  switch (t.TriggerType) {
    case ttTime:
      return {t.StartTime.isValid() ? t.StartTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                    : QStringLiteral("*-*-* ") + time};
    case ttDaily: return {QStringLiteral("*-*-* ") + time};
    case ttWeekly: {
      const QString days = CalendarDays(t.DaysOfWeek);
      return {(days.isEmpty() ? QString() : days + u' ') + QStringLiteral("*-*-* ") + time};
    }
    case ttMonthly: {
      QStringList out;
      QStringList days;
      for (int b = 0; b < 31; ++b)
        if ((t.DaysOfMonth >> b) & 1u) days << Two(b + 1);
      if (!days.isEmpty()) out << QStringLiteral("*-%1-%2 %3").arg(months, days.join(u','), time);
      if (t.DaysOfMonth & 0x80000000u) out << QStringLiteral("*-%1~01 %2").arg(months, time);
      return out;
    }
    case ttMonthlyDow: {
      QStringList out;
      const QString days = CalendarDays(t.DaysOfWeek);
      const QString prefix = days.isEmpty() ? QString() : days + u' ';
      for (int b = 0; b < 4; ++b)
        if ((t.WeeksOfMonth >> b) & 1)
          out << prefix + QStringLiteral("*-%1-%2..%3 %4").arg(months, Two(b * 7 + 1), Two(b * 7 + 7), time);
      if ((t.WeeksOfMonth >> 4) & 1) out << prefix + QStringLiteral("*-%1~07/1 %2").arg(months, time);
      return out;
    }
    default: return {};
  }
}

namespace {

// Whether the calendar trigger starts on that day.
bool StartsOn(const TWinTaskTrigger &t, const QDate &d) {
  const bool month = (t.MonthsOfYear & 0xFFF) == 0 || ((t.MonthsOfYear >> (d.month() - 1)) & 1);
  const bool weekday = (t.DaysOfWeek & 0x7F) == 0 || ((t.DaysOfWeek >> (d.dayOfWeek() % 7)) & 1);
  switch (t.TriggerType) {
    case ttDaily: return true;
    case ttWeekly: return weekday;
    case ttMonthly:
      return month && (((t.DaysOfMonth >> (d.day() - 1)) & 1u) ||
                       ((t.DaysOfMonth & 0x80000000u) && d.day() == d.daysInMonth()));
    case ttMonthlyDow: {
      if (!month || !weekday) return false;
      const int week = (d.day() - 1) / 7;
      return (week < 4 && ((t.WeeksOfMonth >> week) & 1)) ||
             (((t.WeeksOfMonth >> 4) & 1) && d.day() > d.daysInMonth() - 7);
    }
    default: return false;
  }
}

}  // namespace

QDateTime NextStartAfter(const TWinTaskTrigger &t, const QDateTime &after) {
  if (t.TriggerType == ttTime) return t.StartTime.isValid() && t.StartTime > after ? t.StartTime : QDateTime();
  if (t.TriggerType < ttDaily || t.TriggerType > ttMonthlyDow) return {};
  const QTime time = t.StartTime.isValid() ? QTime(t.StartTime.time().hour(), t.StartTime.time().minute(),
                                                   t.StartTime.time().second())
                                           : QTime(0, 0);
  for (QDate d = after.date(); d <= after.date().addDays(400); d = d.addDays(1)) {
    if (!StartsOn(t, d)) continue;
    const QDateTime at(d, time);
    if (at > after) return at;
  }
  return {};
}

bool NeedsGuard(const TWinTask &task, const QDateTime &now) {
  if (task.Settings.RunOnlyIfNetwork) return true;
  for (const TWinTaskTrigger &t : task.Triggers) {
    if (!t.Enabled || !TriggerHasTimer(t) || t.TriggerType == ttTime) continue;
    if (t.EndTime.isValid() || (t.StartTime.isValid() && t.StartTime > now)) return true;
    if ((t.TriggerType == ttDaily && t.DaysInterval > 1) || (t.TriggerType == ttWeekly && t.WeeksInterval > 1))
      return true;
  }
  return false;
}

bool ScheduledStartAllowed(const TWinTask &task, const QDateTime &now, bool networkUp) {
  if (task.Settings.RunOnlyIfNetwork && !networkUp) return false;
  for (const TWinTaskTrigger &t : task.Triggers)
    if (TriggerHasTimer(t) && TriggerAllows(t, now)) return true;
  return false;
}

QString UnitValueWithControlCharacter(const QString &taskName, const TWinTask &task, const QString &program) {
  const auto bad = [](const QString &v) {
    for (const QChar c : v)
      if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control ||
          c.unicode() == 0x2028 || c.unicode() == 0x2029)
        return true;
    return false;
  };
  QStringList values{taskName, program};
  for (const TWinTaskAction &a : task.Actions) values << a.ExecPath << a.ExecArguments << a.ExecWorkingDirectory;
  for (const QString &v : values)
    if (bad(v)) return v;
  return QString();
}

QString ServiceUnitText(const QString &taskName, const TWinTask &task, const QString &program, const QDateTime &now) {
  QString s = QStringLiteral("[Unit]\nDescription=Arcavel: %1\n").arg(QString(taskName).replace(u'%', QStringLiteral("%%")));
  if (task.Settings.DisallowOnBatteries) s += QStringLiteral("ConditionACPower=true\n");
  s += QStringLiteral("\n[Service]\nType=oneshot\n");
  if (NeedsGuard(task, now))
    s += QStringLiteral("ExecCondition=%1 %2 %3\n")
             .arg(QuoteExecArgument(program), QuoteExecArgument(QStringLiteral("-schedcheck")),
                  QuoteExecArgument(ServiceUnitName(taskName)));
  QString workDir;
  for (const TWinTaskAction &a : task.Actions) {
    if (a.ActionType != taExec || a.ExecPath.isEmpty()) continue;
    QStringList args{QuoteExecArgument(a.ExecPath)};
    for (const QString &arg : SplitCommandLine(a.ExecArguments)) args << QuoteExecArgument(arg);
    s += QStringLiteral("ExecStart=") + args.join(u' ') + u'\n';
    if (workDir.isEmpty()) workDir = a.ExecWorkingDirectory;
  }
  if (!workDir.isEmpty()) s += QStringLiteral("WorkingDirectory=-") + QString(workDir).replace(u'%', QStringLiteral("%%")) + u'\n';
  // A oneshot service's run limit is its start time-out.
  s += QStringLiteral("TimeoutStartSec=%1\n")
           .arg(task.Settings.ExecutionTimeLimit == 0 ? QStringLiteral("infinity")
                                                      : QString::number(task.Settings.ExecutionTimeLimit * 3600));
  // A user manager may lower the priority, never raise it.
  static const int kNice[] = {19, 15, 10, 0, 0, 0, 0};
  if (const int nice = kNice[std::min<int>(task.Settings.Priority, 6)]; nice > 0)
    s += QStringLiteral("Nice=%1\n").arg(nice);
  s += QStringLiteral("\n[X-Arcavel]\nName=%1\n").arg(Enc(taskName));
  const auto put = [&s](const char *key, const QString &v) { s += QLatin1String(key) + u'=' + Enc(v) + u'\n'; };
  put("Author", task.Author);
  put("Date", DateTimeToXml(task.Date, false));
  put("Description", task.Description);
  put("Documentation", task.Documentation);
  put("UserData", task.UserData);
  put("DisplayName", task.DisplayName);
  put("GroupId", task.GroupId);
  put("Id", task.Id);
  put("UserId", task.UserId);
  put("LogonType", QString::number(task.LogonType));
  put("HighestRunLevel", QString::number(task.HighestRunLevel));
  put("Enabled", QString::number(task.Enabled));
  s += QStringLiteral("Settings=") + SettingsLine(task.Settings) + u'\n';
  for (size_t i = 0; i < task.Actions.size(); ++i)
    s += QStringLiteral("Action%1=").arg(i) + ActionLine(task.Actions[i]) + u'\n';
  for (size_t i = 0; i < task.Triggers.size(); ++i)
    s += QStringLiteral("Trigger%1=").arg(i) + TriggerLine(task.Triggers[i]) + u'\n';
  return s;
}

QString TimerUnitText(const QString &taskName, const TWinTask &task, int index) {
  const TWinTaskTrigger &t = task.Triggers[size_t(index)];
  QString s = QStringLiteral("[Unit]\nDescription=Arcavel: %1 (%2)\n\n[Timer]\nUnit=%3\n")
                  .arg(QString(taskName).replace(u'%', QStringLiteral("%%")), TriggerTypeAsString(t.TriggerType),
                       ServiceUnitName(taskName));
  if (t.TriggerType == ttLogon) {
    // The user manager starts with the first session of the user.
    s += QStringLiteral("OnStartupSec=%1\n").arg(t.Delay);
  } else {
    for (const QString &e : CalendarExpressions(t)) s += QStringLiteral("OnCalendar=") + e + u'\n';
    s += QStringLiteral("AccuracySec=1s\n");
    if (t.RandomDelay > 0) s += QStringLiteral("RandomizedDelaySec=%1\n").arg(t.RandomDelay);
    if (task.Settings.RunIfMissed) s += QStringLiteral("Persistent=true\n");
  }
  s += QStringLiteral("\n[Install]\nWantedBy=timers.target\n");
  return s;
}

std::optional<TWinTask> ParseServiceUnit(const QString &text, QString *taskName) {
  std::map<QString, QString> keys;
  bool inSection = false, seen = false;
  for (QString line : text.split(u'\n')) {
    line = line.trimmed();
    if (line.startsWith(u'[')) {
      inSection = line == QStringLiteral("[X-Arcavel]");
      seen = seen || inSection;
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (inSection && eq > 0) keys[line.left(eq)] = line.mid(eq + 1);
  }
  if (!seen) return std::nullopt;
  const auto str = [&keys](const QString &k) { return Dec(keys[k]); };
  TWinTask task;
  if (taskName) *taskName = str(QStringLiteral("Name"));
  task.Author = str(QStringLiteral("Author"));
  task.Date = ParseXmlDateTime(str(QStringLiteral("Date")));
  task.Description = str(QStringLiteral("Description"));
  task.Documentation = str(QStringLiteral("Documentation"));
  task.UserData = str(QStringLiteral("UserData"));
  task.DisplayName = str(QStringLiteral("DisplayName"));
  task.GroupId = str(QStringLiteral("GroupId"));
  task.Id = str(QStringLiteral("Id"));
  task.UserId = str(QStringLiteral("UserId"));
  const int logon = str(QStringLiteral("LogonType")).toInt();
  task.LogonType = logon >= 1 && logon <= 6 ? TLogonType(logon) : ltNone;
  task.HighestRunLevel = str(QStringLiteral("HighestRunLevel")).toInt() != 0;
  task.Enabled = keys.count(QStringLiteral("Enabled")) == 0 || str(QStringLiteral("Enabled")).toInt() != 0;
  task.Settings = ReadSettings(keys[QStringLiteral("Settings")]);
  for (int i = 0; keys.count(QStringLiteral("Action%1").arg(i)); ++i)
    task.Actions.push_back(ReadAction(keys[QStringLiteral("Action%1").arg(i)]));
  for (int i = 0; keys.count(QStringLiteral("Trigger%1").arg(i)); ++i)
    task.Triggers.push_back(ReadTrigger(keys[QStringLiteral("Trigger%1").arg(i)]));
  return task;
}

}  // namespace arcavel
