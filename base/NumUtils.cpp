/*
 * Converts numbers to text and back: byte sizes, decimal prefixes such as k and m, engineering
 * notation, and integers in decimal, hexadecimal, octal and binary. The Try functions set the
 * result to 0 first and report bad text by returning false, and the throwing forms are built on
 * them. Prefix and engineering output share one path: PrefixIndex picks the range, Scale10 moves
 * the value into it and SignificantDigits writes the digits. A null DecSep stands for the
 * separator in FormatSettings.
 */
#include "base/NumUtils.h"

#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "platform/Translate.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace arcavel {

namespace {

// Looked up on each call, so a change to FormatSettings takes effect at once.
QChar DecimalSep(QChar DecSep) { return DecSep.isNull() ? FormatSettings().DecimalSeparator : DecSep; }

// Exact powers of ten up to 1e22.
double Pow10(int n) {
  double r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

// v * 10^exp, dividing for negative exponents so that 220 * 1e-9 reads as exactly 2.2e-7.
double Scale10(double v, int exp) { return exp >= 0 ? v * Pow10(exp) : v / Pow10(-exp); }

// A decimal floating-point text: optional sign, digits with an optional fraction behind
// DecSep, an optional exponent. Nothing else, not even blanks.
bool ParseFloat(QStringView t, QChar decSep, double &v) {
  // The text is copied with '.' as separator, whatever decSep is, so that the C locale can read
  // it. Just the ASCII digits 0 to 9 pass.
  QByteArray ascii;
  qsizetype i = 0;
  const qsizetype n = t.size();
  if (i < n && (t.at(i) == u'+' || t.at(i) == u'-')) ascii.append(char(t.at(i++).unicode()));
  int digits = 0;
  while (i < n && t.at(i).unicode() >= u'0' && t.at(i).unicode() <= u'9') {
    ascii.append(char(t.at(i++).unicode()));
    ++digits;
  }
  if (i < n && t.at(i) == decSep) {
    ascii.append('.');
    ++i;
    while (i < n && t.at(i).unicode() >= u'0' && t.at(i).unicode() <= u'9') {
      ascii.append(char(t.at(i++).unicode()));
      ++digits;
    }
  }
  // Digits on both sides of the separator count together: ",5" passes this test with a comma as
  // decSep, "," alone does not.
  if (digits == 0) return false;
  if (i < n && (t.at(i) == u'e' || t.at(i) == u'E')) {
    ascii.append('e');
    ++i;
    if (i < n && (t.at(i) == u'+' || t.at(i) == u'-')) ascii.append(char(t.at(i++).unicode()));
    int expDigits = 0;
    while (i < n && t.at(i).unicode() >= u'0' && t.at(i).unicode() <= u'9') {
      ascii.append(char(t.at(i++).unicode()));
      ++expDigits;
    }
    if (expDigits == 0) return false;
  }
  if (i != n) return false;
  bool ok = false;
  v = QLocale::c().toDouble(QLatin1StringView(ascii), &ok);  // independent of LC_NUMERIC
  return ok && std::isfinite(v);
}

// Adding 0.0 turns a negative zero into a plain one, so -0.4 gives "0" and not "-0".
QString RoundedInteger(double v) { return QString::number(std::nearbyint(v) + 0.0, 'f', 0); }

// A blank every GroupLen characters from the right while more than GroupLen remain on the left.
QString GroupText(QString s, int GroupLen) {
  if (GroupLen <= 0) return s;
  // Going from the right keeps the remaining positions valid after an insert. 1234567 in threes
  // gets blanks at 4 and 1: "1 234 567". Stopping at 0 avoids a leading blank for 123456.
  for (qsizetype i = s.size() - GroupLen; i > 0; i -= GroupLen) s.insert(i, u' ');
  return s;
}

QString PadFront(const QString &s, int Len, QChar Fill) {
  return s.size() >= Len ? s : QString(Len - s.size(), Fill) + s;
}

QString Magnitude(int64_t v) {
  // Negating as unsigned also works for the smallest int64_t, whose magnitude does not fit the
  // signed type.
  const uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return QString::number(u);
}

// Neighbours differ by a factor of 1000, so the exponent is 3 * (index - kNoPrefix): k at index 6
// gives 3, n at index 2 gives -9. The order must match the thresholds in PrefixIndex.
constexpr char16_t kPrefixes[] = u"fpn\u00B5m kMGT";
constexpr int kNoPrefix = 5;  // the blank: no prefix, factor 1

// Index into kPrefixes of the range that Value is shown in; the scaled value lies between
// 0.0999 and 999.
int PrefixIndex(double Value) {
  const double a = std::fabs(Value);
  if (a < 1e-15 || a > 1e15) return kNoPrefix;
  static const double thresholds[] = {9.99e-14, 9.99e-11, 9.99e-8, 9.99e-5, 0.0999,
                                      999,      999000,   9.99e8,  9.99e11};
  // The index is the number of thresholds reached. 1500 reaches six of them and gets index 6, k,
  // so it is shown as 1.5 k.
  int index = 0;
  for (double t : thresholds)
    if (a >= t) ++index;
  return index;
}

// Digits significant digits of v.
QString SignificantDigits(double v, int Digits, QChar decSep) {
  Digits = std::clamp(Digits, 2, 8);
  const double a = std::fabs(v);
  // e is the number of digits before the separator, and n holds the wanted digits as a whole
  // number. 12.34 with 3 digits: e is 2, n is 123, and the separator goes in after two digits:
  // "12.3".
  int e = (a >= 0.99999) + (a >= 9.9999) + (a >= 99.999);
  double n = std::nearbyint(Scale10(a, Digits - e));
  // Rounding may carry into one more integer digit (0.9996 with 3 digits is 1.00, not 0.1000).
  if (e < 3 && n >= Pow10(Digits)) {
    ++e;
    n = std::nearbyint(Scale10(a, Digits - e));
  }
  // With 2 digits and a value in the hundreds the last place is filled with a zero: 123.4 gives n
  // = 12, then 120.
  if (Digits < e) n *= Pow10(e - Digits);
  if (!std::isfinite(n)) return QString::number(v, 'g', Digits).replace(u'.', decSep);
  // Returns before the sign is added, so a tiny negative value does not show as minus zero.
  if (n == 0) return u'0' + QString(decSep) + QString(Digits, u'0');
  QString text = QString::number(n, 'f', 0);
  if (e == 0)
    text.prepend(u'0' + QString(decSep));
  else if (e < Digits)
    text.insert(e, decSep);
  if (v < 0) text.prepend(u'-');
  return text;
}

bool TryStrToUnsigned(const QString &Text, QChar Prefix, int BitsPerDigit, int64_t &Value) {
  Value = 0;
  if (Text.isEmpty()) return false;
  QString t = Text;
  const bool neg = t.startsWith(u'-');
  if (neg) t.remove(0, 1);
  if (t.startsWith(Prefix)) t.remove(0, 1);
  t = RemoveSpaces(t);
  const int base = 1 << BitsPerDigit;
  uint64_t u = 0;
  for (QChar c : t) {
    const int d = c.unicode() - u'0';
    if (d < 0 || d >= base) return false;
    // Beyond this limit the shift would push set bits out of the 64. Exactly 64 binary digits
    // still fit; 64 ones read as -1.
    if (u > (std::numeric_limits<uint64_t>::max() >> BitsPerDigit)) return false;
    u = (u << BitsPerDigit) | static_cast<uint64_t>(d);
  }
  Value = static_cast<int64_t>(neg ? 0 - u : u);
  return true;
}

}  // namespace

// ---- sizes ----------------------------------------------------------------------------------

QString SizeToStr(int64_t Size, bool Decimal, bool TrimZeros, QChar DecSep) {
  const int step = Decimal ? 1000 : 1024;
  // Negative sizes also end here and are shown in plain bytes.
  if (Size < step) return QString::number(Size) + QStringLiteral(" B");
  static const char *const decimalUnits[] = {"kB", "MB", "GB"};
  static const char *const binaryUnits[] = {"KiB", "MiB", "GiB"};
  double v = double(Size) / step;
  int level = 0;
  while (level < 2 && v >= step) {
    v /= step;
    ++level;
  }
  int decimals = 2;
  // Below GB about three digits are shown: 1.50, 12.5, 123. The last unit keeps two decimals
  // however large the number gets.
  if (level < 2) decimals = v < 10 ? 2 : v < 100 ? 1 : 0;
  QString number = QString::number(v, 'f', decimals);
  // Whole numbers lose their decimals when the text shows only zeros behind the point.
  if (TrimZeros && decimals > 0 && number.endsWith(QString(decimals, u'0'))) number.chop(decimals + 1);
  number.replace(u'.', DecimalSep(DecSep));
  return number + u' ' + QLatin1StringView(Decimal ? decimalUnits[level] : binaryUnits[level]);
}

bool TryStrToSize(const QString &Text, int64_t &Size, QChar DecSep) {
  Size = 0;
  QString t = TrimCtl(Text);
  if (t.isEmpty()) return true;
  // The unit is taken off from the end: "1.5 KiB" loses B, then i, which selects 1024, then K,
  // which sets the factor. 1.5 * 1024 gives 1536.
  if (t.endsWith(u'B') || t.endsWith(u'b')) t.chop(1);
  double step = 1000;
  if (t.endsWith(u'I') || t.endsWith(u'i')) {
    t.chop(1);
    step = 1024;
  }
  t = TrimCtl(t);
  if (t.isEmpty()) return false;
  QChar c = t.back();
  if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
  if (c < u'0') return false;
  double factor = 1;
  if (c > u'9') {
    const qsizetype k = QStringView(u"KMGT").indexOf(c);
    if (k < 0) return false;
    for (qsizetype i = 0; i <= k; ++i) factor *= step;
    // The number is everything before the letter; blanks inside it ("1 500 k") are not a
    // number, so such a text is rejected instead of being read as its first part.
    t = TrimRightCtl(t.chopped(1));
  }
  double v;
  if (!ParseFloat(t, DecimalSep(DecSep), v) || v < 0) return false;
  const double bytes = std::nearbyint(v * factor);  // halves to the even neighbour
  // The constant is 2^63, the first double too large for int64_t. INT64_MAX itself has no exact
  // double, so it cannot serve as the limit.
  if (!(bytes < 9223372036854775808.0)) return false;
  Size = static_cast<int64_t>(bytes);
  return true;
}

// ---- decimal prefixes and engineering notation ---------------------------------------------

bool TryStrToFloatPrefix(const QString &Text, double &Value, QChar DecSep) {
  Value = 0;
  QString t = TrimCtl(Text);
  if (t.isEmpty()) return true;
  int exp = 0;
  const QChar c = t.back();
  if (c < u'0' || c > u'9') {
    // Case matters here, unlike in TryStrToSize: m is a thousandth, M a million. "220n" finds
    // index 2, so exp is -9.
    const qsizetype k = QStringView(kPrefixes).indexOf(c);
    if (k < 0) return false;
    exp = 3 * (int(k) - kNoPrefix);
    t = TrimRightCtl(t.chopped(1));
  }
  double v;
  if (!ParseFloat(t, DecimalSep(DecSep), v)) return false;
  Value = Scale10(v, exp);
  return true;
}

QString FloatToStrPrefix(double Value, int Digits, const QString &Separator, QChar DecSep) {
  if (Digits == 1) return RoundedInteger(Value);
  const int index = PrefixIndex(Value);
  // 0.0047 has index 4 and is scaled by 10^3 to 4.7; with 3 digits the text is "4.70", followed by
  // Separator and m.
  const QString text = SignificantDigits(Scale10(Value, 3 * (kNoPrefix - index)), Digits, DecimalSep(DecSep));
  if (index == kNoPrefix) return text;
  return text + Separator + QChar(kPrefixes[index]);
}

QString FloatToStrEng(double Value, int Digits, QChar DecSep) {
  if (Digits == 1) return RoundedInteger(Value);
  const QChar sep = DecimalSep(DecSep);
  const int index = PrefixIndex(Value);
  QString text = SignificantDigits(Scale10(Value, 3 * (kNoPrefix - index)), Digits == 0 ? 4 : Digits, sep);
  // Digits 0 means up to 4 digits without trailing zeros: 4700 gives "4.700", then "4.7E3". The
  // separator stops the loop, so 100 keeps its zeros.
  if (Digits == 0 && text.contains(sep)) {
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(sep)) text.chop(1);
  }
  if (index == kNoPrefix) return text;
  return text + u'E' + QString::number(3 * (index - kNoPrefix));
}

// ---- integers -----------------------------------------------------------------------------

QString IntToStrWidth(int64_t Value, int Width) {
  if (Width == 0) return QString::number(Value);
  QString text = Magnitude(Value);
  if (Width < 0) text = GroupThousands(text, FormatSettings().ThousandSeparator);
  if (Value < 0) text.prepend(u'-');
  // The sign counts towards the width: -42 with width 5 gets two blanks. IntToStrZeroPad leaves
  // the sign out of the count and gives "-00042". A negative Width asks for thousand separators.
  return PadFront(text, std::abs(Width), u' ');
}

QString IntToStrZeroPad(int64_t Value, int Digits) {
  const QString text = PadFront(Magnitude(Value), Digits, u'0');
  return Value < 0 ? u'-' + text : text;
}

QString IntToHexGrouped(uint32_t Value, int Digits, int GroupLen) {
  // Padding comes before grouping, so the zeros are grouped too and Digits does not count the
  // blanks: ABC with 8 digits in fours gives "0000 0ABC".
  return GroupText(PadFront(QString::number(Value, 16).toUpper(), Digits, u'0'), GroupLen);
}

QString IntToDecGrouped(int64_t Value, int Digits, int GroupLen, bool ZeroPad) {
  const QString text = ZeroPad ? IntToStrZeroPad(Value, Digits) : IntToStrWidth(Value, Digits);
  // Only the digits are grouped: padding blanks and the sign never form a group of their own.
  qsizetype first = 0;
  while (first < text.size() && (text.at(first) == u' ' || text.at(first) == u'-')) ++first;
  return text.left(first) + GroupText(text.mid(first), GroupLen);
}

QString IntToOctStr(uint32_t Value, int Digits, int GroupLen) {
  return GroupText(PadFront(QString::number(Value, 8), Digits, u'0'), GroupLen);
}

QString IntToBinStr(uint32_t Value, int Digits, int GroupLen) {
  return GroupText(PadFront(QString::number(Value, 2), Digits, u'0'), GroupLen);
}

bool TryHexStrToInt(const QString &Text, int64_t &Value) {
  Value = 0;
  if (Text.isEmpty()) return false;
  QString t = Text;
  const bool neg = t.startsWith(u'-');
  if (neg) t.remove(0, 1);
  // The "$" marks the text as hexadecimal for TryTextToInt64; without it FF would not be read as a
  // number.
  if (!t.startsWith(u'$')) t.prepend(u'$');
  t = RemoveSpaces(t);
  int64_t v;
  // "$" followed by hexadecimal digits only, up to 64 bits.
  if (!TryTextToInt64(t, v)) return false;
  Value = static_cast<int64_t>(neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
  return true;
}

bool TryOctStrToInt(const QString &Text, int64_t &Value) { return TryStrToUnsigned(Text, u'%', 3, Value); }

bool TryBinStrToInt(const QString &Text, int64_t &Value) { return TryStrToUnsigned(Text, u'!', 1, Value); }

int64_t HexStrToInt(const QString &Text) {
  int64_t v;
  if (!TryHexStrToInt(Text, v)) throw EConvertError(SafeFormat(_("%s is not a valid hex value"), {Text}));
  return v;
}

int64_t OctStrToInt(const QString &Text) {
  int64_t v;
  if (!TryOctStrToInt(Text, v)) throw EConvertError(SafeFormat(_("%s is not a valid octal value"), {Text}));
  return v;
}

int64_t BinStrToInt(const QString &Text) {
  int64_t v;
  if (!TryBinStrToInt(Text, v)) throw EConvertError(SafeFormat(_("%s is not a valid binary value"), {Text}));
  return v;
}

uint16_t GetWordValue(const void *Buffer) {
  const auto *b = static_cast<const unsigned char *>(Buffer);
  // Low byte first, whatever the byte order of the machine: 34 12 reads as 0x1234. Buffer must
  // hold two bytes but needs no alignment.
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

}  // namespace arcavel
