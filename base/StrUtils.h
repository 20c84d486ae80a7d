#pragma once
// Free functions on strings that every module uses: case-blind search, trimming and removal of
// characters, cutting list items off the front of a text, escaping, environment variables,
// counted texts, abbreviated command-line keywords and an in-place quicksort.
//
// Positions are 0-based; a search that finds nothing returns -1.
// "Blanks and control characters" means every character up to code 32.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <span>
#include <utility>

namespace arcavel {

enum TTextChange { tcNone, tcLower, tcUpper };

// ---- search and tests ---------------------------------------------------------------------

// Position of SubStr in S without regard to case; -1 when absent or SubStr is empty.
qsizetype TextPos(const QString &SubStr, const QString &S);
// As TextPos, searching from position Offset (0-based); -1 for an Offset outside S.
qsizetype TextPosEx(const QString &SubStr, const QString &S, qsizetype Offset);
// True when S contains one of Chars, compared without regard to case; false for empty Chars.
bool ContainsAnyChar(const QString &S, QStringView Chars);
// Matches of SubStr in S (exact case) that do not begin at the first character; overlapping
// matches count ("aa" in "xaaaa" is 3, "/" in "/a/b" is 1).
int CountSubStr(const QString &SubStr, const QString &S);
// The first position at or after Index (0-based) whose character is not a digit "0"-"9";
// -1 when the digits run to the end of S or Index lies outside S.
qsizetype SkipDigits(const QString &S, qsizetype Index);

// ---- case, filling and cleaning ----------------------------------------------------------

// The first character in upper case when it is one of "a" to "z".
QString UpperFirstChar(const QString &S);
QString ChangeTextCase(const QString &S, TTextChange Mode);
QString Spaces(int N);
QString PadRight(const QString &S, int Len);
// Count copies of Ch; empty for a Count up to 0.
QString RepeatChar(QChar Ch, int Count);
QString ReplaceChar(const QString &S, QChar OldCh, QChar NewCh);
QString TrimLeftChar(const QString &S, QChar Ch);
QString TrimRightChar(const QString &S, QChar Ch);
QString RemoveChar(const QString &S, QChar Ch);
// Every occurrence of each of Chars removed (exact case).
QString RemoveChars(const QString &S, QStringView Chars);
// Every blank (code 32) removed; other white space stays.
QString RemoveSpaces(const QString &S);
// Every character below code 32 removed.
QString RemoveControlChars(const QString &S);
// Every CR replaced by Ch, then the remaining control characters removed (CR LF becomes Ch).
QString MakeSingleLine(const QString &S, QChar Ch);
// Blanks and control characters removed at both ends / at the start / at the end.
QString TrimCtl(const QString &S);
QString TrimLeftCtl(const QString &S);
QString TrimRightCtl(const QString &S);
// Inserts Sep between groups of three digits of a number text (integer part from the decimal
// separator leftwards, fraction rightwards; "1234E5" keeps its exponent). The decimal separator
// is the one of FormatSettings(). A null Sep returns the trimmed text.
QString GroupDigits(const QString &NumText, QChar Sep, bool FractionOnly = false);

// ---- pieces of a text --------------------------------------------------------------------

// S from the first Ch on, Ch included; empty when Ch does not occur.
QString CopyFromChar(const QString &S, QChar Ch);
// S before the first Ch; all of S when Ch does not occur.
QString CopyToChar(const QString &S, QChar Ch);
QString CopyToCharTrimmed(const QString &S, QChar Ch);
// CopyToCharTrimmed read as an integer (decimal, or hexadecimal after "$", "x" or "0x").
int64_t Int64BeforeChar(const QString &S, QChar Ch, int64_t Default);
// An integer text: optional leading blanks, optional sign, decimal digits or hexadecimal digits
// after "$", "x" or "0x"; nothing else. Decimal values must fit 64 bits; up to 16 hexadecimal
// digits are taken as a 64-bit pattern.
bool TryTextToInt64(QStringView Text, int64_t &Value);

// Cuts the first item off S: the text before the first Delim (all of S when there is none);
// that text and the delimiter are removed from S. No trimming.
QString ReadNextItem(QString &S, QChar Delim);
// Cuts the next integer off S. Leading blanks and control characters are skipped; an empty
// rest gives Default and leaves Error alone. A text before the delimiter that is not an
// integer gives Default and sets Error (never clears it); the item is removed either way.
int64_t ReadNextInt64(QString &S, QStringView Delims, int64_t Default, bool &Error);
int64_t ReadNextInt64(QString &S, QChar Delim, int64_t Default, bool &Error);
int64_t ReadNextInt64(QString &S, QChar Delim, int64_t Default);
// Like ReadNextItem, after skipping leading blanks and control characters; an item that begins
// with Quote runs to the first Delim outside quotes, is trimmed on the right and unquoted
// (a doubled Quote stands for one, text behind the closing quote is dropped). An item whose
// closing quote is missing is returned as it stands, its opening quote included ("\"x" gives
// "\"x"); a lone Quote gives an empty item.
QString ReadNextQuotedItem(QString &S, QChar Delim, QChar Quote);
// From Pos (0-based) on, the next text enclosed by two Delim characters, both included; Pos is
// set behind the closing delimiter. Empty, Pos unchanged, when no pair follows.
QString NextEnclosedText(const QString &S, QChar Delim, qsizetype &Pos);
// The items of a delimited list (ReadNextQuotedItem) joined by CR LF. Count is set to the
// number of items; the first item counts only when it is not empty.
QString SplitToLines(QString S, QChar Delim, QChar Quote, int &Count);
QString CommaTextToLines(const QString &S, int &Count);
QString CommaTextToLines(const QString &S);
// The comma list sorted without regard to case, duplicates (equal without regard to case)
// removed; the first of equal items is kept.
QString SortCommaText(const QString &S);

// ---- quoting, escaping, environment ------------------------------------------------------

// S in double quotes (inner double quotes doubled) when it contains one of Chars, and always
// when Chars is empty; an empty S stays empty.
QString QuoteIfNeeded(const QString &S, QStringView Chars);
QString QuoteIfNeeded(const QString &S);
// For each character of Chars in turn, every occurrence becomes "%" and four upper-case
// hexadecimal digits of its code. List "%" first (or not at all) to keep it reversible.
QString EscapeChars(const QString &S, const QString &Chars);
// Every "%" followed by four hexadecimal digits becomes that character; other "%" stay.
QString UnescapeChars(const QString &S);
// VarText has the form %NAME%: when the environment variable NAME has a non-empty value,
// every occurrence of VarText in S (without regard to case) is replaced by it.
QString ReplaceEnvVar(const QString &S, const QString &VarText);
// Every %NAME% pair of S replaced as ReplaceEnvVar does; unset or empty variables stay.
QString ReplaceEnvVars(const QString &S);

// ---- counted texts (patterns go through SafeFormat) ------------------------------------

// N = 1: OneText; N = 0 and ZeroText not empty: ZeroText; otherwise Pattern with N. With
// UseThousands and N >= 10000 every "%u" of Pattern becomes "%.0n" (locale thousands).
QString PluralText(const QString &ZeroText, const QString &OneText, const QString &Pattern, int N,
                   bool UseThousands = false);
// As PluralText; OnePattern is formatted with Str, Pattern with N and Str.
QString PluralTextStr(const QString &ZeroText, const QString &OnePattern, const QString &Pattern, int N,
                      const QString &Str, bool UseThousands = false);
// "1 " + Singular, or the number + " " + Plural.
QString CountWithNoun(const QString &Singular, const QString &Plural, int N, bool UseThousands = false);

// ---- command-line keywords ---------------------------------------------------------------

// True when Text in lower case equals the start of Keyword (given in lower case): any
// abbreviation matches and a Text longer than Keyword never does. An empty Text matches every
// keyword, so callers must not pass the empty keyword of a lone "-" argument (the command-line
// code sorts those out first).
bool MatchesKeyword(const QString &Text, const QString &Keyword);
// For Text of the form key:value whose key MatchesKeyword, removes the key and its ":" from
// Text and returns true; otherwise Text stays. The same caution holds for an empty key (":x").
bool MatchesKeywordValue(QString &Text, const QString &Keyword);

// ---- sorting -------------------------------------------------------------------------------

// Sorts Block in place in ascending order of Less (a strict weak order on T). Not stable.
template <typename T, typename LessFn>
void QuickSortArray(std::span<T> Block, LessFn Less) {
  if (Block.size() < 2) return;
  // Recursion on the smaller side keeps the stack depth logarithmic.
  auto sort = [&](auto &self, qsizetype L, qsizetype R) -> void {
    while (L < R) {
      const T pivot = Block[static_cast<size_t>((L + R) / 2)];
      qsizetype I = L, J = R;
      do {
        while (Less(Block[static_cast<size_t>(I)], pivot)) ++I;
        while (Less(pivot, Block[static_cast<size_t>(J)])) --J;
        if (I <= J) {
          using std::swap;
          swap(Block[static_cast<size_t>(I)], Block[static_cast<size_t>(J)]);
          ++I;
          --J;
        }
      } while (I <= J);
      if (J - L < R - I) {
        if (L < J) self(self, L, J);
        L = I;
      } else {
        if (I < R) self(self, I, R);
        R = J;
      }
    }
  };
  sort(sort, 0, static_cast<qsizetype>(Block.size()) - 1);
}

}  // namespace arcavel
