/*
 * Turns passwords and commands into printable text for storage and back. On the way out the text
 * becomes bytes, is framed with its length and padding, enciphered, and written as base 85 or
 * hexadecimal; DecryptString takes the same steps in reverse. Key and text form must be the same
 * in both directions. Failures give an empty string, so callers cannot tell them from an empty
 * password. The cipher registers itself while the program starts.
 */
#include "model/StoredPassword.h"

#include "base/MemIniFile.h"

#include "copyengine/AesCrypt.h"

#include <QRandomGenerator>

namespace arcavel {

// The program's key text and the mask it is stored under.
const char kStoredKeyText[] = "0E25E9BE1702CD9333968C951530DED894A7C212ACD09CDF";

namespace {

constexpr uint8_t kKeyMask = 0xA5;
constexpr int kCipherBufferSize = 4096;

// Gives -1 for a character that is no digit; the callers turn that into zeros instead of failing.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Padding characters: the 64 characters "!" to "`".
void AppendPadding(QByteArray &b, int count) {
  QRandomGenerator *rng = QRandomGenerator::system();
  for (int i = 0; i < count; ++i) b.append(char(33 + rng->bounded(64)));
}

// The plain message: length prefix, the bytes, the padding.
QByteArray FrameMessage(const QByteArray &bytes, int padCount) {
  const int len = int(bytes.size());
  QByteArray msg;
  // Lengths up to 222 take one byte of 33 to 255. Longer ones take two, the first at most 31, so
  // the reader can tell the forms apart by comparing with 33. A length of 10 is stored as 43, one
  // of 300 as 1 and 44. The two-byte form holds 13 bits, so lengths must stay below 8192.
  if (len < 223) {
    msg.append(char(len + 33));
  } else {
    msg.append(char((len >> 8) & 0x1F));
    msg.append(char(len & 0xFF));
  }
  msg.append(bytes);
  if (padCount > 0) AppendPadding(msg, padCount);
  return msg;
}

bool UnframeMessage(const QByteArray &msg, QByteArray &bytes) {
  if (msg.isEmpty()) return false;
  const uint8_t b = uint8_t(msg[0]);
  qsizetype len = 0, start = 0;
  if (b < 33) {
    if (msg.size() < 2) return false;
    len = qsizetype(b) * 256 + uint8_t(msg[1]);
    start = 2;
  } else {
    len = b - 33;
    start = 1;
  }
  // Bytes beyond the stated length are padding and are dropped. A length larger than the message
  // shows damaged data or a wrong key.
  if (start + len > msg.size()) return false;
  bytes = msg.mid(start, len);
  return true;
}

// Key mode 0 chooses the mode from the key's length (AES-128 for the built-in key).
bool EncryptBytes(const QByteArray &key, const QByteArray &plain, QByteArray &out) {
  TEncryption enc(key, 0, kCipherBufferSize);
  TMemoryStream src, dest;
  src.WriteBuffer(plain.constData(), plain.size());
  src.SetPosition(0);
  if (!enc.EncryptStream(src, dest, false)) return false;
  out = dest.Data();
  return true;
}

bool DecryptBytes(const QByteArray &key, const QByteArray &data, QByteArray &out) {
  TEncryption enc(key, 0, kCipherBufferSize);
  TMemoryStream src, dest;
  src.WriteBuffer(data.constData(), data.size());
  src.SetPosition(0);
  if (!enc.DecryptStream(src, &dest, data.size(), false)) return false;
  out = dest.Data();
  return true;
}

QString Encode(const QByteArray &data, bool hexMode) { return hexMode ? EncodeHex(data) : EncodeBase85(data); }

QString EncryptFramed(const QByteArray &key, const QByteArray &msg, bool hexMode) {
  // An empty key means no encryption: the framed message is only encoded. DecryptString has the
  // matching branch.
  if (key.isEmpty()) return Encode(msg, hexMode);
  QByteArray out;
  if (!EncryptBytes(key, msg, out)) return {};
  return Encode(out, hexMode);
}

}  // namespace

QByteArray GetStoredPasswordKey(const QByteArray &hexText) {
  if (hexText.isEmpty()) return {};
  QByteArray d;
  for (qsizetype i = 0; i + 1 < hexText.size(); i += 2) {
    const int hi = HexDigit(hexText[i]), lo = HexDigit(hexText[i + 1]);
    d.append(char(((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo)) ^ kKeyMask));
  }
  // Each pair of unmasked bytes gives one byte of output, from the low halves at even positions
  // and the high halves at odd ones. The pair 0x12, 0x34 gives 0x42 at an even position and 0x13
  // at an odd one.
  QByteArray out;
  for (qsizetype j = 0; 2 * j + 1 < d.size(); ++j) {
    const uint8_t a = uint8_t(d[2 * j]), b = uint8_t(d[2 * j + 1]);
    if (j % 2 == 1)
      out.append(char((a & 0xF0) | (b >> 4)));
    else
      out.append(char(((b & 0x0F) << 4) | (a & 0x0F)));
  }
  if (out.isEmpty()) return {};
  // The first byte is the length of the key, and whatever follows the key is ignored.
  const int n = uint8_t(out[0]);
  return out.mid(1, n);
}

const QByteArray &StoredPasswordKey() {
  static const QByteArray key = GetStoredPasswordKey(QByteArray(kStoredKeyText));
  return key;
}

QString EncryptString(const QByteArray &key, const QString &text, int padLen, bool hexMode) {
  if (text.isEmpty()) return {};
  const QByteArray bytes = TextToStoredBytes(text);
  // The padding brings length byte and text together to PadLen: with 64, a text of 10 bytes gets
  // 53 more. A longer text gets none, so the stored form then grows with it.
  if (bytes.size() > kMaxStoredPasswordBytes) return {};
  return EncryptFramed(key, FrameMessage(bytes, padLen - int(bytes.size()) - 1), hexMode);
}

QString EncryptString(const QByteArray &key, const QString &text, bool hexMode) {
  if (text.isEmpty()) return {};
  const QByteArray bytes = TextToStoredBytes(text);
  if (bytes.size() > kMaxStoredPasswordBytes) return {};
  // Here the padding fills the text alone to 32 bytes, so the message has 33 bytes for every text
  // up to that size.
  return EncryptFramed(key, FrameMessage(bytes, 32 - int(bytes.size())), hexMode);
}

QString DecryptString(const QByteArray &key, const QString &stored, bool hexMode) {
  if (stored.isEmpty()) return {};
  QByteArray data;
  // Base 85 refuses a wrong character at once; the hexadecimal decoder lets it pass as a zero
  // byte, and damage can only show in the later steps.
  if (hexMode)
    data = DecodeHex(stored);
  else if (!DecodeBase85(stored, data))
    return {};
  QByteArray msg;
  if (key.isEmpty())
    msg = data;
  else if (!DecryptBytes(key, data, msg))
    return {};
  QByteArray bytes;
  if (!UnframeMessage(msg, bytes)) return {};
  return StoredBytesToText(bytes);
}

QString TStoredPasswordCipher::EncryptPassword(const QString &plain) const {
  return EncryptString(StoredPasswordKey(), plain, 64, false);
}
QString TStoredPasswordCipher::DecryptPassword(const QString &stored) const {
  return DecryptString(StoredPasswordKey(), stored, false);
}
QString TStoredPasswordCipher::EncryptCommand(const QString &plain) const {
  return EncryptString(StoredPasswordKey(), plain, true);
}
QString TStoredPasswordCipher::DecryptCommand(const QString &stored) const {
  return DecryptString(StoredPasswordKey(), stored, true);
}

// The object is built at the first call, so it exists even when the initialiser below asks for it
// during program start.
const TStoredPasswordCipher &BuiltInStoredPasswordCipher() {
  static const TStoredPasswordCipher cipher;
  return cipher;
}

namespace {
// A stored password among a file's values: text of the base-85 form at least as long as the
// stored form of the shortest password, that the built-in key deciphers.
bool IsStoredPasswordText(const QString &value) {
  // Padding gives every password up to 63 bytes a message of 64, so one character is enough to
  // measure the shortest stored form. It is enciphered only once.
  static const qsizetype shortest = BuiltInStoredPasswordCipher().EncryptPassword(QStringLiteral("x")).size();
  if (value.size() < shortest) return false;
  // "z" lies outside the digit range but is the encoder's short form for four zero bytes. These
  // cheap tests come first to spare most values the deciphering.
  for (const QChar c : value)
    if ((c.unicode() < u'!' || c.unicode() > u'u') && c != u'z') return false;
  return !BuiltInStoredPasswordCipher().DecryptPassword(value).isEmpty();
}
}  // namespace

void InstallStoredPasswordCipher() {
  SetStoredPasswordCipher(&BuiltInStoredPasswordCipher());
  SetStoredSecretTest(&IsStoredPasswordText);
}

namespace {
// A program that links the cipher never stores a password in plain text by forgetting to
// install it. (The seam's pointer is constant-initialised, so this runs safely at start.)
const bool g_installed = (InstallStoredPasswordCipher(), true);
}  // namespace

QString EncodeBase85(const QByteArray &data) {
  QString s;
  s.reserve(data.size() * 5 / 4 + 5);
  for (qsizetype i = 0; i < data.size(); i += 4) {
    const qsizetype k = std::min<qsizetype>(4, data.size() - i);
    uint32_t v = 0;
    for (qsizetype j = 0; j < 4; ++j)
      // A short last group is completed with 0xFF: the decoder fills with the digit 0, and
      // with these bytes the leading bytes it keeps are still the data.
      v = (v << 8) | (j < k ? uint8_t(data[i + j]) : 0xFFu);
    if (k == 4 && v == 0) {
      s.append(u'z');
      continue;
    }
    char16_t digits[5];
    for (int j = 4; j >= 0; --j) {
      digits[j] = char16_t(v % 85 + 33);
      v /= 85;
    }
    // A last group of k bytes needs only k + 1 digits, which also tells the decoder how many bytes
    // to keep.
    s.append(QStringView(digits, k + 1));
  }
  return s;
}

bool DecodeBase85(const QString &text, QByteArray &data) {
  data.clear();
  qsizetype i = 0;
  while (i < text.size()) {
    if (text.at(i) == u'z') {
      data.append(4, '\0');
      ++i;
      continue;
    }
    const qsizetype n = std::min<qsizetype>(5, text.size() - i);
    // The encoder writes at least two characters for a group, so a single one left over means the
    // text was cut.
    if (n < 2) return false;
    // Five digits can reach 4437053124, more than 32 bits hold, so the sum is kept in 64 bits and
    // a larger value is refused below.
    uint64_t v = 0;
    for (qsizetype j = 0; j < 5; ++j) {
      uint32_t digit = 0;
      if (j < n) {
        const char16_t c = text.at(i + j).unicode();
        if (c < u'!' || c > u'u') return false;
        digit = c - u'!';
      }
      v = v * 85 + digit;
    }
    if (v > 0xFFFFFFFFull) return false;
    // The byte 0x41 alone is written as "63"; filled with zero digits that reads as 1107267375,
    // whose top byte is 0x41 again. Had the encoder filled with zeros, the result would be 0x40.
    for (qsizetype j = 0; j < n - 1; ++j) data.append(char((v >> (24 - 8 * j)) & 0xFF));
    i += n;
  }
  return true;
}

QString EncodeHex(const QByteArray &data) { return QString::fromLatin1(data.toHex().toUpper()); }

QByteArray DecodeHex(const QString &text) {
  QByteArray out;
  out.reserve(text.size() / 2);
  for (qsizetype i = 0; i + 1 < text.size(); i += 2) {
    const char16_t a = text.at(i).unicode(), b = text.at(i + 1).unicode();
    // The test against 128 comes before the cast, which would otherwise turn a character such as
    // U+0141 into the digit "A". One bad digit makes the whole byte 0, and an odd last character
    // is dropped.
    const int hi = a < 128 ? HexDigit(char(a)) : -1, lo = b < 128 ? HexDigit(char(b)) : -1;
    out.append(char(hi < 0 || lo < 0 ? 0 : (hi << 4 | lo)));
  }
  return out;
}

}  // namespace arcavel
