/*
 * Builds the summary from the inside out: the bracket with time, name filter, attributes and sizes
 * comes first, then the sub-folder marker is put in front and the type-mode marker behind. Parts
 * that select nothing special add no text, so the pieces must cope with empty neighbours.
 */
#include "model/EntrySummary.h"

#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/DateTimeText.h"
#include "model/SourceScan.h"
#include "model/TaskSummaries.h"
#include "platform/Translate.h"

namespace arcavel {

namespace {

QString TimePart(const TExtensionList &e) {
  const TTimePeriod &p = e.TmPeriod;
  // "all" stands only when neither time nor name restricts the files. With a name filter on, tmAll
  // gives no time text of its own, so the filter text can stand alone.
  if (e.FFilter.Mode() == fmOff && p.Mode == tmAll) return _("all");
  QString s;
  switch (p.Mode) {
    case tmNewer: s = SafeFormat(_("from %s"), {IsoDateText(p.Dat1)}); break;
    case tmOlder: s = SafeFormat(_("to %s"), {IsoDateText(p.Dat2)}); break;
    case tmSpan: s = SafeFormat(_("from %s to %s"), {IsoDateText(p.Dat1), IsoDateText(p.Dat2)}); break;
    case tmToday: s = SafeFormat(_("today from %s"), {FormatValueText(QStringLiteral("hh:nn"), p.DayTime)}); break;
    case tmLastDays:
      s = SafeFormat(_("not older than %s"), {CountWithNoun(_("day"), _("days"), p.Days, true)});
      break;
    case tmPrevDays: s = SafeFormat(_("older than %s"), {CountWithNoun(_("day"), _("days"), p.Days, true)}); break;
    case tmUpdate: s = QStringLiteral("U"); break;
    default: break;
  }
  if (p.TmRef == trCreate) s += QStringLiteral("[C]");
  else if (p.TmRef == trBoth) s += QStringLiteral("[B]");
  return s;
}

QString AttributePart(const TExtensionList &e) {
  QString a;
  const auto add = [&a](TAttrMode m, QChar c) {
    if (m == amInclude) a += u'+' + QString(c);
    else if (m == amExclude) a += u'-' + QString(c);
  };
  add(e.Attributes.Archive, u'a');
  add(e.Attributes.ReadOnly, u'r');
  add(e.Attributes.Hidden, u'h');
  add(e.Attributes.System, u's');
  // Archive required and hidden excluded give "[+a-h] "; the trailing space separates a size limit
  // that may follow.
  QString s = a.isEmpty() ? QString() : QStringLiteral("[") + a + QStringLiteral("] ");
  const TSizeLimits &z = e.SizeLimits;
  if (z.Mode == szSmaller) s += u'<' + FormatSize(z.MaxSize, true);
  else if (z.Mode == szLarger) s += u'>' + FormatSize(z.MinSize, true);
  else if (z.Mode == szBetween) s += FormatSize(z.MinSize, true) + QStringLiteral("..") + FormatSize(z.MaxSize, true);
  return s;
}

}  // namespace

QString EntrySummary(const TExtensionList &e, bool fit) {
  QString s = QStringLiteral(" [") + TimePart(e);
  if (e.FFilter.Mode() != fmOff) {
    // The text starts as the two characters " [", so anything longer means a time part is there
    // and needs the comma.
    if (s.length() > 2) s += QStringLiteral(", ");
    QString f = e.FFilter.Filter();
    if (fit) {
      // A filter of 27 characters is shown whole; one of 28 or more becomes 25 plus "..", so the
      // result never exceeds 27.
      if (f.length() >= 28) f = f.left(25) + QStringLiteral("..");
    } else if (e.SubDirMode == sdmFiles && f.length() > 75) {
      f = f.left(75) + QStringLiteral("..");
    }
    // Added after the cut, so shortening can't remove the sign of a regular expression.
    if (e.FFilter.Regular()) f = QStringLiteral("R:") + f;
    s += SafeFormat(e.FFilter.Mode() == fmInclude ? _("only %s") : _("all except %s"), {f});
  }
  // Without a size limit the attribute text ends in a space, which would otherwise stand before
  // the closing bracket.
  const QString extra = AttributePart(e).trimmed();
  if (!extra.isEmpty()) s += u' ' + extra;
  s += u']';
  QString prefix;
  // The folder kinds come first and hide the count of marked sub-folders. Two folders to exclude
  // give " [-2]"; an empty list shows " [+0]" in include mode and nothing in exclude mode.
  if (e.SubDirMode == sdmFiles) prefix = QStringLiteral(" [F]");
  else if (e.SubDirMode == sdmPortable) prefix = QStringLiteral(" [P]");
  else if (e.SubDirList.Count() > 0)
    prefix = (e.IncludeDirs ? QStringLiteral(" [+") : QStringLiteral(" [-")) + QString::number(e.SubDirList.Count()) + u']';
  else if (e.IncludeDirs) prefix = QStringLiteral(" [+0]");
  s = prefix + s;
  // An empty exclude list rules out no type and is not mentioned, while include mode is shown even
  // when its list is empty.
  if (e.InclMode == buExclude) {
    if (!e.Exclude.IsEmpty()) s += QStringLiteral(" [E]");
  } else {
    s += QStringLiteral(" [I]");
  }
  return s;
}

QString EntryCountText(const TExtensionList &entry) { return FilesTotalText(entry.ICount, entry.IBytes); }

}  // namespace arcavel
