#pragma once
// Wildcard masks of file names: "*" matches any text (also none), "?" exactly one character,
// "[set]" one character of the set (single characters and ranges such as a-z; "[!set]" one
// character not in it); every other character matches itself. Letters match without regard
// to case. A mask is invalid when a set is not closed, when a "-" in a set has no character
// before it, or when it holds more than 30 runs of "*".

#include <QString>

#include <optional>
#include <vector>

namespace arcavel {

class TFileMask {
 public:
  // The compiled mask, or nothing when the mask is invalid.
  static std::optional<TFileMask> Compile(const QString &mask);
  bool Matches(const QString &text) const;

 private:
  struct TRange {
    char16_t from, to;
  };
  struct TToken {
    enum Kind { Literal, AnyChar, Star, Set } kind;
    char16_t ch = 0;             // Literal (case-folded)
    bool negated = false;        // Set
    std::vector<TRange> ranges;  // Set (case-folded)
  };
  bool TokenMatches(const TToken &t, char16_t folded) const;

  std::vector<TToken> tokens_;
};

// True when FileName matches Mask; false for an empty or invalid mask.
bool MatchesMask(const QString &fileName, const QString &mask);

}  // namespace arcavel
