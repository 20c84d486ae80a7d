#pragma once
// Numbers as display texts and back: byte counts ("12.3 MiB", "12.3 MB"), size texts typed by
// the user ("1.5 G", "700 KiB"), decimal prefix letters ("4.7 k", "220 n"), engineering
// notation, and integers right-aligned, zero-padded, grouped, or in hexadecimal, octal and
// binary. A DecSep argument of the null character means the locale's decimal separator
// (FormatSettings().DecimalSeparator).

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace arcavel {

// Number bases of the number edits: decimal, hexadecimal, octal, binary, zero-padded decimal.
enum TNumMode { nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec };

// A text that is not a number of the expected kind.
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const QString &message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString &Message() const { return message_; }

 private:
  QString message_;
};

// ---- sizes ----------------------------------------------------------------------------------

// Size in "B" below one step (1000 when Decimal, else 1024), else in "kB"/"KiB", "MB"/"MiB" or
// "GB"/"GiB" with 2 decimals below 10, 1 below 100, else none (always 2 for "GB"/"GiB").
// TrimZeros drops the decimals when the printed value is a whole number.
QString SizeToStr(int64_t Size, bool Decimal = false, bool TrimZeros = false, QChar DecSep = QChar());
// Reads a size: a number, an optional prefix K, M, G or T (any case, a blank before it
// allowed), an optional "i" for steps of 1024 (else 1000), an optional "B". Blanks only or an
// empty text give 0. The number must be one number without inner blanks: "1 500 k" is
// rejected rather than read as 1 k. Negative sizes and sizes beyond 64 bits are rejected.
// On failure Size is 0.
bool TryStrToSize(const QString &Text, int64_t &Size, QChar DecSep = QChar());

// ---- decimal prefixes and engineering notation ---------------------------------------------

// A number followed by one of the prefixes f p n µ m k M G T (exact case, blanks before it
// allowed); an empty text gives 0. On failure Value is 0.
bool TryStrToFloatPrefix(const QString &Text, double &Value, QChar DecSep = QChar());
// Digits 1: the value rounded to an integer. Otherwise Digits (2..8) significant digits scaled
// into the prefix range, followed by Separator and the prefix letter (none between 0.0999 and
// 999 or outside 1e-15..1e15).
QString FloatToStrPrefix(double Value, int Digits, const QString &Separator = QStringLiteral(" "),
                         QChar DecSep = QChar());
// As FloatToStrPrefix with "E" and the exponent (a multiple of 3) for the prefix. Digits 0: four
// significant digits with trailing zeros (and a trailing separator) removed.
QString FloatToStrEng(double Value, int Digits, QChar DecSep = QChar());

// ---- integers -----------------------------------------------------------------------------

// Width 0: plain decimal. Otherwise right-aligned in at least abs(Width) characters; a
// negative Width also groups the digits with the locale's thousands separator (before padding,
// so separators never fall among the blanks).
QString IntToStrWidth(int64_t Value, int Width);
// At least Digits digits, zeros in front; a negative number keeps its "-" before the zeros.
QString IntToStrZeroPad(int64_t Value, int Digits);
// Grouped forms: a blank every GroupLen characters from the right (none for GroupLen <= 0).
QString IntToHexGrouped(uint32_t Value, int Digits, int GroupLen);
QString IntToDecGrouped(int64_t Value, int Digits, int GroupLen, bool ZeroPad);
QString IntToOctStr(uint32_t Value, int Digits, int GroupLen);
QString IntToBinStr(uint32_t Value, int Digits, int GroupLen);

// Readers of the base forms. A leading "-" negates; blanks anywhere are ignored; hexadecimal
// may begin with "$", octal with "%", binary with "!". Values must fit 64 bits. On failure
// Value is 0.
bool TryHexStrToInt(const QString &Text, int64_t &Value);
bool TryOctStrToInt(const QString &Text, int64_t &Value);
bool TryBinStrToInt(const QString &Text, int64_t &Value);
// As the Try forms; throw EConvertError for an invalid text.
int64_t HexStrToInt(const QString &Text);
int64_t OctStrToInt(const QString &Text);
int64_t BinStrToInt(const QString &Text);

// The first two bytes of Buffer as a little-endian 16-bit value.
uint16_t GetWordValue(const void *Buffer);

}  // namespace arcavel
