#pragma once
// How a password is held as bytes when it is stored: a password whose characters all exist in
// Windows-1252 as those bytes, any other as a UTF-8 byte-order mark and its UTF-8 bytes; and the
// longest such text the stored form can hold. Windows that let the user enter a password refuse
// a longer one with StoredPasswordTooLongText() (the cipher itself is in model/StoredPassword.h).

#include <QByteArray>
#include <QString>

namespace arcavel {

// The longest password (in stored bytes) the length prefix can hold.
inline constexpr int kMaxStoredPasswordBytes = 8191;
// True when Text can be stored; a caller that lets the user enter a password refuses a longer
// one with StoredPasswordTooLongText().
bool StoredPasswordFits(const QString &text);
QString StoredPasswordTooLongText();

// The stored bytes of a password text, and the text of stored bytes.
QByteArray TextToStoredBytes(const QString &text);
QString StoredBytesToText(const QByteArray &bytes);

}  // namespace arcavel
