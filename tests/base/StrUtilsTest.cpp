/*
 * Pins down the string helpers: searching, cleaning, digit grouping, number parsing, item-by-item
 * reading, quoting, escaping, counted texts and system error texts. Most tests are tables of
 * inputs with exact results, chosen for their edges. The ReadNext functions shorten the text
 * passed to them, so those tests check both the returned item and the rest. Functions that group
 * digits read FormatSettings(), which is why the tests share a fixture with fixed separators.
 */
#include "base/StrUtils.h"
#include "tests/support/FixedSeparators.h"

#include "base/SafeFormat.h"
#include "base/SysErrorText.h"
#include "platform/ErrorCodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace arcavel;

namespace {

// Fixed separators: GroupDigits and the counted texts follow FormatSettings().
class StrUtilsTest : public test::FixedSeparatorsTest {};

// Decodes as UTF-8, so literals such as "ß" become one character and the expected indexes count
// characters, not bytes.
QString Q(const char *s) { return QString::fromUtf8(s); }

}  // namespace

TEST_F(StrUtilsTest, SearchIsCaseBlindAndZeroBased) {
  // The text to find comes first, the text to search second. An empty search text is never found.
  EXPECT_EQ(TextPos(Q("ABC"), Q("xxabcx")), 2);
  EXPECT_EQ(TextPos(Q("abc"), Q("ABC")), 0);
  EXPECT_EQ(TextPos(Q("q"), Q("abc")), -1);
  EXPECT_EQ(TextPos(QString(), Q("abc")), -1);
  // Case folding keeps positions: "ß" would become "SS" in upper case.
  EXPECT_EQ(TextPos(Q("X"), Q("ßx")), 1);
  // The third argument is a zero-based start: beginning at 1 skips the match at 0 and finds the
  // one at 2. A start at the end of the text gives -1.
  EXPECT_EQ(TextPosEx(Q("a"), Q("abab"), 1), 2);
  EXPECT_EQ(TextPosEx(Q("a"), Q("abab"), 4), -1);
  EXPECT_TRUE(ContainsAnyChar(Q("Path*"), u"?*"));
  EXPECT_TRUE(ContainsAnyChar(Q("ABC"), u"c"));
  EXPECT_FALSE(ContainsAnyChar(Q("abc"), u""));
}

TEST_F(StrUtilsTest, CountSubStrNeverCountsTheFirstCharacter) {
  // The search begins at index 1 and moves on by one character, so overlapping matches count. In
  // "xaaaa" the text "aa" is found at 1, 2 and 3; in "aaaa" the match at 0 is passed over, leaving
  // 1 and 2.
  const struct {
    const char *sub, *s;
    int count;
  } cases[] = {{"/", "/a/b", 1}, {"/", "a/b", 1}, {"aa", "xaaaa", 3}, {"aa", "aaaa", 2}, {"", "abc", 0}, {"a", "", 0}};
  for (const auto &c : cases) EXPECT_EQ(CountSubStr(Q(c.sub), Q(c.s)), c.count) << c.sub << " in " << c.s;
}

TEST_F(StrUtilsTest, SkipDigits) {
  // Returns the index of the first non-digit at or after the start. If the start itself is no
  // digit, it comes back unchanged.
  EXPECT_EQ(SkipDigits(Q("ab123cd"), 2), 5);
  EXPECT_EQ(SkipDigits(Q("ab123cd"), 0), 0);
  EXPECT_EQ(SkipDigits(Q("ab123"), 2), -1);  // digits run to the end
  EXPECT_EQ(SkipDigits(Q("ab"), 5), -1);
}

TEST_F(StrUtilsTest, CaseFillingAndCleaning) {
  EXPECT_EQ(UpperFirstChar(Q("abc")), Q("Abc"));
  // Letters outside ASCII are left as they are.
  EXPECT_EQ(UpperFirstChar(Q("äbc")), Q("äbc"));
  EXPECT_EQ(ChangeTextCase(Q("aBc"), tcUpper), Q("ABC"));
  EXPECT_EQ(ChangeTextCase(Q("aBc"), tcNone), Q("aBc"));
  EXPECT_EQ(Spaces(-2), QString());
  EXPECT_EQ(PadRight(Q("ab"), 4), Q("ab  "));
  // Padding only lengthens; a text that is already longer is not cut.
  EXPECT_EQ(PadRight(Q("abcde"), 4), Q("abcde"));
  EXPECT_EQ(RepeatChar(u'-', 3), Q("---"));
  EXPECT_EQ(TrimLeftChar(Q("00120"), u'0'), Q("120"));
  EXPECT_EQ(TrimRightChar(Q("/a//"), u'/'), Q("/a"));
  // Unlike the searches, removal respects case: "a" goes, "A" stays.
  EXPECT_EQ(RemoveChars(Q("a-b_cA"), u"-_a"), Q("bcA"));
  // Only the blank counts as a space here, so the tab remains; RemoveControlChars is the one that
  // drops it.
  EXPECT_EQ(RemoveSpaces(Q(" a b\t")), Q("ab\t"));
  EXPECT_EQ(RemoveControlChars(Q("a\tb\r\n")), Q("ab"));
  // Each CR becomes the separator and each LF is dropped. A CR LF pair thus gives one separator,
  // while a lone LF joins its neighbours, as in "twothree".
  EXPECT_EQ(MakeSingleLine(Q("one\r\ntwo\nthree\r"), u'|'), Q("one|twothree|"));
}

TEST_F(StrUtilsTest, GroupDigits) {
  // Digits before the decimal separator are grouped from the right, those after it from the left:
  // 1234567.1234567 becomes 1 234 567.123 456 7. With fractionOnly the integer part stays whole.
  // Sign and exponent are not grouped, and outer blanks are trimmed.
  const struct {
    const char *in;
    bool fractionOnly;
    const char *out;
  } cases[] = {
      {"1234567.1234567", false, "1 234 567.123 456 7"},
      {"1234567.1234567", true, "1234567.123 456 7"},
      {"12345.5", false, "12 345.5"},
      {"-12.3456789", false, "-12.345 678 9"},
      {"1234E5", false, "1 234E5"},
      {"1.234567E5", false, "1.234 567E5"},
      {"-1234567", true, "-1234567"},
      {"123456", false, "123 456"},
      {"  999  ", false, "999"},
  };
  for (const auto &c : cases) EXPECT_EQ(GroupDigits(Q(c.in), u' ', c.fractionOnly), Q(c.out)) << c.in;
  // A null separator turns grouping off.
  EXPECT_EQ(GroupDigits(Q("12345"), QChar()), Q("12345"));
  // The decimal separator is taken from the settings, so the comma now splits the number and the
  // dot is free to group both sides.
  FormatSettings().DecimalSeparator = u',';
  EXPECT_EQ(GroupDigits(Q("1234,5678"), u'.'), Q("1.234,567.8"));
}

TEST_F(StrUtilsTest, PiecesOfAText) {
  // CopyFromChar keeps the delimiter in its result. When the delimiter is missing the two differ:
  // CopyFromChar gives nothing, CopyToChar the whole text.
  EXPECT_EQ(CopyFromChar(Q("key=value"), u'='), Q("=value"));
  EXPECT_EQ(CopyFromChar(Q("key"), u'='), QString());
  EXPECT_EQ(CopyToChar(Q("key=value"), u'='), Q("key"));
  EXPECT_EQ(CopyToChar(Q("key"), u'='), Q("key"));
  EXPECT_EQ(CopyToCharTrimmed(Q(" key\t=v"), u'='), Q("key"));
  // Blanks on both sides of the number are accepted here, although TryTextToInt64 refuses trailing
  // ones. Text that is no number gives the default, -1.
  EXPECT_EQ(Int64BeforeChar(Q(" 42 ;x"), u';', -1), 42);
  EXPECT_EQ(Int64BeforeChar(Q("$ff;"), u';', -1), 255);
  EXPECT_EQ(Int64BeforeChar(Q("4x;"), u';', -1), -1);
}

TEST_F(StrUtilsTest, IntegerTexts) {
  // "$", "x" and "0x" all introduce hex. Hex digits may fill all 64 bits, so sixteen F's read as
  // -1, but a seventeenth digit with a value overflows and fails. Decimal numbers must fit the
  // signed range: one above INT64_MAX is refused, while INT64_MIN itself is accepted.
  const struct {
    const char *text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"12", true, 12},       {"  -12", true, -12},   {"+7", true, 7},    {"$1F", true, 31},
      {"x1f", true, 31},      {"0x10", true, 16},     {"-$10", true, -16}, {"12 ", false, 0},
      {"", false, 0},         {"$", false, 0},        {"1.5", false, 0},  {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},      {"9223372036854775808", false, 0},
      {"$FFFFFFFFFFFFFFFF", true, -1},                {"$1FFFFFFFFFFFFFFFF", false, 0},
  };
  for (const auto &c : cases) {
    // The value is compared only on success, so callers can rely on no particular content after a
    // failure.
    int64_t v = 99;
    EXPECT_EQ(TryTextToInt64(Q(c.text), v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST_F(StrUtilsTest, ReadNextItem) {
  QString s = Q("abc");
  // Without a delimiter the whole text is the item and nothing remains. Otherwise the item and its
  // delimiter are both cut off, so ",x" gives an empty item and leaves "x".
  EXPECT_EQ(ReadNextItem(s, u','), Q("abc"));
  EXPECT_TRUE(s.isEmpty());
  s = Q(",x");
  EXPECT_EQ(ReadNextItem(s, u','), QString());
  EXPECT_EQ(s, Q("x"));
  s = Q(" a ,b");
  EXPECT_EQ(ReadNextItem(s, u','), Q(" a "));  // no trimming
  EXPECT_EQ(s, Q("b"));
}

TEST_F(StrUtilsTest, ReadNextInt64) {
  QString s = Q(" 12;34");
  bool error = false;
  EXPECT_EQ(ReadNextInt64(s, u';', -1, error), 12);
  EXPECT_EQ(s, Q("34"));
  EXPECT_FALSE(error);
  s = Q(";5");
  // An empty item before a delimiter is an error and gives the default, yet it is still consumed,
  // so a loop over the text keeps moving.
  EXPECT_EQ(ReadNextInt64(s, u';', -1, error), -1);
  EXPECT_TRUE(error);
  EXPECT_EQ(s, Q("5"));
  // The flag is never cleared, and an empty rest leaves it alone.
  EXPECT_EQ(ReadNextInt64(s, u';', -1, error), 5);
  EXPECT_TRUE(error);
  error = false;
  // A text of blanks only counts as finished: the default comes back, the flag is untouched and
  // the blanks are removed.
  s = Q("  \t");
  EXPECT_EQ(ReadNextInt64(s, u';', 7, error), 7);
  EXPECT_FALSE(error);
  EXPECT_TRUE(s.isEmpty());
  // A set of delimiters.
  s = Q("1,2;3");
  // Any character of the set ends an item, so "1,2;3" splits at both marks.
  EXPECT_EQ(ReadNextInt64(s, u",;", 0, error), 1);
  EXPECT_EQ(ReadNextInt64(s, u",;", 0, error), 2);
  EXPECT_EQ(ReadNextInt64(s, u",;", 0, error), 3);
  EXPECT_TRUE(s.isEmpty());
  EXPECT_FALSE(error);
}

TEST_F(StrUtilsTest, ReadNextQuotedItem) {
  // Blanks before an opening quote are skipped, and a doubled quote inside stands for one.
  // Whatever follows the closing quote is dropped up to the delimiter, so "a"junk,b gives a and
  // leaves b. An unquoted item keeps its trailing blank.
  const struct {
    const char *in, *item, *rest;
  } cases[] = {
      {"\"a,b\",c", "a,b", "c"},
      {"\"say \"\"hi\"\"\",x", "say \"hi\"", "x"},
      {"plain , rest", "plain ", " rest"},
      {"  \t\"q\"", "q", ""},
      {"\"\",x", "", "x"},
      {"\"", "", ""},  // a lone quote
      // An unclosed quote returns the rest of the text with its quote, also when it is short.
      {"\"x", "\"x", ""},
      {"\"abc,d", "\"abc,d", ""},
      {"\"a\"junk,b", "a", "b"},
      {"\"a b\"  ,c", "a b", "c"},
      {"", "", ""},
  };
  for (const auto &c : cases) {
    QString s = Q(c.in);
    EXPECT_EQ(ReadNextQuotedItem(s, u',', u'"'), Q(c.item)) << c.in;
    EXPECT_EQ(s, Q(c.rest)) << c.in;
  }
}

TEST_F(StrUtilsTest, EnclosedTextAndLines) {
  // The position is both input and output, and must start at 0 for a full search. The first hit
  // covers indexes 2 to 4 and moves it to 5, the second covers 8 to 10 and moves it to 11; when
  // nothing is left it stays put.
  qsizetype pos = 0;
  const QString s = Q("a %X% b %Y%");
  EXPECT_EQ(NextEnclosedText(s, u'%', pos), Q("%X%"));
  EXPECT_EQ(pos, 5);
  EXPECT_EQ(NextEnclosedText(s, u'%', pos), Q("%Y%"));
  EXPECT_EQ(pos, 11);
  EXPECT_EQ(NextEnclosedText(s, u'%', pos), QString());
  EXPECT_EQ(pos, 11);

  int count = -1;
  // The quoted comma does not split its item, and the blank before d is skipped.
  EXPECT_EQ(CommaTextToLines(Q("a,\"b,c\", d"), count), Q("a\r\nb,c\r\nd"));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(CommaTextToLines(Q(",a"), count), Q("\r\na"));
  EXPECT_EQ(count, 1);  // an empty first item is not counted
  EXPECT_EQ(CommaTextToLines(QString(), count), QString());
  EXPECT_EQ(count, 0);
}

TEST_F(StrUtilsTest, SortCommaText) {
  // Duplicates are removed regardless of case and the first spelling wins, hence RAR and zip. The
  // order ignores case as well, otherwise RAR would come before "my type", and items with a blank
  // get their quotes back.
  EXPECT_EQ(SortCommaText(Q("zip,RAR,7z,rar,\"my type\",Zip")), Q("7z,\"my type\",RAR,zip"));
  EXPECT_EQ(SortCommaText(QString()), QString());
}

TEST_F(StrUtilsTest, QuotingAndEscaping) {
  EXPECT_EQ(QuoteIfNeeded(Q("a b")), Q("\"a b\""));
  EXPECT_EQ(QuoteIfNeeded(Q("say \"x\" now")), Q("\"say \"\"x\"\" now\""));
  EXPECT_EQ(QuoteIfNeeded(Q("ab")), Q("ab"));
  EXPECT_EQ(QuoteIfNeeded(QString()), QString());
  // An empty set of special characters forces the quotes, even around a text that has nothing to
  // protect.
  EXPECT_EQ(QuoteIfNeeded(Q("ab"), u""), Q("\"ab\""));
  EXPECT_EQ(QuoteIfNeeded(Q("a,b"), u",;"), Q("\"a,b\""));

  // Each listed character becomes "%" and its four-digit hex code: "=" is 003D and ";" is 003B.
  EXPECT_EQ(EscapeChars(Q("a=b;c"), Q("=;")), Q("a%003Db%003Bc"));
  // The list is worked through in order: "=" first gives a%003Db, then the new "%" itself turns
  // into %0025.
  EXPECT_EQ(EscapeChars(Q("a=b"), Q("=%")), Q("a%0025003Db"));  // "%" listed late escapes earlier ones
  // Reversible when "%" is listed first, or not at all for a text without "%".
  const QString withPercent = Q("100% = \"ü\"; %0041");
  EXPECT_EQ(UnescapeChars(EscapeChars(withPercent, Q("%=\";"))), withPercent);
  const QString plain = Q("a = \"ü\";");
  EXPECT_EQ(UnescapeChars(EscapeChars(plain, Q("=\";"))), plain);
  // Hex digits may be in lower case. A "%" without four hex digits after it stays as text, so
  // "%zz12" and the short "%12" are unchanged.
  EXPECT_EQ(UnescapeChars(Q("%00e9%zz12%12")), Q("é%zz12%12"));
}

TEST_F(StrUtilsTest, EnvironmentVariables) {
  ::setenv("ARCAVEL_TEST_VAR", "/home/x", 1);
  ::unsetenv("ARCAVEL_TEST_UNSET");
  // The name is matched without regard to case, so the lower-case form in the text is replaced
  // too.
  EXPECT_EQ(ReplaceEnvVar(Q("%arcavel_test_var%/a"), Q("%ARCAVEL_TEST_VAR%")), Q("/home/x/a"));
  // An unset variable keeps its percent signs and does not upset the replacement of the one after
  // it.
  EXPECT_EQ(ReplaceEnvVars(Q("%ARCAVEL_TEST_VAR%/a/%ARCAVEL_TEST_UNSET%/%ARCAVEL_TEST_VAR%")),
            Q("/home/x/a/%ARCAVEL_TEST_UNSET%//home/x"));
  EXPECT_EQ(ReplaceEnvVars(Q("50% off")), Q("50% off"));
  ::unsetenv("ARCAVEL_TEST_VAR");
}

TEST_F(StrUtilsTest, CountedTexts) {
  const QString zero = Q("no files"), one = Q("one file"), many = Q("%u files");
  EXPECT_EQ(PluralText(zero, one, many, 0), zero);
  // With no text for zero, the plural pattern is used with the number 0.
  EXPECT_EQ(PluralText(QString(), one, many, 0), Q("0 files"));
  EXPECT_EQ(PluralText(zero, one, many, 1), one);
  // Grouping starts at five digits even when asked for: 9999 stays plain and 12345 becomes 12,345.
  EXPECT_EQ(PluralText(zero, one, many, 9999, true), Q("9999 files"));
  EXPECT_EQ(PluralText(zero, one, many, 12345, true), Q("12,345 files"));
  EXPECT_EQ(PluralText(zero, one, many, 12345, false), Q("12345 files"));
  EXPECT_EQ(PluralTextStr(zero, Q("one file in %s"), Q("%u files in %s"), 1, Q("/a")), Q("one file in /a"));
  // The number is the first argument and the text the second, so the plural pattern needs %u
  // before %s, while the singular one takes only the text.
  EXPECT_EQ(PluralTextStr(zero, Q("one file in %s"), Q("%u files in %s"), 20000, Q("/a"), true),
            Q("20,000 files in /a"));
  EXPECT_EQ(CountWithNoun(Q("error"), Q("errors"), 1), Q("1 error"));
  EXPECT_EQ(CountWithNoun(Q("error"), Q("errors"), 0), Q("0 errors"));
  EXPECT_EQ(CountWithNoun(Q("error"), Q("errors"), 10000, true), Q("10,000 errors"));
  // A broken pattern gives the formatter's error text, never a crash.
  EXPECT_TRUE(PluralText(zero, one, Q("%s files"), 5).startsWith(Q("Format error: ")));
}

TEST_F(StrUtilsTest, Keywords) {
  // Any non-empty beginning of the keyword matches, in either case. "pa" differs at its second
  // letter, and "portablex" is longer than the keyword.
  const struct {
    const char *text, *keyword;
    bool match;
  } cases[] = {{"p", "portable", true},          {"PORT", "portable", true}, {"portable", "portable", true},
               {"portablex", "portable", false}, {"pa", "portable", false},  {"", "portable", true}};
  for (const auto &c : cases) EXPECT_EQ(MatchesKeyword(Q(c.text), Q(c.keyword)), c.match) << c.text;

  QString text = Q("La:de");
  // The part before the colon may be shortened like any keyword, so "La" stands for "lang". On a
  // match the text is replaced by the value; without a colon or a match it is left untouched, so
  // the caller can try the next keyword.
  EXPECT_TRUE(MatchesKeywordValue(text, Q("lang")));
  EXPECT_EQ(text, Q("de"));
  text = Q("lang");
  EXPECT_FALSE(MatchesKeywordValue(text, Q("lang")));
  EXPECT_EQ(text, Q("lang"));
  text = Q("x:de");
  EXPECT_FALSE(MatchesKeywordValue(text, Q("lang")));
  EXPECT_EQ(text, Q("x:de"));
}

TEST_F(StrUtilsTest, QuickSortArray) {
  // The padding makes a record larger than its key, so the sort is also tried on elements that are
  // not plain integers.
  struct Rec {
    int key;
    char pad[13];
  };
  std::vector<int> keys = {5, 3, 9, 1, 5, 0, -2, 7, 3, 3, 8};
  // 7919 leaves 41 when divided by 101, so the values run 0, 41, 82, 22 and so on. They cover 0 to
  // 100 in scattered order and then repeat, giving a long input with duplicates that is the same
  // in each run.
  for (int n = 0; n < 200; ++n) keys.push_back((n * 7919) % 101);
  std::vector<Rec> recs;
  for (int k : keys) recs.push_back(Rec{k, {}});
  QuickSortArray(std::span<Rec>(recs), [](const Rec &a, const Rec &b) { return a.key < b.key; });
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(recs.size(), keys.size());
  // Only keys are compared, so the order of records with equal keys is left open.
  for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(recs[i].key, keys[i]);

  std::vector<int> one = {4};
  QuickSortArray(std::span<int>(one), std::less<int>());
  EXPECT_EQ(one[0], 4);
  std::vector<int> none;
  QuickSortArray(std::span<int>(none), std::less<int>());  // an empty block is left alone
}

TEST_F(StrUtilsTest, SystemErrorText) {
  // The code is appended in hex with eight digits, so 5 reads 0x00000005.
  EXPECT_EQ(SystemErrorText(ERROR_ACCESS_DENIED), SystemErrorMessage(ERROR_ACCESS_DENIED) + Q(" (0x00000005)"));
  // A result value wrapping a system code (facility 7) reads as the system code.
  EXPECT_EQ(SystemErrorText(0x80070002u), SystemErrorMessage(ERROR_FILE_NOT_FOUND) + Q(" (0x80070002)"));
  // A value with no known text is shown by its number alone. The next two are recognised by their
  // upper half, 0x0080 and 0x0081, which names the operation that failed.
  EXPECT_EQ(SystemErrorText(0x0000BEEFu), Q("Error code = 0x0000BEEF"));
  EXPECT_EQ(SystemErrorText(0x00800002u), Q("Error in SHFileOperation (0x00800002)"));
  EXPECT_EQ(SystemErrorText(0x00810002u), Q("ShellExecute error (0x00810002)"));
  // The upper half 0x8004 is another facility than 7, so its low half, 5, must not be read as
  // access denied.
  EXPECT_EQ(SystemErrorText(0x80040005u), Q("Unknown system error code (0x80040005)"));

  // Wraps system code 0, so it counts as success although the top bit is set. 0x00010000 below is
  // not an error either, though it is not zero.
  EXPECT_TRUE(IsNoError(0x80070000u));
  EXPECT_TRUE(IsError(0x80070005u));
  EXPECT_FALSE(IsError(0x00010000u));
  // The comparison sees through the wrapping: the low half of 0x80070002 is the plain code 2.
  EXPECT_TRUE(IsErrorCode(0x80070002u, ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(SlashToBackslash(Q("/a/b")), Q("\\a\\b"));
  EXPECT_EQ(BackslashToSlash(Q("\\a\\b")), Q("/a/b"));
}
