/*
 * Turns a restore, verify or cleanup task into the texts that describe it. DescribeToolTask picks
 * the loader by kind and passes the loaded task to the matching describer, which fills in the
 * source and the selection lines; path, error and log name are added afterwards. Restore and
 * verify share DescribeCopy and ToolAgeLine, while cleanup numbers its age modes differently and
 * builds its own age line. Today is passed in rather than read from the clock.
 */
#include "app/ToolTaskInfo.h"

#include "base/SafeFormat.h"
#include "base/StrUtils.h"
#include "model/TaskTexts.h"
#include "net/FtpParams.h"
#include "platform/Translate.h"
#include "platform/PathQueries.h"

#include <QLocale>

namespace arcavel {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// An invalid date becomes the day twelve months before today: with today 2024-05-10 the text names
// 2023-05-10.
QString DateText(const QDate &date, const QDate &today) {
  const QDate d = date.isValid() ? date : today.addMonths(-12);
  return QLocale().toString(d, QLocale::ShortFormat);
}

QString CountText(int unit, int n) {
  switch (unit) {
    case 0: return CountWithNoun(_("day"), _("days"), n, true);
    case 1: return CountWithNoun(_("week"), _("weeks"), n, true);
    case 2: return CountWithNoun(_("month"), _("months"), n, true);
    default: return CountWithNoun(_("year"), _("years"), n, true);
  }
}

bool IsZipName(const QString &name) { return name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive); }

void Finish(TToolTaskInfo &info, const QString &path) {
  info.FullPath = path;
  info.TaskName = BaseNameOfPath(path);
}

}  // namespace

QString ToolAgeLine(int ageMode, int timeCount, const QDate &date, const QDate &today, bool restore) {
  QString text;
  switch (ageMode) {
    case 1: text = SafeFormat(_("older than %s"), {DateText(date, today)}); break;
    case 2: text = SafeFormat(_("since %s"), {DateText(date, today)}); break;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
      // Odd modes mean older and even ones not older, and each pair shares a unit: mode 6 gives (6
      // - 3) / 2 = 1, so a count of 2 reads "not older than 2 weeks".
      text = SafeFormat(ageMode % 2 == 1 ? _("older than %s") : _("not older than %s"),
                        {CountText((ageMode - 3) / 2, timeCount)});
      break;
    // Only restore has a text for this mode. For verify the text stays empty, as for an unknown
    // mode, and the line is "All files" with its trailing space.
    case 11:
      if (restore) text = SafeFormat(_("from %s"), {DateText(date, today)});
      break;
    default: break;
  }
  return _("All files") + u' ' + text;
}

QString ToolFilterText(TFilterMode mode, const QString &filter, bool regular) {
  if (mode == fmOff) return QString();
  // Any mode other than off and include reads as an exclusion.
  QString text = SafeFormat(mode == fmInclude ? _("matching to \"%s\"") : _("not matching to \"%s\""), {filter});
  if (regular) text += QStringLiteral(" (RE)");
  return text;
}

namespace {

// Source, destination and the label over the source of a restore or verify task: a ".zip"
// source is named by its mode (1 archives per folder, 2 one archive).
template <class TTask>
TToolTaskInfo DescribeCopy(const TTask &task, int zipMode, const QString &perFolder, const QString &single,
                           const QString &separate) {
  TToolTaskInfo info;
  info.Ok = true;
  info.From = task.FtpBackup ? FtpServerUrl(task.FtpPar) : task.Source;
  info.To = task.Origin ? _("Original source") : task.DestDir;
  // The mode counts only for a name ending in ".zip". From may be a server URL here, so the same
  // test covers FTP sources; a zip source with a mode other than 1 or 2 gets the separate-files
  // label.
  info.SourceLabel = !IsZipName(info.From) ? separate : zipMode == 1 ? perFolder : zipMode == 2 ? single : separate;
  return info;
}

}  // namespace

TToolTaskInfo DescribeRestoreTask(const TRestoreTask &task, const QDate &today) {
  TToolTaskInfo info = DescribeCopy(task, task.RestoreMode, _("Restore from zip archives per directory:"),
                                    _("Restore from single zip archive:"), _("Restore separated files from:"));
  info.Info = ToolAgeLine(task.AgeMode, task.TimeCount, task.Date, today, true) + kCrLf;
  const QString filter = ToolFilterText(task.FilterMode, task.Filter, task.FilterRegular);
  // An empty filter text must not add a line of its own, because the overwrite rule follows.
  if (!filter.isEmpty()) info.Info += filter + kCrLf;
  info.Info += task.Overwrite == owOlder   ? _("overwrite older files")
               : task.Overwrite == owNone ? _("overwrite no files")
                                          : _("overwrite all files");
  return info;
}

TToolTaskInfo DescribeVerifyTask(const TVerifyTask &task, const QDate &today) {
  TToolTaskInfo info = DescribeCopy(task, task.VerifyMode, _("Verify zip archives per directory:"),
                                    _("Verify single zip archive:"), _("Verify separated files from:"));
  info.Info = ToolAgeLine(task.AgeMode, task.TimeCount, task.Date, today, false) + kCrLf;
  // The filter is the last line here, so with the filter off Info simply ends in the line break of
  // the age line.
  info.Info += ToolFilterText(task.FilterMode, task.Filter, task.FilterRegular);
  return info;
}

TToolTaskInfo DescribeCleanupTask(const TCleanupTask &task, const QDate &today) {
  TToolTaskInfo info;
  info.Ok = true;
  info.From = task.FtpBackup ? FtpServerUrl(task.FtpPar) : task.Directory;
  const bool filtered = task.FilterMode != fmOff;
  QString line;
  // The filtered variants end in a space because the filter text is joined to the same line;
  // without a filter that text is empty.
  switch (task.Subject) {
    case csRootDirs: line = filtered ? _("Only root directories ") : _("All root directories"); break;
    case csSecCopies: line = filtered ? _("Only security backups ") : _("Security backups"); break;
    default: line = filtered ? _("Only files ") : _("All files"); break;
  }
  line += ToolFilterText(task.FilterMode, task.Filter, task.FilterRegular);
  info.Info = line + kCrLf;
  QString age;
  // A count below 1 is shown as 1.
  const int n = std::max(1, task.TimeCount);
  // Modes 1 to 4 map straight to the units 0 to 3: mode 3 with a count of 0 reads "older than 1
  // month". Modes 5 and 6 use the date, and any other mode adds no age line.
  if (task.AgeMode >= 1 && task.AgeMode <= 4) age = SafeFormat(_("older than %s"), {CountText(task.AgeMode - 1, n)});
  else if (task.AgeMode == 5) age = SafeFormat(_("older than %s"), {DateText(task.Date, today)});
  else if (task.AgeMode == 6) age = SafeFormat(_("since %s"), {DateText(task.Date, today)});
  if (!age.isEmpty()) info.Info += age + kCrLf;
  // Mode 1 lists the types that are included; every other value except 0 lists them as exceptions.
  if (task.TypesMode != 0)
    info.Info += (task.TypesMode == 1 ? _("only these file types") : _("all except these file types")) +
                 SafeFormat(QStringLiteral(": \"%s\""), {task.TypeList}) + kCrLf;
  if (task.SyncMode == csyOrigin) info.Info += _("Synchronize with source directory");
  else if (task.SyncMode == csySelect) info.Info += _("Synchronize with specified directory");
  return info;
}

TToolTaskInfo DescribeToolTask(TToolKind kind, const QString &fullPath, const QDate &today) {
  TToolTaskInfo info;
  QString error;
  if (!fullPath.isEmpty() && PathIsFile(fullPath)) {
    switch (kind) {
      case tkRestore: {
        TRestoreTask task;
        if (LoadRestoreTask(fullPath, task, {}, &error)) info = DescribeRestoreTask(task, today);
        break;
      }
      case tkVerify: {
        TVerifyTask task;
        if (LoadVerifyTask(fullPath, task, {}, &error)) info = DescribeVerifyTask(task, today);
        break;
      }
      case tkCleanup: {
        TCleanupTask task;
        if (LoadCleanupTask(fullPath, task, {}, &error)) info = DescribeCleanupTask(task, today);
        break;
      }
    }
  }
  // The describers return a whole new object that replaces info, so the error, path and log name
  // have to be set after the switch. The error stays empty when the path is empty or names no
  // file, since no loader ran.
  info.Error = error;
  // Path and task name are set even if loading failed, so a broken or missing entry can still be
  // named; the log name needs a task that was read.
  if (!fullPath.isEmpty()) Finish(info, fullPath);
  if (info.Ok) info.LogFile = GetJobLogName(QLatin1String(ToolKindInfo(kind).Section), fullPath);
  return info;
}

}  // namespace arcavel
