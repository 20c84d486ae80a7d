/*
 * Gives GoogleTest readable PrintTo overloads, which must sit in Qt's namespace to be found by
 * argument-dependent lookup.
 */
#pragma once
// Readable test output for Qt strings.

#include <QByteArray>
#include <QString>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
// 65 bytes print as 128 hex digits and "...".
inline void PrintTo(const QByteArray &b, std::ostream *os) {
  *os << (b.size() > 64 ? b.left(64).toHex().toStdString() + "..." : b.toHex().toStdString());
}
QT_END_NAMESPACE
