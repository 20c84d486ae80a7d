#pragma once
// The rating of a new password: points for length, character classes and symbols in the
// middle, less for letters or digits alone, repeated characters, neighbours of one class and
// three-character runs of the alphabet, the digits or the symbol row; the score (0 .. 500)
// becomes a quality of 0 .. 99 that the password dialog shows as a percentage.

#include <QString>

namespace arcavel {

// The counters of one rating; blanks are left out before counting.
struct TPasswordStats {
  int Length = 0;
  int UpperCount = 0;
  int LowerCount = 0;
  int DigitCount = 0;
  int SymbolCount = 0;
  int MidCount = 0;
  int Requirements = 0;
  int LettersOnly = 0;
  int DigitsOnly = 0;
  int UniqueCount = 0;
  int RepeatCount = 0;
  double RepeatIncrement = 0;
  int ConsecUpper = 0;
  int ConsecLower = 0;
  int ConsecDigit = 0;
  int ConsecSymbol = 0;
  int ConsecTotal = 0;
  int SeqLetters = 0;
  int SeqDigits = 0;
  int SeqSymbols = 0;
  int SeqTotal = 0;
};

TPasswordStats AnalysePassword(const QString &pwd);
// The score of the counters, limited to 0 .. 500.
int PasswordScore(const TPasswordStats &stats);
// 0 .. 99: round((1 - e^(-score/100) / 0.993) * 100), halves to even, never negative.
int QualityOfScore(int score);
int PasswordQuality(const QString &pwd);

}  // namespace arcavel
