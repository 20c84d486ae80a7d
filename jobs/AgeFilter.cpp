/*
 * Turns an age mode into a reference second and a comparison, then tests file times against them.
 * GetAgeFilter works from local calendar days and converts to UTC last, through the clamping in
 * UtcSeconds. MatchesAgeSelection needs only the resulting numbers, so a walk does no date
 * arithmetic per file.
 */
#include "jobs/AgeFilter.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

#include <QLocale>

namespace arcavel {

namespace {

uint32_t UtcSeconds(const QDateTime &local) {
  // Moments outside the 32-bit range are clamped, not wrapped: a date before 1970 becomes 0, so
  // "older" matches no file and "since" matches all.
  const qint64 s = local.toSecsSinceEpoch();
  return s < 0 ? 0u : s > qint64(UINT32_MAX) ? UINT32_MAX : uint32_t(s);
}

// Local midnight of a day: a day that begins in a gap of daylight saving starts at the first
// valid moment.
uint32_t MidnightUtc(const QDate &day) { return UtcSeconds(day.startOfDay()); }

QString CountText(int n, const char *one, const char *many) {
  if (n == 1) return QStringLiteral("1 ") + _(one);
  return QLocale().toString(n) + u' ' + _(many);
}

}  // namespace

TAgeSelection GetAgeFilter(int ageMode, int count, const QDate &date, const QDateTime &now) {
  TAgeSelection s;
  // A count of zero or less is treated as 1.
  const int n = count < 1 ? 1 : count;
  const QDate today = now.date();
  const QString dateText = QLocale().toString(date, QLocale::ShortFormat);
  switch (ageMode) {
    case 1:
      s = {SafeFormat(_("older than %s"), {dateText}), MidnightUtc(date), acmOlder};
      break;
    case 2:
      s = {SafeFormat(_("since %s"), {dateText}), MidnightUtc(date), acmSince};
      break;
    case 3: case 4:
      // Whole days count: on 10 March with n = 3 the reference is the start of 7 March, whatever
      // the time of day.
      s.RefTime = MidnightUtc(today.addDays(-n));
      s.Description = CountText(n, N_("day"), N_("days"));
      break;
    case 5: case 6:
      s.RefTime = MidnightUtc(today.addDays(-7 * qint64(n)));
      s.Description = CountText(n, N_("week"), N_("weeks"));
      break;
    case 7: case 8:
      // addMonths falls back to the month's last day: 31 March less one month is the end of
      // February.
      s.RefTime = MidnightUtc(today.addMonths(-n));
      s.Description = CountText(n, N_("month"), N_("months"));
      break;
    case 9: case 10:
      s.RefTime = MidnightUtc(today.addMonths(-12 * n));
      s.Description = CountText(n, N_("year"), N_("years"));
      break;
    case 11:
      s = {SafeFormat(_("only this date %s"), {dateText}), MidnightUtc(date), acmOnDay};
      break;
    default:
      s = {_("All files"), UtcSeconds(now.addDays(1)), acmAll};
      break;
  }
  // The span modes have set only the bare span so far; mode 3 turns "3 days" into "older than 3
  // days".
  if (ageMode >= 3 && ageMode <= 10) {
    const bool older = ageMode % 2 == 1;
    s.Compare = older ? acmOlder : acmSince;
    s.Description = SafeFormat(older ? _("older than %s") : _("not older than %s"), {s.Description});
  }
  return s;
}

bool MatchesAgeSelection(TAgeCompare mode, uint32_t fileTime, uint32_t refTime) {
  switch (mode) {
    case acmOlder: return fileTime < refTime;
    case acmSince: return fileTime >= refTime;
    // The sum is 64-bit because a reference in the last day of the 32-bit range would wrap and
    // match nothing.
    case acmOnDay: return fileTime >= refTime && uint64_t(fileTime) < uint64_t(refTime) + 86400u;
    default: return true;
  }
}

// Parity carries the direction over: unit 1 gives 5 from mode 3 and 6 from mode 4; mode 0 counts
// as newer.
int AgeModeForUnit(int unit, int ageMode) { return 2 * unit + 4 - (ageMode % 2); }

}  // namespace arcavel
