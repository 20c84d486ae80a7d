#pragma once
// Texts about the program and about tasks that windows, logs and mails show: captions, the
// program name with bitness and version, the about lines, counts of files, log modes, the
// destination structure of a task and the short summary of a task file; and sizes in the units
// the preferences choose. All texts are translated.

#include "base/MemIniFile.h"
#include "model/LogLevel.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// The program's display name ("Arcavel" unless a program of the family sets its own).
QString ProgramDisplayName();
void SetProgramDisplayName(const QString &name);

// Display name; + " - " + Text; + " [" + the file name of FileName without folder + "]".
QString WindowCaption(const QString &text, const QString &fileName);
// " - 64-bit" or " - 32-bit".
QString BitnessText();
// Display name + bitness; with Parts > 0 also " (" + the version text with that many parts + ")".
QString ProgramVersionText(int parts);
QString OwnerLineText();
QString OwnerAddressText();
// "User name: " + the account the program runs as.
QString UserNameText();
// "No files", "1 file", "%u files" (thousands separators from 10,000 on); with InParens
// " (" + text + ")".
QString FileCountText(int32_t count, bool inParens);
// The indentation of log lines: "     -> " in a verbose log, else six blanks.
QString LogIndent(TLogLevel level);
// "Off", or "Short"/"Long"/"Verbose" with the option letters in parentheses ("Long (SEP)").
QString LogModeText(int32_t mode);
// The log mode of a restore (16), cleanup (32) or verify (8) run: the level and the letters of
// the preferences' LogMode when it has that kind's bit, else 0.
int32_t JobLogMode(int32_t kindBit);
// The backup method of a task: "Separate files - ..." (0..3) or "Zip archive(s) - ..." (4..7)
// with " (<= size)" for a size limit of archive parts.
QString DestModeText(int32_t destMode, int64_t zipSize);
// The source folders of a task file (two blanks before each enabled one) and the total of files
// and bytes of their last scan; "No directory specified!" without folders.
QString DirListSummary(const TMemIniFile &taskFile);
// "Backup mode: Incremental" and the like, or the synchronisation mode.
QString BackupModeSummary(const TMemIniFile &taskFile);
// -1, 0 or 1 as the two date-times read (unreadable texts count as 0, 1899-12-30).
int CompareDateTimeText(const QString &a, const QString &b);

// A size in the units of the preferences (decimal or binary prefixes); Flag drops zero decimals.
QString FormatSize(int64_t size, bool flag);

}  // namespace arcavel
