// libFuzzer target: the reading of stored passwords from task and settings files, which anyone
// may edit. The first input byte chooses the form (bit 0: hexadecimal, else base 85), the key
// (bit 1: none, else the built-in one) and how the rest becomes text (bit 2: UTF-8, else
// Latin-1). Beyond what AddressSanitizer finds, the text decoders are checked against their
// encoders.

#include "model/StoredPassword.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace arcavel;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const char *rest = reinterpret_cast<const char *>(data + 1);
  const qsizetype len = qsizetype(size - 1);
  const QString stored = (mode & 4) ? QString::fromUtf8(rest, len) : QString::fromLatin1(rest, len);
  const bool hexMode = mode & 1;
  static const QByteArray noKey;
  const QString password = DecryptString((mode & 2) ? noKey : StoredPasswordKey(), stored, hexMode);

  // Whatever base 85 the decoder takes, the encoder's text of those bytes reads back the same;
  // a text it refuses is no password.
  QByteArray bytes, again;
  const bool base85 = DecodeBase85(stored, bytes);
  if (base85 && (!DecodeBase85(EncodeBase85(bytes), again) || again != bytes)) std::abort();
  if (!hexMode && !base85 && !password.isEmpty()) std::abort();
  // Every pair of characters is one byte.
  if (DecodeHex(stored).size() != stored.size() / 2) std::abort();
  return 0;
}
