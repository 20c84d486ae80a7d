/*
 * Checks the conversion of sizes, prefixed numbers and integers to text and back, mostly with
 * tables run in one loop. The texts depend on the separators in the shared FormatSettings(), so
 * the tests build on a fixture for fixed separators, and those that switch to a decimal comma do
 * it as their last step. The readers start from a variable holding a marker value, which shows
 * that a failed read sets the result to 0 instead of leaving it alone.
 */
#include "base/NumUtils.h"
#include "tests/support/FixedSeparators.h"

#include "base/SafeFormat.h"

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

class NumUtilsTest : public test::FixedSeparatorsTest {};

// Decoding as UTF-8 is what carries the micro sign of the tables into the QString.
QString Q(const char *s) { return QString::fromUtf8(s); }

}  // namespace

TEST_F(NumUtilsTest, SizeToStr) {
  const int64_t GiB = int64_t(1) << 30;
  // Scaled values below 1000 show three significant digits: 1.50, 10.0, 150. Trimming drops the
  // fraction only when it is all zeros, so 10.0 becomes 10 while 1.50 keeps its last zero. Binary
  // units start at 1024 and decimal ones at 1000.
  const struct {
    int64_t size;
    bool decimal, trim;
    const char *text;
  } cases[] = {
      {0, false, false, "0 B"},
      {1023, false, false, "1023 B"},
      {999, true, false, "999 B"},
      {1000, true, false, "1.00 kB"},
      {1536, false, false, "1.50 KiB"},
      {1536, false, true, "1.50 KiB"},
      {10240, false, false, "10.0 KiB"},
      {10240, false, true, "10 KiB"},
      {150 * 1024, false, false, "150 KiB"},
      {1048576, false, false, "1.00 MiB"},
      {1048576, false, true, "1 MiB"},
      {5 * GiB, false, false, "5.00 GiB"},
      {5 * GiB, false, true, "5 GiB"},
      {3 * GiB / 2, false, true, "1.50 GiB"},
      {int64_t(2000) * GiB, false, false, "2000.00 GiB"},  // no unit above GiB
      {1004000, true, true, "1 MB"},  // the printed value decides: 1.004 shows as 1.00
  };
  for (const auto &c : cases) EXPECT_EQ(SizeToStr(c.size, c.decimal, c.trim), Q(c.text)) << c.size;
  // A separator passed as an argument applies to this call only; the next check changes the shared
  // setting instead.
  EXPECT_EQ(SizeToStr(1536, false, false, u','), Q("1,50 KiB"));
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(SizeToStr(1536), Q("1,50 KiB"));
}

TEST_F(NumUtilsTest, TryStrToSize) {
  // A plain prefix is decimal and "i" makes it binary: 1.5 G is 1.5 * 10^9, 1.5 GiB is 1.5 *
  // 1024^3 = 1610612736. The largest row, 9 * 10^18, still fits below 2^63, while 10^19 does not.
  // Blank text reads as 0, but a unit without a number fails.
  const struct {
    const char *text;
    bool ok;
    int64_t size;
  } cases[] = {
      {"1.5 G", true, 1500000000},
      {"1.5 GiB", true, 1610612736},
      {"700k", true, 700000},
      {"700 KiB", true, 716800},
      {"100", true, 100},
      {"100 B", true, 100},
      {"2 T", true, 2000000000000},
      {"   ", true, 0},
      {"", true, 0},
      {"1.50 KiB", true, 1536},  // reads what SizeToStr writes
      {"0.5", true, 0},          // halves go to the even neighbour
      {"1.5", true, 2},
      {"2.5", true, 2},
      {"1 P", false, 0},
      {"12 X", false, 0},
      {"B", false, 0},
      {"iB", false, 0},
      {"k", false, 0},
      {"1,5 M", false, 0},  // "," is not the decimal separator here
      // Blanks inside the number are rejected rather than read as "1 k".
      {"1 500 k", false, 0},
      {"1 500", false, 0},
      // Negative sizes and sizes beyond 64 bits are not sizes.
      {"-1", false, 0},
      {"-5 M", false, 0},
      {"9000000 T", true, 9000000000000000000},
      {"10000000 T", false, 0},
  };
  for (const auto &c : cases) {
    int64_t size = 42;
    EXPECT_EQ(TryStrToSize(Q(c.text), size), c.ok) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
  }
  int64_t size = 0;
  EXPECT_TRUE(TryStrToSize(Q("1,5 M"), size, u','));
  EXPECT_EQ(size, 1500000);
  FormatSettings().DecimalSeparator = u',';
  EXPECT_TRUE(TryStrToSize(Q("2,5 kB"), size));
  EXPECT_EQ(size, 2500);
}

TEST_F(NumUtilsTest, TryStrToFloatPrefix) {
  // Case matters here: "M" multiplies by 10^6 and "m" by 10^-3. An "e" followed by digits is read
  // as an exponent, not as a prefix.
  const struct {
    const char *text;
    bool ok;
    double value;
  } cases[] = {
      {"4.7k", true, 4700},   {"220 n", true, 2.2e-7}, {"5 x", false, 0},   {"", true, 0},
      {"3 M", true, 3e6},     {"3 m", true, 3e-3},     {"-2 \u00B5", true, -2e-6}, {"12", true, 12},
      {"1.5e3", true, 1500},  {"k", false, 0},         {"1 2 k", false, 0},
  };
  for (const auto &c : cases) {
    double v = 99;
    EXPECT_EQ(TryStrToFloatPrefix(Q(c.text), v), c.ok) << c.text;
    // Scaling by a power of ten may round in the last bits, so the comparison allows for a tiny
    // difference.
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
}

TEST_F(NumUtilsTest, PrefixAndEngineeringTexts) {
  // The digits are significant ones, so 123.4 with two becomes 120. The lower bound picks the
  // prefix: 2.2e-7 is 0.22 micro and stays there, but 2.2e-8 would be 0.022 and moves on to 22.0
  // nano.
  const struct {
    double value;
    int digits;
    const char *prefix, *eng;
  } cases[] = {
      {4700, 3, "4.70 k", "4.70E3"},
      {0.05, 3, "50.0 m", "50.0E-3"},
      {0.5, 3, "0.500", "0.500"},
      {123.4, 2, "120", "120"},
      {-2.2e-7, 3, "-0.220 \u00B5", "-0.220E-6"},  // scaled values lie in 0.0999..999
      {-2.2e-8, 3, "-22.0 n", "-22.0E-9"},
      {1e12, 4, "1.000 T", "1.000E12"},
      {0, 3, "0.000", "0.000"},
      {4700.4, 1, "4700", "4700"},
      // Rounding that carries into a new digit moves the decimal point.
      {0.9996, 3, "1.00", "1.00"},
      {9.9996, 3, "10.0", "10.0"},
      {999.6, 3, "1.00 k", "1.00E3"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FloatToStrPrefix(c.value, c.digits, Q(" ")), Q(c.prefix)) << c.value;
    EXPECT_EQ(FloatToStrEng(c.value, c.digits), Q(c.eng)) << c.value;
  }
  // Zero digits means as many as the value needs, without padding zeros.
  EXPECT_EQ(FloatToStrEng(4700, 0), Q("4.7E3"));
  EXPECT_EQ(FloatToStrEng(12, 0), Q("12"));
  EXPECT_EQ(FloatToStrEng(0, 0), Q("0"));
  EXPECT_EQ(FloatToStrPrefix(4700, 3, QString(), u','), Q("4,70k"));
}

TEST_F(NumUtilsTest, IntegerTexts) {
  EXPECT_EQ(IntToStrWidth(42, 0), Q("42"));
  EXPECT_EQ(IntToStrWidth(42, 5), Q("   42"));
  // A negative width asks for thousands separators and pads to its absolute value, here 12
  // characters. A width never cuts a longer number.
  EXPECT_EQ(IntToStrWidth(-1234567, -12), Q("  -1,234,567"));
  EXPECT_EQ(IntToStrWidth(1234, 2), Q("1234"));
  EXPECT_EQ(IntToStrZeroPad(-5, 3), Q("-005"));
  // The smallest 64-bit value has no positive counterpart, so code that simply negates it before
  // printing would overflow.
  EXPECT_EQ(IntToStrZeroPad(INT64_MIN, 1), Q("-9223372036854775808"));
  // The width counts digits and not the blanks between groups, which are formed from the right.
  EXPECT_EQ(IntToHexGrouped(0xBEEF, 8, 4), Q("0000 BEEF"));
  EXPECT_EQ(IntToHexGrouped(0xFFFFFFFFu, 0, 0), Q("FFFFFFFF"));
  EXPECT_EQ(IntToDecGrouped(1234567, 0, 3, false), Q("1 234 567"));
  EXPECT_EQ(IntToDecGrouped(-123456, 0, 3, false), Q("-123 456"));  // the sign is no digit group
  EXPECT_EQ(IntToDecGrouped(-42, 6, 3, false), Q("   -42"));
  EXPECT_EQ(IntToDecGrouped(-42, 6, 3, true), Q("-000 042"));
  EXPECT_EQ(IntToDecGrouped(42, 6, 3, true), Q("000 042"));
  EXPECT_EQ(IntToOctStr(8, 4, 0), Q("0010"));
  EXPECT_EQ(IntToBinStr(5, 8, 4), Q("0000 0101"));
  EXPECT_EQ(IntToBinStr(5, 0, 4), Q("101"));
}

TEST_F(NumUtilsTest, BaseReaders) {
  // The three readers share one signature, so a single table can hold them. Each accepts its own
  // optional mark and skips blanks between digits. Sixteen F fill all 64 bits and read as -1; one
  // more digit is refused. A lone "%" gives 0, whereas a lone "$" fails.
  const struct {
    bool (*fn)(const QString &, int64_t &);
    const char *text;
    bool ok;
    int64_t value;
  } cases[] = {
      {TryHexStrToInt, "-ff", true, -255},
      {TryHexStrToInt, "$", false, 0},
      {TryHexStrToInt, "", false, 0},
      {TryHexStrToInt, "$1F", true, 31},
      {TryHexStrToInt, "DEAD BEEF", true, 0xDEADBEEF},
      {TryHexStrToInt, "fg", false, 0},
      {TryHexStrToInt, "FFFFFFFFFFFFFFFF", true, -1},
      {TryHexStrToInt, "1FFFFFFFFFFFFFFFF", false, 0},
      {TryOctStrToInt, "%17", true, 15},
      {TryOctStrToInt, "-0 10", true, -8},
      {TryOctStrToInt, "%", true, 0},
      {TryOctStrToInt, "8", false, 0},
      {TryOctStrToInt, "", false, 0},
      {TryBinStrToInt, "!1010", true, 10},
      {TryBinStrToInt, "0000 0101", true, 5},
      {TryBinStrToInt, "102", false, 0},
      {TryBinStrToInt, "11111111111111111111111111111111111111111111111111111111111111111", false, 0},
  };
  for (const auto &c : cases) {
    int64_t v = 42;
    EXPECT_EQ(c.fn(Q(c.text), v), c.ok) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  EXPECT_EQ(HexStrToInt(Q("ff")), 255);
  try {
    OctStrToInt(Q("9"));
    FAIL() << "no exception";
  } catch (const EConvertError &e) {
    EXPECT_EQ(e.Message(), Q("9 is not a valid octal value"));
  }
  EXPECT_THROW(HexStrToInt(Q("zz")), EConvertError);
  EXPECT_THROW(BinStrToInt(Q("2")), EConvertError);

  const unsigned char bytes[] = {0x34, 0x12, 0xFF};
  // The low byte comes first: 0x34 + (0x12 << 8) = 0x1234. The third byte shows that only two are
  // read.
  EXPECT_EQ(GetWordValue(bytes), 0x1234);
}
