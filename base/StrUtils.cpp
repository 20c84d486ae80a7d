/*
 * Text helpers that take a QString and mostly return a changed copy; searching and cutting work on
 * 0-based positions, with -1 for nothing found. The ReadNext functions instead eat their way
 * through the caller's string: each call cuts one item and its delimiter off the front, so calling
 * again yields the next item. Integer reading comes down to TryTextToInt64, and quoted lists to
 * ReadNextQuotedItem with UnquoteItem. Process state enters through the environment in
 * ReplaceEnvVar and through the decimal separator of FormatSettings in GroupDigits.
 */
#include "base/StrUtils.h"

#include "base/CommaText.h"
#include "base/SafeFormat.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace arcavel {

namespace {

// Counts the space as well, so the trimming functions built on it strip blanks, tabs and line
// breaks alike, while RemoveControlChars keeps spaces.
inline bool IsCtl(QChar c) { return c.unicode() <= 32; }
inline bool IsAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The text of an item that begins with Quote: up to the closing quote, doubled quotes reduced
// to one, anything behind the closing quote dropped. Without a closing quote the item stays.
QString UnquoteItem(const QString &T, QChar Quote) {
  // The scan starts at 1 because the caller has already seen the opening quote at 0. With a double
  // quote as Quote, "a""b"x gives a"b.
  QString r;
  for (qsizetype i = 1; i < T.size(); ++i) {
    if (T.at(i) != Quote) {
      r.append(T.at(i));
    } else if (i + 1 < T.size() && T.at(i + 1) == Quote) {
      r.append(Quote);
      ++i;
    } else {
      return r;
    }
  }
  return T;
}

// Gives -1 for anything but an ASCII hex digit, which callers must test before using the value.
int HexValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

}  // namespace

// ---- search and tests ---------------------------------------------------------------------

qsizetype TextPos(const QString &SubStr, const QString &S) { return TextPosEx(SubStr, S, 0); }

qsizetype TextPosEx(const QString &SubStr, const QString &S, qsizetype Offset) {
  if (SubStr.isEmpty() || Offset < 0 || Offset >= S.size()) return -1;
  // Case folding per character keeps positions valid (upper-casing "ß" would not).
  return S.indexOf(SubStr, Offset, Qt::CaseInsensitive);
}

// Searches through TextPos and so ignores case: an x in Chars is also found as X.
bool ContainsAnyChar(const QString &S, QStringView Chars) {
  for (QChar c : Chars)
    if (TextPos(QString(c), S) >= 0) return true;
  return false;
}

int CountSubStr(const QString &SubStr, const QString &S) {
  if (SubStr.isEmpty()) return 0;
  int count = 0;
  qsizetype p = S.indexOf(SubStr, 1);
  while (p >= 0) {
    ++count;
    p = S.indexOf(SubStr, p + 1);
  }
  return count;
}

// The position of the first non-digit at or after Index; -1 also when digits run to the end of the
// text, so -1 does not mean that there were no digits.
qsizetype SkipDigits(const QString &S, qsizetype Index) {
  if (Index < 0) return -1;
  for (qsizetype i = Index; i < S.size(); ++i)
    if (!IsAsciiDigit(S.at(i))) return i;
  return -1;
}

// ---- case, filling and cleaning ----------------------------------------------------------

QString UpperFirstChar(const QString &S) {
  // Only a to z are raised, by the fixed ASCII distance of 32; a text starting with an accented
  // letter comes back unchanged.
  if (S.isEmpty() || S.at(0) < u'a' || S.at(0) > u'z') return S;
  QString r = S;
  r[0] = QChar(S.at(0).unicode() - 32);
  return r;
}

QString ChangeTextCase(const QString &S, TTextChange Mode) {
  switch (Mode) {
    case tcLower: return S.toLower();
    case tcUpper: return S.toUpper();
    case tcNone: break;
  }
  return S;
}

QString Spaces(int N) { return RepeatChar(u' ', N); }

QString PadRight(const QString &S, int Len) {
  if (S.size() >= Len) return S;
  // The cast cannot lose anything: the test above leaves a difference between 1 and Len.
  return S + Spaces(static_cast<int>(Len - S.size()));
}

// A zero or negative Count gives an empty text, and Spaces relies on this too.
QString RepeatChar(QChar Ch, int Count) { return Count > 0 ? QString(Count, Ch) : QString(); }

QString ReplaceChar(const QString &S, QChar OldCh, QChar NewCh) {
  QString r = S;
  return r.replace(OldCh, NewCh);
}

QString TrimLeftChar(const QString &S, QChar Ch) {
  qsizetype i = 0;
  while (i < S.size() && S.at(i) == Ch) ++i;
  return S.mid(i);
}

QString TrimRightChar(const QString &S, QChar Ch) {
  qsizetype n = S.size();
  while (n > 0 && S.at(n - 1) == Ch) --n;
  return S.left(n);
}

QString RemoveChar(const QString &S, QChar Ch) {
  QString r = S;
  return r.remove(Ch);
}

QString RemoveChars(const QString &S, QStringView Chars) {
  QString r;
  r.reserve(S.size());
  for (QChar c : S)
    if (!Chars.contains(c)) r.append(c);
  return r;
}

QString RemoveSpaces(const QString &S) { return RemoveChar(S, u' '); }

QString RemoveControlChars(const QString &S) {
  QString r;
  r.reserve(S.size());
  for (QChar c : S)
    if (c.unicode() >= 32) r.append(c);
  return r;
}

// A carriage return becomes Ch and the other characters below 32 vanish, so a CR LF pair leaves
// one Ch, not two.
QString MakeSingleLine(const QString &S, QChar Ch) {
  QString r;
  r.reserve(S.size());
  for (QChar c : S) {
    if (c == u'\r')
      r.append(Ch);
    else if (c.unicode() >= 32)
      r.append(c);
  }
  return r;
}

QString TrimCtl(const QString &S) { return TrimLeftCtl(TrimRightCtl(S)); }

QString TrimLeftCtl(const QString &S) {
  qsizetype i = 0;
  while (i < S.size() && IsCtl(S.at(i))) ++i;
  return S.mid(i);
}

QString TrimRightCtl(const QString &S) {
  qsizetype n = S.size();
  while (n > 0 && IsCtl(S.at(n - 1))) --n;
  return S.left(n);
}

// Groups digits by three on both sides of the decimal separator. With a point as decimal separator
// and a comma as Sep, 1234567.1234567 becomes 1,234,567.123,456,7; with FractionOnly the integer
// part stays 1234567.
QString GroupDigits(const QString &NumText, QChar Sep, bool FractionOnly) {
  QString s = TrimCtl(NumText);
  if (s.isEmpty() || Sep.isNull()) return s;
  const bool neg = s.startsWith(u'-');
  // The sign is taken off while grouping, so that positions count digits only and -123 cannot
  // become -,123; withSign puts it back on each later return.
  if (neg) s.remove(0, 1);
  const auto withSign = [neg](const QString &t) { return neg ? u'-' + t : t; };

  qsizetype d = s.indexOf(FormatSettings().DecimalSeparator);
  const bool hasSep = d >= 0;
  if (!hasSep && FractionOnly) return withSign(s);
  // e ends up behind the last digit of the run being examined: the fraction if there is a
  // separator, else the integer part. What follows, such as an exponent, is copied untouched.
  qsizetype e = hasSep ? d + 1 : 0;
  while (e < s.size() && IsAsciiDigit(s.at(e))) ++e;
  if (!hasSep) d = e;  // the integer part ends at the end or at an exponent

  QString out = s.left(d);
  qsizetype rest = d;
  if (hasSep) {
    // Fraction: a separator after every full group of three that more digits follow.
    out.append(s.at(d));
    int inGroup = 0;
    for (qsizetype i = d + 1; i < e; ++i) {
      // The separator is written before the fourth digit rather than after the third, so a
      // fraction of exactly three digits gets none at its end.
      if (inGroup == 3) {
        out.append(Sep);
        inGroup = 0;
      }
      out.append(s.at(i));
      ++inGroup;
    }
    rest = e;
  }
  out.append(QStringView(s).mid(rest));
  // Runs from right to left, so an insertion does not shift the places still to come: with d = 7
  // it inserts at 4, then at 1. Stopping at i > 0 keeps a separator from leading the number.
  if (!FractionOnly)
    for (qsizetype i = d - 3; i > 0; i -= 3) out.insert(i, Sep);
  return withSign(out);
}

// ---- pieces of a text --------------------------------------------------------------------

QString CopyFromChar(const QString &S, QChar Ch) {
  // The result begins with Ch itself and is empty without one, whereas CopyToChar leaves Ch out
  // and returns the whole text when there is none.
  const qsizetype i = S.indexOf(Ch);
  return i < 0 ? QString() : S.mid(i);
}

QString CopyToChar(const QString &S, QChar Ch) {
  const qsizetype i = S.indexOf(Ch);
  return i < 0 ? S : S.left(i);
}

QString CopyToCharTrimmed(const QString &S, QChar Ch) { return TrimCtl(CopyToChar(S, Ch)); }

int64_t Int64BeforeChar(const QString &S, QChar Ch, int64_t Default) {
  int64_t v;
  return TryTextToInt64(CopyToCharTrimmed(S, Ch), v) ? v : Default;
}

// Accepts leading spaces, one sign, then decimal digits or hex digits after $, x or 0x. Everything
// up to the end must be digits, so trailing blanks fail; callers trim first where these may occur.
// Value is 0 whenever the result is false.
bool TryTextToInt64(QStringView Text, int64_t &Value) {
  Value = 0;
  qsizetype i = 0;
  const qsizetype n = Text.size();
  while (i < n && Text.at(i) == u' ') ++i;
  bool neg = false;
  if (i < n && (Text.at(i) == u'-' || Text.at(i) == u'+')) {
    neg = Text.at(i) == u'-';
    ++i;
  }
  bool hex = false;
  if (i < n && (Text.at(i) == u'$' || Text.at(i) == u'x' || Text.at(i) == u'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < n && Text.at(i) == u'0' && (Text.at(i + 1) == u'x' || Text.at(i + 1) == u'X')) {
    hex = true;
    i += 2;
  }
  if (i >= n) return false;
  uint64_t u = 0;
  if (hex) {
    int significant = 0;
    for (; i < n; ++i) {
      const int h = HexValue(Text.at(i));
      if (h < 0) return false;
      // Leading zeros do not count towards the 16 digits that fill 64 bits. The full range is
      // taken as a bit pattern, so $FFFFFFFFFFFFFFFF gives -1.
      if (u != 0 || h != 0) ++significant;
      if (significant > 16) return false;
      u = (u << 4) | static_cast<uint64_t>(h);
    }
    Value = static_cast<int64_t>(neg ? 0 - u : u);
    return true;
  }
  // The negative range reaches one further than the positive one, so the lowest int64_t can be
  // read as well.
  const uint64_t limit = neg ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                             : uint64_t(std::numeric_limits<int64_t>::max());
  for (; i < n; ++i) {
    const QChar c = Text.at(i);
    if (!IsAsciiDigit(c)) return false;
    const uint64_t digit = c.unicode() - u'0';
    // Tests before multiplying, so u never passes limit. With u = 922337203685477580 and a
    // positive number, digit 7 still fits, but for 8 the quotient drops to 922337203685477579 and
    // the text is refused.
    if (u > (limit - digit) / 10) return false;
    u = u * 10 + digit;
  }
  // Negating in unsigned arithmetic avoids the signed overflow that the lowest value would cause.
  Value = static_cast<int64_t>(neg ? 0 - u : u);
  return true;
}

QString ReadNextItem(QString &S, QChar Delim) {
  const qsizetype i = S.indexOf(Delim);
  QString item;
  if (i < 0) {
    item = S;
    S.clear();
  } else {
    item = S.left(i);
    S.remove(0, i + 1);
  }
  return item;
}

// Reads the number up to the first character found in Delims. Error is set on a bad item but never
// cleared, so a caller can read several numbers and test once; it must start as false. A text with
// nothing left gives Default without an error, while an empty item before a delimiter counts as
// one.
int64_t ReadNextInt64(QString &S, QStringView Delims, int64_t Default, bool &Error) {
  S = TrimLeftCtl(S);
  if (S.isEmpty()) return Default;
  qsizetype i = 0;
  while (i < S.size() && !Delims.contains(S.at(i))) ++i;
  int64_t v;
  const bool ok = TryTextToInt64(QStringView(S).left(i), v);
  // The item is cut off before its validity is looked at, so a bad number is skipped and the next
  // call goes on behind it. The min covers the last item, which has no delimiter to remove.
  S.remove(0, std::min(i + 1, S.size()));
  if (!ok) {
    Error = true;
    return Default;
  }
  return v;
}

int64_t ReadNextInt64(QString &S, QChar Delim, int64_t Default, bool &Error) {
  return ReadNextInt64(S, QStringView(&Delim, 1), Default, Error);
}

int64_t ReadNextInt64(QString &S, QChar Delim, int64_t Default) {
  bool error = false;
  return ReadNextInt64(S, Delim, Default, error);
}

// Delimiters inside quotes belong to the item: from "a,b",c with a comma it returns a,b and leaves
// c in S. Leading blanks are dropped for both kinds of item, trailing ones only behind a quoted
// item.
QString ReadNextQuotedItem(QString &S, QChar Delim, QChar Quote) {
  S = TrimLeftCtl(S);
  if (S.isEmpty()) return QString();
  qsizetype p;
  QString item;
  if (S.at(0) != Quote) {
    p = S.indexOf(Delim);
    if (p < 0) p = S.size();
    item = S.left(p);
  } else {
    bool inQuotes = true;
    p = 1;
    for (; p < S.size(); ++p) {
      const QChar c = S.at(p);
      // A doubled quote flips the state twice and so leaves it as it was; which quotes are kept is
      // decided later by UnquoteItem.
      if (c == Quote)
        inQuotes = !inQuotes;
      else if (c == Delim && !inQuotes)
        break;
    }
    // A lone quote is an empty item; anything longer is unquoted. An unclosed quote keeps the
    // item as it stands, so "\"x" stays "\"x" instead of vanishing.
    if (p > 1) item = UnquoteItem(TrimRightCtl(S.left(p)), Quote);
  }
  S.remove(0, std::min(p + 1, S.size()));
  return item;
}

// Returns the piece with both delimiters and moves Pos behind the closing one, ready for the next
// call. Without a complete pair the result is empty and Pos stays put.
QString NextEnclosedText(const QString &S, QChar Delim, qsizetype &Pos) {
  if (Pos < 0) return QString();
  const qsizetype open = S.indexOf(Delim, Pos);
  if (open < 0) return QString();
  const qsizetype close = S.indexOf(Delim, open + 1);
  if (close < 0) return QString();
  Pos = close + 1;
  return S.mid(open, close - open + 1);
}

// S is taken by value because reading consumes it. Each read removes at least one character from a
// non-empty S, which is what ends the loop.
QString SplitToLines(QString S, QChar Delim, QChar Quote, int &Count) {
  QString result = ReadNextQuotedItem(S, Delim, Quote);
  Count = result.isEmpty() ? 0 : 1;
  while (!S.isEmpty()) {
    result += QStringLiteral("\r\n") + ReadNextQuotedItem(S, Delim, Quote);
    ++Count;
  }
  return result;
}

QString CommaTextToLines(const QString &S, int &Count) { return SplitToLines(S, u',', u'"', Count); }

QString CommaTextToLines(const QString &S) {
  int count;
  return CommaTextToLines(S, count);
}

QString SortCommaText(const QString &S) {
  QStringList items = CommaTextToList(S);
  // Sorting brings entries that differ only in case next to each other, so comparing with the last
  // kept one finds all duplicates. Being stable, it keeps the spelling that came first: b,A,a
  // leaves A and b.
  std::stable_sort(items.begin(), items.end(), [](const QString &a, const QString &b) {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  });
  QStringList unique;
  for (const QString &item : items)
    if (unique.isEmpty() || QString::compare(unique.constLast(), item, Qt::CaseInsensitive) != 0)
      unique.append(item);
  return ListToCommaText(unique);
}

// ---- quoting, escaping, environment ------------------------------------------------------

QString QuoteIfNeeded(const QString &S, QStringView Chars) {
  if (S.isEmpty()) return S;
  // Empty Chars means quote in any case, though an empty S still stays empty. Quotes inside are
  // doubled only when the text gets quoted: a "b" becomes "a ""b""", while a"b without a space is
  // returned as it is by the overload without Chars.
  bool need = Chars.isEmpty();
  for (QChar c : Chars)
    if (S.contains(c)) need = true;
  if (!need) return S;
  QString inner = S;
  inner.replace(u'"', QStringLiteral("\"\""));
  return u'"' + inner + u'"';
}

QString QuoteIfNeeded(const QString &S) { return QuoteIfNeeded(S, u" "); }

// Each character becomes % and four upper-case hex digits, a comma %002C. The replacements run one
// after another over the same text, so a % in Chars has to come first; later it would escape the %
// signs just written.
QString EscapeChars(const QString &S, const QString &Chars) {
  QString r = S;
  for (QChar c : Chars)
    r.replace(c, u'%' + QStringLiteral("%1").arg(c.unicode(), 4, 16, QChar(u'0')).toUpper());
  return r;
}

QString UnescapeChars(const QString &S) {
  QString r;
  r.reserve(S.size());
  for (qsizetype i = 0; i < S.size(); ++i) {
    // Needs four more characters behind the %; a shorter or non-hex sequence is copied literally.
    // Decoded characters go straight to r and are not scanned again, so %0025002C gives %002C.
    if (S.at(i) == u'%' && i + 4 < S.size()) {
      int code = 0;
      bool ok = true;
      for (qsizetype k = 1; k <= 4 && ok; ++k) {
        const int h = HexValue(S.at(i + k));
        ok = h >= 0;
        code = code * 16 + h;
      }
      if (ok) {
        r.append(QChar(static_cast<char16_t>(code)));
        i += 4;
        continue;
      }
    }
    r.append(S.at(i));
  }
  return r;
}

// VarText includes its enclosing delimiters, hence the minimum of three characters. An unset and
// an empty variable are treated alike: the placeholder remains in the text.
QString ReplaceEnvVar(const QString &S, const QString &VarText) {
  if (VarText.size() < 3) return S;
  // Linux variable names are case-sensitive: the name is looked up as written.
  const QString value = qEnvironmentVariable(VarText.mid(1, VarText.size() - 2).toLocal8Bit().constData());
  if (value.isEmpty()) return S;
  QString r = S;
  return r.replace(VarText, value, Qt::CaseInsensitive);
}

QString ReplaceEnvVars(const QString &S) {
  QString r = S;
  qsizetype pos = 0;
  for (;;) {
    // Placeholders are looked for in the unchanged S while the replacements gather in r, so pos
    // stays valid whatever the length of the values.
    const QString var = NextEnclosedText(S, u'%', pos);
    if (var.isEmpty()) break;
    r = ReplaceEnvVar(r, var);
  }
  return r;
}

// ---- counted texts -----------------------------------------------------------------------

namespace {

// Numbers up to 9999 are shown without separators even when these are wanted.
bool ThousandsRule(int N, bool UseThousands) { return UseThousands && N >= 10000; }

// The number's place in Pattern must be written %u to be switched; the callers then pass a double,
// as the new %.0n expects a floating-point value.
QString WithThousands(const QString &Pattern) {
  QString p = Pattern;
  return p.replace(QStringLiteral("%u"), QStringLiteral("%.0n"));
}

}  // namespace

QString PluralText(const QString &ZeroText, const QString &OneText, const QString &Pattern, int N,
                   bool UseThousands) {
  if (N == 1) return OneText;
  if (N == 0 && !ZeroText.isEmpty()) return ZeroText;
  if (ThousandsRule(N, UseThousands)) return SafeFormat(WithThousands(Pattern), {double(N)});
  return SafeFormat(Pattern, {N});
}

// OnePattern receives only Str, so it must spell out the one itself, while Pattern takes the
// number first and Str second. With an empty ZeroText, zero goes through Pattern like other
// counts.
QString PluralTextStr(const QString &ZeroText, const QString &OnePattern, const QString &Pattern, int N,
                      const QString &Str, bool UseThousands) {
  if (N == 1) return SafeFormat(OnePattern, {Str});
  if (N == 0 && !ZeroText.isEmpty()) return ZeroText;
  if (ThousandsRule(N, UseThousands)) return SafeFormat(WithThousands(Pattern), {double(N), Str});
  return SafeFormat(Pattern, {N, Str});
}

QString CountWithNoun(const QString &Singular, const QString &Plural, int N, bool UseThousands) {
  if (N == 1) return QStringLiteral("1 ") + Singular;
  const QString number =
      ThousandsRule(N, UseThousands) ? SafeFormat(QStringLiteral("%.0n"), {double(N)}) : QString::number(N);
  return number + u' ' + Plural;
}

// ---- command-line keywords ---------------------------------------------------------------

bool MatchesKeyword(const QString &Text, const QString &Keyword) {
  // Text may be any abbreviation of Keyword, even an empty one. Only Text is lowered, so Keyword
  // must be given in lower case.
  if (Text.size() > Keyword.size()) return false;
  return QStringView(Keyword).left(Text.size()) == Text.toLower();
}

// The part before the first colon may be abbreviated: for keyword size, s:5 matches and leaves 5
// in Text. Without a match Text is unchanged, so the next keyword can be tried on it.
bool MatchesKeywordValue(QString &Text, const QString &Keyword) {
  const qsizetype colon = Text.indexOf(u':');
  if (colon < 0 || !MatchesKeyword(Text.left(colon), Keyword)) return false;
  Text.remove(0, colon + 1);
  return true;
}

}  // namespace arcavel
