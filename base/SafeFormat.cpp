/*
 * Formats text from a pattern and typed arguments without handing the pattern to printf.
 * SafeFormat walks the pattern once, parses each specifier into a Spec and passes it with the next
 * argument to Convert, which returns no value when the kind does not fit; the whole result is then
 * replaced by the error text. The helpers for floating-point numbers let snprintf produce the
 * digits and afterwards put in the separators from FormatSettings(), which the whole process
 * shares.
 */
#include "base/SafeFormat.h"

#include "platform/Translate.h"

#include <QLocale>

#include <cmath>
#include <cstdio>
#include <optional>

namespace arcavel {

// Filled on the first call. A locale separator that is not exactly one QChar cannot be stored, so
// the default "." or "," stays.
TFormatSettings &FormatSettings() {
  static TFormatSettings settings = [] {
    TFormatSettings s;
    const QLocale loc = QLocale::system();
    const QString dec = loc.decimalPoint();
    const QString grp = loc.groupSeparator();
    if (dec.size() == 1) s.DecimalSeparator = dec.at(0);
    if (grp.size() == 1) s.ThousandSeparator = grp.at(0);
    return s;
  }();
  return settings;
}

FormatArg &FormatArg::operator=(const FormatArg &o) {
  if (this == &o) return *this;
  kind_ = o.kind_;
  narrow_ = o.narrow_;
  u_ = o.u_;
  owned_ = o.owned_;
  // An argument made from a C string points into its own owned_, so the copy must point to its own
  // owned_ too, or it would dangle once the source is gone. A pointer to a caller's QString is
  // shared, and that string must outlive the copy.
  s_ = (o.s_ == &o.owned_) ? &owned_ : o.s_;
  return *this;
}

QString GroupThousands(const QString &digits, QChar sep) {
  if (sep.isNull() || digits.size() <= 3) return digits;
  QString out;
  const qsizetype n = digits.size();
  for (qsizetype i = 0; i < n; ++i) {
    out.append(digits.at(i));
    // Digits still to come after this one: in "1234567" it is 6 after "1" and 3 after "4", which
    // gives "1,234,567".
    const qsizetype left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out.append(sep);
  }
  return out;
}

namespace {

struct Spec {
  bool left = false;
  int width = -1;
  int prec = -1;
  QChar type;
};

QString FixedText(double v, int decimals, bool thousands) {
  const TFormatSettings &fs = FormatSettings();
  if (!std::isfinite(v)) return std::isnan(v) ? QStringLiteral("NAN") : (v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF"));
  if (decimals > 18) decimals = 18;
  // The largest double has 309 digits before the point; with a sign, the point and at most 18
  // decimals it fits in 400 bytes.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  QString s = QString::fromLatin1(buf);
  bool neg = s.startsWith(u'-');
  if (neg) s.remove(0, 1);
  qsizetype dot = s.indexOf(u'.');
  QString intPart = dot < 0 ? s : s.left(dot);
  QString frac = dot < 0 ? QString() : s.mid(dot + 1);
  if (thousands) intPart = GroupThousands(intPart, fs.ThousandSeparator);
  QString out = intPart;
  if (!frac.isEmpty()) out += fs.DecimalSeparator + frac;
  // "-0.00" reads as zero
  bool allZero = true;
  for (QChar c : intPart + frac)
    if (c.isDigit() && c != u'0') allZero = false;
  if (neg && !allZero) out.prepend(u'-');
  return out;
}

QString ScientificText(double v, int prec) {
  if (!std::isfinite(v)) return FixedText(v, 0, false);
  // prec counts significant digits, hence prec - 1 decimals below: 1234.5 with prec 5 gives
  // 1.2345E+003, the exponent padded to at least three digits.
  if (prec < 1) prec = 1;
  if (prec > 18) prec = 18;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", prec - 1, v);
  QString s = QString::fromLatin1(buf);
  qsizetype e = s.indexOf(u'E');
  QString mant = s.left(e);
  QString exp = s.mid(e + 1);
  QChar sign = exp.at(0);
  QString expDigits = exp.mid(1);
  while (expDigits.size() < 3) expDigits.prepend(u'0');
  mant.replace(u'.', FormatSettings().DecimalSeparator);
  return mant + u'E' + sign + expDigits;
}

QString GeneralText(double v, int prec) {
  if (!std::isfinite(v)) return FixedText(v, 0, false);
  if (prec < 1 || prec > 15) prec = 15;
  // log10 of zero is minus infinity, so zero is answered before the exponent is taken.
  if (v == 0) return QStringLiteral("0");
  // Decimal exponent of the leading digit: 3 for 1234.5. With prec 15 that leaves 15 - 1 - 3 = 11
  // decimals, and trimming the zeros gives "1234.5"; with prec 3 the exponent reaches prec and the
  // result is 1.23E+003.
  const int exp10 = int(std::floor(std::log10(std::fabs(v))));
  if (exp10 >= prec || exp10 < -5) {
    QString s = ScientificText(v, prec);
    // trim zeros of the mantissa
    qsizetype e = s.indexOf(u'E');
    QString mant = s.left(e), rest = s.mid(e);
    if (mant.contains(FormatSettings().DecimalSeparator)) {
      while (mant.endsWith(u'0')) mant.chop(1);
      if (mant.endsWith(FormatSettings().DecimalSeparator)) mant.chop(1);
    }
    return mant + rest;
  }
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", std::max(0, prec - 1 - exp10), v);
  QString s = QString::fromLatin1(buf);
  // Zeros are trimmed only behind a decimal point, or "100" would become "1".
  if (s.contains(u'.')) {
    while (s.endsWith(u'0')) s.chop(1);
    if (s.endsWith(u'.')) s.chop(1);
  }
  s.replace(u'.', FormatSettings().DecimalSeparator);
  return s;
}

std::optional<QString> Convert(const Spec &spec, const FormatArg &arg) {
  const char t = char(spec.type.toLower().unicode());
  switch (t) {
    case 'd': {
      if (arg.kind() != FormatArg::kSigned && arg.kind() != FormatArg::kUnsigned) return std::nullopt;
      bool neg = arg.kind() == FormatArg::kSigned && arg.asSigned() < 0;
      // Negating as unsigned also gives the right magnitude for the smallest int64_t, whose
      // positive value does not fit the signed type.
      uint64_t mag = arg.kind() == FormatArg::kSigned
                         ? (neg ? 0 - uint64_t(arg.asSigned()) : uint64_t(arg.asSigned()))
                         : arg.asUnsigned();
      QString digits = QString::number(mag);
      // The precision is a minimum number of digits, not counting the sign: -5 with precision 3
      // gives "-005".
      if (spec.prec > digits.size()) digits = QString(spec.prec - digits.size(), u'0') + digits;
      return neg ? u'-' + digits : digits;
    }
    case 'u':
    case 'x': {
      uint64_t v;
      if (arg.kind() == FormatArg::kSigned) {
        // An int is cut to 32 bits first: -1 as %x gives FFFFFFFF, while a 64-bit -1 gives sixteen
        // F.
        v = arg.narrow() ? uint64_t(uint32_t(int32_t(arg.asSigned()))) : uint64_t(arg.asSigned());
      } else if (arg.kind() == FormatArg::kUnsigned) {
        v = arg.asUnsigned();
      } else {
        return std::nullopt;
      }
      QString digits = t == 'u' ? QString::number(v) : QString::number(v, 16).toUpper();
      if (spec.prec > digits.size()) digits = QString(spec.prec - digits.size(), u'0') + digits;
      return digits;
    }
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm': {
      double v;
      if (arg.kind() == FormatArg::kFloat) v = arg.asFloat();
      else if (arg.kind() == FormatArg::kSigned) v = double(arg.asSigned());
      else if (arg.kind() == FormatArg::kUnsigned) v = double(arg.asUnsigned());
      else return std::nullopt;
      if (t == 'e') return ScientificText(v, spec.prec < 0 ? 15 : spec.prec);
      if (t == 'g') return GeneralText(v, spec.prec < 0 ? 15 : spec.prec);
      return FixedText(v, spec.prec < 0 ? 2 : spec.prec, t != 'f');
    }
    case 'p': {
      if (arg.kind() == FormatArg::kString || arg.kind() == FormatArg::kFloat) return std::nullopt;
      QString digits = QString::number(arg.asUnsigned(), 16).toUpper();
      return QString(16 - digits.size(), u'0') + digits;
    }
    case 's': {
      if (arg.kind() != FormatArg::kString) return std::nullopt;
      const QString &s = arg.asString();
      return spec.prec >= 0 && spec.prec < s.size() ? s.left(spec.prec) : s;
    }
    default: return std::nullopt;
  }
}

}  // namespace

QString SafeFormat(const QString &pattern, std::span<const FormatArg> args) {
  const auto fail = [&pattern] { return Translate("Format error: ") + pattern; };
  QString out;
  out.reserve(pattern.size() + 16);
  size_t next = 0;
  const qsizetype n = pattern.size();
  qsizetype i = 0;
  // Reads digits or "*" at position i; returns -1 for "none", -2 for an error.
  auto readNumber = [&](int &value) -> bool {
    if (i < n && pattern.at(i) == u'*') {
      ++i;
      if (next >= args.size() || args[next].kind() != FormatArg::kSigned) return false;
      value = int(args[next++].asSigned());
      return true;
    }
    qsizetype start = i;
    int64_t v = 0;
    while (i < n && pattern.at(i).isDigit() && pattern.at(i).unicode() < 128) {
      v = v * 10 + (pattern.at(i).unicode() - '0');
      // Checked at each digit, so v cannot overflow however long the number is.
      if (v > 100000) return false;
      ++i;
    }
    value = i > start ? int(v) : -1;
    return true;
  };
  while (i < n) {
    const QChar c = pattern.at(i);
    if (c != u'%') {
      out.append(c);
      ++i;
      continue;
    }
    ++i;
    if (i >= n) return fail();
    if (pattern.at(i) == u'%') {
      out.append(u'%');
      ++i;
      continue;
    }
    Spec spec;
    int num = -1;
    if (!readNumber(num)) return fail();
    if (i < n && pattern.at(i) == u':') {
      if (num < 0) return fail();
      // The index also moves the running position: after "%1:s" a plain "%s" takes argument 2.
      next = size_t(num);
      ++i;
      num = -1;
      if (i < n && pattern.at(i) == u'-') {
        spec.left = true;
        ++i;
      }
      if (!readNumber(num)) return fail();
    } else if (num < 0 && i < n && pattern.at(i) == u'-') {
      spec.left = true;
      ++i;
      if (!readNumber(num)) return fail();
    }
    spec.width = num;
    if (i < n && pattern.at(i) == u'.') {
      ++i;
      int prec = -1;
      if (!readNumber(prec)) return fail();
      // A point without a number means precision 0, so "%.s" gives empty text.
      spec.prec = prec < 0 ? 0 : prec;
    }
    if (i >= n) return fail();
    spec.type = pattern.at(i++);
    if (next >= args.size()) return fail();
    std::optional<QString> text = Convert(spec, args[next++]);
    if (!text) return fail();
    // Width is a minimum: longer text is not cut, and a missing width, held as -1, adds nothing.
    if (spec.width > text->size()) {
      QString pad(spec.width - text->size(), u' ');
      out += spec.left ? *text + pad : pad + *text;
    } else {
      out += *text;
    }
  }
  return out;
}

}  // namespace arcavel
