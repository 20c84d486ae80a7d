/*
 * Translates between a log mode's bits and the state of the option controls, and builds the log
 * names a task stores. LogOptionView unpacks a mode, LogLevelChanged and LogWarningChecked return
 * an altered view after a user's change, and MergeLogMode packs the view back. PlaceWarning keeps
 * the warning box consistent on the way in and after each level change.
 */
#include "model/LogSettings.h"

#include "base/Drives.h"
#include "base/PathUtils.h"

#include <QStringList>

namespace arcavel {

namespace {

// The warning box of a level (and kind, in the dialog).
void PlaceWarning(TLogOptionView &v, TLogKind kind, bool dialog) {
  // Level must be set before this call. At level 3 the box is hidden; in the dialog it is also
  // hidden for a cleanup at every level, and for verify and restore at all levels but 1.
  v.WarningIsSkipped = v.Level != 1;
  v.WarningVisible = v.Level != 3;
  if (dialog && (kind == lkCleanup || (v.WarningIsSkipped && kind != lkBackup))) v.WarningVisible = false;
  if (!v.WarningVisible) v.Warning = false;
}

}  // namespace

TLogOptionView LogOptionView(int mode, TLogKind kind, bool dialog) {
  TLogOptionView v;
  v.Level = mode & kLogLevelMask;
  v.Print = (mode & kLogPrint) != 0;
  v.OptionsVisible = v.Level > 0;
  v.Warning = (mode & kLogWarnings) != 0;
  PlaceWarning(v, kind, dialog);
  v.SummaryVisible = v.Level >= 2;
  v.Summary = v.SummaryVisible && (mode & kLogSummary) != 0;
  return v;
}

TLogOptionView LogLevelChanged(const TLogOptionView &view, int level, TLogKind kind, bool dialog) {
  TLogOptionView v = view;
  v.Level = level & kLogLevelMask;
  v.OptionsVisible = v.Level > 0;
  // The tick is not carried over, because the box can change its meaning with the level
  // (WarningIsSkipped).
  v.Warning = false;
  PlaceWarning(v, kind, dialog);
  v.SummaryVisible = v.Level >= 2;
  if (!v.SummaryVisible) v.Summary = false;
  return v;
}

TLogOptionView LogWarningChecked(const TLogOptionView &view, bool checked, TLogKind kind) {
  TLogOptionView v = view;
  v.Warning = checked;
  if (checked && v.Level == 0) {
    // Ticking the box while logging is off raises the level to 1. That call clears the tick, so it
    // is set again afterwards, but only if the box is visible; a cleanup ends at level 1 without
    // it.
    v = LogLevelChanged(v, 1, kind, true);
    v.Warning = v.WarningVisible;
  }
  return v;
}

int LogModeOfView(const TLogOptionView &v) {
  int mode = v.Level & kLogLevelMask;
  if (v.Print) mode |= kLogPrint;
  if (v.Warning && v.WarningVisible) mode |= kLogWarnings;
  if (v.Summary && v.SummaryVisible) mode |= kLogSummary;
  return mode;
}

int MergeLogMode(int mode, const TLogOptionView &view) {
  // Bits outside these four belong to other settings and pass through unchanged.
  const int own = kLogLevelMask | kLogWarnings | kLogPrint | kLogSummary;
  return (mode & ~own) | LogModeOfView(view);
}

QString LogNamePrefix(TLogKind kind) {
  switch (kind) {
    case lkVerify:
      return QStringLiteral("V-");
    case lkRestore:
      return QStringLiteral("R-");
    case lkCleanup:
      return QStringLiteral("C-");
    default:
      return QString();
  }
}

QString DefaultTaskLogName(TLogKind kind) { return LogNamePrefix(kind) + QStringLiteral("%taskname%.log"); }

bool LogNameInLogFolder(const QString &name) {
  return !name.startsWith(QStringLiteral("%dest%"), Qt::CaseInsensitive) && !IsAbsolutePath(name);
}

QString StoredLogName(const QString &name, const QString &logDir) {
  QString n = name.trimmed();
  if (n.isEmpty()) return n;
  // "job" becomes "job.log"; a name that has an extension keeps it.
  if (ExtractExt(n).isEmpty()) n += QStringLiteral(".log");
  if (!IsAbsolutePath(n) || n.startsWith(u':')) return n;
  const QString dir = RemovePathDelimiters(logDir);
  if (dir.isEmpty() || !IsAbsolutePath(dir)) return n;
  if (IsSubPath(dir, n)) return MakeRelativePath(dir, n);
  // ".." steps only while both lie on one mount: a name on another mount must not move with
  // the log folder.
  const QString drive = ExtractDrive(dir);
  if (drive.isEmpty() || drive != ExtractDrive(n)) return n;
  const QStringList from = dir.mid(1).split(kPathDelim, Qt::SkipEmptyParts);
  const QStringList to = n.mid(1).split(kPathDelim, Qt::SkipEmptyParts);
  // The last part of the name is never counted as common, so the result always ends in the file
  // name. From /home/u/logs to /home/u/old/a.log two parts are common, one ".." leaves logs, and
  // the result is ../old/a.log.
  qsizetype common = 0;
  while (common < from.size() && common < to.size() - 1 && from[common] == to[common]) ++common;
  QStringList parts;
  for (qsizetype i = common; i < from.size(); ++i) parts << QStringLiteral("..");
  for (qsizetype i = common; i < to.size(); ++i) parts << to[i];
  return parts.join(kPathDelim);
}

}  // namespace arcavel
