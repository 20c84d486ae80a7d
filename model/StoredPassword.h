#pragma once
// The cipher of every password (and enciphered command) kept in a task or settings file. The
// text is framed with its length and random padding, encrypted with the password-based AES
// stream encryption under one fixed key, and written as base-85 or hexadecimal text. A random
// salt makes every stored text different; the authentication code makes a damaged or foreign
// text read as an empty password.
//
// Text and bytes (base/StoredPasswordText.h): a password whose characters all exist in
// Windows-1252 is stored as those bytes (the form files from Windows hold); any other (and one
// whose bytes would begin with the mark) is stored as a UTF-8 byte-order mark followed by its
// UTF-8 bytes, so every Unicode password survives storage.

#include "base/StoredPasswordText.h"
#include "model/StoredPasswords.h"

#include <QByteArray>
#include <QString>

namespace arcavel {

// The key text compiled into the program (48 hexadecimal digits); every reader and writer of
// stored passwords uses it.
extern const char kStoredKeyText[];

// The cipher key made from a key text (at most 11 characters); empty for an empty text.
QByteArray GetStoredPasswordKey(const QByteArray &hexText);
// GetStoredPasswordKey(kStoredKeyText), made once.
const QByteArray &StoredPasswordKey();

// The stored form of a password, padded so that every password shorter than PadLen bytes gives
// a text of one length (the callers pass 64 and the base-85 form). Nothing is cut: the whole
// password is stored, so it reads back exactly as the encryption will use it. Empty text for
// an empty password, and for one that does not fit (see StoredPasswordFits).
QString EncryptString(const QByteArray &key, const QString &text, int padLen, bool hexMode);
// The form of enciphered external commands: padded to at least 32 bytes (the task writer passes
// the hexadecimal form).
QString EncryptString(const QByteArray &key, const QString &text, bool hexMode);
// The password of a stored text written in the same form; empty for an empty text and for any
// text that cannot be deciphered (wrong key, damaged, malformed). Never throws.
QString DecryptString(const QByteArray &key, const QString &stored, bool hexMode);

// The cipher of the program's files: the built-in key, stored passwords in the base-85 form
// padded to 64 bytes, enciphered commands in the hexadecimal command form. It serves the
// task-file seam of model/StoredPasswords.h (EncryptStoredPassword and its siblings).
class TStoredPasswordCipher : public IStoredPasswordCipher {
 public:
  QString EncryptPassword(const QString &plain) const override;
  QString DecryptPassword(const QString &stored) const override;
  QString EncryptCommand(const QString &plain) const override;
  QString DecryptCommand(const QString &stored) const override;
};
const TStoredPasswordCipher &BuiltInStoredPasswordCipher();
// Installs the built-in cipher in the seam (done at start-up of every program that links this
// file; calling it again does no harm).
void InstallStoredPasswordCipher();

// The text forms (exposed for tests and tools): base 85 without delimiters ("z" for four zero
// bytes; a final group of k bytes gives k + 1 characters) and upper-case hexadecimal.
QString EncodeBase85(const QByteArray &data);
// False for text that is not base 85 of this form.
bool DecodeBase85(const QString &text, QByteArray &data);
QString EncodeHex(const QByteArray &data);
// A pair that is not hexadecimal gives the byte 0; a lone last character is ignored.
QByteArray DecodeHex(const QString &text);

}  // namespace arcavel
