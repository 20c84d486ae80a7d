#pragma once
// Small texts the engine writes into logs, mails and the progress model.

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace arcavel {

// The system text of an error code followed by " (0x%.8X)".
QString SystemErrorText(uint32_t code);

// A date and time of a log line: "yyyy-MM-dd hh:mm:ss" in local time.
QString FormatLogDateTime(const QDateTime &dt);

// Text of a run's error status (exit code) + "!".
QString TaskErrorText(int status);

// "No files copied" / "1 file copied" / "%u files copied" and the like: zero, one, or the
// pattern with the number (thousands separators above 9999).
QString PluralText(const QString &zero, const QString &one, const QString &pattern, int64_t n);

// A byte count as text ("0 B", "999 B", "1.00 kB", ...), decimal or binary units.
QString FormatSize(int64_t bytes, bool decimal = false);

// "hh:mm:ss" of a duration, the hours with at least two digits.
QString ElapsedText(int64_t ms);

}  // namespace arcavel
