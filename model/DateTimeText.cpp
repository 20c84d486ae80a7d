/*
 * Converts local date-times to day-count values and back, and both to and from text.
 * DateTimeToValue and ValueToDateTime are the pair that the value-based functions rest on, so they
 * must agree on how a value is split into day and time. Formatting walks the format string one run
 * of equal letters at a time. Reading tries the fixed ISO patterns before the locale's, and the
 * Read functions leave the caller's value untouched when nothing fits.
 */
#include "model/DateTimeText.h"

#include "base/FileTimes.h"
#include "platform/Clock.h"

#include <QLocale>

#include <cmath>

namespace arcavel {

namespace {

const QDate kEpoch(1899, 12, 30);

QString Pad(int value, int digits) { return QString::number(value).rightJustified(digits, u'0'); }

}  // namespace

double DateTimeToValue(const QDateTime &local) {
  const QDateTime l = local.toLocalTime();
  const double days = double(kEpoch.daysTo(l.date()));
  const double frac = double(l.time().msecsSinceStartOfDay()) / double(kMsPerDay);
  // Dates before the epoch keep the time as a positive fraction of a negative day count, as
  // the system's date-time values do.
  return days >= 0 ? days + frac : days - frac;
}

// Undoes DateTimeToValue, so the fraction counts forward from midnight for negative values too.
// For 1899-12-29 06:00 the day is -1 and the stored value -1.25; here trunc gives -1 and fabs
// gives 0.25, which is 06:00 of that day again.
QDateTime ValueToDateTime(double value) {
  double whole = std::trunc(value);
  double frac = std::fabs(value - whole);
  qint64 ms = qint64(std::llround(frac * double(kMsPerDay)));
  // A value such as 1.999999999 rounds to a full day of milliseconds, which QTime does not accept
  // as a time of day. The carry turns it into midnight of day 2.
  if (ms >= kMsPerDay) {  // rounding reached the next day
    ms -= kMsPerDay;
    whole += value >= 0 ? 1 : -1;
  }
  return QDateTime(kEpoch.addDays(qint64(whole)), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

double TodayValue() { return double(kEpoch.daysTo(Clock().NowLocal().date())); }
double NowValue() { return DateTimeToValue(Clock().NowLocal()); }

QString FormatDateTimeWith(const QString &format, const QDateTime &local) {
  const QDate date = local.date();
  const QTime time = local.time();
  const QLocale locale;
  QString out;
  // Decides what "mm" means. In "hh:mm dd.mm" the first "mm" follows the hour and gives minutes;
  // that field and "dd" clear the flag, so the last one gives the month. Quoted text leaves the
  // flag alone, so "hh'h'mm" still ends in minutes.
  bool lastWasHour = false;
  const qsizetype n = format.size();
  // Length of the field at i. Case is ignored, so "YYyy" is one field of four letters.
  auto run = [&](qsizetype i, QChar c) {
    qsizetype j = i;
    while (j < n && format.at(j).toLower() == c) ++j;
    return j - i;
  };
  // Does an "am/pm" field follow anywhere? Then hours use the 12-hour clock.
  const bool twelve = format.contains(u"am/pm", Qt::CaseInsensitive) ||
                      format.contains(u"a/p", Qt::CaseInsensitive);
  for (qsizetype i = 0; i < n;) {
    const QChar ch = format.at(i);
    const QChar c = ch.toLower();
    // Quoted text is copied without its quotes and without reading its letters as fields. When the
    // closing quote is absent, the whole rest of the format is taken as text.
    if (ch == u'"' || ch == u'\'') {
      const qsizetype end = format.indexOf(ch, i + 1);
      if (end < 0) {
        out += format.mid(i + 1);
        break;
      }
      out += format.mid(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    // Both half-day markers must be recognised before the letter runs; otherwise the "m" of
    // "am/pm" would be read as a month.
    if (format.mid(i, 5).compare(u"am/pm", Qt::CaseInsensitive) == 0) {
      out += time.hour() < 12 ? u"am" : u"pm";
      i += 5;
      continue;
    }
    if (format.mid(i, 3).compare(u"a/p", Qt::CaseInsensitive) == 0) {
      out += time.hour() < 12 ? u"a" : u"p";
      i += 3;
      continue;
    }
    const qsizetype len = run(i, c);
    bool hour = false;
    if (c == u'y') {
      // One or two letters give the year within its century, so 2005 becomes "05"; three or more
      // give at least four digits.
      out += len <= 2 ? Pad(date.year() % 100, 2) : Pad(date.year(), 4);
    } else if (c == u'm') {
      // Only one or two letters can mean minutes. "mmm" and "mmmm" are month names even right
      // after an hour.
      if (lastWasHour && len <= 2)
        out += len == 1 ? QString::number(time.minute()) : Pad(time.minute(), 2);
      else if (len == 1)
        out += QString::number(date.month());
      else if (len == 2)
        out += Pad(date.month(), 2);
      else if (len == 3)
        out += locale.monthName(date.month(), QLocale::ShortFormat);
      else
        out += locale.monthName(date.month(), QLocale::LongFormat);
    } else if (c == u'd') {
      if (len == 1)
        out += QString::number(date.day());
      else if (len == 2)
        out += Pad(date.day(), 2);
      else if (len == 3)
        out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
      else
        out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
    } else if (c == u'h') {
      int h = time.hour();
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      if (twelve) h = h % 12 == 0 ? 12 : h % 12;
      out += len == 1 ? QString::number(h) : Pad(h, 2);
      hour = true;
    } else if (c == u'n') {
      out += len == 1 ? QString::number(time.minute()) : Pad(time.minute(), 2);
    } else if (c == u's') {
      out += len == 1 ? QString::number(time.second()) : Pad(time.second(), 2);
    } else if (c == u'z') {
      out += len >= 3 ? Pad(time.msec(), 3) : QString::number(time.msec());
    } else {
      // Copied from the format itself, not from the lowered c, so unknown letters keep their case.
      out += format.mid(i, len);
    }
    // "mm" after "hh:" means minutes, so the hour flag survives separators.
    if (hour)
      lastWasHour = true;
    else if (c.isLetter())
      lastWasHour = false;
    i += len;
  }
  return out;
}

QString FormatValueText(const QString &format, double value) {
  return FormatDateTimeWith(format, ValueToDateTime(value));
}

// These patterns hold only digits and fixed separators, so the texts do not depend on the user's
// locale.
QString IsoDateText(double value) { return ValueToDateTime(value).date().toString(u"yyyy-MM-dd"); }
QString IsoTimeText(double value) { return ValueToDateTime(value).time().toString(u"HH:mm:ss"); }
QString IsoDateTimeText(double value) {
  return ValueToDateTime(value).toString(u"yyyy-MM-dd HH:mm:ss");
}

namespace {

bool ParseDate(const QString &t, QDate &d) {
  d = QDate::fromString(t, u"yyyy-MM-dd");
  if (d.isValid()) return true;
  const QLocale locale;
  for (auto f : {QLocale::ShortFormat, QLocale::LongFormat}) {
    const QString format = locale.dateFormat(f);
    // Files of older versions hold four-digit years where the locale shows two.
    if (!format.contains(u"yyyy")) {
      // Tried before the two-digit pattern, so that a full year is read as it stands and never
      // reaches the century shift below.
      d = locale.toDate(t, QString(format).replace(QStringLiteral("yy"), QStringLiteral("yyyy")));
      if (d.isValid()) return true;
    }
    d = locale.toDate(t, format);
    if (d.isValid()) {
      // Qt places two-digit years in the 1900s. "24" is read as 1924 and moved to 2024, while "50"
      // to "99" stay 1950 to 1999.
      if (!format.contains(u"yyyy") && d.year() < 1950) d = d.addYears(100);
      return true;
    }
  }
  return false;
}

bool ParseTime(const QString &t, QTime &time) {
  // The ISO patterns come first so that the locale cannot reinterpret them; the "H" forms also
  // take hours of one digit, as in "9:05".
  for (const char16_t *f : {u"HH:mm:ss", u"HH:mm", u"H:mm:ss", u"H:mm"}) {
    time = QTime::fromString(t, QString::fromUtf16(f));
    if (time.isValid()) return true;
  }
  const QLocale locale;
  for (auto f : {QLocale::ShortFormat, QLocale::LongFormat}) {
    time = locale.toTime(t, f);
    if (time.isValid()) return true;
  }
  return false;
}

}  // namespace

bool ReadDateText(const QString &text, double &value) {
  QDate d;
  if (!ParseDate(text.trimmed(), d)) return false;
  value = double(kEpoch.daysTo(d));
  return true;
}

bool ReadTimeText(const QString &text, double &value) {
  QTime t;
  if (!ParseTime(text.trimmed(), t)) return false;
  // The time alone is a fraction of a day, 06:00 being 0.25, ready to be added to a day value.
  value = double(t.msecsSinceStartOfDay()) / double(kMsPerDay);
  return true;
}

bool ReadDateTimeText(const QString &text, double &value) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return false;
  for (const char16_t *f : {u"yyyy-MM-dd HH:mm:ss", u"yyyy-MM-ddTHH:mm:ss", u"yyyy-MM-dd HH:mm"}) {
    const QDateTime dt = QDateTime::fromString(t, QString::fromUtf16(f));
    if (dt.isValid()) {
      value = DateTimeToValue(dt);
      return true;
    }
  }
  const QLocale locale;
  for (auto f : {QLocale::ShortFormat, QLocale::LongFormat}) {
    const QDateTime dt = locale.toDateTime(t, f);
    if (dt.isValid()) {
      value = DateTimeToValue(dt);
      return true;
    }
  }
  // A date alone (the system writes midnight without its time part).
  double d;
  if (ReadDateText(t, d)) {
    value = d;
    return true;
  }
  // Date and time in the locale's separate short forms.
  const qsizetype blank = t.indexOf(u' ');
  double tv;
  // Both parts must fit. A date part of 2024-07-03 gives 45476 and a time part of 6:00 gives 0.25,
  // so the value becomes 45476.25.
  if (blank > 0 && ReadDateText(t.left(blank), d) && ReadTimeText(t.mid(blank + 1), tv)) {
    value = d + tv;
    return true;
  }
  return false;
}

}  // namespace arcavel
