/*
 * Builds, edits and describes the scheduled task definition that the systemd units are made from.
 * Actions and triggers are appended to the definition's vectors and handed back by reference,
 * while SelectedAction acts as a shared cursor that adding, deleting and searching actions all
 * move. The text functions come in pairs, one writing a date or duration in task XML form and the
 * other reading it back. TriggerString turns a trigger's bit masks and intervals into one
 * translated sentence, with the small helpers for day names, month names and intervals supplying
 * its parts.
 */
#include "schedule/TaskDefinition.h"

#include "base/Language.h"
#include "base/SafeFormat.h"
#include "platform/Clock.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace arcavel {

// The default branch covers taExec and also a value outside the enumeration.
QString ActionTypeAsString(TTaskActionType type) {
  switch (type) {
    case taCom: return _("File handler");
    case taMail: return _("Send an email");
    case taMessage: return _("Display a message");
    default: return _("Start a program");
  }
}

// Both monthly kinds share one label here; TriggerString is what tells them apart. The default
// branch takes ttCustom.
QString TriggerTypeAsString(TTaskTriggerType type) {
  switch (type) {
    case ttEvent: return _("On an event");
    case ttTime: return _("One time");
    case ttDaily: return _("Daily");
    case ttWeekly: return _("Weekly");
    case ttMonthly:
    case ttMonthlyDow: return _("Monthly");
    case ttIdle: return _("On idle");
    case ttRegistration: return _("On task creation/modification");
    case ttBoot: return _("At startup");
    case ttLogon: return _("At log on");
    case ttSessionStateChange: return _("On session state change");
    default: return _("Custom trigger");
  }
}

// --- Definition ---

TTaskAction &TTaskDefinition::NewAction(TTaskActionType type) {
  // The action goes into the vector first and is then filled in place. The returned reference
  // lasts only until Actions next grows or loses an element, so finish with it before adding
  // another.
  Actions.push_back({});
  Actions.back().ActionType = type;
  SelectedAction = int(Actions.size()) - 1;
  return Actions.back();
}

TTaskTrigger &TTaskDefinition::NewTrigger(TTaskTriggerType type) {
  Triggers.push_back({});
  TTaskTrigger &t = Triggers.back();
  t.TriggerType = type;
  const QDateTime now = Clock().NowLocal();
  // Rebuilding the time from hour, minute and second drops the milliseconds. DateTimeToXml writes
  // whole seconds, so a start that kept them would compare unequal after being written and read
  // back.
  t.StartTime = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
  // The user is copied now; a later change of UserId does not reach triggers that already exist.
  t.LogonUserId = UserId;
  return t;
}

bool TTaskDefinition::DeleteAction(int index) {
  if (index >= 0 && index < int(Actions.size())) Actions.erase(Actions.begin() + index);
  // This runs after the erase, so it compares with the shortened list: with three actions and the
  // last selected, deleting index 2 leaves size 2, and 2 >= 2 clears the selection.
  if (SelectedAction >= int(Actions.size())) SelectedAction = -1;
  return true;
}

bool TTaskDefinition::DeleteTrigger(int index) {
  if (index >= 0 && index < int(Triggers.size())) Triggers.erase(Triggers.begin() + index);
  return true;
}

int TTaskDefinition::IndexOfApp(const QString &appFilter) {
  // Cleared before the search, so an empty filter or a failed search leaves nothing selected
  // rather than the previous choice.
  SelectedAction = -1;
  if (appFilter.isEmpty()) return -1;
  // The program's file name, not the tail of its path: "myarcavel" is another program.
  const QString name = FileNameOfPath(appFilter);
  for (int i = 0; i < int(Actions.size()); ++i)
    if (Actions[size_t(i)].ActionType == taExec && FileNameOfPath(Actions[size_t(i)].ExecPath) == name) {
      SelectedAction = i;
      break;
    }
  return SelectedAction;
}

int TTaskDefinition::IndexOfNextExecAction(int fromIndex) {
  SelectedAction = -1;
  // A negative fromIndex starts at 0. Passing the last result plus one walks through the program
  // actions in order; stop at -1, since -1 + 1 would begin again at the first.
  for (int i = std::max(fromIndex, 0); i < int(Actions.size()); ++i)
    if (Actions[size_t(i)].ActionType == taExec) {
      SelectedAction = i;
      break;
    }
  return SelectedAction;
}

bool TTaskDefinition::operator==(const TTaskDefinition &o) const {
  // Fields are listed by hand, unlike the defaulted comparisons of the action, trigger and
  // settings structs, so a new field of the definition must be added here to count as a
  // difference.
  return Author == o.Author && Date == o.Date && Description == o.Description && Documentation == o.Documentation &&
         UserData == o.UserData && DisplayName == o.DisplayName && GroupId == o.GroupId && Id == o.Id &&
         UserId == o.UserId && LogonType == o.LogonType && Enabled == o.Enabled &&
         HighestRunLevel == o.HighestRunLevel && Settings == o.Settings && Actions == o.Actions &&
         Triggers == o.Triggers;
}

// --- Texts of the task XML ---

QString DateTimeToXml(const QDateTime &local, bool withZone) {
  if (!local.isValid()) return {};
  QString s = local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
  if (!withZone) return s;
  // The offset in force on that date, not today's: a summer date keeps its summer offset.
  const int offset = local.offsetFromUtc() / 60;
  if (offset == 0) return s + u'Z';
  // The sign is written apart from the digits because integer division would lose it: an offset of
  // -30 minutes has hour part 0 but must read "-00:30". An offset of 330 gives "+05:30".
  s += offset < 0 ? u'-' : u'+';
  return s + QStringLiteral("%1:%2").arg(std::abs(offset) / 60, 2, 10, QLatin1Char('0')).arg(std::abs(offset) % 60, 2, 10, QLatin1Char('0'));
}

QDateTime ParseXmlDateTime(const QString &text, bool *withZone) {
  if (withZone) *withZone = false;
  static const QRegularExpression re(QStringLiteral(
      R"(^\s*(\d{1,4})-(\d{1,2})-(\d{1,2})T(\d{1,2}):(\d{1,2}):(\d{1,2})(\.\d+)?\s*(Z|[+-]\d{2}:?\d{2})?\s*$)"),
                                     QRegularExpression::CaseInsensitiveOption);
  // The pattern checks only the shape; ranges are left to QDate and QTime below, so
  // "2024-02-30T10:00:00" matches here and is then rejected as an invalid date. A fraction of a
  // second is accepted but not carried into the time.
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return {};
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  if (!date.isValid() || !time.isValid()) return {};
  const QString zone = m.captured(8);
  if (withZone) *withZone = !zone.isEmpty() || !m.captured(7).isEmpty();
  // Without a zone the digits are taken as local wall-clock time, which matches what DateTimeToXml
  // writes when withZone is false.
  if (zone.isEmpty()) return QDateTime(date, time);
  int offset = 0;
  if (zone.compare(QStringLiteral("Z"), Qt::CaseInsensitive) != 0) {
    QString digits = zone.mid(1);
    digits.remove(u':');
    // With the colon removed both spellings read alike: "+05:30" and "+0530" give 5 * 60 + 30 =
    // 330 minutes, or 19800 seconds, the unit QTimeZone takes.
    offset = (digits.left(2).toInt() * 60 + digits.mid(2, 2).toInt()) * 60;
    if (zone.startsWith(u'-')) offset = -offset;
  }
  return QDateTime(date, time, QTimeZone(offset)).toLocalTime();
}

QString RunTimeToStr(const QDateTime &local) {
  if (!local.isValid() || local.date() < QDate(2000, 1, 1)) return {};
  return QLocale().toString(local, QLocale::ShortFormat);
}

QString SecondsToDuration(uint32_t seconds) {
  if (seconds == 0) return {};
  QString s = QStringLiteral("P");
  if (const uint32_t days = seconds / 86400) s += QString::number(days) + u'D';
  const uint32_t rest = seconds % 86400;
  // Whole days end here, because "T" may only stand before a time part: 86400 gives "P1D", while
  // 90061 goes on to "P1DT1H1M1S".
  if (rest == 0) return s;
  s += u'T';
  if (rest / 3600) s += QString::number(rest / 3600) + u'H';
  if (rest / 60 % 60) s += QString::number(rest / 60 % 60) + u'M';
  if (rest % 60) s += QString::number(rest % 60) + u'S';
  return s;
}

uint32_t DurationToSeconds(const QString &text) {
  static const QRegularExpression re(
      QStringLiteral(R"(^P(?:(\d+)D)?(?:T(?:(\d+)H)?(?:(\d+)M)?(?:(\d+)S)?)?$)"), QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch m = re.match(text.trimmed());
  if (!m.hasMatch()) return 0;
  // Summed in 64 bits and then capped, so a long duration does not wrap to a short one: "P50000D"
  // is 4320000000 seconds and becomes UINT32_MAX. Absent parts are empty captures and count as 0.
  const uint64_t total = m.captured(1).toULongLong() * 86400 + m.captured(2).toULongLong() * 3600 +
                         m.captured(3).toULongLong() * 60 + m.captured(4).toULongLong();
  return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}

namespace {

QString Plural(const char *one, const char *many, uint32_t n) {
  // The texts arrive marked with N_ but untranslated, and are looked up here. The singular form
  // carries no number.
  return n == 1 ? _(one) : SafeFormat(_(many), {n});
}

QString Joined(const QStringList &items) { return items.join(QStringLiteral(", ")); }

QString DayNames(int32_t daysOfWeek) {
  // Bit 0 Sunday; the locale's day numbers run 1 Monday .. 7 Sunday.
  QStringList l;
  // For example, a mask of 42 has bits 1, 3 and 5 set and gives Monday, Wednesday, Friday.
  for (int b = 0; b < 7; ++b)
    if ((daysOfWeek >> b) & 1) l << LanguageLocale().dayName(b == 0 ? 7 : b, QLocale::LongFormat);
  return Joined(l);
}

QString MonthNames(int32_t months) {
  QStringList l;
  for (int b = 0; b < 12; ++b)
    if ((months >> b) & 1) l << QLocale().monthName(b + 1, QLocale::LongFormat);
  return Joined(l);
}

}  // namespace

QString IntervalText(uint32_t s) {
  // The remainder is dropped, not rounded: 5400 seconds reads "every hour" and 172800 "every 2
  // days".
  if (s >= 86400) return Plural(N_("every day"), N_("every %u days"), s / 86400);
  if (s >= 3600) return Plural(N_("every hour"), N_("every %u hours"), s / 3600);
  if (s >= 60) return Plural(N_("every minute"), N_("every %u minutes"), s / 60);
  return Plural(N_("every second"), N_("every %u seconds"), s);
}

QString TTaskTrigger::TriggerString() const {
  const QString time = StartTime.isValid() ? StartTime.toString(QStringLiteral("HH:mm")) : QStringLiteral("00:00");
  const QString date = StartTime.isValid() ? QLocale().toString(StartTime.date(), QLocale::ShortFormat) : QString();
  const QString startSuffix =
      StartTime.isValid() ? SafeFormat(_(", starting at %0:s on %1:s"), {time, date}) : QString();
  switch (TriggerType) {
    case ttTime: return SafeFormat(_("At %0:s on %1:s"), {time, date});
    case ttDaily: {
      if (DaysInterval <= 1) return SafeFormat(_("At %s every day"), {time});
      // DaysInterval is at least 2 here, so the unsigned conversion cannot wrap. For the
      // repetition, section(u' ', 1) cuts the first word: an Interval of 900 and a Duration of
      // 10800 read "repeat every 15 minutes for a duration of 3 hours".
      QString s = SafeFormat(_("At %0:s every %1:u days"), {time, unsigned(DaysInterval)});
      // The interval texts begin with "every" themselves; the duration is named as a span.
      if (Interval > 0)
        s += SafeFormat(_(" - After triggered, repeat %0:s for a duration of %1:s"),
                        {IntervalText(Interval), Duration == 0 ? _("unlimited")
                                                               : IntervalText(Duration).section(u' ', 1)});
      return s;
    }
    case ttWeekly:
      if (WeeksInterval >= 2)
        return SafeFormat(_("At %0:s every %1:s of every %2:u weeks, starting %3:s"),
                          {time, DayNames(DaysOfWeek), unsigned(WeeksInterval), date});
      return SafeFormat(_("At %0:s every %1:s of every week, starting %2:s"), {time, DayNames(DaysOfWeek), date});
    case ttMonthly: {
      QStringList days;
      // The loop stops at bit 30, since bit 31 means the last day and is named separately:
      // 0x80000005 lists 1, 3, Last.
      for (int b = 0; b < 31; ++b)
        if ((DaysOfMonth >> b) & 1u) days << QString::number(b + 1);
      if (DaysOfMonth & 0x80000000u) days << _("Last");
      return SafeFormat(_("At %0:s on %1:s of %2:s, starting %3:s"), {time, Joined(days), MonthNames(MonthsOfYear), date});
    }
    case ttMonthlyDow: {
      // The static table keeps the untranslated texts and each is translated when used, so the
      // table does not fix the language of the first call.
      static const char *const kWeeks[] = {N_("First"), N_("Second"), N_("Third"), N_("Fourth"), N_("Last")};
      QStringList weeks;
      for (int b = 0; b < 5; ++b)
        if ((WeeksOfMonth >> b) & 1) weeks << _(kWeeks[b]);
      return SafeFormat(_("Runs on the %0:s %1:s, each %2:s starting %3:s"),
                        {Joined(weeks), DayNames(DaysOfWeek), MonthNames(MonthsOfYear), date});
    }
    case ttIdle: return _("When computer is idle");
    case ttRegistration: return _("When task is created or modified");
    case ttBoot: return _("At system startup") + startSuffix;
    case ttLogon:
      // NewTrigger fills LogonUserId from the definition's user; an empty one means the trigger is
      // not tied to a single user.
      return (LogonUserId.isEmpty() ? _("At logon of any user") : SafeFormat(_("At logon of %s"), {LogonUserId})) +
             startSuffix;
    case ttEvent: return _("On an event") + startSuffix;
    // Session state change and custom triggers end up here.
    default: return _("Unknown");
  }
}

}  // namespace arcavel
