/*
 * Converts between a list of strings and one line of comma-separated text. The reader is a single
 * forward scan that adds one item per pass; the writer quotes an item when it holds a character
 * the reader would treat as a separator or a quote. Both use the same test for blanks, so a change
 * to it must suit both.
 */
#include "base/CommaText.h"

namespace arcavel {

namespace {

inline bool IsBlank(QChar c) { return c.unicode() <= 32; }

}  // namespace

QStringList CommaTextToList(const QString &Text) {
  QStringList items;
  const qsizetype n = Text.size();
  qsizetype p = 0;
  while (p < n && IsBlank(Text.at(p))) ++p;
  while (p < n) {
    QString item;
    if (Text.at(p) == u'"') {
      ++p;
      while (p < n) {
        if (Text.at(p) == u'"') {
          if (p + 1 < n && Text.at(p + 1) == u'"') {
            item.append(u'"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.append(Text.at(p++));
      }
    } else {
      const qsizetype start = p;
      while (p < n && !IsBlank(Text.at(p)) && Text.at(p) != u',') ++p;
      item = Text.mid(start, p - start);
    }
    // A closing quote ends the item even with no separator after it: "\"a\"b" gives "a" and "b".
    items.append(item);
    while (p < n && IsBlank(Text.at(p))) ++p;
    if (p < n && Text.at(p) == u',') {
      // The loop ends after a comma that is the last character, so the empty item is added here:
      // "a," gives "a" and "".
      if (p + 1 == n) items.append(QString());
      do ++p;
      while (p < n && IsBlank(Text.at(p)));
    }
  }
  return items;
}

QString ListToCommaText(const QStringList &Items) {
  if (Items.size() == 1 && Items.at(0).isEmpty()) return QStringLiteral("\"\"");
  QString out;
  for (qsizetype i = 0; i < Items.size(); ++i) {
    const QString &item = Items.at(i);
    if (i > 0) out.append(u',');
    bool quote = false;
    for (QChar c : item)
      if (IsBlank(c) || c == u',' || c == u'"') {
        quote = true;
        break;
      }
    if (quote) {
      QString inner = item;
      out += u'"' + inner.replace(u'"', QStringLiteral("\"\"")) + u'"';
    } else {
      out += item;
    }
  }
  return out;
}

}  // namespace arcavel
