#pragma once
// Name filters of the source folders: a list of wildcard masks (base/FileMask.h) separated by
// a separator ("|"), or a regular expression (PCRE2 through QRegularExpression, searched
// anywhere in the name). A filter is off, includes what matches, or excludes what matches.
//
// Mask lists: a list that begins with "+" needs every item to match (else one is enough); an
// item that begins with "!" is negated; empty items are skipped. In a file filter an item
// without extension gets ".*" when it is set ("readme" becomes "readme.*"); an item ending in
// ".*" also matches a name without extension ("readme.*" and "*" find "readme", a folder "Docs"
// too), and one ending in "." matches only such a name ("report." finds "report").

#include "base/FileMask.h"
#include "platform/Exception.h"

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

namespace arcavel {

// Files store the ordinals.
enum TFilterMode { fmOff, fmInclude, fmExclude };

// An invalid filter text: "Illegal mask!" or "Illegal regular expression!".
class EFilterError : public Exception {
 public:
  using Exception::Exception;
};

class TTextFilter {
 public:
  // A file filter applies the extension rules above; IgnoreCase makes the regular expression
  // caseless (masks always ignore case). Starts reset: off, masks, "*".
  TTextFilter(bool isFileFilter, bool ignoreCase);

  void Reset();
  // Takes the settings of another filter: kind (mask list or expression), mode, mask list,
  // separator and expression text. Whether this is a file filter and ignores case stays.
  void Assign(const TTextFilter &other);
  bool MatchesFilter(const QString &text) const;

  // The expression text when Regular, else the mask list.
  QString Filter() const;
  // Sets the text for the current kind (set Regular first). An invalid text resets the filter
  // text to its match-all form and throws EFilterError.
  void SetFilter(const QString &value);
  TFilterMode Mode() const { return mode_; }
  void SetMode(TFilterMode mode) { mode_ = mode; }
  bool Regular() const { return regExp_; }
  void SetRegular(bool regular) { regExp_ = regular; }
  // The filter text that lets everything pass: "." or "*".
  QString MatchAll() const;
  QChar Separator() const { return sep_; }
  void SetSeparator(QChar sep);
  bool IsFileFilter() const { return isFileFilter_; }

 private:
  struct TMaskItem {
    bool empty = false;
    bool negated = false;
    bool endsWithDot = false;
    std::optional<TFileMask> mask;  // nothing: the item cannot match
  };
  void SetPattern(const QString &pattern);
  void CompileMasks();

  bool isFileFilter_;
  bool regExp_ = false;
  TFilterMode mode_ = fmOff;
  QString mask_;
  QChar sep_ = u'|';
  QRegularExpression re_;
  // The mask list taken apart once, not for every name.
  bool andList_ = false;
  std::vector<TMaskItem> items_;
};

}  // namespace arcavel
