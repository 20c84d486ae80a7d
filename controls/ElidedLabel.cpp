#include "controls/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace arcavel {

QString ShortenPathsIn(const QString &text, const QFontMetrics &metrics, int width) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  // The path begins with a "/" at the start of a word and runs to the end of the text (paths
  // hold blanks), short of a closing quote or a last part in brackets (a count, a size).
  qsizetype begin = -1;
  QChar quote;
  for (qsizetype i = 0; i < text.size() && begin < 0; ++i) {
    if (text[i] != u'/') continue;
    const QChar before = i > 0 ? text[i - 1] : QChar(u' ');
    if (before.isSpace() || before == u'"' || before == u'\'' || before == u'(' || before == u':') {
      begin = i;
      if (before == u'"' || before == u'\'') quote = before;
    }
  }
  if (begin < 0) return text;
  qsizetype end = text.size();
  if (!quote.isNull() && text.indexOf(quote, begin) > 0) end = text.indexOf(quote, begin);
  else if (text.endsWith(u')') && text.lastIndexOf(QStringLiteral(" (")) > begin) end = text.lastIndexOf(QStringLiteral(" ("));
  const QString path = text.mid(begin, end - begin);
  const int rest = metrics.horizontalAdvance(text) - metrics.horizontalAdvance(path);
  const QString shortPath = metrics.elidedText(path, Qt::ElideMiddle, std::max(0, width - rest));
  return text.left(begin) + shortPath + text.mid(end);
}

TElidedLabel::TElidedLabel(QWidget *parent, Qt::TextElideMode mode, TFit fit) : QLabel(parent), mode_(mode), fit_(fit) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setMinimumWidth(40);
}

void TElidedLabel::SetFullText(const QString &text) {
  if (text == full_ && !text.isEmpty()) return;
  full_ = text;
  Fit();
}

void TElidedLabel::SetHint(const QString &hint) {
  hint_ = hint;
  Fit();
}

void TElidedLabel::resizeEvent(QResizeEvent *event) {
  QLabel::resizeEvent(event);
  Fit();
}

// A label gets the size of its layout while its window is still hidden, and that size arrives
// before the label counts as visible: it is fitted once more as it shows.
void TElidedLabel::showEvent(QShowEvent *event) {
  QLabel::showEvent(event);
  Fit();
}

void TElidedLabel::changeEvent(QEvent *event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) Fit();
}

void TElidedLabel::Fit() {
  // Before it is laid out a label has no width of its own yet: it is fitted when it shows.
  const int width = std::max(0, contentsRect().width());
  QString shown = full_;
  if (isVisible()) {
    // Paths give way first; a line that still does not fit is shortened as a whole.
    shown = fit_ == fitKeepWhole ? ShortenPathsIn(full_, fontMetrics(), width) : full_;
    shown = fontMetrics().elidedText(shown, mode_, width);
  }
  if (shown != text()) setText(shown);
  setToolTip(!hint_.isEmpty() ? hint_ : shown != full_ ? full_ : QString());

}

}  // namespace arcavel
