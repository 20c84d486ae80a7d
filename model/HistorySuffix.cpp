/*
 * Splits a stored suffix into its template and three history limits, and joins them again. The "#"
 * stays in the template and marks where the limits begin.
 */
#include "model/HistorySuffix.h"

namespace arcavel {

namespace {

int NumberOr(const QString &text, int fallback) {
  bool ok = false;
  const int v = text.toInt(&ok);
  return ok ? v : fallback;
}

}  // namespace

void SplitHistorySuffix(QString &suffix, int32_t &maxHist, int32_t &minHist, int32_t &ageInWeeks) {
  maxHist = 1;
  minHist = 1;
  ageInWeeks = 0;
  const qsizetype hash = suffix.indexOf(u'#');
  if (hash < 0) {
    // Without "#" there is no count to read: "bak/4/2" gives the template "bak" and age 4, while
    // both history limits stay 1.
    const qsizetype a = suffix.indexOf(u'/');
    if (a < 0) return;
    const qsizetype b = suffix.indexOf(u'/', a + 1);
    if (b >= 0) ageInWeeks = NumberOr(suffix.mid(a + 1, b - a - 1), 0);
    suffix = suffix.left(a);
    return;
  }
  qsizetype i = hash + 1;
  const qsizetype n = suffix.size();
  if (i < n && suffix.at(i) >= u'1' && suffix.at(i) <= u'9') {
    maxHist = suffix.at(i).digitValue();
    ++i;
    if (i < n && suffix.at(i).isDigit()) {
      maxHist = maxHist * 10 + suffix.at(i).digitValue();
      ++i;
    }
  }
  if (i < n && suffix.at(i) > u'.') {
    const qsizetype next = suffix.indexOf(u'/', i + 1);
    if (next >= 0) {
      ageInWeeks = NumberOr(suffix.mid(i + 1, next - i - 1), 0);
      if (next + 1 < n) minHist = NumberOr(suffix.mid(next + 1), 1);
    } else {
      ageInWeeks = NumberOr(suffix.mid(i + 1), 0);
    }
  }
  suffix = suffix.left(hash + 1);
}

// Limits left out read back as their defaults: a MaxHist below 2 as 1, and MinHist as 1 when the
// age is 0. The reader takes at most two digits for MaxHist, so 99 is the largest that survives.
QString JoinHistorySuffix(const QString &suffix, int32_t maxHist, int32_t minHist, int32_t ageInWeeks) {
  QString s = suffix;
  if (maxHist >= 2) s += QString::number(maxHist);
  if (ageInWeeks > 0) s += u'/' + QString::number(ageInWeeks) + u'/' + QString::number(minHist);
  return s;
}

}  // namespace arcavel
