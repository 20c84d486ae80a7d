#include "base/PasswordQuality.h"

#include <gtest/gtest.h>

namespace arcavel {
namespace {

TEST(PasswordQuality, ScoresAndQualities) {
  struct Case {
    const char *pwd;
    int score, quality;
  } cases[] = {
      {"", 0, 0},
      {"a", 3, 2},                 // 4 - 1 letters only
      {"qzxmwkvj", 10, 9},         // 32 - 8 letters only - 14 for seven neighbours of one class
      {"11111111", 0, 0},          // repetitions and neighbours eat everything
      {"12345678", 0, 0},          // digit runs
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pwd);
    const TPasswordStats st = AnalysePassword(QString::fromUtf8(c.pwd));
    EXPECT_EQ(PasswordScore(st), c.score);
    EXPECT_EQ(PasswordQuality(QString::fromUtf8(c.pwd)), c.quality);
  }
  EXPECT_GT(PasswordQuality(QStringLiteral("Tr0ub4dor&3")), 60);
}

TEST(PasswordQuality, BlanksAreNotRated) {
  EXPECT_EQ(AnalysePassword(QStringLiteral(" q z x ")).Length, 3);
  EXPECT_EQ(PasswordQuality(QStringLiteral("q zx mw kvj")), PasswordQuality(QStringLiteral("qzxmwkvj")));
  EXPECT_EQ(PasswordQuality(QStringLiteral("    ")), 0);
}

TEST(PasswordQuality, CountersOfMixedText) {
  const TPasswordStats st = AnalysePassword(QStringLiteral("Ab1!cba"));
  EXPECT_EQ(st.UpperCount, 1);
  EXPECT_EQ(st.LowerCount, 4);
  EXPECT_EQ(st.DigitCount, 1);
  EXPECT_EQ(st.SymbolCount, 1);
  EXPECT_EQ(st.MidCount, 2);
  EXPECT_EQ(st.Requirements, 4);  // too short for the fifth
  EXPECT_EQ(st.SeqLetters, 1);    // "cba" is "abc" backwards; "ab" alone is no run
  EXPECT_EQ(st.RepeatCount, 2);   // the two "b"; "A" and "a" differ
  EXPECT_EQ(st.LettersOnly, 0);
  // A letter outside A-Z counts as a symbol.
  EXPECT_EQ(AnalysePassword(QStringLiteral("\u00e9")).SymbolCount, 1);
}

TEST(PasswordQuality, ScaleEnds) {
  EXPECT_EQ(QualityOfScore(0), 0);
  EXPECT_EQ(QualityOfScore(500), 99);
  EXPECT_EQ(QualityOfScore(3), 2);
  EXPECT_EQ(QualityOfScore(10), 9);
  // A very long password stays within the scale.
  EXPECT_EQ(PasswordScore(AnalysePassword(QString(2000, QLatin1Char('x')) + QStringLiteral("Q7!"))) <= 500, true);
}

}  // namespace
}  // namespace arcavel
