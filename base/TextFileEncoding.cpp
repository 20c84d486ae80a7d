/*
 * Turns the bytes of a text file into a QString and back. DecodeTextFile picks the encoding by the
 * byte-order mark, then by whether IsValidUtf8 accepts the bytes, and reports it so that a caller
 * can pass it to EncodeTextFile when writing. EncodeTextFile switches to UTF-8 with mark where the
 * requested encoding would not bring the text back. Both Windows-1252 directions share one table
 * for the bytes 0x80..0x9F.
 */
#include "base/TextFileEncoding.h"

#include "platform/FileName.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace arcavel {

namespace {

// Characters of the bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Searches the decoding table backwards: U+20AC is found at index 0 and gives 0x80. Units
// U+0080..U+009F count only when the table holds them, so U+0081 gives 0x81 but U+0080 gives -1.
int Cp1252Byte(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == c) return int(0x80 + i);
  return -1;
}

QString DecodeUtf16(const QByteArray &bytes, qsizetype skip, bool littleEndian) {
  QStringDecoder dec(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                     QStringConverter::Flag::Stateless);
  return dec.decode(QByteArrayView(bytes).sliced(skip));
}

}  // namespace

bool IsValidUtf8(const char *data, qsizetype size) {
  const auto *p = reinterpret_cast<const unsigned char *>(data);
  qsizetype i = 0;
  while (i < size) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    uint32_t cp;
    // C0 and C1 could only start an overlong form, and bytes above F4 lead past U+10FFFF; they end
    // in the last branch, as do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must come before the loop, which reads up to p[i + len - 1]; a sequence cut off by the end
    // is invalid.
    if (i + len > size) return false;
    for (int k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // ED A0 80 gives 0xD800, a surrogate, and E0 80 80 gives 0, an overlong form; both are
    // refused. Two-byte forms need no lower limit, since the smallest, C2 80, already gives 0x80.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

QString DecodeWindows1252(const char *data, qsizetype size) {
  QString out(size, Qt::Uninitialized);
  QChar *d = out.data();
  for (qsizetype i = 0; i < size; ++i) {
    // Where char is signed, a byte such as 0x80 would be negative and miss the table range.
    const auto b = static_cast<unsigned char>(data[i]);
    d[i] = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
  }
  return out;
}

bool EncodeWindows1252(const QString &text, QByteArray *out) {
  out->clear();
  out->reserve(text.size());
  bool ok = true;
  for (QChar ch : text) {
    const int b = Cp1252Byte(ch.unicode());
    if (b < 0) {
      ok = false;
      // The loop goes on after a failure. A character outside the BMP is two units here and leaves
      // two '?'.
      out->append('?');
    } else {
      out->append(char(b));
    }
  }
  return ok;
}

QString DecodeTextFile(const QByteArray &bytes, TTextEncoding *found) {
  TTextEncoding enc;
  QString text;
  // Tested before IsValidUtf8: the mark itself is valid UTF-8, so the file would otherwise be
  // reported as Utf8.
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    enc = TTextEncoding::Utf8Bom;
    text = FileNameFromBytes(bytes.constData() + 3, bytes.size() - 3);
  } else if (bytes.startsWith("\xFF\xFE")) {
    enc = TTextEncoding::Utf16LE;
    text = DecodeUtf16(bytes, 2, true);
  } else if (bytes.startsWith("\xFE\xFF")) {
    enc = TTextEncoding::Utf16BE;
    text = DecodeUtf16(bytes, 2, false);
  } else if (IsValidUtf8(bytes.constData(), bytes.size())) {
    enc = TTextEncoding::Utf8;
    text = FileNameFromBytes(bytes);
  } else {
    enc = TTextEncoding::Windows1252;
    text = DecodeWindows1252(bytes.constData(), bytes.size());
  }
  if (found) *found = enc;
  return text;
}

QByteArray EncodeTextFile(const QString &text, TTextEncoding encoding, TTextEncoding *used) {
  QByteArray out;
  if (encoding == TTextEncoding::Windows1252) {
    if (EncodeWindows1252(text, &out)) {
      if (used) *used = encoding;
      return out;
    }
    // The bytes with '?' left in out are dropped, as the UTF-8 case below builds its own array.
    encoding = TTextEncoding::Utf8Bom;
  }
  // Paths can hold bytes that are not UTF-8 (kept as U+DC80..U+DCFF): they are written back as
  // those bytes, behind a mark, since a file without mark would no longer read as UTF-8.
  if (encoding == TTextEncoding::Utf8 && FileNameHasRawBytes(text)) encoding = TTextEncoding::Utf8Bom;
  if (used) *used = encoding;
  switch (encoding) {
    case TTextEncoding::Utf8:
      return FileNameToBytes(text);
    case TTextEncoding::Utf8Bom:
      return QByteArray("\xEF\xBB\xBF") + FileNameToBytes(text);
    case TTextEncoding::Utf16LE:
    case TTextEncoding::Utf16BE: {
      const bool le = encoding == TTextEncoding::Utf16LE;
      QStringEncoder enc(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                         QStringConverter::Flag::Stateless);
      out = le ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
      out += QByteArray(enc.encode(text));
      return out;
    }
    case TTextEncoding::Windows1252:
      break;
  }
  return out;
}

}  // namespace arcavel
