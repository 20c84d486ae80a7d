/*
 * Converts day numbers and calendar days to the text kept in files and back, with the form
 * choosing the format. Calendar days share the dfDate reader but bypass StoredDaysText on writing.
 */
#include "model/IniKeyTable.h"

#include "model/DateTimeText.h"

namespace arcavel {

namespace {
const QDate kDayZero(1899, 12, 30);
}  // namespace

// The time of day is cut off: 45000.75 gives day 45000.
QDate DayFromNumber(double days) { return kDayZero.addDays(qint64(days)); }

double DayNumber(const QDate &day) { return double(kDayZero.daysTo(day)); }

// Zero is midnight for dfTime and is written out; for the other forms it means no value and gives
// an empty text.
QString StoredDaysText(TDayForm form, double value) {
  switch (form) {
    case dfTime: return IsoTimeText(value);
    case dfDateTime: return value > 0 ? IsoDateTimeText(value) : QString();
    case dfDate: break;
  }
  return value == 0 ? QString() : IsoDateText(value);
}

bool ReadStoredDays(TDayForm form, const QString &text, double &value) {
  if (text.isEmpty()) return false;
  switch (form) {
    case dfTime: return ReadTimeText(text, value);
    case dfDateTime: return ReadDateTimeText(text, value);
    case dfDate: break;
  }
  return ReadDateText(text, value);
}

// A calendar day is always written, also day 0.
QString StoredDateText(const QDate &day) { return IsoDateText(DayNumber(day)); }

bool ReadStoredDate(const QString &text, QDate &day) {
  double value = 0;
  if (!ReadStoredDays(dfDate, text, value)) return false;
  day = DayFromNumber(value);
  return true;
}

}  // namespace arcavel
