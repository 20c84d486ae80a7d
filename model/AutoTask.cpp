#include "model/AutoTask.h"

#include "base/FileTimes.h"
#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/DateTimeText.h"
#include "model/TaskTexts.h"
#include "platform/Translate.h"

#include <cmath>

namespace arcavel {
namespace {

const QString kName = QStringLiteral("Name");
const QString kCaption = QStringLiteral("Caption");
const QString kMode = QStringLiteral("Mode");
const QString kAutoEnd = QStringLiteral("AutoEnd");
const QString kPriority = QStringLiteral("Priority");
const QString kErrorStatus = QStringLiteral("ErrorStatus");
const QString kStepMode = QStringLiteral("StepMode");
const QString kCycles = QStringLiteral("Cycles");
const QString kActCycle = QStringLiteral("ActCycle");
const QString kSchedMode = QStringLiteral("SchedMode");
const QString kLastCycle = QStringLiteral("LastCycle");
const QString kWeekDay = QStringLiteral("WeekDay");
const QString kLastDate = QStringLiteral("LastDate");
const QString kLastTime = QStringLiteral("LastTime");
const QString kBackupDate = QStringLiteral("BackupDate");
const QString kBackupTime = QStringLiteral("BackupTime");

constexpr uint32_t kWeekDayStored = 0x200;  // marks files that store the weekdays of asDailyAt
constexpr uint32_t kRunIfMissedBit = 0x100;

// Whole days and milliseconds of the day of a date value (the time of day counts forward, also
// for values before 1899-12-30, as the stored texts do).
void SplitValue(double v, int64_t &days, int64_t &ms) {
  days = int64_t(std::floor(v));
  ms = std::llround((v - double(days)) * double(kMsPerDay));
  if (ms >= kMsPerDay) {
    ++days;
    ms -= kMsPerDay;
  }
}

double JoinValue(int64_t days, int64_t ms) { return double(days) + double(ms) / double(kMsPerDay); }

int64_t StoredInt(const TMemIniFile &ini, const QString &section, const QString &key, int64_t def) {
  return Int64BeforeChar(ini.ReadString(section, key, QString()), u';', def);
}

template <typename E>
E ReadOrdinal(const TMemIniFile &ini, const QString &section, const QString &key, E def, int count) {
  const int32_t v = ini.ReadInteger(section, key, int32_t(def));
  return (v >= 0 && v < count) ? E(v) : def;
}

}  // namespace

int DayOfWeekOf(double dt) {
  // 1899-12-30 was a Saturday.
  const int64_t d = int64_t(std::floor(dt));
  return int(((d + 5) % 7 + 7) % 7) + 1;
}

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
  return QString::number(ms) + QStringLiteral(" ; ") + IsoTimeText(JoinValue(0, ms));
}

TAutoTask::TAutoTask(const QString &name) : TaskPath(name) {
  // The name of the file without its last extension (a name may hold further dots).
  const QString file = name.mid(name.lastIndexOf(u'/') + 1);
  const qsizetype dot = file.lastIndexOf(u'.');
  TaskName = dot > 0 ? file.left(dot) : file;
  Reset();
}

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
  NextTime = 1.0 / 3.0;
}

void TAutoTask::LoadFromIni(const TMemIniFile &ini, const QString &section) {
  const QString caption = ini.ReadString(section, kCaption, QString());
  if (!caption.isEmpty()) TaskName = caption;
  BuProcess = ReadOrdinal<TAutoStart>(ini, section, kMode, asNone, asByRequest + 1);
  AutoEnd = ReadOrdinal<TInteraction>(ini, section, kAutoEnd, iaDelay, iaNone + 1);
  ThPr = ReadOrdinal<TThreadPriority>(ini, section, kPriority, tpNormal, tpTimeCritical + 1);
  ErrStatus = ini.ReadInteger(section, kErrorStatus, 0);

  const uint32_t wd = uint32_t(ini.ReadInteger(section, kWeekDay, 127));
  RunIfMissed = (wd & kRunIfMissedBit) != 0;
  // Older files stored no weekdays for daily timed starts: such a task runs on every day.
  WeekDay = ((wd & kWeekDayStored) != 0 || BuProcess != asDailyAt) ? (wd & 0xFF) : 127;

  const double today = TodayValue();
  int64_t day = StoredInt(ini, section, kLastDate, 0);
  int64_t ms = StoredInt(ini, section, kLastTime, 0);
  LastTime = day < kDayNumber1900 ? 0 : JoinValue(day - kDayNumberOffset, ms);
  if (LastTime > today + 1) LastTime = 0;  // a last run in the future never happened

  day = StoredInt(ini, section, kBackupDate, int64_t(today) + kDayNumberOffset);
  ms = StoredInt(ini, section, kBackupTime, 28800000);
  NextTime = day < kDayNumber1900 ? JoinValue(int64_t(std::floor(NowValue())), ms)
                                  : JoinValue(day - kDayNumberOffset, ms);

  TSchedule &s = SchedProps;
  s.StepMode = ini.ReadInteger(section, kStepMode, 0);
  const int32_t c = ini.ReadInteger(section, kCycles, 1);
  s.StepsPerCycle = s.StepMode != 1 ? c % 1000 : c;
  if (s.StepsPerCycle > 1000) {
    s.FullStep = s.StepsPerCycle / 1000;
    s.StepsPerCycle %= 1000;
  } else {
    s.FullStep = 0;
  }
  const int32_t a = ini.ReadInteger(section, kActCycle, 1);
  if (a > 1000) {
    s.CurrentWeek = a / 1000;
    s.CurrentStep = a % 1000;
  } else {
    s.CurrentWeek = 0;
    s.CurrentStep = a;
  }
  s.SchedMode = ReadOrdinal<TSchedMode>(ini, section, kSchedMode, smNormal, smIncr2 + 1);
  s.LastCycle = ini.ReadInteger(section, kLastCycle, 1000);
}

void TAutoTask::SaveToIni(TUnicodeIniFile &ini, const QString &section) {
  if (TaskPath.isEmpty()) {
    Reset();
    TaskName.clear();
  }
  ini.EraseSectionValues(section);
  ini.WriteString(section, kName, TaskPath);
  ini.WriteString(section, kCaption, TaskName);
  ini.WriteInteger(section, kMode, BuProcess);
  ini.WriteInteger(section, kAutoEnd, AutoEnd);
  ini.WriteInteger(section, kPriority, ThPr);
  ini.WriteInteger(section, kErrorStatus, ErrStatus);
  ini.WriteInteger(section, kStepMode, SchedProps.StepMode);
  ini.WriteInteger(section, kCycles, SchedProps.FullStep * 1000 + SchedProps.StepsPerCycle);
  ini.WriteInteger(section, kActCycle, SchedProps.CurrentWeek * 1000 + SchedProps.CurrentStep);
  ini.WriteInteger(section, kSchedMode, SchedProps.SchedMode);
  ini.WriteInteger(section, kLastCycle, SchedProps.LastCycle);
  ini.WriteInteger(section, kWeekDay, int32_t(WeekDay + kWeekDayStored + (RunIfMissed ? kRunIfMissedBit : 0)));
  ini.WriteString(section, kLastDate, DayNumberText(LastTime, true));
  ini.WriteString(section, kLastTime, TimeOfDayText(LastTime, false));
  ini.WriteString(section, kBackupDate, DayNumberText(NextTime, false));
  ini.WriteString(section, kBackupTime, TimeOfDayText(NextTime, true));
}

void TAutoTask::SaveScheduleToIni(TUnicodeIniFile &ini, const QString &section, int32_t exitCode, bool buSucceeded) {
  ErrStatus = exitCode;
  ini.WriteInteger(section, kErrorStatus, ErrStatus);
  if (!buSucceeded) return;  // a failed or cancelled run keeps the old step and times
  ini.WriteInteger(section, kActCycle, SchedProps.CurrentWeek * 1000 + SchedProps.CurrentStep);
  ini.WriteInteger(section, kLastCycle, SchedProps.LastCycle);
  ini.WriteString(section, kLastDate, DayNumberText(LastTime, true));
  ini.WriteString(section, kLastTime, TimeOfDayText(LastTime, false));
  ini.WriteString(section, kBackupDate, DayNumberText(NextTime, false));
  ini.WriteString(section, kBackupTime, TimeOfDayText(NextTime, true));
}

bool TAutoTask::WeekdayInSchedule(double dt) const { return (WeekDay >> (DayOfWeekOf(dt) - 1)) & 1u; }

QString TAutoTask::GetScheduleDesc() const {
  if (TaskPath.isEmpty()) return {};
  const QString time = FormatValueText(DisplayTimeFormat, NextTime);
  const QString day = LongDayName(DayOfWeekOf(NextTime));
  const bool today = DayOfWeekOf(NextTime) == DayOfWeekOf(TodayValue());
  switch (BuProcess) {
    case asLogon: return _("On next logon");
    case asDaily: return _("Tomorrow on logon");
    case asDailyAt:
      return today ? _("Today at ") + time : SafeFormat(_("Next %s at %s"), {day, time});
    case asLogoff: return SafeFormat(_("On logoff not before %s"), {time});
    case asWeekly: return _("On first logon on ") + day;
    case asWeekDay: return today ? _("Today on next logoff") : _("On first logoff on ") + day;
    case asByRequest: return _("By request");
    case asNone:
    default: return _("Deactivated");
  }
}

QString TAutoTask::GetAltSchedDesc() const {
  const TSchedule &s = SchedProps;
  if (s.StepMode <= 0) return {};
  static const char16_t *const steps[] = {u"D", u"DW", u"W"};
  QString r = s.StepMode <= 3 ? QString::fromUtf16(steps[s.StepMode - 1]) : QString();
  r += QString::number(s.StepsPerCycle);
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
  if (s.SchedMode != smNormal && s.StepMode == 1 && s.StepsPerCycle > 0 && s.StepsPerCycle % 7 == 0) {
    QString fullDay = LongDayName(s.FullStep + 1);
    QString step = ShortDayName(s.CurrentStep);
    if (s.StepsPerCycle > 7) step += QStringLiteral(", ") + OrdinalText(s.CurrentWeek + 1) + _("week");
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
  const QString count = twice ? QStringLiteral("2x") + QString::number(s.StepsPerCycle / 2) : QString::number(s.StepsPerCycle);
  return head + SafeFormat(pattern, {count}) + QStringLiteral("\r\n") +
         SafeFormat(_("Current step: %s"), {OrdinalText(s.CurrentStep) + unit});
}

}  // namespace arcavel
