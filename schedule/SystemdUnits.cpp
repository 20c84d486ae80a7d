/*
 * Writes a scheduled task as systemd user units and reads it back. A task becomes one service and
 * a timer per trigger that has one; the timers point to the service by name. The whole definition
 * is stored in the service's [X-Arcavel] section, and ParseServiceUnit reads only that, so the
 * systemd lines are derived and never parsed. Calendar lines cannot carry every rule of a trigger:
 * for the rest NeedsGuard has a check command put before the start, and ScheduledStartAllowed
 * holds the rules for such a start.
 */
#include "schedule/SystemdUnits.h"

#include "base/ProcessExec.h"
#include "model/IniKeyTable.h"

#include <QUrl>
#include <QUrlQuery>

#include <map>
#include <tuple>

namespace arcavel {

// Works on the UTF-8 bytes, so a letter outside ASCII becomes several escapes. "My task" gives
// "My\x20task".
QString SystemdEscape(const QString &text) {
  const QByteArray bytes = text.toUtf8();
  QString out;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // "-" is not plain, because it stands for "/"; a real one becomes "\x2d". A dot is escaped
    // only as the first character.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
                       c == '_' || (c == '.' && i > 0);
    if (c == '/') out += u'-';
    else if (plain) out += QLatin1Char(c);
    else out += QStringLiteral("\\x%1").arg(uint8_t(c), 2, 16, QLatin1Char('0'));
  }
  return out;
}

QString SystemdUnescape(const QString &text) {
  // Bytes are collected first and decoded at the end, since one character may be spread over
  // several escapes.
  QByteArray out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // The length test makes sure that both hex digits exist. The step of 3 and the loop's own step
    // pass the four characters of the escape.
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
// The trigger number keeps the timers of one task apart: trigger 0 of "Daily" is
// "arcavel-Daily-0.timer".
QString TimerUnitName(const QString &taskName, int trigger) {
  return UnitBaseName(taskName) + QStringLiteral("-%1.timer").arg(trigger);
}

// Quotes one argument for an Exec line. systemd expands "%" and "$" even within quotes, so both
// are doubled: 50% becomes "50%%". The quotes are always written, which keeps an empty argument as
// an argument.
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

// The types with a timer: the calendar ones, and logon, which TimerUnitText ties to the start of
// the user manager.
bool TriggerHasTimer(const TTaskTrigger &t) {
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

// The index is the bit number in DaysOfWeek.
const char *const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Bit 0 Sunday; systemd lists from Monday.
QString CalendarDays(int32_t daysOfWeek) {
  QStringList l;
  // Counting from 1 to 7 and taking the remainder puts Sunday last: the mask 3 (Sunday and Monday)
  // gives "Mon,Sun".
  for (int i = 1; i <= 7; ++i)
    if ((daysOfWeek >> (i % 7)) & 1) l << QLatin1String(kDayNames[i % 7]);
  return l.join(u',');
}

QString CalendarMonths(int32_t months) {
  // No month chosen means the same as all twelve. Otherwise bit 0 is January: the mask 5 gives
  // "01,03".
  if ((months & 0xFFF) == 0 || (months & 0xFFF) == 0xFFF) return QStringLiteral("*");
  QStringList l;
  for (int b = 0; b < 12; ++b)
    if ((months >> b) & 1) l << QStringLiteral("%1").arg(b + 1, 2, 10, QLatin1Char('0'));
  return l.join(u',');
}

QString Two(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

QString TimeOf(const TTaskTrigger &t) {
  // A trigger without a start time runs at midnight.
  return t.StartTime.isValid() ? t.StartTime.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("00:00:00");
}

// Encoding leaves no line break, "=" or "&" in a stored text, so it can neither end a line nor
// split a pair. The result is plain ASCII, which makes the Latin-1 conversion lossless.
QString Enc(const QString &s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }
QString Dec(const QString &s) { return QUrl::fromPercentEncoding(s.toLatin1()); }
// Texts are stored percent-encoded.
const TTextConv kEncoded{&Enc, &Dec};

// The keys of the [X-Arcavel] section, or of one of its lines (key=value pairs joined by "&"),
// with the values as stored: the file the key tables below read and write. A number is read
// from the decoded value; unreadable, it is the default.
class TUnitKeys {
 public:
  TUnitKeys() = default;
  static TUnitKeys FromPairs(const QString &line) {
    TUnitKeys keys;
    // An item without "=" or with an empty key is skipped. When a key comes twice, the last value
    // counts.
    for (const QString &item : line.split(u'&', Qt::SkipEmptyParts)) {
      const qsizetype eq = item.indexOf(u'=');
      if (eq > 0) keys.WriteString(QString(), item.left(eq), item.mid(eq + 1));
    }
    return keys;
  }
  // The section parameter is ignored here and below: one object holds one section, and the
  // parameter only fits the calls of the key tables.
  bool ValueExists(const QString &, const QString &key) const { return values_.count(key) != 0; }
  QString ReadString(const QString &, const QString &key, const QString &def) const {
    const auto it = values_.find(key);
    return it == values_.end() ? def : it->second;
  }
  int64_t ReadInteger(const QString &section, const QString &key, int64_t def) const {
    bool ok = false;
    // A missing key reads as an empty text, which is no number and so gives the default too.
    const qint64 v = Dec(ReadString(section, key, QString())).toLongLong(&ok);
    return ok ? v : def;
  }
  bool ReadBool(const QString &section, const QString &key, bool def) const {
    return ReadInteger(section, key, def) != 0;
  }
  void WriteString(const QString &, const QString &key, const QString &value) {
    // A key is noted once, at its first writing; writing it again changes the value but not its
    // place.
    if (values_.count(key) == 0) order_ << key;
    values_[key] = value;
  }
  void WriteInteger(const QString &section, const QString &key, int64_t value) {
    WriteString(section, key, QString::number(value));
  }
  void WriteBool(const QString &section, const QString &key, bool value) { WriteInteger(section, key, value ? 1 : 0); }

  // One line of pairs, in the order of the keys' names.
  QString PairsLine() const {
    // The map is sorted by key, so equal records give equal lines.
    QStringList l;
    for (const auto &[k, v] : values_) l << k + u'=' + v;
    return l.join(u'&');
  }
  // The section's lines, in the order written.
  QString SectionLines() const {
    QString s;
    for (const QString &k : order_) s += k + u'=' + values_.at(k) + u'\n';
    return s;
  }

 private:
  std::map<QString, QString> values_;
  QStringList order_;
};

template <class R>
using TUnitKeyTable = TIniKeyTable<R, TUnitKeys>;

template <class R>
QString PairsLine(const TUnitKeyTable<R> &table, const R &record) {
  TUnitKeys keys;
  table.Write(keys, record);
  return keys.PairsLine();
}

template <class R>
R FromPairs(const TUnitKeyTable<R> &table, const QString &line) {
  // Starts from a fresh record, so nothing from an earlier line can remain in it.
  R record;
  table.Read(TUnitKeys::FromPairs(line), record);
  return record;
}

// A date-time text of the task XML form, kept in a text key.
template <class R>
auto XmlDateTime(QDateTime R::*member, bool R::*withZone) {
  // withZone may be null for a record without a zone flag; the time is then written without a
  // zone. Reading sets only the time, and the flag has a key of its own.
  return GetSet([member, withZone](const R &r) { return DateTimeToXml(r.*member, withZone && r.*withZone); },
                [member](R &r, const QString &text) { r.*member = ParseXmlDateTime(text); });
}

const TUnitKeyTable<TTaskTrigger> &TriggerKeys() {
  using T = TTaskTrigger;
  // Built once, at the first call. The key names are the stored format: renaming one makes the
  // value in units already written unreadable.
  static const TUnitKeyTable<T> table = [] {
    TUnitKeyTable<T> k;
    k.Int(u"Type", &T::TriggerType, ttCustom, InRange(ttEvent, ttCustom))
        .Text(u"Id", &T::Id, QString(), kEncoded)
        .Bool(u"Enabled", &T::Enabled, true)
        .Text(u"Start", XmlDateTime(&T::StartTime, &T::UseTimeZone), QString(), kEncoded)
        .Text(u"End", XmlDateTime(&T::EndTime, &T::UseTimeZone), QString(), kEncoded)
        .Bool(u"Zone", &T::UseTimeZone, false)
        .Int64(u"TimeLimit", &T::ExecutionTimeLimit, 0)
        .Int64(u"Interval", &T::Interval, 0)
        .Int64(u"Duration", &T::Duration, 0)
        .Bool(u"StopAtEnd", &T::StopAtDurationEnd, false)
        .Int64(u"Delay", &T::Delay, 0)
        .Int64(u"RandomDelay", &T::RandomDelay, 0)
        .Int(u"DaysInterval", &T::DaysInterval, 0)
        .Int(u"DaysOfWeek", &T::DaysOfWeek, 0)
        .Int(u"WeeksInterval", &T::WeeksInterval, 0)
        .Int64(u"DaysOfMonth", &T::DaysOfMonth, 0)
        .Int(u"WeeksOfMonth", &T::WeeksOfMonth, 0)
        .Int(u"MonthsOfYear", &T::MonthsOfYear, 0)
        .Text(u"LogonUser", &T::LogonUserId, QString(), kEncoded)
        .Text(u"Subscription", &T::Subscription, QString(), kEncoded);
    return k;
  }();
  return table;
}

const TUnitKeyTable<TTaskAction> &ActionKeys() {
  using A = TTaskAction;
  static const TUnitKeyTable<A> table = [] {
    TUnitKeyTable<A> k;
    // "Type" and "Id" also occur in the trigger table. They do not clash, because each action and
    // each trigger has a line of its own.
    k.Int(u"Type", &A::ActionType, taExec, InRange(taExec, taMessage))
        .Text(u"Id", &A::Id, QString(), kEncoded)
        .Text(u"Path", &A::ExecPath, QString(), kEncoded)
        .Text(u"Arguments", &A::ExecArguments, QString(), kEncoded)
        .Text(u"WorkingDirectory", &A::ExecWorkingDirectory, QString(), kEncoded);
    return k;
  }();
  return table;
}

const TUnitKeyTable<TTaskSettings> &SettingsKeys() {
  using S = TTaskSettings;
  static const TUnitKeyTable<S> table = [] {
    TUnitKeyTable<S> k;
    // This TimeLimit counts hours, the one of a trigger counts seconds; RunTimeLimitSeconds brings
    // both together.
    k.Bool(u"AllowDemandStart", &S::AllowDemandStart, true)
        .Bool(u"AllowHardTerminate", &S::AllowHardTerminate, true)
        .Int(u"Compatibility", &S::Compatibility, kNewestCompatibility, Clamped(0, kNewestCompatibility))
        .Int(u"DeleteExpired", &S::DeleteExpiredTaskAfter, -1)
        .Bool(u"DisallowOnBatteries", &S::DisallowOnBatteries, false)
        .Int64(u"TimeLimit", &S::ExecutionTimeLimit, 72)
        .Bool(u"Hidden", &S::Hidden, false)
        .Int(u"Instances", &S::MultipleInstances, miIgnoreNew, Clamped(0, miStopExisting))
        .Int(u"Priority", &S::Priority, tpNormal, Clamped(0, tpTimeCritical))
        .Int64(u"RestartCount", &S::RestartCount, 0)
        .Int64(u"RestartInterval", &S::RestartInterval, 0)
        .Bool(u"RunIfMissed", &S::RunIfMissed, false)
        .Bool(u"OnlyIfIdle", &S::RunOnlyIfIdle, false)
        .Bool(u"OnlyIfNetwork", &S::RunOnlyIfNetwork, false)
        .Bool(u"StopOnBatteries", &S::StopOnBatteries, false)
        .Bool(u"WakeToRun", &S::WakeToRun, false)
        .Int64(u"IdleDuration", &S::IdleDuration, 600)
        .Int64(u"IdleWaitTimeout", &S::IdleWaitTimeout, 3600)
        .Bool(u"StopOnIdleEnd", &S::StopOnIdleEnd, true)
        .Bool(u"RestartOnIdle", &S::RestartOnIdle, false);
    return k;
  }();
  return table;
}

// Numbered keys Key0, Key1, ... up to the first missing one, each a line of pairs.
template <class R>
void ReadNumberedLines(const TUnitKeys &keys, const QString &key, const TUnitKeyTable<R> &table, std::vector<R> &out) {
  // The records are added to out, which is not cleared first.
  for (int i = 0; keys.ValueExists(QString(), key + QString::number(i)); ++i)
    out.push_back(FromPairs(table, keys.ReadString(QString(), key + QString::number(i), QString())));
}
template <class R>
void WriteNumberedLines(TUnitKeys &keys, const QString &key, const TUnitKeyTable<R> &table, const std::vector<R> &in) {
  // Numbers from 0 without a gap, because the reader stops at the first missing number.
  for (size_t i = 0; i < in.size(); ++i) keys.WriteString(QString(), key + QString::number(i), PairsLine(table, in[i]));
}

// The [X-Arcavel] section after the task's name: the definition whole.
const TUnitKeyTable<TTaskDefinition> &TaskKeys() {
  using W = TTaskDefinition;
  static const TUnitKeyTable<W> table = [] {
    TUnitKeyTable<W> k;
    // Single texts are encoded here. The lines for Settings, Action and Trigger are not encoded
    // again: their "=" and "&" are separators, and the texts inside them were encoded by their own
    // tables.
    k.Text(u"Author", &W::Author, QString(), kEncoded)
        .Text(u"Date", XmlDateTime<W>(&W::Date, nullptr), QString(), kEncoded)
        .Text(u"Description", &W::Description, QString(), kEncoded)
        .Text(u"Documentation", &W::Documentation, QString(), kEncoded)
        .Text(u"UserData", &W::UserData, QString(), kEncoded)
        .Text(u"DisplayName", &W::DisplayName, QString(), kEncoded)
        .Text(u"GroupId", &W::GroupId, QString(), kEncoded)
        .Text(u"Id", &W::Id, QString(), kEncoded)
        .Text(u"UserId", &W::UserId, QString(), kEncoded)
        .Int(u"LogonType", &W::LogonType, ltNone, InRange(ltPassword, ltTokenPassword))
        .Bool(u"HighestRunLevel", &W::HighestRunLevel, false)
        .Bool(u"Enabled", &W::Enabled, true)
        .Custom(u"Settings", [](const TUnitKeys &keys, const QString &s, const QString &key, W &w) {
          w.Settings = FromPairs(SettingsKeys(), keys.ReadString(s, key, QString()));
        }, [](TUnitKeys &keys, const QString &s, const QString &key, const W &w) {
          keys.WriteString(s, key, PairsLine(SettingsKeys(), w.Settings));
        })
        .Custom(u"Action", [](const TUnitKeys &keys, const QString &, const QString &key, W &w) {
          // The key serves as a prefix: the actions are stored as Action0, Action1 and so on.
          ReadNumberedLines(keys, key, ActionKeys(), w.Actions);
        }, [](TUnitKeys &keys, const QString &, const QString &key, const W &w) {
          WriteNumberedLines(keys, key, ActionKeys(), w.Actions);
        })
        .Custom(u"Trigger", [](const TUnitKeys &keys, const QString &, const QString &key, W &w) {
          ReadNumberedLines(keys, key, TriggerKeys(), w.Triggers);
        }, [](TUnitKeys &keys, const QString &, const QString &key, const W &w) {
          WriteNumberedLines(keys, key, TriggerKeys(), w.Triggers);
        });
    return k;
  }();
  return table;
}

// Whether the trigger allows a start at now: within its boundaries, and on a day of its
// every-N-days or every-N-weeks rhythm counted from its start.
bool TriggerAllows(const TTaskTrigger &t, const QDateTime &now) {
  if (!t.Enabled) return false;
  // A timer may fire slightly early, so a minute is granted: with a start at 08:00:00, 07:59:30
  // passes and 07:58:59 does not.
  if (t.StartTime.isValid() && now < t.StartTime.addSecs(-60)) return false;
  if (t.EndTime.isValid() && now > t.EndTime) return false;
  // Without a start there is no day to count the rhythm from, so every day is allowed.
  if (!t.StartTime.isValid()) return true;
  const QDate start = t.StartTime.date();
  // With a start on 1 March and an interval of 3, 4 March is 3 days on and passes; 5 March leaves
  // a remainder of 1 and does not.
  if (t.TriggerType == ttDaily && t.DaysInterval > 1)
    return start.daysTo(now.date()) % t.DaysInterval == 0;
  if (t.TriggerType == ttWeekly && t.WeeksInterval > 1) {
    // Weeks are counted from the Monday of the start's week, so that all chosen days of one week
    // share one result. For a start on Wednesday and an interval of 2, days 0 to 6 from that
    // Monday pass, 7 to 13 do not, and 14 passes again.
    const QDate monday = start.addDays(1 - start.dayOfWeek());
    return monday.daysTo(now.date()) / 7 % t.WeeksInterval == 0;
  }
  return true;
}

}  // namespace

namespace {

// The calendar lines of a trigger for a time of day (its own or the "07,08:30:00" of a
// repetition) on the day that lies shift days after a start; empty for a monthly start that
// would move into another day (a day of the month has no "day after" systemd can name).
QStringList CalendarLines(const TTaskTrigger &t, const QString &time, int shift) {
  const QString months = CalendarMonths(t.MonthsOfYear);
  switch (t.TriggerType) {
    case ttTime:
      // The date is part of the line, so a one-time trigger needs no further check of its day. The
      // shift moves repetitions past midnight to the next date.
      return {t.StartTime.isValid() ? t.StartTime.date().addDays(shift).toString(QStringLiteral("yyyy-MM-dd ")) + time
                                    : QStringLiteral("*-*-* ") + time};
    case ttDaily: return {QStringLiteral("*-*-* ") + time};
    case ttWeekly: {
      // The weekdays move with the start: a repetition past midnight runs on the next day.
      int32_t daysOfWeek = t.DaysOfWeek & 0x7F;
      // Rotates the seven bits by one day per step. Saturday (0x40) moves to 0x80, which the mask
      // cuts off, while the shift by 6 brings it back as Sunday (0x01).
      for (int i = 0; i < shift % 7; ++i) daysOfWeek = ((daysOfWeek << 1) | (daysOfWeek >> 6)) & 0x7F;
      const QString days = CalendarDays(daysOfWeek);
      // Without a weekday the line names none and so fits every day; StartsOn treats an empty mask
      // alike.
      return {(days.isEmpty() ? QString() : days + u' ') + QStringLiteral("*-*-* ") + time};
    }
    case ttMonthly: {
      if (shift != 0) return {};
      QStringList out;
      QStringList days;
      // Bits 0 to 30 are the days 1 to 31. Bit 31 is not a day number and gets its own line below.
      for (int b = 0; b < 31; ++b)
        if ((t.DaysOfMonth >> b) & 1u) days << Two(b + 1);
      if (!days.isEmpty()) out << QStringLiteral("*-%1-%2 %3").arg(months, days.join(u','), time);
      // "~" counts from the end of the month, so "*-02~01" is the last day of February in any
      // year.
      if (t.DaysOfMonth & 0x80000000u) out << QStringLiteral("*-%1~01 %2").arg(months, time);
      return out;
    }
    case ttMonthlyDow: {
      if (shift != 0) return {};
      QStringList out;
      const QString days = CalendarDays(t.DaysOfWeek);
      const QString prefix = days.isEmpty() ? QString() : days + u' ';
      // A week here is a block of seven days from the first of the month: b = 1 gives the days 08
      // to 14. Together with "Tue" that is the second Tuesday, as systemd wants both weekday and
      // date to match.
      for (int b = 0; b < 4; ++b)
        if ((t.WeeksOfMonth >> b) & 1)
          out << prefix + QStringLiteral("*-%1-%2..%3 %4").arg(months, Two(b * 7 + 1), Two(b * 7 + 7), time);
      // Bit 4 is the last week: from the seventh day before the month's end in steps of one day up
      // to the end. A weekday occurs just once in it.
      if ((t.WeeksOfMonth >> 4) & 1) out << prefix + QStringLiteral("*-%1~07/1 %2").arg(months, time);
      return out;
    }
    default: return {};
  }
}

}  // namespace

QStringList CalendarExpressions(const TTaskTrigger &t) {
  // Relies on the calendar types being neighbours in the enum, from ttTime to ttMonthlyDow.
  if (t.TriggerType < ttTime || t.TriggerType > ttMonthlyDow) return {};
  if (t.Interval == 0) return CalendarLines(t, TimeOf(t), 0);
  // "Repeat every ... for ...": the starts from the trigger's time on, one interval apart, before
  // the duration has passed. They are grouped by day and by minute and second, so that each
  // group is one line with a list of hours (at most one line per minute of an hour and day).
  const qint64 interval = std::max<qint64>(60, t.Interval);
  // A duration of 0 means without end; the cap then limits how many starts are listed.
  const qint64 duration = std::min<qint64>(t.Duration == 0 ? kRepeatUnlimited : t.Duration, kRepeatLongest);
  const QTime start = t.StartTime.isValid() ? t.StartTime.time() : QTime(0, 0);
  const qint64 first = start.hour() * 3600 + start.minute() * 60 + start.second();
  std::map<std::tuple<int, int, int>, QStringList> groups;  // (day, minute, second) -> hours
  for (qint64 offset = 0; offset < duration; offset += interval) {
    // at counts seconds from midnight of the start day and may pass 86400. A weekly Monday trigger
    // at 22:30, hourly for 4 hours, gives 81000, 84600, 88200 and 91800: hours 22 and 23 on day 0,
    // hours 00 and 01 on day 1. The lines are "Mon *-*-* 22,23:30:00" and "Tue *-*-* 00,01:30:00".
    const qint64 at = first + offset;
    // Every day looks alike to a daily trigger and every week to a weekly one.
    int day = int(at / 86400);
    if (t.TriggerType == ttDaily) day = 0;
    else if (t.TriggerType == ttWeekly) day %= 7;
    const int second = int(at % 86400);
    QStringList &hours = groups[{day, second / 60 % 60, second % 60}];
    // Once days are folded together, a long repetition meets the same hour again; it is listed
    // once.
    if (const QString h = Two(second / 3600); !hours.contains(h)) hours << h;
  }
  QStringList out;
  for (auto &[key, hours] : groups) {
    const auto [day, minute, second] = key;
    // The hours have two digits, so sorting them as text is sorting by number. A folded list may
    // have begun as 22,23,00.
    hours.sort();
    // Different days can give the same line, such as a weekly trigger on all seven weekdays after
    // its shift, so repeated lines are dropped.
    for (const QString &line : CalendarLines(t, hours.join(u',') + u':' + Two(minute) + u':' + Two(second), day))
      if (!out.contains(line)) out << line;
  }
  return out;
}

int64_t RunTimeLimitSeconds(const TTaskDefinition &task) {
  // Hours become seconds: 72 gives 259200. 0 means no limit.
  int64_t limit = int64_t(task.Settings.ExecutionTimeLimit) * 3600;
  // All triggers start the same service, which has one limit, so the shortest one counts. A
  // trigger's 3600 replaces the 259200 of the settings, and also a 0. Disabled triggers and those
  // without a timer have no say.
  for (const TTaskTrigger &t : task.Triggers)
    if (t.Enabled && TriggerHasTimer(t) && t.ExecutionTimeLimit > 0 && (limit == 0 || int64_t(t.ExecutionTimeLimit) < limit))
      limit = int64_t(t.ExecutionTimeLimit);
  return limit;
}

namespace {

// Whether the calendar trigger starts on that day.
bool StartsOn(const TTaskTrigger &t, const QDate &d) {
  // An empty month or weekday mask allows all, as in the calendar lines.
  const bool month = (t.MonthsOfYear & 0xFFF) == 0 || ((t.MonthsOfYear >> (d.month() - 1)) & 1);
  // Qt numbers Sunday 7, the mask has it at bit 0; the remainder maps one to the other.
  const bool weekday = (t.DaysOfWeek & 0x7F) == 0 || ((t.DaysOfWeek >> (d.dayOfWeek() % 7)) & 1);
  switch (t.TriggerType) {
    case ttDaily: return true;
    case ttWeekly: return weekday;
    case ttMonthly:
      // Either the day's own bit fits, or the bit for the last day on the month's last day: 30
      // April passes with either.
      return month && (((t.DaysOfMonth >> (d.day() - 1)) & 1u) ||
                       ((t.DaysOfMonth & 0x80000000u) && d.day() == d.daysInMonth()));
    case ttMonthlyDow: {
      if (!month || !weekday) return false;
      // Days 1 to 7 give 0, days 8 to 14 give 1. Day 29 gives 4 and counts only through the
      // last-week bit. In a month of 28 days the fourth and the last week are the same days.
      const int week = (d.day() - 1) / 7;
      return (week < 4 && ((t.WeeksOfMonth >> week) & 1)) ||
             (((t.WeeksOfMonth >> 4) & 1) && d.day() > d.daysInMonth() - 7);
    }
    default: return false;
  }
}

}  // namespace

QDateTime NextStartAfter(const TTaskTrigger &t, const QDateTime &after) {
  // A one-time trigger has no next start once its time is reached; the result is then invalid.
  if (t.TriggerType == ttTime) return t.StartTime.isValid() && t.StartTime > after ? t.StartTime : QDateTime();
  if (t.TriggerType < ttDaily || t.TriggerType > ttMonthlyDow) return {};
  // Milliseconds are cut off, because the calendar lines know only whole seconds.
  const QTime time = t.StartTime.isValid() ? QTime(t.StartTime.time().hour(), t.StartTime.time().minute(),
                                                   t.StartTime.time().second())
                                           : QTime(0, 0);
  // Tries day after day, beginning with the day of after, whose start may still lie ahead. The
  // span of 400 days covers a full year; when no day in it fits, the result is invalid.
  for (QDate d = after.date(); d <= after.date().addDays(400); d = d.addDays(1)) {
    if (!StartsOn(t, d)) continue;
    const QDateTime at(d, time);
    // Must be strictly later, so passing the last result as after moves on to the next start.
    if (at > after) return at;
  }
  return {};
}

// Whether the service needs the check command, that is, whether a rule exists that the timers
// cannot express.
bool NeedsGuard(const TTaskDefinition &task, const QDateTime &now) {
  if (task.Settings.RunOnlyIfNetwork) return true;
  for (const TTaskTrigger &t : task.Triggers) {
    // A one-time trigger names its full date in the calendar line, so it never needs the check.
    if (!t.Enabled || !TriggerHasTimer(t) || t.TriggerType == ttTime) continue;
    // The lines carry neither an end nor a first day. A start already passed needs no check, so
    // the answer depends on now and may differ when the unit is written again later.
    if (t.EndTime.isValid() || (t.StartTime.isValid() && t.StartTime > now)) return true;
    // An interval of 1 is what the plain line does by itself; only larger ones need counting.
    if ((t.TriggerType == ttDaily && t.DaysInterval > 1) || (t.TriggerType == ttWeekly && t.WeeksInterval > 1))
      return true;
  }
  return false;
}

bool ScheduledStartAllowed(const TTaskDefinition &task, const QDateTime &now, bool networkUp) {
  // The network rule belongs to the task and is tested before any trigger.
  if (task.Settings.RunOnlyIfNetwork && !networkUp) return false;
  // One allowing trigger is enough: the check command gets only the service name and cannot tell
  // which timer fired.
  for (const TTaskTrigger &t : task.Triggers)
    if (TriggerHasTimer(t) && TriggerAllows(t, now)) return true;
  return false;
}

// Unit files are read line by line, so a line break in a value would begin a line of its own.
// Returns the first value with such a character, or an empty string when there is none; a found
// value is never empty.
QString UnitValueWithControlCharacter(const QString &taskName, const TTaskDefinition &task, const QString &program) {
  const auto bad = [](const QString &v) {
    for (const QChar c : v)
      if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control ||
          c.unicode() == 0x2028 || c.unicode() == 0x2029)
        return true;
    return false;
  };
  // These are the values that go into systemd's own lines as text. The other texts of the
  // definition are stored percent-encoded and are not looked at.
  QStringList values{taskName, program};
  for (const TTaskAction &a : task.Actions) values << a.ExecPath << a.ExecArguments << a.ExecWorkingDirectory;
  for (const QString &v : values)
    if (bad(v)) return v;
  return QString();
}

QString ServiceUnitText(const QString &taskName, const TTaskDefinition &task, const QString &program, const QDateTime &now) {
  // "%" begins a specifier in systemd, so a literal one in the name is doubled.
  QString s = QStringLiteral("[Unit]\nDescription=Arcavel: %1\n").arg(QString(taskName).replace(u'%', QStringLiteral("%%")));
  if (task.Settings.DisallowOnBatteries) s += QStringLiteral("ConditionACPower=true\n");
  s += QStringLiteral("\n[Service]\nType=oneshot\n");
  // When an ExecCondition command ends with a code from 1 to 254, systemd skips the start without
  // marking the service as failed.
  if (NeedsGuard(task, now))
    s += QStringLiteral("ExecCondition=%1 %2 %3\n")
             .arg(QuoteExecArgument(program), QuoteExecArgument(QStringLiteral("-schedcheck")),
                  QuoteExecArgument(ServiceUnitName(taskName)));
  QString workDir;
  // A oneshot service may have several ExecStart lines. systemd runs them in order and does not go
  // on after one that fails, so the order of the actions matters. Actions that are not programs or
  // have no path write no line.
  for (const TTaskAction &a : task.Actions) {
    if (a.ActionType != taExec || a.ExecPath.isEmpty()) continue;
    QStringList args{QuoteExecArgument(a.ExecPath)};
    // The arguments are split by command-line rules and quoted again one by one by systemd's
    // rules, because the two differ in "%" and "$".
    for (const QString &arg : SplitCommandLine(a.ExecArguments)) args << QuoteExecArgument(arg);
    s += QStringLiteral("ExecStart=") + args.join(u' ') + u'\n';
    // A unit has one working directory, so the first action that names one sets it for all.
    if (workDir.isEmpty()) workDir = a.ExecWorkingDirectory;
  }
  // The "-" before the path lets the service start even when the directory does not exist.
  if (!workDir.isEmpty()) s += QStringLiteral("WorkingDirectory=-") + QString(workDir).replace(u'%', QStringLiteral("%%")) + u'\n';
  // A oneshot service's run limit is its start time-out (RuntimeMaxSec= does not apply to it).
  const int64_t limit = RunTimeLimitSeconds(task);
  s += QStringLiteral("TimeoutStartSec=%1\n").arg(limit == 0 ? QStringLiteral("infinity") : QString::number(limit));
  // A user manager may lower the priority, never raise it.
  static const int kNice[] = {19, 15, 10, 0, 0, 0, 0};
  // The priority is the index: 0 gives 19, 2 gives 10. From 3 on the entry is 0 and no line is
  // written.
  if (const int nice = kNice[std::min<int>(task.Settings.Priority, 6)]; nice > 0)
    s += QStringLiteral("Nice=%1\n").arg(nice);
  TUnitKeys keys;
  // The name is written apart, since the definition's table has no key for it; the unit's file
  // name holds it only in escaped form.
  keys.WriteString(QString(), QStringLiteral("Name"), Enc(taskName));
  TaskKeys().Write(keys, task);
  // systemd ignores sections whose name begins with "X-", so the stored definition does not
  // disturb it.
  return s + QStringLiteral("\n[X-Arcavel]\n") + keys.SectionLines();
}

QString TimerUnitText(const QString &taskName, const TTaskDefinition &task, int index) {
  // index must be a position in task.Triggers; it is not checked here.
  const TTaskTrigger &t = task.Triggers[size_t(index)];
  // Unit= is needed because the timer's name carries the trigger number, and systemd would
  // otherwise look for a service of that same name. All three texts are filled in by one arg()
  // call, so a "%2" within the name is not taken for a place to fill.
  QString s = QStringLiteral("[Unit]\nDescription=Arcavel: %1 (%2)\n\n[Timer]\nUnit=%3\n")
                  .arg(QString(taskName).replace(u'%', QStringLiteral("%%")), TriggerTypeAsString(t.TriggerType),
                       ServiceUnitName(taskName));
  if (t.TriggerType == ttLogon) {
    // The user manager starts with the first session of the user.
    s += QStringLiteral("OnStartupSec=%1\n").arg(t.Delay);
  } else {
    // Several OnCalendar lines add up: the timer fires at each time that one of them names.
    for (const QString &e : CalendarExpressions(t)) s += QStringLiteral("OnCalendar=") + e + u'\n';
    // Without this line systemd may delay a timer by up to a minute to bundle wake-ups.
    s += QStringLiteral("AccuracySec=1s\n");
    if (t.RandomDelay > 0) s += QStringLiteral("RandomizedDelaySec=%1\n").arg(t.RandomDelay);
    // systemd then remembers the last run on disk and makes up one start when the timer becomes
    // active after a missed time.
    if (task.Settings.RunIfMissed) s += QStringLiteral("Persistent=true\n");
  }
  // Takes effect when the timer is enabled; it is then started along with the other timers.
  s += QStringLiteral("\n[Install]\nWantedBy=timers.target\n");
  return s;
}

std::optional<TTaskDefinition> ParseServiceUnit(const QString &text, QString *taskName) {
  TUnitKeys keys;
  bool inSection = false, seen = false;
  for (QString line : text.split(u'\n')) {
    // Also removes a carriage return at the end of a line.
    line = line.trimmed();
    if (line.startsWith(u'[')) {
      // Each section header switches reading on or off, so keys such as Description of the systemd
      // sections are not taken.
      inSection = line == QStringLiteral("[X-Arcavel]");
      seen = seen || inSection;
      continue;
    }
    // Splits at the first "=" only, because the stored lines of pairs contain more of them.
    const qsizetype eq = line.indexOf(u'=');
    if (inSection && eq > 0) keys.WriteString(QString(), line.left(eq), line.mid(eq + 1));
  }
  // Without the section there is no stored definition to return. An empty section is enough to get
  // a definition.
  if (!seen) return std::nullopt;
  // taskName may be null. It is set only when the section was found, and is empty when the Name
  // key is missing.
  if (taskName) *taskName = Dec(keys.ReadString(QString(), QStringLiteral("Name"), QString()));
  TTaskDefinition task;
  TaskKeys().Read(keys, task);
  return task;
}

}  // namespace arcavel
