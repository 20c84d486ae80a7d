/*
 * Rates a password in three steps: AnalysePassword counts what the text holds, PasswordScore
 * weighs the counters into points, and QualityOfScore bends the points into a percentage. Nothing
 * is kept between calls; the counters are all that passes from the first step to the second. An
 * empty password, or one of blanks alone, leaves them at 0 and ends at quality 0.
 */
#include "base/PasswordQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace arcavel {

namespace {

// The values index the tables in AnalysePassword, so their order must match the pointers there.
enum TClass { kUpper, kLower, kDigit, kSymbol };

TClass ClassOf(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'A' && u <= u'Z') return kUpper;
  if (u >= u'a' && u <= u'z') return kLower;
  if (u >= u'0' && u <= u'9') return kDigit;
  return kSymbol;  // also letters outside A-Z
}

// How many three-character pieces of Row occur in Text, forwards or backwards (each once).
int CountRuns(const QString &text, const QString &row) {
  int n = 0;
  // Pieces overlap, so "abcd" counts 2 (abc and bcd), while "abcabc" counts 1.
  for (int k = 0; k + 3 <= row.size(); ++k) {
    const QString piece = row.mid(k, 3);
    QString reversed = piece;
    std::reverse(reversed.begin(), reversed.end());
    if (text.contains(piece) || text.contains(reversed)) ++n;
  }
  return n;
}

}  // namespace

TPasswordStats AnalysePassword(const QString &pwd) {
  QString s = pwd;
  s.remove(QLatin1Char(' '));
  TPasswordStats st;
  const int len = int(s.size());
  st.Length = len;
  int last[4] = {-1, -1, -1, -1};  // 0-based position of the last character of each class
  int *consec[4] = {&st.ConsecUpper, &st.ConsecLower, &st.ConsecDigit, &st.ConsecSymbol};
  int *count[4] = {&st.UpperCount, &st.LowerCount, &st.DigitCount, &st.SymbolCount};
  for (int i = 0; i < len; ++i) {
    const TClass cls = ClassOf(s[i]);
    if ((cls == kDigit || cls == kSymbol) && i > 0 && i < len - 1) ++st.MidCount;
    // At i = 0 the previous index is -1, the mark for a class not seen yet; the first test keeps
    // the first character from counting as a neighbour.
    if (last[cls] >= 0 && last[cls] == i - 1) {
      ++*consec[cls];
      ++st.ConsecTotal;
    }
    last[cls] = i;
    ++*count[cls];

    bool repeated = false;
    for (int j = 0; j < len; ++j) {
      if (j != i && s[j] == s[i]) {
        repeated = true;
        st.RepeatIncrement += double(len) / std::abs(j - i);
      }
    }
    if (repeated) {
      ++st.RepeatCount;
      st.UniqueCount = len - st.RepeatCount;
      // Divided and rounded up after each repeated character, not once at the end. For "aa" it
      // goes 2 / 1 = 2, then 2 + 2 = 4, where UniqueCount is 0 and the division must be skipped.
      st.RepeatIncrement = st.UniqueCount != 0 ? std::ceil(st.RepeatIncrement / st.UniqueCount)
                                               : std::ceil(st.RepeatIncrement);
    }
  }

  const QString lower = s.toLower();
  st.SeqLetters = CountRuns(lower, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
  st.SeqDigits = CountRuns(lower, QStringLiteral("0123456789"));
  st.SeqSymbols = CountRuns(lower, QStringLiteral("!@#$%^&+-/*=?()[]{}~"));
  st.SeqTotal = st.SeqLetters + st.SeqDigits + st.SeqSymbols;

  const int letters = st.UpperCount + st.LowerCount;
  if (letters > 0 && st.DigitCount == 0 && st.SymbolCount == 0) st.LettersOnly = len;
  if (st.DigitCount > 0 && letters == 0 && st.SymbolCount == 0) st.DigitsOnly = len;

  st.Requirements = int(len >= 8) + int(st.UpperCount >= 1) + int(st.LowerCount >= 1) + int(st.DigitCount >= 1) +
                    int(st.SymbolCount >= 1);
  return st;
}

int PasswordScore(const TPasswordStats &st) {
  const int len = st.Length;
  // "aB3$" gets 16 for its length, 6 + 6 for the letters, 4 for the digit, 6 for the symbol, 2 for
  // the digit in the middle and 8 for four requirements: 48, which becomes quality 38.
  long long score = 4LL * len;
  if (st.UpperCount > 0 && st.UpperCount < len) score += 2LL * (len - st.UpperCount);
  if (st.LowerCount > 0 && st.LowerCount < len) score += 2LL * (len - st.LowerCount);
  if (st.DigitCount > 0 && st.DigitCount < len) score += 4LL * st.DigitCount;
  score += 6LL * st.SymbolCount;
  if (st.DigitsOnly == 0) score += 2LL * st.MidCount;
  if (st.Requirements > 3) score += 2LL * st.Requirements;
  score -= st.LettersOnly + st.DigitsOnly;
  // A huge repetition penalty must not overflow the integer.
  score -= static_cast<long long>(std::min(std::trunc(st.RepeatIncrement), 1e12));
  score -= 2LL * (st.ConsecUpper + st.ConsecLower + st.ConsecDigit);
  score -= 3LL * (st.SeqLetters + st.SeqDigits + st.SeqSymbols);
  return int(std::clamp<long long>(score, 0, 500));
}

int QualityOfScore(int score) {
  // nearbyint in the default rounding mode takes a half to the even neighbour.
  const double q = std::nearbyint((1.0 - std::exp(-score / 100.0) / 0.993) * 100.0);
  // Score 0 rounds to -1 (1 - 1 / 0.993 is about -0.007) and is raised to 0; score 500 gives 99.
  return q < 0 ? 0 : int(q);
}

int PasswordQuality(const QString &pwd) { return QualityOfScore(PasswordScore(AnalysePassword(pwd))); }

}  // namespace arcavel
