/*
 * Splits texts into lines and measures them with the caller's font metrics, shortens a text with
 * dots, looks up a text in a "|" list and sets the focus policy of read-only widgets. Counting and
 * measuring go through SplitLines, so they agree on what a line is. Nothing is remembered between
 * calls.
 */
#include "controls/TextMeasure.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace arcavel {

QStringList SplitLines(const QString &text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != u'\r' && c != u'\n') continue;
    lines << text.mid(start, i - start);
    if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ++i;
    start = i + 1;
  }
  // Reached without any line break too, so the list is never empty: "" gives one empty line, and
  // "a\r\nb\n" gives "a", "b" and "".
  lines << text.mid(start);
  return lines;
}

int CountLines(const QString &text) { return int(SplitLines(text).size()); }

int MaxTextWidth(const QString &text, const QFontMetrics &metrics) {
  int widest = 0;
  for (const QString &line : SplitLines(text)) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}

QSize GetTextExtent(const QString &text, const QFontMetrics &metrics) {
  return {MaxTextWidth(text, metrics), CountLines(text) * metrics.boundingRect(QStringLiteral("X")).height()};
}

QString FitTextToWidth(const QString &text, const std::function<int(const QString &)> &measure, int width) {
  static const QString dots = QStringLiteral("...");
  if (text.size() <= 3) return text;
  if (measure(text.left(3) + dots) >= width) return text.left(3) + dots;
  if (measure(text) <= width) return text;
  QString s = text;
  while (s.size() > 3 && measure(s + dots) > width) s.chop(1);
  return s + dots;
}

QString FitTextToWidth(const QString &text, const QFontMetrics &metrics, int width) {
  return FitTextToWidth(text, [&metrics](const QString &s) { return metrics.horizontalAdvance(s); }, width);
}

// With "a|x|b|y", the text "X" gives 1 and "y" gives 2, but "z" gives 2 as well: a caller cannot
// tell a miss from a hit in the last pair. An empty text matches nothing, and an odd item at the
// end counts as a pair.
int FindPairIndex(const QString &pairList, const QString &text) {
  if (pairList.isEmpty()) return 0;
  const QStringList items = pairList.split(u'|');
  int pair = 0;
  for (qsizetype i = 0; i < items.size(); i += 2) {
    ++pair;
    if (i + 1 < items.size() && !text.isEmpty() && items.at(i + 1).contains(text, Qt::CaseInsensitive)) return pair;
  }
  return pair;
}

void SetReadOnlyTabStops(QWidget *container, bool tabStop) {
  const Qt::FocusPolicy policy = tabStop ? Qt::StrongFocus : Qt::NoFocus;
  for (QWidget *w : container->findChildren<QWidget *>()) {
    if (auto *label = qobject_cast<QLabel *>(w)) {
      label->setFocusPolicy(policy);
      if (tabStop) label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByKeyboard);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w); edit && edit->isReadOnly()) {
      // Edits the user can type into keep their own policy.
      edit->setFocusPolicy(policy);
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(w); plain && plain->isReadOnly()) {
      plain->setFocusPolicy(policy);
    } else if (auto *rich = qobject_cast<QTextEdit *>(w); rich && rich->isReadOnly()) {
      rich->setFocusPolicy(policy);
    }
  }
}

}  // namespace arcavel
