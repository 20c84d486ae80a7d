/*
 * Runs SafeFormat over tables of patterns and typed arguments and compares the resulting texts.
 * Well-formed patterns must give an exact result, while malformed ones must come back as readable
 * error text. The last test overwrites the separators in FormatSettings(), which SafeFormat reads
 * at the time of the call.
 */
#include "base/SafeFormat.h"
#include "tests/support/FixedSeparators.h"

#include <gtest/gtest.h>

using namespace arcavel;

namespace {

class SafeFormatTest : public test::FixedSeparatorsTest {};

}  // namespace

TEST_F(SafeFormatTest, WellFormedPatterns) {
  const QString s = QStringLiteral("abc");
  // The C++ type of an argument matters: an int -1 under %u gives the 32-bit 4294967295, a long
  // long -1 the 64-bit value. An explicit index also moves the position for the next plain
  // specifier, so "%1:s %0:s %s" ends with argument 1 again. 2.25 is an exact tie in binary and
  // gives "2.2".
  const struct {
    const char *pattern;
    std::vector<FormatArg> args;
    const char *expected;
  } cases[] = {
      {"%s and %s", {"one", "two"}, "one and two"},
      {"%d files", {42}, "42 files"},
      {"%d", {-7}, "-7"},
      {"%.3d", {-5}, "-005"},
      {"%u", {-1}, "4294967295"},
      {"%u", {(long long)-1}, "18446744073709551615"},
      {"%x", {255}, "FF"},
      {"%.8x", {0x1234}, "00001234"},
      {"%.8x", {-1}, "FFFFFFFF"},
      {"%2.2u", {7u}, "07"},
      {"%5d|%-5d|", {12, 34}, "   12|34   |"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.0n", {12345.0}, "12,345"},
      {"%.0n", {12345}, "12,345"},
      {"%.1f", {2.25}, "2.2"},
      {"%f", {3.0}, "3.00"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%g", {0.5}, "0.5"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%0:s-%0:s", {"x"}, "x-x"},
      {"100%%", {}, "100%"},
      {"%.2s", {s}, "ab"},
      {"%*d", {4, 9}, "   9"},
      {"no args", {}, "no args"},
      {"%s", {"extra", "ignored"}, "extra"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(SafeFormat(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected)) << c.pattern;
}

TEST_F(SafeFormatTest, MalformedPatternsGiveReadableText) {
  const struct {
    const char *pattern;
    std::vector<FormatArg> args;
  } cases[] = {
      {"%s and %s", {"only one"}},   // missing argument
      {"%d", {"text"}},              // string for a number
      {"%s", {5}},                   // number for a string
      {"%d", {1.5}},                 // float for an integer
      {"trailing %", {}},            // unfinished specifier
      {"%q", {1}},                   // unknown type
      {"%5:s", {"a"}},               // index beyond the arguments
      {"%-", {1}},                   // nothing after "-"
      {"%999999999d", {1}},          // absurd width
  };
  for (const auto &c : cases) {
    const QString pattern = QString::fromUtf8(c.pattern);
    // The whole pattern is echoed after the prefix, without any part that was already formatted.
    EXPECT_EQ(SafeFormat(pattern, c.args), QStringLiteral("Format error: ") + pattern) << c.pattern;
  }
}

TEST_F(SafeFormatTest, UsesTheLocaleSeparators) {
  FormatSettings().DecimalSeparator = u',';
  FormatSettings().ThousandSeparator = u'.';
  EXPECT_EQ(SafeFormat(QStringLiteral("%n"), {1234.5}), QStringLiteral("1.234,50"));
  // -0.04 rounds to zero at one decimal, and the minus sign must go with it.
  EXPECT_EQ(SafeFormat(QStringLiteral("%.1f"), {-0.04}), QStringLiteral("0,0"));
}
