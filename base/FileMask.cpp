/*
 * Turns a wildcard mask into a list of tokens once and then matches names against that list.
 * Compile checks the syntax and folds the letters of the mask; Matches folds each character of the
 * text in the same way, so the two sides compare directly. A compiled mask is not changed by
 * matching and can serve many names.
 */
#include "base/FileMask.h"

namespace arcavel {

namespace {

char16_t Fold(char16_t c) { return QChar(c).toCaseFolded().unicode(); }

constexpr int kMaxStarRuns = 30;

}  // namespace

std::optional<TFileMask> TFileMask::Compile(const QString &mask) {
  TFileMask m;
  int starRuns = 0;
  const qsizetype n = mask.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = mask.at(i).unicode();
    if (c == u'*') {
      // Neighbouring stars become one token and count as one run, so "a**b" compiles like "a*b".
      if (!m.tokens_.empty() && m.tokens_.back().kind == TToken::Star) continue;
      if (++starRuns > kMaxStarRuns) return std::nullopt;
      m.tokens_.push_back(TToken{TToken::Star});
    } else if (c == u'?') {
      m.tokens_.push_back(TToken{TToken::AnyChar});
    } else if (c == u'[') {
      TToken t{TToken::Set};
      ++i;
      if (i < n && mask.at(i) == u'!') {
        t.negated = true;
        ++i;
      }
      bool closed = false;
      bool havePrev = false;
      // A "]" right at the start closes the set, so "[]" has no ranges and matches no character,
      // while "[!]" matches any one.
      for (; i < n; ++i) {
        const char16_t s = mask.at(i).unicode();
        if (s == u']') {
          closed = true;
          break;
        }
        if (s == u'-') {
          if (!havePrev) return std::nullopt;
          // "-" right before "]" stands for itself.
          if (i + 1 >= n) return std::nullopt;
          if (mask.at(i + 1) == u']') {
            t.ranges.push_back({u'-', u'-'});
            continue;
          }
          const char16_t to = Fold(mask.at(++i).unicode());
          // The character before the "-" was stored as a range of its own and is now widened:
          // "a-z" first stores a to a, then sets the end to z. havePrev ensures that this entry
          // exists.
          TRange &last = t.ranges.back();
          last.to = to;
          // A range written backwards is turned round, so "[z-a]" equals "[a-z]".
          if (last.to < last.from) std::swap(last.from, last.to);
          // The end of a range cannot start another, so "[a-c-e]" is invalid.
          havePrev = false;
          continue;
        }
        const char16_t f = Fold(s);
        t.ranges.push_back({f, f});
        havePrev = true;
      }
      if (!closed) return std::nullopt;
      m.tokens_.push_back(std::move(t));
    } else {
      TToken t{TToken::Literal};
      t.ch = Fold(c);
      m.tokens_.push_back(std::move(t));
    }
  }
  return m;
}

bool TFileMask::TokenMatches(const TToken &t, char16_t folded) const {
  switch (t.kind) {
    case TToken::Literal:
      return t.ch == folded;
    case TToken::AnyChar:
      return true;
    case TToken::Set: {
      bool in = false;
      for (const TRange &r : t.ranges)
        if (folded >= r.from && folded <= r.to) {
          in = true;
          break;
        }
      return in != t.negated;
    }
    case TToken::Star:
      break;
  }
  return false;
}

bool TFileMask::Matches(const QString &text) const {
  // Iterative matching with one back-track point per star: linear in practice, at worst
  // text length times mask length, never exponential.
  const qsizetype n = text.size();
  const size_t m = tokens_.size();
  qsizetype ti = 0;
  size_t mi = 0;
  qsizetype starText = -1;
  size_t starMask = 0;
  while (ti < n) {
    if (mi < m && tokens_[mi].kind == TToken::Star) {
      // Only the latest star is remembered; giving an earlier one more text could not open a match
      // that this one misses. The star first takes no text.
      starMask = ++mi;
      starText = ti;
    } else if (mi < m && TokenMatches(tokens_[mi], Fold(text.at(ti).unicode()))) {
      ++mi;
      ++ti;
    } else if (starText >= 0) {
      // Lets the star take one more character and tries again behind it. For "*ab" on "aab", "b"
      // fails at the second "a"; the retry from there matches.
      mi = starMask;
      ti = ++starText;
    } else {
      return false;
    }
  }
  while (mi < m && tokens_[mi].kind == TToken::Star) ++mi;
  // Tokens still left need a character each, so "a?" does not match "a".
  return mi == m;
}

// Compiles the mask on each call; to test many names against one mask, keep a TFileMask.
bool MatchesMask(const QString &fileName, const QString &mask) {
  if (mask.isEmpty()) return false;
  const auto m = TFileMask::Compile(mask);
  return m && m->Matches(fileName);
}

}  // namespace arcavel
