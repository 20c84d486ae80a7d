#pragma once
// What the tools page shows of a restore, verify or cleanup task file: the task's name, where
// it reads from and writes to, the label over the source and the lines of its selection, built
// without a window from the values the task readers return.

#include "app/ToolTaskList.h"
#include "jobs/CleanupTask.h"
#include "jobs/RestoreTask.h"
#include "jobs/VerifyTask.h"

#include <QDate>
#include <QString>

namespace arcavel {

struct TToolTaskInfo {
  bool Ok = false;       // the file exists and could be read
  QString FullPath;      // the task file
  QString TaskName;      // file name without folder and extension
  QString From;          // restore and verify: the source; cleanup: the folder
  QString To;            // restore and verify: the destination
  QString SourceLabel;   // restore and verify: "Restore separated files from:" ...
  QString Info;          // the selection, lines separated by "\r\n"
  QString LogFile;       // the task's log
  QString Error;         // why it could not be read
};

// The age line of restore and verify ("All files not older than 1 day"); Today stands in for
// an invalid date (minus 12 months).
QString ToolAgeLine(int ageMode, int timeCount, const QDate &date, const QDate &today, bool restore);
// "matching to "*.doc"" ... with " (RE)"; empty with the filter off.
QString ToolFilterText(TFilterMode mode, const QString &filter, bool regular);

TToolTaskInfo DescribeRestoreTask(const TRestoreTask &task, const QDate &today);
TToolTaskInfo DescribeVerifyTask(const TVerifyTask &task, const QDate &today);
TToolTaskInfo DescribeCleanupTask(const TCleanupTask &task, const QDate &today);

// Reads the task file of a kind and describes it; Ok false with an empty description when the
// file does not exist or cannot be read.
TToolTaskInfo DescribeToolTask(TToolKind kind, const QString &fullPath, const QDate &today);

}  // namespace arcavel
