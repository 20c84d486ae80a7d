// The automatic-start sections of the preferences file byte for byte: slots built by hand are
// written as the golden file, and the golden file, read and written again, comes out unchanged.

#include "model/AutoTask.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

QString Fixture() { return test::SourceDir() + QStringLiteral("/tests/fixtures/model/auto-tasks.ini"); }

// Days since 1899-12-30 of a local date and time.
double Value(const QDate &day, const QTime &time) {
  return double(QDate(1899, 12, 30).daysTo(day)) + double(time.msecsSinceStartOfDay()) / 86400000.0;
}

class AutoTaskGolden : public ::testing::Test {
 protected:
  // Wednesday 2024-03-06, 10:00 local time: the slots' times lie before it.
  test::FixedClock clock_{QDateTime(QDate(2024, 3, 6), QTime(10, 0)).toUTC()};
  test::TempDir dir_;
};

TEST_F(AutoTaskGolden, BuiltIsWrittenAsTheGoldenFileAndReadBackUnchanged) {
  TAutoTask daily(QStringLiteral("/home/me/Arcavel/Daily.buj"));
  daily.TaskName = QStringLiteral("T\u00e4glich");
  daily.BuProcess = asDailyAt;
  daily.ThPr = tpLower;
  daily.AutoEnd = iaNone;
  daily.ErrStatus = 4;
  daily.SchedProps.StepMode = 1;
  daily.SchedProps.StepsPerCycle = 14;
  daily.SchedProps.FullStep = 2;
  daily.SchedProps.CurrentStep = 5;
  daily.SchedProps.CurrentWeek = 1;
  daily.SchedProps.SchedMode = smIncr2;
  daily.SchedProps.LastCycle = 12;
  daily.WeekDay = 0x1F;
  daily.RunIfMissed = false;
  daily.LastTime = Value(QDate(2024, 3, 5), QTime(7, 30, 15, 250));
  daily.NextTime = Value(QDate(2024, 3, 7), QTime(7, 30));
  TAutoTask weekly(QStringLiteral("/home/me/Arcavel/Weekly.buj"));
  weekly.BuProcess = asWeekly;
  weekly.NextTime = Value(QDate(2024, 3, 11), QTime(0, 0, 0, 400));
  TAutoTask afterRun = daily;
  afterRun.SchedProps.CurrentStep = 6;
  afterRun.LastTime = Value(QDate(2024, 3, 6), QTime(9, 59));
  TAutoTask free;

  const QString built = dir_.file(QStringLiteral("built.ini"));
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(built, true);
    daily.SaveToIni(ini, QStringLiteral("AutoTask0"));
    weekly.SaveToIni(ini, QStringLiteral("AutoTask1"));
    free.SaveToIni(ini, QStringLiteral("AutoTask2"));
    daily.SaveToIni(ini, QStringLiteral("AutoTask3"));
    afterRun.SaveScheduleToIni(ini, QStringLiteral("AutoTask3"), 1, true);
    afterRun.SaveScheduleToIni(ini, QStringLiteral("AutoTask0"), 5, false);
    ini.UpdateFile();
  }
  if (qEnvironmentVariableIsSet("ARCAVEL_WRITE_GOLDEN"))  // the golden file made anew by this code
    test::WriteFile(Fixture(), test::ReadFile(built));
  EXPECT_EQ(test::ReadFile(built), test::ReadFile(Fixture()));

  const QString again = dir_.file(QStringLiteral("again.ini"));
  {
    const TUnicodeIniFile golden = TUnicodeIniFile::CreateForRead(Fixture());
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(again, true);
    for (int slot = 0; slot < 4; ++slot) {
      const QString section = QStringLiteral("AutoTask%1").arg(slot);
      TAutoTask t(golden.ReadString(section, QStringLiteral("Name"), QString()));
      if (t.TaskPath.isEmpty()) t = TAutoTask();
      t.LoadFromIni(golden, section);
      t.SaveToIni(ini, section);
    }
    ini.UpdateFile();
  }
  EXPECT_EQ(test::ReadFile(again), test::ReadFile(Fixture()));
}

}  // namespace
}  // namespace arcavel
