/*
 * Converts filter text between its stored form and what the dialog edits, and writes a finished
 * edit into a filter. One string carries both operator and list: a leading "+" means AND, and "|"
 * separates the expressions.
 */
#include "model/FilterText.h"

#include "base/SafeFormat.h"
#include "platform/Translate.h"

namespace arcavel {

QString FilterTextForRegular(const QString &text, bool regular) {
  if (regular && text == u"*") return QStringLiteral(".");
  if (!regular && text == u".") return QStringLiteral("*");
  return text;
}

bool FilterTextIsAnd(const QString &text) { return text.startsWith(u'+'); }

QString FilterTextWithEval(const QString &text, bool andOp) {
  if (andOp) return FilterTextIsAnd(text) ? text : u'+' + text;
  return FilterTextIsAnd(text) ? text.mid(1) : text;
}

QStringList SplitFilterExpressions(const QString &text) {
  // "+a||b" gives "a" and "b". The operator is lost here, so a caller that needs it for
  // JoinFilterExpressions asks FilterTextIsAnd first.
  return FilterTextWithEval(text, false).split(u'|', Qt::SkipEmptyParts);
}

QString JoinFilterExpressions(const QStringList &items, bool andOp) {
  return FilterTextWithEval(items.join(u'|'), andOp);
}

TFilterEdit FilterEditOf(const TTextFilter &filter) {
  TFilterEdit e;
  e.Mode = filter.Mode();
  e.Regular = filter.Regular();
  e.Text = filter.Filter();
  return e;
}

QString InvalidFilterMessage(bool regular) {
  const QString a = regular ? QStringLiteral("\\D") : QStringLiteral("*");
  const QString b = regular ? QStringLiteral("A+[bc].") : QStringLiteral("[ab]*");
  return SafeFormat(_("Invalid filter mask!\r\nShould resemble %s or %s"), {a, b});
}

bool ApplyFilterEdit(TTextFilter &filter, const TFilterEdit &edit, QString *error) {
  // SetFilter can throw after kind and mode are already set, so the work happens on a copy that is
  // assigned only on success.
  TTextFilter f = filter;
  const QString text = edit.Text.trimmed();
  const bool regular = !text.isEmpty() && edit.RegularShown && edit.Regular;
  f.SetRegular(regular);
  f.SetMode(edit.Mode);
  // With fmOff a non-empty text is neither checked nor stored, so turning the filter off cannot
  // fail on it.
  if (text.isEmpty()) {
    f.SetFilter(f.MatchAll());
  } else if (edit.Mode != fmOff) {
    try {
      f.SetFilter(text);
    } catch (const EFilterError &) {
      if (error) *error = InvalidFilterMessage(regular);
      return false;
    }
  }
  filter = f;
  return true;
}

}  // namespace arcavel
