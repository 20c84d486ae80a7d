#pragma once
// The cipher of passwords and commands kept in task files. The stored-password cipher itself is
// installed by the program at start; the task file code only calls it through this seam.
// Without a cipher, stored texts pass through unchanged, so that reading and writing a task
// never loses them.

#include <QString>

namespace arcavel {

class IStoredPasswordCipher {
 public:
  virtual ~IStoredPasswordCipher() = default;
  // Passwords: padded and enciphered into the printable stored form; an empty text stays empty;
  // a text that cannot be deciphered reads as empty.
  virtual QString EncryptPassword(const QString &plain) const = 0;
  virtual QString DecryptPassword(const QString &stored) const = 0;
  // External command lines (hexadecimal stored form).
  virtual QString EncryptCommand(const QString &plain) const = 0;
  virtual QString DecryptCommand(const QString &stored) const = 0;
};

// Installs the cipher for the whole process (nullptr: none); the caller keeps it alive.
void SetStoredPasswordCipher(const IStoredPasswordCipher *cipher);
const IStoredPasswordCipher *StoredPasswordCipher();

QString EncryptStoredPassword(const QString &plain);
QString DecryptStoredPassword(const QString &stored);
QString EncryptStoredCommand(const QString &plain);
QString DecryptStoredCommand(const QString &stored);

}  // namespace arcavel
