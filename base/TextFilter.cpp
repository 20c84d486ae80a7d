#include "base/TextFilter.h"

#include "base/StrUtils.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

const QString kMatchAllMasks = QStringLiteral("*");
const QString kMatchAllRegExp = QStringLiteral(".");

// A name whose bytes are no UTF-8 holds lone surrogates (U+DC80..U+DCFF), which the expression
// engine refuses as a subject: it would match nothing, and every such name would fall out of
// an include filter (and pass an exclude filter) whatever the expression. Each such unit is
// matched as U+FFFD, one character that no expression names but "." and its kin match.
QString RegExpSubject(const QString &text) {
  QString out;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    const bool paired = (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) ||
                        (c.isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate());
    if (c.isSurrogate() && !paired) {
      if (out.isEmpty()) out = text;
      out[i] = QChar(QChar::ReplacementCharacter);
    }
  }
  return out.isEmpty() ? text : out;
}

// True when the last component of a name holds a ".".
bool HasExtension(const QString &name) { return name.lastIndexOf(u'.') > name.lastIndexOf(u'/'); }

}  // namespace

TTextFilter::TTextFilter(bool isFileFilter, bool ignoreCase) : isFileFilter_(isFileFilter) {
  re_.setPatternOptions(ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                   : QRegularExpression::NoPatternOption);
  Reset();
}

void TTextFilter::Reset() {
  regExp_ = false;
  mode_ = fmOff;
  mask_ = kMatchAllMasks;
  CompileMasks();
}

void TTextFilter::Assign(const TTextFilter &other) {
  regExp_ = other.regExp_;
  mode_ = other.mode_;
  mask_ = other.mask_;
  sep_ = other.sep_;
  SetPattern(other.re_.pattern());
  CompileMasks();
}

void TTextFilter::SetPattern(const QString &pattern) {
  re_.setPattern(pattern);
  // Compiling now keeps the first match of a long folder walk from paying for it.
  re_.optimize();
}

QString TTextFilter::Filter() const { return regExp_ ? re_.pattern() : mask_; }

QString TTextFilter::MatchAll() const { return regExp_ ? kMatchAllRegExp : kMatchAllMasks; }

void TTextFilter::SetSeparator(QChar sep) {
  sep_ = sep;
  CompileMasks();
}

void TTextFilter::SetFilter(const QString &value) {
  if (regExp_) {
    if (value.isEmpty()) {
      SetPattern(kMatchAllRegExp);
      return;
    }
    SetPattern(value);
    if (!re_.isValid()) {
      SetPattern(kMatchAllRegExp);
      throw EFilterError(_("Illegal regular expression!"));
    }
    return;
  }
  if (value.isEmpty()) {
    mask_ = kMatchAllMasks;
    CompileMasks();
    return;
  }
  QString list = value;
  if (isFileFilter_) {
    QStringList items;
    QString rest = value;
    do {
      QString item = ReadNextItem(rest, sep_);
      if (!item.isEmpty() && !HasExtension(item)) item += QStringLiteral(".*");
      items << item;
    } while (!rest.isEmpty());
    list = items.join(sep_);
  }
  QString rest = list;
  do {
    if (!TFileMask::Compile(ReadNextItem(rest, sep_))) {
      mask_ = kMatchAllMasks;
      CompileMasks();
      throw EFilterError(_("Illegal mask!"));
    }
  } while (!rest.isEmpty());
  mask_ = list;
  CompileMasks();
}

void TTextFilter::CompileMasks() {
  items_.clear();
  andList_ = mask_.startsWith(u'+');
  QString rest = andList_ ? mask_.mid(1) : mask_;
  while (!rest.isEmpty()) {
    QString item = ReadNextItem(rest, sep_);
    TMaskItem m;
    if (item.isEmpty()) {
      m.empty = true;
    } else {
      if (item.startsWith(u'!')) {
        m.negated = true;
        item.remove(0, 1);
      }
      // "name." and "name.*" (which an item without extension becomes) also stand for a name
      // without extension, as the folder search takes them.
      m.endsWithDot = item.endsWith(u'.') || item.endsWith(QStringLiteral(".*"));
      m.mask = TFileMask::Compile(item);
    }
    items_.push_back(std::move(m));
  }
}

bool TTextFilter::MatchesFilter(const QString &text) const {
  if (mode_ == fmOff) return true;
  bool result = true;
  if (regExp_) {
    result = re_.match(RegExpSubject(text)).hasMatch();
  } else {
    const QString dotted = text + u'.';
    const bool noExt = isFileFilter_ && !HasExtension(text);
    for (const TMaskItem &item : items_) {
      if (!item.empty) {
        bool verdict = false;
        if (item.mask) {
          verdict = item.mask->Matches(text) || (noExt && item.endsWithDot && item.mask->Matches(dotted));
          if (item.negated) verdict = !verdict;
        }
        result = andList_ ? (result && verdict) : verdict;
      }
      // An AND list stops at the first failure, an OR list at the first match.
      if (result != andList_) break;
    }
  }
  return mode_ == fmExclude ? !result : result;
}

}  // namespace arcavel
