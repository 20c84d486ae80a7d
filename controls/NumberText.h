#pragma once
// What the number edits read from and show in their text, without widgets: integers in
// decimal, hexadecimal ("$"), octal ("%") and binary ("!") notation, optionally as "_"-separated
// bytes from the most significant one down, and floating-point numbers in a chosen format.

#include "base/NumUtils.h"

#include <QChar>
#include <QString>

#include <cstdint>

namespace arcavel {

enum TNumFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency, ffNormalized, ffPrefix };

// How an integer edit shows its value.
struct TNumberFormat {
  TNumMode NumMode = nmDecimal;
  int Bits = 32;         // 0 counts as 32
  int Digits = 0;        // 0: automatic (all digits of Bits) for the non-decimal notations
  int GroupDigits = 0;   // a blank every GroupDigits digits; 0: none
  bool Prefix = true;    // "$", "%", "!" in front (and read from the text)
  bool Bytes = false;    // one group per byte, joined by "_"
};

int NumModeBase(TNumMode mode);
QChar NumModePrefix(TNumMode mode);   // null for the decimal modes
int NumModeByteDigits(TNumMode mode);
// The digits shown for Bits in Mode when Digits is 0 (32 bits: 8 hex, 11 octal, 32 binary,
// 10 zero-padded decimal).
int AutoNumberDigits(int bits, TNumMode mode);

// Whether a typed Key is accepted by an integer edit whose trimmed text is Text (WholeSelected:
// the selection covers all of it, so the key replaces it). The notation follows the text's
// first character, else the key; with Prefix it sets TypingMode. Keys below the blank (control
// keys) are always accepted, keys above 255 never.
bool IsValidNumberKey(QChar key, const QString &text, bool wholeSelected, bool prefix, TNumMode &typingMode);

// Reads an integer text: pieces between "_" are bytes from the most significant one down
// (Result x 256 + piece); decimal pieces are 32-bit signed with blanks ignored. A piece that is
// not a number counts as 0 and sets Error. Empty, "+", "-" and (with Prefix) a lone "$", "%" or
// "!" read as 0 without error.
int64_t ReadNumberText(const QString &text, bool prefix, TNumMode typingMode, bool &error);
// The text an integer edit shows for Value. The non-decimal notations show the low 32 bits.
QString NumberDisplayText(int64_t value, const TNumberFormat &format);
// "Range check error (1 .. 999)" with the bounds in Mode's notation.
QString RangeErrorText(int64_t minValue, int64_t maxValue, TNumMode mode);

// Floats: "+", "-", digits, "E"/"e", the decimal separator and control keys.
bool IsValidFloatKey(QChar key);
// Value in Format: ffNormalized and ffPrefix the engineering and prefix-letter forms with
// Precision; otherwise general (Precision significant digits), exponent, fixed (Digits
// decimals), number (fixed with thousands separators) or currency; always with the decimal
// separator of FormatSettings().
QString FormatFloatValue(double value, TNumFloatFormat format, int precision, int digits);
// Reads a float text: empty, " ", "+" or "-" give Stored; ffPrefix takes a prefix letter.
// Throws EConvertError "'%s' is not a valid floating point value" otherwise.
double ReadFloatText(const QString &text, TNumFloatFormat format, double stored);

}  // namespace arcavel
