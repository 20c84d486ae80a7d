// The text filter dialog's rules: match-all texts per kind, the "+" of AND lists, the list of
// expressions, and an edit that is refused leaves the filter as it was.

#include "model/FilterText.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(FilterText, TextRules) {
  struct Case {
    const char *text;
    bool regular;
    const char *result;
  } regular[] = {{"*", true, "."}, {".", false, "*"}, {"*.doc", true, "*.doc"}, {"*", false, "*"}, {".", true, "."}};
  for (const Case &c : regular)
    EXPECT_EQ(FilterTextForRegular(QString::fromUtf8(c.text), c.regular), QString::fromUtf8(c.result)) << c.text;

  EXPECT_EQ(FilterTextWithEval(QStringLiteral("*.doc|*.xls"), true), QStringLiteral("+*.doc|*.xls"));
  EXPECT_EQ(FilterTextWithEval(QStringLiteral("+*.doc|*.xls"), true), QStringLiteral("+*.doc|*.xls"));
  EXPECT_EQ(FilterTextWithEval(QStringLiteral("+*.doc|*.xls"), false), QStringLiteral("*.doc|*.xls"));
  EXPECT_TRUE(FilterTextIsAnd(QStringLiteral("+a")));
  EXPECT_FALSE(FilterTextIsAnd(QStringLiteral("a+")));

  EXPECT_EQ(SplitFilterExpressions(QStringLiteral("+*.doc||*.xls")), (QStringList{"*.doc", "*.xls"}));
  EXPECT_EQ(JoinFilterExpressions({"*.doc", "*.xls"}, true), QStringLiteral("+*.doc|*.xls"));
  EXPECT_EQ(JoinFilterExpressions({"*.doc"}, false), QStringLiteral("*.doc"));
}

TEST(FilterText, EditApplied) {
  TTextFilter f(true, true);
  TFilterEdit e;
  e.Mode = fmInclude;
  e.Text = QStringLiteral("*.doc|*.xls");
  ASSERT_TRUE(ApplyFilterEdit(f, e));
  EXPECT_EQ(f.Mode(), fmInclude);
  EXPECT_TRUE(f.MatchesFilter(QStringLiteral("a.xls")));
  EXPECT_FALSE(f.MatchesFilter(QStringLiteral("a.txt")));

  // An empty text lets everything pass, as a mask list.
  e.Regular = true;
  e.Text.clear();
  ASSERT_TRUE(ApplyFilterEdit(f, e));
  EXPECT_FALSE(f.Regular());
  EXPECT_TRUE(f.MatchesFilter(QStringLiteral("any.name")));

  // An invalid expression: the message names the examples and the filter stays as it was.
  TTextFilter kept(true, true);
  kept.SetMode(fmExclude);
  kept.SetFilter(QStringLiteral("*.tmp"));
  e.Mode = fmInclude;
  e.Regular = true;
  e.Text = QStringLiteral("a(");
  QString error;
  EXPECT_FALSE(ApplyFilterEdit(kept, e, &error));
  EXPECT_EQ(error, QStringLiteral("Invalid filter mask!\r\nShould resemble \\D or A+[bc]."));
  EXPECT_EQ(kept.Mode(), fmExclude);
  EXPECT_FALSE(kept.Regular());
  EXPECT_EQ(kept.Filter(), QStringLiteral("*.tmp"));

  // A regular switch that is not offered gives masks.
  e.RegularShown = false;
  e.Text = QStringLiteral("*.c");
  ASSERT_TRUE(ApplyFilterEdit(kept, e));
  EXPECT_FALSE(kept.Regular());
  EXPECT_EQ(FilterEditOf(kept).Text, QStringLiteral("*.c"));
}

}  // namespace
}  // namespace arcavel
