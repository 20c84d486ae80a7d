/*
 * Checks the separator found in file suffixes, the enum numbers that files rely on, the display
 * formats, the day names and the conversion between date values and texts. The display formats and
 * Qt's default locale are shared by the whole process, so tests that change them set them again at
 * their end.
 */
#include "model/BuConsts.h"
#include "model/DateTimeText.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// The separator is the character right after the date placeholder, which is found in any case; a
// letter there, or no placeholder, gives 0. Presetting a question mark proves that an old
// separator is cleared as well.
TEST(BuConstsTest, BackupDateSeparator) {
  struct Case {
    const char *suffix;
    QChar sep;
  } cases[] = {{"%bdate%-x", u'-'}, {"%BDATE%x", QChar(0)}, {"plain", QChar(0)}, {"v%bDate%_%btime%", u'_'}};
  for (const Case &c : cases) {
    TSecSettings s;
    s.FileSuffix = QString::fromUtf8(c.suffix);
    s.BDateSeparator = u'?';
    s.SetBDateSeparator();
    EXPECT_EQ(s.BDateSeparator, c.sep) << c.suffix;
  }
}

// Inserting or reordering enumerators would change the meaning of numbers already stored. A set
// keeps one bit per ordinal, so ssFiles, ordinal 1, gives 2.
TEST(BuConstsTest, OrdinalsStoredInFilesStayPut) {
  EXPECT_EQ(int(brRepeat), 7);
  EXPECT_EQ(int(bsBroken), 4);
  EXPECT_EQ(int(iaNone), 5);
  EXPECT_EQ(int(asByRequest), 7);
  EXPECT_EQ(int(fsFat), 9);
  EXPECT_EQ(int(sdRootDrive), 5);
  TSecSelections sel{ssFiles};
  EXPECT_TRUE(sel.Contains(ssFiles));
  EXPECT_FALSE(sel.Contains(ssDirs));
  EXPECT_EQ(sel.Bits(), 2u);
}

TEST(BuConstsTest, DisplayFormatsFollowTheLocale) {
  // The first argument chooses the 24-hour clock, the second the date order; an unknown order such
  // as 7 falls back to the ISO form.
  InitDateTimeFormatsFrom(true, 2);
  EXPECT_EQ(PickerDateFormat, QStringLiteral("yyyy-MM-dd"));
  InitDateTimeFormatsFrom(true, 7);
  EXPECT_EQ(PickerDateFormat, QStringLiteral("yyyy-MM-dd"));
  InitDateTimeFormatsFrom(false, 0);
  EXPECT_EQ(PickerDateFormat, QStringLiteral("MM/dd/yyyy"));
  // Minutes are written nn, since MM is the month.
  EXPECT_EQ(DisplayTimeFormat, QStringLiteral("hh:nn am/pm"));
  EXPECT_EQ(FormatDateTimeWith(DisplayDateFormat + u' ' + DisplayTimeFormat, QDateTime(QDate(2024, 2, 9), QTime(15, 4))),
            QStringLiteral("02/09/2024 03:04 pm"));
  InitDateTimeFormatsFrom(true, 1);
  EXPECT_EQ(DisplayDateFormat, QStringLiteral("dd.MM.yyyy"));
  EXPECT_EQ(DisplayLongTimeFormat, QStringLiteral("hh:nn:ss"));
  EXPECT_EQ(FormatDateTimeWith(DisplayDateFormat + u' ' + DisplayLongTimeFormat,
                               QDateTime(QDate(2024, 2, 9), QTime(15, 4, 5))),
            QStringLiteral("09.02.2024 15:04:05"));
  InitDateTimeFormatsFrom(true, 2);
}

TEST(BuConstsTest, DayNames) {
  // The C locale makes the English names certain on every machine. Days run from 1 for Monday to 7
  // for Sunday, and numbers outside give an empty text.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(ShortDayName(0), QString());
  EXPECT_EQ(ShortDayName(1), QStringLiteral("Mon"));
  EXPECT_EQ(LongDayName(7), QStringLiteral("Sunday"));
  EXPECT_EQ(LongDayName(8), QString());
  QLocale::setDefault(QLocale::system());
}

TEST(DateTimeTextTest, ValuesAndIsoTexts) {
  EXPECT_DOUBLE_EQ(DateTimeToValue(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
  // 1900-01-01 is two days after day 0, and 18:00 adds 0.75.
  EXPECT_DOUBLE_EQ(DateTimeToValue(QDateTime(QDate(1900, 1, 1), QTime(18, 0))), 2.75);
  EXPECT_EQ(ValueToDateTime(45000.5), QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
  EXPECT_EQ(IsoDateTimeText(45000.5), QStringLiteral("2023-03-15 12:00:00"));
  EXPECT_EQ(IsoTimeText(0.25), QStringLiteral("06:00:00"));
  double v = 0;
  ASSERT_TRUE(ReadDateTimeText(QStringLiteral("2023-03-15 12:00:00"), v));
  EXPECT_DOUBLE_EQ(v, 45000.5);
  ASSERT_TRUE(ReadDateText(QStringLiteral("2023-03-15"), v));
  EXPECT_DOUBLE_EQ(v, 45000.0);
  ASSERT_TRUE(ReadTimeText(QStringLiteral("06:00"), v));
  EXPECT_DOUBLE_EQ(v, 0.25);
  EXPECT_FALSE(ReadDateText(QStringLiteral("garbage"), v));
  // Texts of another locale, as older files hold them, read through the locale fallback.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The two-digit year has to land in this century: 23 gives 2023, the same value as the full year
  // below.
  ASSERT_TRUE(ReadDateText(QStringLiteral("15.03.23"), v));
  EXPECT_DOUBLE_EQ(v, 45000.0);
  ASSERT_TRUE(ReadDateText(QStringLiteral("15.03.2023"), v));
  EXPECT_DOUBLE_EQ(v, 45000.0);
  ASSERT_TRUE(ReadDateTimeText(QStringLiteral("15.03.2023 12:00"), v));
  EXPECT_DOUBLE_EQ(v, 45000.5);
  QLocale::setDefault(QLocale::system());
}

}  // namespace
}  // namespace arcavel
