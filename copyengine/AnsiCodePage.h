#pragma once
// The ANSI code page of the system's stored names and password keys: Windows-1252. Linux has
// no process code page of that kind, so files written on either platform agree on it.

#include <QByteArray>
#include <QString>

namespace arcavel {

// True when every character of text has a byte in Windows-1252; the bytes go to out when
// given. The five bytes the code page leaves unassigned stand for U+0081, U+008D, U+008F,
// U+0090 and U+009D, as the system's conversion treats them.
bool ToWindows1252(const QString &text, QByteArray *out = nullptr);
// Windows-1252 bytes as text (every byte has a character).
QString FromWindows1252(const QByteArray &bytes);

}  // namespace arcavel
