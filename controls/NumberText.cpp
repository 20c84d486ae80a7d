/*
 * Turns integers and floating-point numbers into the text an edit shows and reads such text back,
 * through free functions that keep no state between calls. An integer's notation sets its base,
 * prefix and digit count. When reading or checking a key with prefixes on, the first character
 * decides the notation, otherwise the mode held by the caller does. Byte-wise text is built from
 * the lowest byte up and read from the highest down, both in steps of 256. A bad integer piece
 * only sets a flag, whereas a bad float text throws.
 */
#include "controls/NumberText.h"

#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "controls/DialogBase.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace arcavel {

int NumModeBase(TNumMode mode) {
  switch (mode) {
    case nmHex: return 16;
    case nmOctal: return 8;
    case nmBin: return 2;
    default: return 10;
  }
}

QChar NumModePrefix(TNumMode mode) {
  switch (mode) {
    case nmHex: return u'$';
    case nmOctal: return u'%';
    case nmBin: return u'!';
    default: return QChar();
  }
}

// Enough digits for the largest byte, 255: FF in hexadecimal, 11111111 in binary, and three places
// for both 377 in octal and 255 in decimal.
int NumModeByteDigits(TNumMode mode) {
  switch (mode) {
    case nmHex: return 2;
    case nmBin: return 8;
    default: return 3;
  }
}

// The 0.5 lifts a fractional digit count to the next whole one: 32 bits need 10.67 octal digits,
// which becomes 11.17 and rounds to 11. In hexadecimal the sum is 8.5, which half-to-even takes to
// 8 where rounding half up would give 9.
int AutoNumberDigits(int bits, TNumMode mode) {
  if (bits <= 0) bits = 32;
  // Round half to even, as the digit count has always been computed.
  return int(std::nearbyint(bits * std::log(2.0) / std::log(double(NumModeBase(mode))) + 0.5));
}

static TNumMode ModeOfChar(QChar c) {
  if (c == u'$') return nmHex;
  if (c == u'%') return nmOctal;
  if (c == u'!') return nmBin;
  return nmDecimal;
}

bool IsValidNumberKey(QChar key, const QString &text, bool wholeSelected, bool prefix, TNumMode &typingMode) {
  // Control keys and keys above 255 leave before the notation is worked out, so typingMode keeps
  // its value for them.
  if (key.unicode() < 0x20) return true;
  if (key.unicode() > 255) return false;
  const QString t = text.trimmed();
  // With "$1F" in the edit an "a" is taken as a hexadecimal digit. If the whole text is selected,
  // the "a" itself becomes the first character, means decimal and is refused.
  const QChar notation = !t.isEmpty() && !wholeSelected ? t.at(0) : key;
  if (prefix) typingMode = ModeOfChar(notation);
  const char16_t k = key.unicode();
  auto in = [k](char16_t a, char16_t b) { return k >= a && k <= b; };
  switch (typingMode) {
    case nmHex: return k == u'$' || in(u'0', u'9') || in(u'A', u'F') || in(u'a', u'f');
    case nmOctal: return k == u'%' || in(u'0', u'7');
    case nmBin: return k == u'!' || k == u'0' || k == u'1';
    default: return k == u' ' || k == u'+' || k == u'-' || in(u'0', u'9');
  }
}

static bool ReadPiece(const QString &piece, TNumMode mode, int64_t &value) {
  switch (mode) {
    case nmHex: return TryHexStrToInt(piece, value);
    case nmOctal: return TryOctStrToInt(piece, value);
    case nmBin: return TryBinStrToInt(piece, value);
    default: {
      bool ok = false;
      const qlonglong v = RemoveSpaces(piece).toLongLong(&ok, 10);
      // Decimal pieces are parsed in 64 bits and then held to the 32-bit range, so 2147483648 is
      // refused instead of wrapping to a negative number.
      ok = ok && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
      value = ok ? v : 0;
      return ok;
    }
  }
}

int64_t ReadNumberText(const QString &text, bool prefix, TNumMode typingMode, bool &error) {
  error = false;
  QString t = text.trimmed();
  // A sign or a notation character alone is a number being typed, not a wrong one.
  if (t == u"+" || t == u"-" || (prefix && (t == u"$" || t == u"%" || t == u"!"))) t.clear();
  if (t.isEmpty()) return 0;
  // The notation of the first piece holds for all pieces of the text; reading the first character
  // relies on the return for empty text above.
  const TNumMode mode = prefix ? ModeOfChar(t.at(0)) : typingMode;
  // Unsigned arithmetic makes a long text wrap instead of overflowing a signed type, and a
  // negative piece survives it: -1 becomes the highest unsigned value and turns back into -1 in
  // the final cast.
  uint64_t result = 0;
  for (const QString &piece : t.split(u'_')) {
    int64_t v = 0;
    if (!ReadPiece(piece, mode, v)) {
      // Reading goes on after a bad piece, so the remaining bytes keep their places: decimal
      // "1_x_2" gives 1 * 65536 + 0 * 256 + 2 = 65538 with error set.
      v = 0;
      error = true;
    }
    result = result * 256 + uint64_t(v);
  }
  return int64_t(result);
}

static QString FormatPiece(int64_t value, TNumMode mode, int digits, int group, bool prefix) {
  QString s;
  switch (mode) {
    case nmHex: s = IntToHexGrouped(uint32_t(value), digits, group); break;
    case nmOctal: s = IntToOctStr(uint32_t(value), digits, group); break;
    case nmBin: s = IntToBinStr(uint32_t(value), digits, group); break;
    // Decimal modes return here with the full 64-bit value and no prefix. The other notations work
    // on the low 32 bits, so -1 appears there as the unsigned 4294967295.
    default: return IntToDecGrouped(value, digits, group, mode == nmZeroDec);
  }
  return prefix ? NumModePrefix(mode) + s : s;
}

QString NumberDisplayText(int64_t value, const TNumberFormat &f) {
  const int bits = f.Bits <= 0 ? 32 : f.Bits;
  int digits = f.Digits;
  // Zero-padded decimal gets an automatic width as well; only plain decimal keeps 0.
  if (f.NumMode != nmDecimal && digits == 0) digits = AutoNumberDigits(bits, f.NumMode);
  if (!f.Bytes) return FormatPiece(value, f.NumMode, digits, f.GroupDigits, f.Prefix);
  QString text;
  int64_t v = value;
  // Rounds the bits up to whole bytes: 12 bits give 11 / 8 + 1 = 2. The digit count per byte is
  // fixed, so f.Digits has no effect here.
  for (int i = 0; i < (bits - 1) / 8 + 1; ++i) {
    const QString piece = FormatPiece(v & 0xFF, f.NumMode, NumModeByteDigits(f.NumMode), f.GroupDigits, f.Prefix);
    // The lowest byte comes first and later ones go in front: 258 over 16 bits yields 2, then 1,
    // with the 1 leading, which reads back as 1 * 256 + 2.
    text = text.isEmpty() ? piece : piece + u'_' + text;
    v /= 256;
  }
  return text;
}

QString RangeErrorText(int64_t minValue, int64_t maxValue, TNumMode mode) {
  auto bound = [mode](int64_t v) {
    // Going through int32_t and then uint32_t gives a negative bound its 32-bit pattern, so -1
    // reads $FFFFFFFF in hexadecimal.
    const int32_t v32 = int32_t(v);
    switch (mode) {
      case nmHex: return u'$' + QString::number(uint32_t(v32), 16).toUpper();
      case nmOctal: return u'%' + QString::number(uint32_t(v32), 8);
      case nmBin: return u'!' + QString::number(uint32_t(v32), 2);
      default: return QString::number(v32);
    }
  };
  return DialogText("Range check error") + QStringLiteral(" (") + bound(minValue) + QStringLiteral(" .. ") +
         bound(maxValue) + u')';
}

bool IsValidFloatKey(QChar key) {
  const char16_t k = key.unicode();
  return k < 0x20 || k == u'+' || k == u'-' || (k >= u'0' && k <= u'9') || k == u'E' || k == u'e' ||
         key == FormatSettings().DecimalSeparator;
}

QString FormatFloatValue(double value, TNumFloatFormat format, int precision, int digits) {
  const QChar dec = FormatSettings().DecimalSeparator;
  if (format == ffNormalized) return FloatToStrEng(value, precision, dec);
  if (format == ffPrefix) return FloatToStrPrefix(value, precision, QStringLiteral(" "), dec);
  // The two forms above receive the precision as given; the limits apply only from here on.
  precision = std::clamp(precision, 1, 18);
  digits = std::clamp(digits, 0, 18);
  QString s;
  switch (format) {
    case ffGeneral: s = QString::number(value, 'g', precision); break;
    case ffExponent: {
      // d.dddE+dd with Precision significant digits and at least Digits exponent digits.
      s = QString::number(value, 'E', precision - 1);
      const qsizetype e = s.indexOf(u'E');
      // Infinity and NaN carry no exponent and skip this step. For 1500 with precision 3 the text
      // is 1.50E+03: digits 0 trims it to 1.50E+3, digits 3 pads it to 1.50E+003, and more than
      // four digits are never padded.
      if (e >= 0) {
        const QString sign = s.mid(e + 1, 1);
        QString exp = s.mid(e + 2);
        while (exp.size() > 1 && exp.startsWith(u'0') && exp.size() > std::min(digits, 4)) exp.remove(0, 1);
        while (exp.size() < std::min(digits, 4)) exp.prepend(u'0');
        s = s.left(e + 1) + sign + exp;
      }
      break;
    }
    case ffNumber: s = QString::number(value, 'f', digits); break;
    case ffCurrency: s = QString::number(value, 'f', digits); break;
    default: s = QString::number(value, 'f', digits); break;
  }
  // From 1e18 on, the formats with fixed decimals change to the general form, so 2.5e20 with
  // precision 3 becomes 2.5e+20 rather than a row of 21 digits.
  if (std::isfinite(value) && std::abs(value) >= 1e18 && format != ffGeneral && format != ffExponent)
    s = QString::number(value, 'g', precision);
  // Must come before the grouping: where "." separates thousands, a later replacement would turn
  // those separators into decimal ones too.
  s.replace(u'.', dec);
  if (format == ffNumber) s = GroupDigits(s, FormatSettings().ThousandSeparator);
  if (format == ffCurrency) s = GroupDigits(s, FormatSettings().ThousandSeparator) + u' ' + QLocale().currencySymbol();
  return s;
}

double ReadFloatText(const QString &text, TNumFloatFormat format, double stored) {
  if (text.isEmpty() || text == u" " || text == u"+" || text == u"-") return stored;
  const QChar dec = FormatSettings().DecimalSeparator;
  if (format == ffPrefix) {
    double v = 0;
    if (TryStrToFloatPrefix(text, v, dec)) return v;
  } else {
    QString t = RemoveSpaces(text);
    bool ok = false;
    double v = 0;
    // Only the configured separator counts: a "." in a locale with "," is no number.
    if (dec == u'.' || !t.contains(u'.')) {
      t.replace(dec, u'.');
      v = t.toDouble(&ok);
    }
    if (ok && std::isfinite(v)) return v;
  }
  throw EConvertError(SafeFormat(DialogText("'%s' is not a valid floating point value"), {text}));
}

}  // namespace arcavel
