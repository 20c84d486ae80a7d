/*
 * Converts text to and from Windows-1252 through one table for the bytes 0x80 to 0x9F, searched by
 * character one way and indexed by byte the other; the remaining bytes equal their code points.
 */
#include "copyengine/AnsiCodePage.h"

namespace arcavel {

namespace {

// Characters of the bytes 0x80..0x9F; the others are Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Gives -1 for a character without a byte. U+20AC is found at index 0 and becomes 0x80, while
// U+0080 is not in the table and fails.
int ByteOf(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return 0x80 + i;
  return -1;
}

}  // namespace

bool ToWindows1252(const QString &text, QByteArray *out) {
  if (out) {
    out->clear();
    out->reserve(text.size());
  }
  for (QChar ch : text) {
    const int b = ByteOf(ch.unicode());
    if (b < 0) {
      if (out) out->clear();
      return false;
    }
    if (out) out->append(char(b));
  }
  return true;
}

QString FromWindows1252(const QByteArray &bytes) {
  QString s;
  s.reserve(bytes.size());
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    s.append(QChar(u >= 0x80 && u < 0xA0 ? kHigh[u - 0x80] : char16_t(u)));
  }
  return s;
}

}  // namespace arcavel
