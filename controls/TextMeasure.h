#pragma once
// Measuring and shortening texts for windows, and small list helpers of the dialogs.

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QFontMetrics;
class QWidget;

namespace arcavel {

// The lines of Text: CR LF, a lone LF and a lone CR each end one line; a text ending in a
// line break has an empty last line.
QStringList SplitLines(const QString &text);
// 1 + the number of line breaks (CR LF, LF or CR).
int CountLines(const QString &text);
// Pixels of the widest line.
int MaxTextWidth(const QString &text, const QFontMetrics &metrics);
// Widest line x (lines x height of "X").
QSize GetTextExtent(const QString &text, const QFontMetrics &metrics);

// Text shortened with "..." to at most Width pixels as Measure gives them; texts of up to 3
// characters stay whole, and at least 3 characters are kept.
QString FitTextToWidth(const QString &text, const std::function<int(const QString &)> &measure, int width);
QString FitTextToWidth(const QString &text, const QFontMetrics &metrics, int width);

// PairList holds items separated by "|", read as pairs (first, second) counted from 1: the
// number of the first pair whose second item contains Text without regard to case, else the
// number of pairs read (0 for an empty list).
int FindPairIndex(const QString &pairList, const QString &text);

// Gives every read-only text (labels, read-only edits) below Container the tab stop TabStop,
// so that a screen reader can reach them when one runs.
void SetReadOnlyTabStops(QWidget *container, bool tabStop);

}  // namespace arcavel
