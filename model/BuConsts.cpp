/*
 * Supplies program-wide texts and display settings: start origins, weekday names, and the date and
 * time formats held in global variables. InitDateTimeFormats derives two simple choices from the
 * locale and passes them to InitDateTimeFormatsFrom, which sets the formats together. Until then
 * the year-first, 24-hour values apply, so texts that need the user's formats must be built
 * afterwards.
 */
#include "model/BuConsts.h"

#include "base/Language.h"
#include "platform/Translate.h"

#include <QLocale>

namespace arcavel {

// Works on FileSuffix as it stands, so it has to be called again after that changes. The
// placeholder has 7 characters: "_%bdate%-x" gives "-", while "_%bdate%-" gives the null
// character.
void TSecSettings::SetBDateSeparator() {
  const qsizetype p = FileSuffix.indexOf(u"%bdate%", 0, Qt::CaseInsensitive);
  // Two characters must follow the placeholder: a lone character at the end is part of the name.
  if (p >= 0 && p + 8 < FileSuffix.size())
    BDateSeparator = FileSuffix.at(p + 7);
  else
    BDateSeparator = QChar(0);
}

// Both values follow from the pointer size of this build and are therefore always equal.
const bool Win64System = sizeof(void *) == 8;
const bool Native64Process = sizeof(void *) == 8;
bool ScreenReaderOn = false;

QString StartedByText(int origin) {
  switch (origin) {
    case 1: return _("Started by the system's timer service");
    case 2: return _("Started by Tessoro");
    case 3: return _("Started by ArcavelStarter");
    case 4: return _("Started by ArcavelPlaner");
    case 5: return _("Started by the watchdog");
    default: return {};
  }
}

QString StartOriginCode(int origin) {
  static const char16_t *const codes[kStartOriginCount] = {u"", u"[S] ", u"[T] ", u"[C] ", u"[L] "};
  // The bounds check protects the table access below; an origin out of range gives an empty code,
  // as origin 0 does.
  if (origin < 0 || origin >= kStartOriginCount) return {};
  return QString::fromUtf16(codes[origin]);
}

// The two families use different syntaxes: minutes are "nn" in the display formats but "mm" in the
// picker formats, so one cannot be copied to the other.
QString DisplayDateFormat = QStringLiteral("yyyy-mm-dd");
QString DisplayTimeFormat = QStringLiteral("hh:nn");
QString DisplayLongTimeFormat = QStringLiteral("hh:nn:ss");
QString PickerDateFormat = QStringLiteral("yyyy-MM-dd");
QString PickerTimeFormat = QStringLiteral("HH:mm");

void InitDateTimeFormatsFrom(bool twentyFourHours, int dateOrder) {
  if (twentyFourHours) {
    PickerTimeFormat = QStringLiteral("HH:mm");
    DisplayTimeFormat = QStringLiteral("hh:nn");
    DisplayLongTimeFormat = QStringLiteral("hh:nn:ss");
  } else {
    PickerTimeFormat = QStringLiteral("hh:mm tt");
    DisplayTimeFormat = QStringLiteral("hh:nn am/pm");
    DisplayLongTimeFormat = QStringLiteral("hh:nn:ss am/pm");
  }
  // 0 puts the month first, 1 the day first, and other values the year first.
  switch (dateOrder) {
    case 0: PickerDateFormat = QStringLiteral("MM/dd/yyyy"); break;
    case 1: PickerDateFormat = QStringLiteral("dd.MM.yyyy"); break;
    default: PickerDateFormat = QStringLiteral("yyyy-MM-dd"); break;
  }
  // Both syntaxes read "MM" as the month in a date, so the same text serves both.
  DisplayDateFormat = PickerDateFormat;
}

void InitDateTimeFormats() {
  const QLocale locale;
  const QString time = locale.timeFormat(QLocale::ShortFormat);
  // Qt marks a 12-hour format with an am/pm part, written with the letter a in either case.
  const bool twelve = time.contains(u'a', Qt::CaseInsensitive);
  // Date order from the positions of day, month and year in the locale's short date format.
  const QString date = locale.dateFormat(QLocale::ShortFormat);
  // Only the order counts, not the locale's separators: "M/d/yy" gives order 0 and "dd/MM/yy"
  // order 1, shown with dots. A format lacking one of the three parts stays year first.
  const qsizetype d = date.indexOf(u'd'), m = date.indexOf(u'M'), y = date.indexOf(u'y');
  int order = 2;
  if (d >= 0 && m >= 0 && y >= 0) {
    if (m < d && d < y)
      order = 0;
    else if (d < m && m < y)
      order = 1;
  }
  InitDateTimeFormatsFrom(!twelve, order);
}

// Names come from LanguageLocale, whereas the formats above follow the default QLocale.
// Out-of-range days give an empty text.
QString LongDayName(int day) {
  if (day < 1 || day > 7) return {};
  return LanguageLocale().dayName(day, QLocale::LongFormat);  // Qt counts 1 = Monday too
}

QString ShortDayName(int day) {
  if (day < 1 || day > 7) return {};
  return LanguageLocale().dayName(day, QLocale::ShortFormat);
}

}  // namespace arcavel
