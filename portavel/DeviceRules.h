#pragma once
// The decisions of a device copy run that need no device: the destination's placeholders, the
// time slot, the overwrite rule, the no-compression types, and device times given as local
// wall-clock times.

#include "base/TimePeriod.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace arcavel {

// Overwrite rules (stored as ordinals). Scoped: the restore task has its own modes of the same
// names in another order.
enum class TOverwriteRule : uint8_t { owOlder, owAll, owNone };

// The default extensions never compressed.
QStringList DefaultNoCompTypes();

// "%device%" (the device's name as one path part), then the date placeholders of today.
QString ReplaceDevicePlaceholders(const QString &text, const QString &deviceName);

// Days since 1899-12-30 of a UTC time's wall clock (the value the time slot compares).
double UtcDayValue(const QDateTime &utc);
// Whether a file's UTC time lies in the time slot; today: the local date the run counts from.
bool InTimeSlot(const TTimePeriod &period, const QDateTime &utc, const QDate &today);

// Whether a file is copied: new destinations always; existing ones by the rule (owOlder: only
// when the device's time is later than the copy's). A device time more than a day ahead of
// nowUtc is no time the file changed at: its copy carries the present as its last-write time
// and the device's time as its last-access time (recordedUtc), and is made again only when
// that time or the size changed. A copy that still carries such a date itself (an earlier
// version gave it the device's time) is replaced when the device's time differs from it.
bool ShouldCopy(TOverwriteRule rule, bool exists, const QDateTime &deviceUtc, const QDateTime &destUtc,
                const QDateTime &recordedUtc = {}, bool sizesDiffer = false, const QDateTime &nowUtc = {});

// The last-write time a copy of a device file gets: the device's time, or the present when
// that lies more than a day ahead of nowUtc (see ShouldCopy).
QDateTime CopyWriteTime(const QDateTime &deviceUtc, const QDateTime &nowUtc);

// Whether an extension (without dot) is in the list, case ignored; an empty one never is.
bool IsNoCompType(const QStringList &types, const QString &ext);

// A device's local wall-clock time as UTC in the system's time zone. A time in the repeated
// hour at the end of daylight saving time counts as daylight time; a time in the hour skipped
// at its start is moved forward by the gap, as a clock would show it.
QDateTime DeviceLocalToUtc(const QDate &date, const QTime &time, const QTimeZone &zone = QTimeZone::systemTimeZone());

}  // namespace arcavel
