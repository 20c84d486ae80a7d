#pragma once
// The log settings of a task: the mode word (level and extras), which extras a log kind offers
// at which level, and the task's own log file name as it is stored (relative to the log folder
// where it lies on the same mount). The log settings dialog and the editor's log pages show and
// store through these rules.

#include <QString>

#include <cstdint>

namespace arcavel {

// The kinds of log (their settings differ in the extras offered and the name prefix).
enum TLogKind : uint8_t { lkBackup, lkFtpBackup, lkVerify, lkRestore, lkCleanup };

// Bits of the mode word.
inline constexpr int kLogLevelMask = 0x3;      // 0 off, 1 short, 2 long, 3 verbose
inline constexpr int kLogWarnings = 0x4;       // short: warnings; off and long: skipped files
inline constexpr int kLogPrint = 0x40;         // print after the run
inline constexpr int kLogSummary = 0x80;       // error summary (long and verbose)
inline constexpr int kLogDeletePrevious = 0x100;  // only with a task log file
inline constexpr int kLogTaskFile = 0x200;     // preferences: new tasks get "%taskname%.log"
inline constexpr int kLogErrorList = 0x400;    // the list of errors during the backup

// What the options of a mode word show.
struct TLogOptionView {
  int Level = 0;
  bool Print = false;
  bool OptionsVisible = false;  // the group of extras (not for "Off")
  bool WarningVisible = false, Warning = false;
  bool WarningIsSkipped = false;  // caption "Show skipped files in log" (else "... warnings ...")
  bool SummaryVisible = false, Summary = false;
  bool operator==(const TLogOptionView &) const = default;
};

// The view of a mode word. Dialog: the settings dialog of a log kind (cleanup logs never offer
// the warning box, skipped files only for backups); the editor's page shows every extra.
TLogOptionView LogOptionView(int mode, TLogKind kind, bool dialog);
// Another level chosen: the warning box unchecked, the summary kept while it stays visible.
TLogOptionView LogLevelChanged(const TLogOptionView &view, int level, TLogKind kind, bool dialog);
// The dialog's warning box checked while the level is "Off" raises it to "Short".
TLogOptionView LogWarningChecked(const TLogOptionView &view, bool checked, TLogKind kind);
// The bits the view sets: level, print, warnings, summary (the dialog's result).
int LogModeOfView(const TLogOptionView &view);
// The editor's "Log settings": those bits replaced in Mode, every other bit kept.
int MergeLogMode(int mode, const TLogOptionView &view);

// "V-", "R-", "C-" or empty.
QString LogNamePrefix(TLogKind kind);
// The default name of a task's own log: the kind's prefix + "%taskname%.log".
QString DefaultTaskLogName(TLogKind kind);
// Whether a log folder is shown beside a name: not for one beginning with "%dest%" or an
// absolute one; always for the default log (empty name).
bool LogNameInLogFolder(const QString &name);
// The name as stored: ".log" added when it has no extension; inside the log folder relative to
// it, in another folder on the log folder's mount with ".." steps, elsewhere absolute. A name
// without folder stays as it is.
QString StoredLogName(const QString &name, const QString &logDir);

}  // namespace arcavel
