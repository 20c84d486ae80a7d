/*
 * Turns an automatic start slot into preferences keys and back, and into the sentences that
 * describe its schedule. One static key table serves loading, full saving and the partial save
 * after a run, where group marks select the keys to write. Its entries stand in a needed order,
 * since some readers use fields that earlier entries have filled. Dates are doubles whose whole
 * part is the day; SplitValue and JoinValue convert them to and from the stored day and
 * millisecond pairs. The description methods only read the slot.
 */
#include "model/AutoTask.h"

#include "base/FileTimes.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/DateTimeText.h"
#include "model/IniKeyTable.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"

#include <cmath>

namespace arcavel {
namespace {

using TAutoTaskKeys = TIniKeyTable<TAutoTask, TMemIniFile>;

// Both flags lie above the low byte of the stored WeekDay number, which holds the weekday mask
// itself.
constexpr uint32_t kWeekDayStored = 0x200;  // marks files that store the weekdays of asDailyAt
constexpr uint32_t kRunIfMissedBit = 0x100;

// The marks of the keys a finished run stores (SaveScheduleToIni).
enum : unsigned { kgExitCode = 1, kgStep = 2 };

// Whole days and milliseconds of the day of a date value (the time of day counts forward, also
// for values before 1899-12-30, as the stored texts do).
void SplitValue(double v, int64_t &days, int64_t &ms) {
  // Floor, not truncation, keeps the milliseconds positive: -1.25 gives day -2 and 64800000 ms,
  // which is 18:00.
  days = int64_t(std::floor(v));
  ms = std::llround((v - double(days)) * double(kMsPerDay));
  // Rounding can reach a full day when the value lies less than half a millisecond before
  // midnight. The carry keeps ms below kMsPerDay.
  if (ms >= kMsPerDay) {
    ++days;
    ms -= kMsPerDay;
  }
}

// The inverse of SplitValue: day -2 with 64800000 ms gives -1.25 again.
double JoinValue(int64_t days, int64_t ms) { return double(days) + double(ms) / double(kMsPerDay); }

// Stored values carry a readable text after the number, as in "693596 ; 1900-01-01"; just the part
// before the semicolon counts on reading.
int64_t StoredInt(const TMemIniFile &ini, const QString &section, const QString &key, int64_t def) {
  return Int64BeforeChar(ini.ReadString(section, key, QString()), u';', def);
}

// Nothing to read: the key is read with the one before it.
void ReadWithPrevious(const TMemIniFile &, const QString &, const QString &, TAutoTask &) {}

// Built on the first call and shared by all slots afterwards. InGroups marks the entry directly
// before it, so a new key must not be put between an entry and its mark.
const TAutoTaskKeys &AutoTaskKeys() {
  static const TAutoTaskKeys table = [] {
    TAutoTaskKeys t;
    // The task file is the preferences reader's (it decides which slots are free).
    t.Custom(u"Name", ReadWithPrevious,
             [](TMemIniFile &ini, const QString &s, const QString &k, const TAutoTask &r) { ini.WriteString(s, k, r.TaskPath); })
        .Custom(u"Caption",
                [](const TMemIniFile &ini, const QString &s, const QString &k, TAutoTask &r) {
                  const QString caption = ini.ReadString(s, k, QString());
                  // An empty or missing caption leaves the present name, such as the one the
                  // constructor took from the file name.
                  if (!caption.isEmpty()) r.TaskName = caption;
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TAutoTask &r) { ini.WriteString(s, k, r.TaskName); })
        .Int(u"Mode", &TAutoTask::BuProcess, asNone, InRange(0, asByRequest))
        .Int(u"AutoEnd", &TAutoTask::AutoEnd, iaDelay, InRange(0, iaNone))
        .Int(u"Priority", &TAutoTask::ThPr, tpNormal, InRange(0, tpTimeCritical))
        .Int(u"ErrorStatus", &TAutoTask::ErrStatus, 0)
        .InGroups(kgExitCode)
        .Int(u"StepMode", [](auto &r) -> auto & { return r.SchedProps.StepMode; }, 0)
        // Steps per cycle, with the step of the full backup in the thousands.
        .Custom(u"Cycles",
                [](const TMemIniFile &ini, const QString &s, const QString &k, TAutoTask &r) {
                  TSchedule &p = r.SchedProps;
                  const int32_t c = ini.ReadInteger(s, k, 1);
                  // Needs StepMode, so that key has to stay ahead of this one. For StepMode 1 a
                  // stored 5028 gives FullStep 5 and 28 steps; for other modes the thousands are
                  // dropped and FullStep becomes 0.
                  p.StepsPerCycle = p.StepMode != 1 ? c % 1000 : c;
                  if (p.StepsPerCycle > 1000) {
                    p.FullStep = p.StepsPerCycle / 1000;
                    p.StepsPerCycle %= 1000;
                  } else {
                    p.FullStep = 0;
                  }
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TAutoTask &r) {
                  // The packing is reversible only while StepsPerCycle stays below 1000.
                  ini.WriteInteger(s, k, r.SchedProps.FullStep * 1000 + r.SchedProps.StepsPerCycle);
                })
        // The current step, with the week of the cycle in the thousands.
        .Custom(u"ActCycle",
                [](const TMemIniFile &ini, const QString &s, const QString &k, TAutoTask &r) {
                  TSchedule &p = r.SchedProps;
                  const int32_t a = ini.ReadInteger(s, k, 1);
                  // A stored 2003 means week 2, step 3, while a plain 3 means week 0, step 3.
                  p.CurrentWeek = a > 1000 ? a / 1000 : 0;
                  p.CurrentStep = a > 1000 ? a % 1000 : a;
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TAutoTask &r) {
                  ini.WriteInteger(s, k, r.SchedProps.CurrentWeek * 1000 + r.SchedProps.CurrentStep);
                })
        .InGroups(kgStep)
        .Int(u"SchedMode", [](auto &r) -> auto & { return r.SchedProps.SchedMode; }, smNormal, InRange(0, smIncr2))
        .Int(u"LastCycle", [](auto &r) -> auto & { return r.SchedProps.LastCycle; }, 1000)
        .InGroups(kgStep)
        .Custom(u"WeekDay",
                [](const TMemIniFile &ini, const QString &s, const QString &k, TAutoTask &r) {
                  // A missing key reads as 127, which has all seven weekday bits set and neither
                  // flag.
                  const uint32_t wd = uint32_t(ini.ReadInteger(s, k, 127));
                  r.RunIfMissed = (wd & kRunIfMissedBit) != 0;
                  // Older files stored no weekdays for daily timed starts: such a task runs on
                  // every day.
                  r.WeekDay = ((wd & kWeekDayStored) != 0 || r.BuProcess != asDailyAt) ? (wd & 0xFF) : 127;
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TAutoTask &r) {
                  // The parts are added, not combined by OR, so WeekDay must fit in the low byte
                  // or it would spill into the flags. Monday to Friday with RunIfMissed gives 31 +
                  // 512 + 256 = 799, which reads back as 31 with the flag set.
                  ini.WriteInteger(s, k, int32_t(r.WeekDay + kWeekDayStored + (r.RunIfMissed ? kRunIfMissedBit : 0)));
                })
        // The last run: a day number and the milliseconds of the day, read together.
        .Custom(u"LastDate",
                [](const TMemIniFile &ini, const QString &s, const QString &k, TAutoTask &r) {
                  const int64_t day = StoredInt(ini, s, k, 0);
                  const int64_t ms = StoredInt(ini, s, QStringLiteral("LastTime"), 0);
                  // Day numbers before 1900, including the 0 written for a task that has never
                  // run, become LastTime 0. Day 693596 with 43200000 ms becomes 2.5.
                  r.LastTime = day < kDayNumber1900 ? 0 : JoinValue(day - kDayNumberOffset, ms);
                  // The limit is the coming midnight, so a time later today is still accepted.
                  if (r.LastTime > TodayValue() + 1) r.LastTime = 0;  // a last run in the future never happened
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TAutoTask &r) {
                  ini.WriteString(s, k, DayNumberText(r.LastTime, true));
                })
        .InGroups(kgStep)
        .Custom(u"LastTime", ReadWithPrevious,
                [](TMemIniFile &ini, const QString &s, const QString &k, const TAutoTask &r) {
                  ini.WriteString(s, k, TimeOfDayText(r.LastTime, false));
                })
        .InGroups(kgStep)
        // The next start, likewise; a day before 1900 means today.
        .Custom(u"BackupDate",
                [](const TMemIniFile &ini, const QString &s, const QString &k, TAutoTask &r) {
                  // A missing day falls back to today and a missing time to 28800000 ms, which is
                  // 08:00, the same time of day that Reset sets.
                  const int64_t day = StoredInt(ini, s, k, int64_t(TodayValue()) + kDayNumberOffset);
                  const int64_t ms = StoredInt(ini, s, QStringLiteral("BackupTime"), 28800000);
                  // The default NextTime of 1/3 is stored as day 693594, which is below the 1900
                  // limit, and so comes back as today at 08:00.
                  r.NextTime = day < kDayNumber1900 ? JoinValue(int64_t(std::floor(NowValue())), ms)
                                                    : JoinValue(day - kDayNumberOffset, ms);
                },
                [](TMemIniFile &ini, const QString &s, const QString &k, const TAutoTask &r) {
                  ini.WriteString(s, k, DayNumberText(r.NextTime, false));
                })
        .InGroups(kgStep)
        .Custom(u"BackupTime", ReadWithPrevious,
                [](TMemIniFile &ini, const QString &s, const QString &k, const TAutoTask &r) {
                  ini.WriteString(s, k, TimeOfDayText(r.NextTime, true));
                })
        .InGroups(kgStep);
    return t;
  }();
  return table;
}

}  // namespace

int DayOfWeekOf(double dt) {
  // 1899-12-30 was a Saturday.
  const int64_t d = int64_t(std::floor(dt));
  // Day 0 gives 5 + 1 = 6, Saturday. The second +7 and %7 are needed because the remainder of a
  // negative number is negative in C++: day -6 gives -1, then 6, and so 7 for Sunday.
  return int(((d + 5) % 7 + 7) % 7) + 1;
}

// The readable date is added only for values above 0. With zeroBefore1900 a value of 0 therefore
// yields just "0", which the LastDate reader takes as never.
QString DayNumberText(double dt, bool zeroBefore1900) {
  int64_t days, ms;
  SplitValue(dt, days, ms);
  int64_t number = days + kDayNumberOffset;
  if (zeroBefore1900 && number < kDayNumber1900) number = 0;
  QString s = QString::number(number);
  if (dt > 0) s += QStringLiteral(" ; ") + IsoDateText(dt);
  return s;
}

QString TimeOfDayText(double dt, bool zeroBelowOneSecond) {
  int64_t days, ms;
  SplitValue(dt, days, ms);
  if (zeroBelowOneSecond && ms < 1000) ms = 0;
  // The readable time is built from the adjusted ms, not from dt, so that number and text agree
  // after the rounding or zeroing above.
  return QString::number(ms) + QStringLiteral(" ; ") + IsoTimeText(JoinValue(0, ms));
}

TAutoTask::TAutoTask(const QString &name) : TaskPath(name) {
  // The name of the file without its last extension (a name may hold further dots).
  const QString file = name.mid(name.lastIndexOf(u'/') + 1);
  const qsizetype dot = file.lastIndexOf(u'.');
  // A dot in first place does not start an extension: "/x/a.b.job" gives "a.b", but "/x/.job"
  // keeps ".job".
  TaskName = dot > 0 ? file.left(dot) : file;
  Reset();
}

// Both constructors rely on this, because the plain number and enum members have no initial values
// of their own. A new member of that kind must be set here too.
void TAutoTask::Reset() {
  BuProcess = asNone;
  ThPr = tpNormal;
  AutoEnd = iaDelay;
  ErrStatus = 0;
  SchedProps = TSchedule{};
  SchedProps.StepMode = 0;
  SchedProps.LastCycle = 1000;
  SchedProps.CurrentStep = 1;
  SchedProps.CurrentWeek = 0;
  SchedProps.StepsPerCycle = 1;
  SchedProps.FullStep = 0;
  SchedProps.SchedMode = smNormal;
  WeekDay = 127;
  RunIfMissed = true;
  LastTime = 0;
  // One third of day 0 is 08:00 without a real date; loading it back from a file puts it on the
  // current day.
  NextTime = 1.0 / 3.0;
}

// TaskPath is not touched here, because the Name entry reads nothing. The caller has to set it
// separately.
void TAutoTask::LoadFromIni(const TMemIniFile &ini, const QString &section) {
  AutoTaskKeys().ReadIn(ini, *this, section);
}

// Not const, since saving a free slot also resets the object in memory. Reset leaves TaskName
// alone, so it is cleared separately.
void TAutoTask::SaveToIni(TUnicodeIniFile &ini, const QString &section) {
  if (TaskPath.isEmpty()) {
    Reset();
    TaskName.clear();
  }
  // Erasing first keeps old values in the section from surviving beside the newly written ones.
  ini.EraseSectionValues(section);
  AutoTaskKeys().WriteIn(ini, *this, section);
}

// Unlike SaveToIni this does not erase the section, so settings outside the chosen groups stay as
// stored. ErrStatus must be set before the write, as the table takes it from the object.
void TAutoTask::SaveScheduleToIni(TUnicodeIniFile &ini, const QString &section, int32_t exitCode, bool buSucceeded) {
  ErrStatus = exitCode;
  // A failed or cancelled run keeps the old step and times.
  AutoTaskKeys().WriteIn(ini, *this, section, buSucceeded ? kgExitCode | kgStep : kgExitCode);
}

// Monday is day 1 but bit 0, hence the shift by one less. With WeekDay 31 a Saturday, day 6, tests
// bit 5 and gives false.
bool TAutoTask::WeekdayInSchedule(double dt) const { return (WeekDay >> (DayOfWeekOf(dt) - 1)) & 1u; }

QString TAutoTask::GetScheduleDesc() const { return GetScheduleDesc(NowValue()); }

QString TAutoTask::GetScheduleDesc(double now) const {
  if (TaskPath.isEmpty()) return {};
  double next = NextTime;
  const double today = std::floor(now);
  if (BuProcess == asDailyAt && next <= now) {
    // A start that passed while the window was shown: the timer's first pass in the background
    // moves it to today's time when that is still ahead on an allowed day, else runs it then.
    if (!(WeekdayInSchedule(now) && next - std::floor(next) > now - today))
      return SafeFormat(_("Missed at %s: runs as soon as the window is in the background"),
                        {FormatValueText(DisplayTimeFormat, next)});
    next = today + (next - std::floor(next));
  }
  const QString time = FormatValueText(DisplayTimeFormat, next);
  const QString day = LongDayName(DayOfWeekOf(next));
  // Counts calendar days, not spans of 24 hours: at 23:50 a start at 00:10 is already one day
  // away. A due day in the past gives a negative number and falls under the "today" texts.
  const double days = std::floor(next) - today;
  switch (BuProcess) {
    case asLogon: return _("On next logon");
    case asDaily: return _("Tomorrow on logon");
    case asDailyAt:
      if (days < 1) return _("Today at ") + time;
      if (days < 2) return SafeFormat(_("Tomorrow at %s"), {time});
      return SafeFormat(_("Next %s at %s"), {day, time});
    case asLogoff: return SafeFormat(_("On logoff not before %s"), {time});
    case asWeekly: return _("On first logon on ") + day;
    case asWeekDay: return days < 1 ? _("Today on next logoff") : _("On first logoff on ") + day;
    case asByRequest: return _("By request");
    case asNone:
    default: return _("Deactivated");
  }
}

QString TAutoTask::GetAltSchedDesc() const {
  const TSchedule &s = SchedProps;
  if (s.StepMode <= 0) return {};
  // Indexed by StepMode - 1, so the early return for values up to 0 is required. Higher modes than
  // 3 get no letters, just the step count.
  static const char16_t *const steps[] = {u"D", u"DW", u"W"};
  QString r = s.StepMode <= 3 ? QString::fromUtf16(steps[s.StepMode - 1]) : QString();
  r += QString::number(s.StepsPerCycle);
  // The entries must follow the order of the SchedMode values up to smIncr2, the last one the
  // check below lets through.
  static const char16_t *const modes[] = {u"", u"D", u"I", u"D2", u"I2"};
  if (s.SchedMode != smNormal && s.SchedMode <= smIncr2) r += u'-' + QString::fromUtf16(modes[s.SchedMode]);
  return r;
}

QString TAutoTask::GetScheduleInfo() const {
  const TSchedule &s = SchedProps;
  if (s.StepMode == 0) return _("No schedule configured!");
  const bool twice = s.SchedMode == smDiff2 || s.SchedMode == smIncr2;
  QString mode;
  if (s.SchedMode == smDiff || s.SchedMode == smDiff2)
    mode = _("As in task + Differential");
  else if (s.SchedMode == smIncr || s.SchedMode == smIncr2)
    mode = _("As in task + Incremental");
  else
    mode = _("As defined in task");
  const QString head = _("Mode: ") + mode + QStringLiteral("\r\n");
  // Only a daily schedule made of whole weeks can be described by weekday names; other lengths,
  // such as 10 steps, use the general text further down.
  if (s.SchedMode != smNormal && s.StepMode == 1 && s.StepsPerCycle > 0 && s.StepsPerCycle % 7 == 0) {
    // FullStep counts weekdays from 0 for Monday, while CurrentStep counts from 1. CurrentWeek
    // starts at 0 as well.
    QString fullDay = LongDayName(s.FullStep + 1);
    QString step = ShortDayName(s.CurrentStep);
    if (s.StepsPerCycle > 7) step += QStringLiteral(", ") + OrdinalText(s.CurrentWeek + 1) + _("week");
    // Weeks between two full backups. A cycle of 28 steps gives 4, but 2 in the twice modes, which
    // place two of them in one cycle.
    const int n = twice ? s.StepsPerCycle / 14 : s.StepsPerCycle / 7;
    fullDay = n > 1 ? _("each") + u' ' + OrdinalText(n) + fullDay : _("each") + u' ' + fullDay;
    return head + SafeFormat(_("Daily - %u-week cycle\r\nFull on %s"), {s.StepsPerCycle / 7, fullDay}) +
           QStringLiteral("\r\n") + SafeFormat(_("Current step: %s"), {step});
  }
  QString pattern;
  QString unit;
  if (s.StepMode == 2) {
    pattern = _("Daily - weekly change (%s weeks)");
    unit = _("week");
  } else if (s.StepMode == 3) {
    pattern = _("Weekly change (%s weeks)");
    unit = _("week");
  } else {
    pattern = _("Daily change (%s days)");
    unit = _("day");
  }
  // The twice modes show their cycle as two halves, so 8 steps appear as "2x4".
  const QString count = twice ? QStringLiteral("2x") + QString::number(s.StepsPerCycle / 2) : QString::number(s.StepsPerCycle);
  return head + SafeFormat(pattern, {count}) + QStringLiteral("\r\n") +
         SafeFormat(_("Current step: %s"), {OrdinalText(s.CurrentStep) + unit});
}

}  // namespace arcavel
