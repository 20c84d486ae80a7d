// The texts of the task XML (dates with zones, durations) and the recognition of the program's
// own tasks.

#include "schedule/TaskDefinition.h"
#include "tests/schedule/ScheduleFixture.h"

using namespace arcavel;
using arcavel::test::ScheduleZone;

namespace {
// Adds nothing to the fixture; the class gives these tests a suite name of their own while they
// keep its fixed zone and clock.
class TaskDefinition : public ScheduleZone {};
}  // namespace

TEST_F(TaskDefinition, Durations) {
  struct Case {
    uint32_t seconds;
    const char *text;
  } cases[] = {{0, ""},        {59, "PT59S"},    {3600, "PT1H"},      {5400, "PT1H30M"},
               {86399, "PT23H59M59S"}, {172800, "P2D"}, {90000, "P1DT1H"}, {93784, "P1DT2H3M4S"}};
  // Checks both directions with one table. 93784 seconds, for example, are 86400 + 7200 + 180 + 4,
  // hence one day, 2 hours, 3 minutes and 4 seconds; zero is written as an empty text and read
  // back as zero.
  for (const Case &c : cases) {
    EXPECT_EQ(SecondsToDuration(c.seconds), QString::fromLatin1(c.text));
    EXPECT_EQ(DurationToSeconds(QString::fromLatin1(c.text)), c.seconds) << c.text;
  }
  EXPECT_EQ(DurationToSeconds(QStringLiteral("pt10m")), 600u);
  EXPECT_EQ(DurationToSeconds(QStringLiteral("P1DT2H")), 93600u);  // the hours of a long duration count
  EXPECT_EQ(DurationToSeconds(QStringLiteral("P3D")), 3u * 86400);
  // Weeks, and a text without the leading "P", give 0, the same value as an empty duration, so a
  // caller cannot tell the two apart by the result.
  EXPECT_EQ(DurationToSeconds(QStringLiteral("P1W")), 0u);
  EXPECT_EQ(DurationToSeconds(QStringLiteral("1H")), 0u);
}

TEST_F(TaskDefinition, DatesWithZones) {
  bool zone = false;
  // The offset written is that of the date: summer dates carry +02:00 whatever today is.
  SetNow(At(2024, 1, 10, 12, 0));
  EXPECT_EQ(DateTimeToXml(At(2024, 5, 1, 6, 0), true), QStringLiteral("2024-05-01T06:00:00+02:00"));
  EXPECT_EQ(DateTimeToXml(At(2024, 1, 1, 6, 0), true), QStringLiteral("2024-01-01T06:00:00+01:00"));
  EXPECT_EQ(DateTimeToXml(At(2024, 1, 1, 6, 0), false), QStringLiteral("2024-01-01T06:00:00"));
  EXPECT_EQ(DateTimeToXml(QDateTime(), true), QString());
  // Suffixes are honoured on reading: "Z" and offsets convert to local time.
  EXPECT_EQ(ParseXmlDateTime(QStringLiteral("2024-05-01T08:00:00+02:00"), &zone), At(2024, 5, 1, 8, 0));
  // The flag tells whether the text carried a zone; it is set for an offset and cleared again
  // below for a plain time, which is taken as local.
  EXPECT_TRUE(zone);
  EXPECT_EQ(ParseXmlDateTime(QStringLiteral("2024-05-01T06:00:00Z"), &zone), At(2024, 5, 1, 8, 0));
  // Six o'clock at -05:00 is 11:00 UTC, and with the summer offset of two hours 13:00 local time.
  EXPECT_EQ(ParseXmlDateTime(QStringLiteral("2024-05-01T06:00:00-05:00")), At(2024, 5, 1, 13, 0));
  EXPECT_EQ(ParseXmlDateTime(QStringLiteral("2024-05-01T06:00:00"), &zone), At(2024, 5, 1, 6, 0));
  EXPECT_FALSE(zone);
  // A day that does not exist gives an invalid date instead of rolling over into March.
  EXPECT_FALSE(ParseXmlDateTime(QStringLiteral("2024-02-30T06:00:00")).isValid());
  EXPECT_FALSE(ParseXmlDateTime(QString()).isValid());
  // A round trip keeps the instant.
  const QDateTime summer = At(2024, 7, 1, 23, 15);
  EXPECT_EQ(ParseXmlDateTime(DateTimeToXml(summer, true)), summer);
  EXPECT_EQ(RunTimeToStr(At(1999, 12, 31)), QString());
}

TEST_F(TaskDefinition, IndexOfAppComparesFileNames) {
  TTaskDefinition t;
  // The mail action takes position 0, so the 2 expected below is a position among all actions, not
  // among the exec ones.
  t.NewAction(taMail);
  t.NewAction(taExec).ExecPath = QStringLiteral("/opt/tools/myarcavel");
  t.NewAction(taExec).ExecPath = QStringLiteral("/usr/bin/arcavel");
  EXPECT_EQ(t.IndexOfApp(QStringLiteral("/usr/local/bin/arcavel")), 2);
  // The lookup has a side effect: it also selects the action it found.
  EXPECT_EQ(t.SelectedAction, 2);
  EXPECT_EQ(t.IndexOfApp(QStringLiteral("arcavel")), 2);
  EXPECT_EQ(t.IndexOfApp(QStringLiteral("Arcavel")), -1);  // paths compare exactly
  EXPECT_EQ(t.IndexOfApp(QString()), -1);
  // The mail action is passed over, and the next exec action counts whichever program it runs.
  EXPECT_EQ(t.IndexOfNextExecAction(0), 1);
  EXPECT_TRUE(t.DeleteTrigger(0));  // outside the list: nothing happens
}

TEST_F(TaskDefinition, TriggerTexts) {
  TTaskTrigger t;
  t.TriggerType = ttLogon;
  EXPECT_EQ(t.TriggerString(), QStringLiteral("At logon of any user"));
  t.TriggerType = ttDaily;
  t.StartTime = At(2024, 3, 4, 7, 30);
  t.DaysInterval = 1;
  // The repetition does not show in the text of an every-day schedule, but it does once the
  // interval is 3 days.
  t.Interval = 3600;
  EXPECT_EQ(t.TriggerString(), QStringLiteral("At 07:30 every day"));
  t.DaysInterval = 3;
  EXPECT_TRUE(t.TriggerString().startsWith(QStringLiteral("At 07:30 every 3 days - After triggered, repeat every hour")));
  t.TriggerType = ttWeekly;
  t.DaysOfWeek = 0x0A;
  EXPECT_TRUE(t.TriggerString().startsWith(QStringLiteral("At 07:30 every Monday, Wednesday of every week")));
}
