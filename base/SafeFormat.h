#pragma once
// One formatter for the system's format strings: "%" [index ":"] ["-"] [width] ["." prec] type,
// with the types d u x e f g n m p s and "%%". Width, precision and index may be "*" (taken
// from the arguments). It never throws: a malformed pattern, a missing argument or an argument
// of the wrong kind gives "Format error: " followed by the pattern.

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <span>

namespace arcavel {

// Number formatting conventions of the user's locale, read once at start-up; tests and callers
// that need fixed separators may change them.
struct TFormatSettings {
  QChar DecimalSeparator = u'.';
  QChar ThousandSeparator = u',';
};
TFormatSettings &FormatSettings();

class FormatArg {
 public:
  enum Kind : uint8_t { kSigned, kUnsigned, kFloat, kString, kPointer };

  FormatArg(int v) : kind_(kSigned), narrow_(true), i_(v) {}
  FormatArg(long v) : kind_(kSigned), i_(v) {}
  FormatArg(long long v) : kind_(kSigned), i_(v) {}
  FormatArg(unsigned v) : kind_(kUnsigned), narrow_(true), u_(v) {}
  FormatArg(unsigned long v) : kind_(kUnsigned), u_(v) {}
  FormatArg(unsigned long long v) : kind_(kUnsigned), u_(v) {}
  FormatArg(double v) : kind_(kFloat), f_(v) {}
  FormatArg(const QString &s) : kind_(kString), s_(&s) {}
  FormatArg(const char16_t *s) : kind_(kString), owned_(QString::fromUtf16(s)) { s_ = &owned_; }
  FormatArg(const char *s) : kind_(kString), owned_(QString::fromUtf8(s)) { s_ = &owned_; }
  FormatArg(const void *p) : kind_(kPointer), u_(reinterpret_cast<uintptr_t>(p)) {}
  FormatArg(const FormatArg &o) { *this = o; }
  FormatArg &operator=(const FormatArg &o);

  Kind kind() const { return kind_; }
  bool narrow() const { return narrow_; }
  int64_t asSigned() const { return i_; }
  uint64_t asUnsigned() const { return u_; }
  double asFloat() const { return f_; }
  const QString &asString() const { return *s_; }

 private:
  Kind kind_;
  bool narrow_ = false;  // came from a 32-bit value (matters for %u and %x of negatives)
  union {
    int64_t i_;
    uint64_t u_;
    double f_ = 0;
  };
  const QString *s_ = nullptr;
  QString owned_;
};

QString SafeFormat(const QString &pattern, std::span<const FormatArg> args);
inline QString SafeFormat(const QString &pattern, std::initializer_list<FormatArg> args) {
  return SafeFormat(pattern, std::span<const FormatArg>(args.begin(), args.size()));
}

// Digits of a non-negative integer text grouped by threes with sep (used by %n and the number
// texts).
QString GroupThousands(const QString &digits, QChar sep);

}  // namespace arcavel
