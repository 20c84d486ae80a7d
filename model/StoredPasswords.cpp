/*
 * Routes the stored texts of task files through one process-wide cipher pointer. Each conversion
 * answers an empty text at once, then loads the pointer into a local, so the test and the call see
 * the same cipher. The setter has to run before the first task file is read or written.
 */
#include "model/StoredPasswords.h"

#include <atomic>

namespace arcavel {

namespace {
// Not owned: the atomic guards the pointer, not the object's lifetime.
std::atomic<const IStoredPasswordCipher *> g_cipher{nullptr};
}

void SetStoredPasswordCipher(const IStoredPasswordCipher *cipher) { g_cipher.store(cipher); }
const IStoredPasswordCipher *StoredPasswordCipher() { return g_cipher.load(); }

QString EncryptStoredPassword(const QString &plain) {
  if (plain.isEmpty()) return {};
  const IStoredPasswordCipher *c = StoredPasswordCipher();
  return c ? c->EncryptPassword(plain) : plain;
}

QString DecryptStoredPassword(const QString &stored) {
  if (stored.isEmpty()) return {};
  const IStoredPasswordCipher *c = StoredPasswordCipher();
  return c ? c->DecryptPassword(stored) : stored;
}

QString EncryptStoredCommand(const QString &plain) {
  if (plain.isEmpty()) return {};
  const IStoredPasswordCipher *c = StoredPasswordCipher();
  return c ? c->EncryptCommand(plain) : plain;
}

QString DecryptStoredCommand(const QString &stored) {
  if (stored.isEmpty()) return {};
  const IStoredPasswordCipher *c = StoredPasswordCipher();
  return c ? c->DecryptCommand(stored) : stored;
}

}  // namespace arcavel
