/*
 * Works out what a device copy run selects, names and overwrites, without touching a device or a
 * file. ShouldCopy and CopyWriteTime share one test for times ahead of the clock, so the next run
 * recognises what the last one wrote.
 */
#include "portavel/DeviceRules.h"

#include "model/Placeholders.h"
#include "portavel/DeviceNames.h"

#include <QTimeZone>

namespace arcavel {

QStringList DefaultNoCompTypes() {
  return QStringLiteral("7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,"
                        "otp,ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx")
      .split(u',');
}

QString ReplaceDevicePlaceholders(const QString &text, const QString &deviceName) {
  return ReplaceDatePlaceholders(ReplaceText(text, QStringLiteral("%device%"), DeviceNameAsPathPart(deviceName)), 0);
}

double UtcDayValue(const QDateTime &utc) {
  const QDateTime u = utc.toUTC();
  // Noon on 1900-01-01 gives 2.5: two whole days and half of 86400000 ms.
  return double(QDate(1899, 12, 30).daysTo(u.date())) + double(u.time().msecsSinceStartOfDay()) / 86400000.0;
}

bool InTimeSlot(const TTimePeriod &p, const QDateTime &utc, const QDate &today) {
  const double t = UtcDayValue(utc);
  const double day = double(QDate(1899, 12, 30).daysTo(today));
  // The day modes compare whole days. With today 45000 and Days 7, a file at 44993.9 has whole
  // 44993 and so belongs to tmLastDays; tmPrevDays is the exact opposite.
  const double whole = double(int64_t(t));
  switch (p.Mode) {
    case tmAll: return true;
    case tmNewer: return t >= p.Dat1;
    case tmOlder: return t < p.Dat2;
    // The end date counts in full: with Dat2 45000 a file at 45000.9 is taken, one at 45001.0 is
    // not.
    case tmSpan: return p.Dat1 <= t && t < p.Dat2 + 1;
    case tmToday: return t >= day + p.DayTime;
    case tmLastDays: return whole >= day - p.Days;
    case tmPrevDays: return whole < day - p.Days;
    default: return false;
  }
}

namespace {

bool AheadOf(const QDateTime &t, const QDateTime &nowUtc) {
  // An unset clock value makes this false, which leaves ShouldCopy with the plain comparison of
  // the two times.
  return t.isValid() && nowUtc.isValid() && nowUtc.secsTo(t) > 86400;
}

}  // namespace

QDateTime CopyWriteTime(const QDateTime &deviceUtc, const QDateTime &nowUtc) {
  return AheadOf(deviceUtc, nowUtc) ? nowUtc : deviceUtc;
}

bool ShouldCopy(TOverwriteRule rule, bool exists, const QDateTime &deviceUtc, const QDateTime &destUtc,
                const QDateTime &recordedUtc, bool sizesDiffer, const QDateTime &nowUtc) {
  if (!exists) return true;
  switch (rule) {
    case TOverwriteRule::owOlder:
      if (AheadOf(destUtc, nowUtc)) return sizesDiffer || deviceUtc.toSecsSinceEpoch() != destUtc.toSecsSinceEpoch();
      // The copy carries the present, so "later than the copy" would hold again on the next run;
      // the recorded device time is compared instead, in whole seconds.
      if (AheadOf(deviceUtc, nowUtc))
        return sizesDiffer || !recordedUtc.isValid() || deviceUtc.toSecsSinceEpoch() != recordedUtc.toSecsSinceEpoch();
      return deviceUtc > destUtc;
    case TOverwriteRule::owAll: return true;
    default: return false;
  }
}

bool IsNoCompType(const QStringList &types, const QString &ext) {
  return !ext.isEmpty() && types.contains(ext, Qt::CaseInsensitive);
}

QDateTime DeviceLocalToUtc(const QDate &date, const QTime &time, const QTimeZone &zone) {
  const QDateTime wall(date, time, Qt::UTC);  // the wall-clock reading, as if it were UTC
  const int64_t w = wall.toSecsSinceEpoch();
  // The offsets in force a day before and a day after: every wall time maps through one of them.
  const int before = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(w - 86400, Qt::UTC));
  const int after = zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(w + 86400, Qt::UTC));
  int best = -1;
  QDateTime result;
  for (int offset : {before, after}) {
    const QDateTime candidate = QDateTime::fromSecsSinceEpoch(w - offset, Qt::UTC).addMSecs(time.msec());
    // An offset counts only if the zone uses it at the instant it leads to. With +1 changing to +2
    // at 01:00 UTC, 02:30 fits neither: 01:30 UTC is already at +2, 00:30 UTC still at +1.
    if (zone.offsetFromUtc(candidate) != offset) continue;
    // Both fit in the repeated hour: the larger offset is daylight time.
    if (best < 0 || offset > best) {
      best = offset;
      result = candidate;
    }
  }
  if (best >= 0) return result;
  // In the gap: the offset before it, which reads as the same time moved forward by the gap.
  return QDateTime::fromSecsSinceEpoch(w - before, Qt::UTC).addMSecs(time.msec());
}

}  // namespace arcavel
