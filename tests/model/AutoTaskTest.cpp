/*
 * Checks how one automatic-start slot is read from a section of the preferences file, written back
 * and put into words. Load turns a few key=value lines into a file and reads them into a task, so
 * that single stored values can be tried; other tests save a task built in memory and compare the
 * keys or a second task read from them. The fixture's clock stands still on a Wednesday, and the
 * relative day texts, the default start day and the rejection of a future last run depend on it.
 */
#include "model/AutoTask.h"

#include "model/DateTimeText.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDate>

namespace arcavel {
namespace {

using test::FixedClock;
using test::TempDir;

const QString kSection = QStringLiteral("AutoTask0");

class AutoTaskTest : public ::testing::Test {
 protected:
  // Wednesday 2024-03-06, 10:00 local time.
  FixedClock clock_{QDateTime(QDate(2024, 3, 6), QTime(10, 0)).toUTC()};
  TempDir dir_;
  // Must stay declared after dir_: members are initialised in order of declaration, and this one
  // calls dir_.file.
  QString file_ = dir_.file(QStringLiteral("Arcavel.ini"));

  // Passing true starts an empty file, so a BackupTime from one call cannot show up in the next.
  // The inner block ends the writer's life before the file is opened for reading. An empty string
  // gives no lines at all, which tests a section without keys.
  TAutoTask Load(const QString &lines) {
    {
      TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file_, true);
      for (const QString &line : lines.split(u'\n', Qt::SkipEmptyParts)) {
        // Splits at the first equals sign, so a value may itself contain one; each line passed in
        // needs at least one.
        const qsizetype eq = line.indexOf(u'=');
        ini.WriteString(kSection, line.left(eq), line.mid(eq + 1));
      }
    }
    TAutoTask t(QStringLiteral("/tasks/Daily.buj"));
    t.LoadFromIni(TUnicodeIniFile::CreateForRead(file_), kSection);
    return t;
  }
};

TEST_F(AutoTaskTest, DefaultsAndNames) {
  // The name loses its directory and only the last extension, so the inner dot of My.backup
  // survives.
  const TAutoTask t(QStringLiteral("/home/u/Arcavel/My.backup.buj"));
  EXPECT_EQ(t.TaskName, QStringLiteral("My.backup"));
  EXPECT_EQ(t.TaskPath, QStringLiteral("/home/u/Arcavel/My.backup.buj"));
  EXPECT_EQ(t.BuProcess, asNone);
  EXPECT_EQ(t.ThPr, tpNormal);
  EXPECT_EQ(t.AutoEnd, iaDelay);
  EXPECT_EQ(t.WeekDay, 127u);
  EXPECT_TRUE(t.RunIfMissed);
  EXPECT_EQ(t.SchedProps.LastCycle, 1000);
  EXPECT_EQ(t.SchedProps.CurrentStep, 1);
  EXPECT_EQ(t.SchedProps.StepsPerCycle, 1);
  // A third of a day is 08:00, with day number 0 standing for no start day.
  EXPECT_DOUBLE_EQ(t.NextTime, 1.0 / 3.0);
  EXPECT_FALSE(t.IsActive());
  EXPECT_TRUE(TAutoTask().IsFree());
}

TEST_F(AutoTaskTest, WeekdaysAndRunIfMissed) {
  // The stored number carries flags above the seven day bits. 0x200 says that the days count for a
  // daily timed task, and 0x100 is RunIfMissed: 895 is 0x200 + 0x100 + 127, and 543 is 0x200 + 31.
  // Without 0x200, 31 in mode 3 still reads as 127. A section without the key gives RunIfMissed
  // false, although a newly built task has true.
  const struct {
    const char *lines;
    uint32_t weekDay;
    bool runIfMissed;
  } cases[] = {
      {"Mode=3\nWeekDay=127", 127, false},   // an old daily timed task runs every day
      {"Mode=3\nWeekDay=31", 127, false},    // ... whatever the old value holds
      {"Mode=3\nWeekDay=895", 127, true},    // 0x37F
      {"Mode=3\nWeekDay=543", 0x1F, false},  // 0x21F: Monday to Friday
      {"Mode=5\nWeekDay=21", 21, false},     // other modes keep the days
      {"", 127, false},
  };
  for (const auto &c : cases) {
    const TAutoTask t = Load(QString::fromLatin1(c.lines));
    EXPECT_EQ(t.WeekDay, c.weekDay) << c.lines;
    EXPECT_EQ(t.RunIfMissed, c.runIfMissed) << c.lines;
  }
  TAutoTask t;
  // Bit 0 is Monday and bit 6 is Sunday, while DayOfWeekOf counts from 1, so day d belongs to bit
  // d - 1. Wednesday is bit 2 (0x04), which 0x41 lacks.
  t.WeekDay = 0x41;  // Monday and Sunday
  const double wednesday = TodayValue();
  EXPECT_FALSE(t.WeekdayInSchedule(wednesday));
  EXPECT_TRUE(t.WeekdayInSchedule(wednesday + 4));  // Sunday
  EXPECT_TRUE(t.WeekdayInSchedule(wednesday + 5));  // Monday
  EXPECT_EQ(DayOfWeekOf(wednesday), 3);
}

TEST_F(AutoTaskTest, CyclesAndTimes) {
  // In step mode 1 both numbers pack two fields by thousands: 2014 is FullStep 2 and 14 steps,
  // 3002 is week 3 and step 2.
  TAutoTask t = Load(QStringLiteral("StepMode=1\nCycles=2014\nActCycle=3002"));
  EXPECT_EQ(t.SchedProps.FullStep, 2);
  EXPECT_EQ(t.SchedProps.StepsPerCycle, 14);
  EXPECT_EQ(t.SchedProps.CurrentWeek, 3);
  EXPECT_EQ(t.SchedProps.CurrentStep, 2);
  // In step mode 2 the thousands are dropped: 2014 still means 14 steps, but FullStep stays 0.
  t = Load(QStringLiteral("StepMode=2\nCycles=2014\nActCycle=7"));
  EXPECT_EQ(t.SchedProps.StepsPerCycle, 14);
  EXPECT_EQ(t.SchedProps.FullStep, 0);
  EXPECT_EQ(t.SchedProps.CurrentWeek, 0);
  EXPECT_EQ(t.SchedProps.CurrentStep, 7);

  const double today = TodayValue();
  // Files count days from another origin than the values in memory; the offset converts, and day 0
  // in memory is 693594 in the file.
  const int64_t nextWeek = int64_t(today) + 7 + kDayNumberOffset;
  // Reading stops at the semicolon; the text after it is only there for people. 3600000 is
  // milliseconds since midnight, one hour.
  t = Load(QStringLiteral("LastDate=%1 ; x\nLastTime=3600000 ; 01:00:00").arg(nextWeek));
  EXPECT_EQ(t.LastTime, 0);  // a last run in the future never happened
  t = Load(QStringLiteral("LastDate=%1\nLastTime=3600000").arg(int64_t(today) - 1 + kDayNumberOffset));
  EXPECT_DOUBLE_EQ(t.LastTime, today - 1 + 1.0 / 24);
  // 693595 is day 1 in memory, 1899-12-31.
  t = Load(QStringLiteral("LastDate=693595\nLastTime=5"));  // before 1900: never
  EXPECT_EQ(t.LastTime, 0);
  // No start day stored: today at the stored time.
  t = Load(QStringLiteral("BackupDate=0\nBackupTime=72000000"));
  EXPECT_DOUBLE_EQ(t.NextTime, today + 20.0 / 24);
  t = Load(QString());
  EXPECT_DOUBLE_EQ(t.NextTime, today + 8.0 / 24);
  // Damaged ordinals fall back to the defaults.
  t = Load(QStringLiteral("Mode=42\nAutoEnd=-1\nPriority=9\nSchedMode=7"));
  EXPECT_EQ(t.BuProcess, asNone);
  EXPECT_EQ(t.AutoEnd, iaDelay);
  EXPECT_EQ(t.ThPr, tpNormal);
  EXPECT_EQ(t.SchedProps.SchedMode, smNormal);
}

TEST_F(AutoTaskTest, AFreeSlotIsWrittenWithAllDefaults) {
  TAutoTask t;
  t.BuProcess = asLogon;  // a free slot forgets everything
  t.TaskName = QStringLiteral("x");
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file_, true);
    // A key left over in the section must vanish on saving; the comparison with the full list
    // below would show it.
    ini.WriteString(kSection, QStringLiteral("Obsolete"), QStringLiteral("1"));
    t.SaveToIni(ini, kSection);
  }
  // 895 is 0x300 + 127, so a free slot is stored with RunIfMissed on and the new day format
  // marked. LastDate=0 means never run, whereas BackupDate holds day 0 with the offset added.
  const QStringList expected = {
      QStringLiteral("Name="), QStringLiteral("Caption="), QStringLiteral("Mode=0"), QStringLiteral("AutoEnd=1"),
      QStringLiteral("Priority=3"), QStringLiteral("ErrorStatus=0"), QStringLiteral("StepMode=0"),
      QStringLiteral("Cycles=1"), QStringLiteral("ActCycle=1"), QStringLiteral("SchedMode=0"),
      QStringLiteral("LastCycle=1000"), QStringLiteral("WeekDay=895"), QStringLiteral("LastDate=0"),
      QStringLiteral("LastTime=0 ; 00:00:00"), QStringLiteral("BackupDate=693594 ; 1899-12-30"),
      QStringLiteral("BackupTime=28800000 ; 08:00:00")};
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(file_).ReadSectionValues(kSection), expected);
}

TEST_F(AutoTaskTest, WrittenAndReadBack) {
  TAutoTask t(QStringLiteral("/tasks/Weekly.buj"));
  t.TaskName = QStringLiteral("Weekly full");
  t.BuProcess = asDailyAt;
  t.ThPr = tpLower;
  t.AutoEnd = iaQuiet;
  t.ErrStatus = 4;
  // In order: StepMode, LastCycle, CurrentStep, CurrentWeek, StepsPerCycle, FullStep, SchedMode.
  // StepMode has to be 1 here, because only then do CurrentWeek and FullStep survive the trip
  // through the file.
  t.SchedProps = {1, 998, 2, 1, 14, 2, smIncr2};
  t.WeekDay = 0x15;
  t.RunIfMissed = false;
  // Three quarters of a day are 64800000 ms, the 18:00:00 expected below.
  t.LastTime = TodayValue() - 2 + 0.75;
  t.NextTime = TodayValue() + 1 + 0.5;
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file_, true);
    t.SaveToIni(ini, kSection);
  }
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(file_);
  EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("LastDate"), QString()),
            QString::number(int64_t(TodayValue()) - 2 + kDayNumberOffset) + QStringLiteral(" ; ") +
                IsoDateText(TodayValue() - 2));
  EXPECT_EQ(ini.ReadString(kSection, QStringLiteral("LastTime"), QString()), QStringLiteral("64800000 ; 18:00:00"));
  TAutoTask back(ini.ReadString(kSection, QStringLiteral("Name"), QString()));
  back.LoadFromIni(ini, kSection);
  EXPECT_EQ(back.TaskPath, t.TaskPath);
  EXPECT_EQ(back.TaskName, t.TaskName);
  EXPECT_EQ(back.BuProcess, t.BuProcess);
  EXPECT_EQ(back.ThPr, t.ThPr);
  EXPECT_EQ(back.AutoEnd, t.AutoEnd);
  EXPECT_EQ(back.ErrStatus, 4);
  EXPECT_EQ(back.SchedProps, t.SchedProps);
  EXPECT_EQ(back.WeekDay, t.WeekDay);
  EXPECT_EQ(back.RunIfMissed, false);
  EXPECT_DOUBLE_EQ(back.LastTime, t.LastTime);
  EXPECT_DOUBLE_EQ(back.NextTime, t.NextTime);
}

TEST_F(AutoTaskTest, RunStateIsStoredOnlyAfterSuccess) {
  TAutoTask t(QStringLiteral("/tasks/a.buj"));
  t.NextTime = TodayValue() + 0.5;
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file_, true);
    t.SaveToIni(ini, kSection);
  }
  // These changes exist only in memory until a save is told that the run succeeded.
  t.SchedProps.CurrentStep = 5;
  t.NextTime += 1;
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file_, false);
    // With false as the last argument the status 5 is stored, but the step is not: reading back
    // still gives step 1, so a cancelled run does not advance the cycle.
    t.SaveScheduleToIni(ini, kSection, 5, false);  // cancelled
  }
  TAutoTask back(QStringLiteral("/tasks/a.buj"));
  back.LoadFromIni(TUnicodeIniFile::CreateForRead(file_), kSection);
  EXPECT_EQ(back.ErrStatus, 5);
  EXPECT_EQ(back.SchedProps.CurrentStep, 1);
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(file_, false);
    // With true the step and the next start go into the file together with the status.
    t.SaveScheduleToIni(ini, kSection, 0, true);
  }
  back.LoadFromIni(TUnicodeIniFile::CreateForRead(file_), kSection);
  EXPECT_EQ(back.ErrStatus, 0);
  EXPECT_EQ(back.SchedProps.CurrentStep, 5);
  EXPECT_DOUBLE_EQ(back.NextTime, t.NextTime);
}

TEST_F(AutoTaskTest, Texts) {
  TAutoTask t(QStringLiteral("/tasks/a.buj"));
  t.BuProcess = asDailyAt;
  t.NextTime = TodayValue() + 0.75;
  // The fraction 0.75 is kept in each case below, so this one text serves them all, whatever
  // display format is set.
  const QString time = FormatValueText(DisplayTimeFormat, t.NextTime);
  EXPECT_EQ(t.GetScheduleDesc(), QStringLiteral("Today at ") + time);
  // The same weekday one week ahead is no "today".
  t.NextTime = TodayValue() + 7 + 0.75;
  EXPECT_EQ(t.GetScheduleDesc(), QStringLiteral("Next %1 at %2").arg(LongDayName(3), time));
  t.NextTime = TodayValue() + 2 + 0.75;
  EXPECT_EQ(t.GetScheduleDesc(), QStringLiteral("Next %1 at %2").arg(LongDayName(5), time));
  t.NextTime = TodayValue() + 1 + 0.75;
  EXPECT_EQ(t.GetScheduleDesc(), QStringLiteral("Tomorrow at %1").arg(time));
  t.BuProcess = asWeekDay;
  // The day comes from NextTime, still set to tomorrow, and not from the WeekDay mask, which holds
  // all seven days here.
  EXPECT_EQ(t.GetScheduleDesc(), QStringLiteral("On first logoff on ") + LongDayName(4));
  t.BuProcess = asByRequest;
  EXPECT_EQ(t.GetScheduleDesc(), QStringLiteral("By request"));
  t.BuProcess = asNone;
  EXPECT_EQ(t.GetScheduleDesc(), QStringLiteral("Deactivated"));
  EXPECT_TRUE(TAutoTask().GetScheduleDesc().isEmpty());

  // The code joins the step mode, the number of steps and the kind of backup; without a step mode
  // there is no code, even though the other fields are still filled.
  t.SchedProps = {2, 1000, 1, 0, 4, 0, smIncr};
  EXPECT_EQ(t.GetAltSchedDesc(), QStringLiteral("DW4-I"));
  t.SchedProps.StepMode = 0;
  EXPECT_TRUE(t.GetAltSchedDesc().isEmpty());
  EXPECT_EQ(t.GetScheduleInfo(), QStringLiteral("No schedule configured!"));

  // CurrentStep counts from 1 but FullStep and CurrentWeek from 0: step 3 is Wednesday, week 1 is
  // the 2nd week, and FullStep 0 is Monday. In the next case FullStep 4 is Friday.
  t.SchedProps = {1, 1000, 3, 1, 14, 0, smDiff};
  EXPECT_EQ(t.GetAltSchedDesc(), QStringLiteral("D14-D"));
  EXPECT_EQ(t.GetScheduleInfo(), QStringLiteral("Mode: As in task + Differential\r\nDaily - 2-week cycle\r\n"
                                                "Full on each 2nd %1\r\nCurrent step: %2, 2nd week")
                                     .arg(LongDayName(1), ShortDayName(3)));
  t.SchedProps = {1, 1000, 3, 0, 7, 4, smIncr};
  EXPECT_EQ(t.GetScheduleInfo(), QStringLiteral("Mode: As in task + Incremental\r\nDaily - 1-week cycle\r\n"
                                                "Full on each %1\r\nCurrent step: %2")
                                     .arg(LongDayName(5), ShortDayName(3)));
  // In step mode 3 a step is a week, so step 2 reads as the 2nd week and not as Tuesday.
  t.SchedProps = {3, 1000, 2, 0, 4, 0, smNormal};
  EXPECT_EQ(t.GetScheduleInfo(), QStringLiteral("Mode: As defined in task\r\nWeekly change (4 weeks)\r\nCurrent step: 2nd week"));
  // Ten daily steps make no whole weeks, so the text counts days and names no weekday.
  t.SchedProps = {1, 1000, 3, 0, 10, 0, smDiff2};
  EXPECT_EQ(t.GetScheduleInfo(),
            QStringLiteral("Mode: As in task + Differential\r\nDaily change (2x5 days)\r\nCurrent step: 3rd day"));
}

}  // namespace
}  // namespace arcavel
