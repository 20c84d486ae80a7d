#pragma once
// The rules of the text filter dialog without its window: the match-all text of each kind, the
// leading "+" of an AND list, the list of expressions, and the edit applied to a filter. The
// dialog works on a copy, so a cancelled dialog never leaves the caller's filter changed.

#include "base/TextFilter.h"

#include <QString>
#include <QStringList>

namespace arcavel {

// The text after switching regular expressions on or off: "*" becomes "." and back.
QString FilterTextForRegular(const QString &text, bool regular);
// An AND list begins with "+".
bool FilterTextIsAnd(const QString &text);
// The text with "+" put in front (AND) or taken away (OR).
QString FilterTextWithEval(const QString &text, bool andOp);
// The expressions of a text (without the "+"), and joined back.
QStringList SplitFilterExpressions(const QString &text);
QString JoinFilterExpressions(const QStringList &items, bool andOp);

// What the dialog holds when OK is pressed.
struct TFilterEdit {
  TFilterMode Mode = fmOff;
  bool Regular = false;
  bool RegularShown = true;  // the switch is offered (else masks)
  QString Text;
};
// The filter's values as the dialog shows them.
TFilterEdit FilterEditOf(const TTextFilter &filter);
// Applies the edit to Filter. An empty text means everything (masks); an invalid expression
// leaves Filter unchanged and gives the message "Invalid filter mask!..." in Error.
bool ApplyFilterEdit(TTextFilter &filter, const TFilterEdit &edit, QString *error = nullptr);
// "Invalid filter mask!\r\nShould resemble %s or %s" with the examples of the kind.
QString InvalidFilterMessage(bool regular);

}  // namespace arcavel
