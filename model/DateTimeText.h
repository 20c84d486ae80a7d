#pragma once
// Date-time values of the settings records (days since 1899-12-30, the time of day as fraction,
// local time) and their texts: the program's own format letters, and the ISO texts that task
// files store.

#include <QDateTime>
#include <QString>

namespace arcavel {

// 1899-12-30 00:00 local time is 0; 1.5 is 1899-12-31 12:00.
double DateTimeToValue(const QDateTime &local);
QDateTime ValueToDateTime(double value);
// Today (the clock's local date) as a whole day value, and now.
double TodayValue();
double NowValue();

// Formats a local date-time with the program's date-format letters: yyyy, yy, m, mm (month, or
// minutes right after an hour), mmm, mmmm (month names), d, dd, ddd, dddd (weekday names),
// h, hh, n, nn, s, ss, z, zzz, "am/pm", "a/p", and text in double or single quotes. Letters
// are not case-sensitive. Any other character is copied.
QString FormatDateTimeWith(const QString &format, const QDateTime &local);
QString FormatValueText(const QString &format, double value);

// ISO texts: "yyyy-mm-dd", "hh:nn:ss" and "yyyy-mm-dd hh:nn:ss".
QString IsoDateText(double value);
QString IsoTimeText(double value);
QString IsoDateTimeText(double value);

// Reads a date, time or date-time text: the ISO forms first, then the forms of the user's
// locale (short and long), so files written under another locale by older versions still
// read. False when nothing fits.
bool ReadDateText(const QString &text, double &value);
bool ReadTimeText(const QString &text, double &value);
bool ReadDateTimeText(const QString &text, double &value);

}  // namespace arcavel
