/*
 * Checks the conversion between a list of strings and one comma-separated, optionally quoted line
 * of text, in both directions, from tables of input and expected result.
 */
#include "base/CommaText.h"

#include <gtest/gtest.h>

using namespace arcavel;

namespace {
QString Q(const char *s) { return QString::fromUtf8(s); }
}  // namespace

TEST(CommaTextTest, Reading) {
  const struct {
    const char *text;
    QStringList items;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a,b", {"a", "b"}},
      {" a , b ", {"a", "b"}},
      {"a b", {"a", "b"}},  // an unquoted blank delimits
      {"\"a b\",c", {"a b", "c"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {",a", {"", "a"}},
      {"\"\"", {""}},
      {"\"open, end", {"open, end"}},  // a quote left open runs to the end
      {"\"a\"b", {"a", "b"}},
  };
  for (const auto &c : cases) EXPECT_EQ(CommaTextToList(Q(c.text)), c.items) << c.text;
}

// Each list is written and then read back. An empty list and a list holding one empty string must
// stay apart: the first gives no text at all, the second a pair of quotes, since an empty text
// reads back as no items.
TEST(CommaTextTest, WritingQuotesWhatNeedsItAndRoundTrips) {
  const struct {
    QStringList items;
    const char *text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"my file", "x,y", "q\"t", "tab\there"}, "\"my file\",\"x,y\",\"q\"\"t\",\"tab\there\""},
      {{"a", "", "b"}, "a,,b"},
      {{"", ""}, ","},
      {{"ü"}, "ü"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ListToCommaText(c.items), Q(c.text));
    EXPECT_EQ(CommaTextToList(ListToCommaText(c.items)), c.items) << c.text;
  }
}
