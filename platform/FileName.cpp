#include "platform/FileName.h"
#include "platform/FileNameDisplay.h"

namespace arcavel {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // raw byte b (0x80..0xFF) is kept as U+DC00 + b

// Length of a valid UTF-8 sequence starting at p (at most n bytes), and its code point;
// 0 when the bytes there are not a valid, shortest-form, non-surrogate sequence.
int DecodeUtf8(const unsigned char *p, qsizetype n, char32_t &cp) {
  const unsigned char c = p[0];
  int len;
  char32_t min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (int i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Writes cp's UTF-8 form at out; returns the position behind it.
char *PutUtf8(char *out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = char(cp);
  } else if (cp < 0x800) {
    *out++ = char(0xC0 | (cp >> 6));
    *out++ = char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = char(0xE0 | (cp >> 12));
    *out++ = char(0x80 | ((cp >> 6) & 0x3F));
    *out++ = char(0x80 | (cp & 0x3F));
  } else {
    *out++ = char(0xF0 | (cp >> 18));
    *out++ = char(0x80 | ((cp >> 12) & 0x3F));
    *out++ = char(0x80 | ((cp >> 6) & 0x3F));
    *out++ = char(0x80 | (cp & 0x3F));
  }
  return out;
}

}  // namespace

QString FileNameFromBytes(const char *data, qsizetype size) {
  // Every byte gives at most one UTF-16 unit (four bytes give two): written in place, then cut.
  QString out(size, Qt::Uninitialized);
  char16_t *o = reinterpret_cast<char16_t *>(out.data());
  char16_t *const begin = o;
  const auto *p = reinterpret_cast<const unsigned char *>(data);
  qsizetype i = 0;
  while (i < size) {
    if (p[i] < 0x80) {
      *o++ = char16_t(p[i]);
      ++i;
      continue;
    }
    char32_t cp;
    const int len = DecodeUtf8(p + i, size - i, cp);
    if (len == 0) {
      *o++ = char16_t(kEscapeBase + p[i]);
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      *o++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
      *o++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *o++ = char16_t(cp);
    }
    i += len;
  }
  out.truncate(o - begin);
  return out;
}

QByteArray FileNameToBytes(const QString &name) {
  // At most three bytes per UTF-16 unit (a pair gives four): written in place, then cut.
  const qsizetype n = name.size();
  QByteArray out(n * 3, Qt::Uninitialized);
  char *o = out.data();
  char *const begin = o;
  const char16_t *in = reinterpret_cast<const char16_t *>(name.constData());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t u = in[i];
    if (u < 0x80) {
      *o++ = char(u);
      continue;
    }
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
      const char16_t lo = in[i + 1];
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        o = PutUtf8(o, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (lo - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xDC80 && u <= 0xDCFF) {
      *o++ = char(u - kEscapeBase);  // an escaped raw byte
      continue;
    }
    // Any other lone surrogate has no byte form of its own: write its three-byte form,
    // which reads back as three escaped bytes rather than failing the call.
    o = PutUtf8(o, u);
  }
  out.truncate(o - begin);
  return out;
}

QByteArray PathToBytesNoTrailingSlash(const QString &path) {
  QByteArray p = FileNameToBytes(path);
  while (p.size() > 1 && p.endsWith('/')) p.chop(1);
  return p;
}

bool IsSafeOutsideName(const QString &name) {
  if (name.isEmpty() || name == u"." || name == u"..") return false;
  for (QChar c : name) {
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F || u == u'/' || u == u'\\') return false;
  }
  constexpr qsizetype kNameMax = 255;  // the kernel's limit for one level of a path
  const QByteArray bytes = FileNameToBytes(name);
  return bytes.size() <= kNameMax && FileNameFromBytes(bytes) == name;
}

bool FileNameHasRawBytes(const QString &name) {
  for (QChar c : name)
    if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) return true;
  return false;
}

QString FileNameForDisplay(const QString &name) {
  if (!FileNameHasRawBytes(name)) return name;
  QString out;
  out.reserve(name.size() + 8);
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t c = name[i].unicode();
    // A low surrogate after a high one is half of a character, not a byte kept aside.
    if (c < 0xDC80 || c > 0xDCFF || (i > 0 && name[i - 1].isHighSurrogate())) {
      out += name[i];
      continue;
    }
    static const char hex[] = "0123456789abcdef";
    const int byte = c - 0xDC00;
    out += QStringLiteral("\\x");
    out += QChar(hex[byte >> 4]);
    out += QChar(hex[byte & 15]);
  }
  return out;
}

QString LineForDisplay(const QString &line) {
  const QString shown = FileNameForDisplay(line);
  qsizetype i = 0;
  while (i < shown.size() && !(shown[i].unicode() < 0x20 && shown[i] != u'\t') && shown[i].unicode() != 0x7F) ++i;
  if (i == shown.size()) return shown;
  QString out = shown.left(i);
  for (; i < shown.size(); ++i) {
    const char16_t u = shown[i].unicode();
    if (u == u'\n') {
      out += QStringLiteral("\\n");
    } else if (u == u'\r') {
      out += QStringLiteral("\\r");
    } else if ((u < 0x20 && u != u'\t') || u == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      out += QStringLiteral("\\x");
      out += QChar(hex[u >> 4]);
      out += QChar(hex[u & 15]);
    } else {
      out += shown[i];
    }
  }
  return out;
}

}  // namespace arcavel
