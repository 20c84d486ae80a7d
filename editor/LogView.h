#pragma once
// Which log file the editor's "Show log" and "Delete log" act on, with their questions: the
// task's current log, else (on request) another or the program's default log.

#include <QString>

#include <functional>

namespace arcavel {

class IUserPrompts;

// The log to show for LastLog. A missing file asks "Log file not found: ...\r\nShow other log
// file?" with "Select" (SelectOther gives a file, empty when cancelled) and "Default" (the
// default log). Empty when nothing is to be shown.
QString LogToShow(const QString &lastLog, const QString &defaultLog, IUserPrompts &prompts,
                  const std::function<QString()> &selectOther);
// "Logging is disabled for opened task!\r\nChange settings?" for a mode word at level "Off":
// true when the user wants to change them (the word then becomes "Short" alone).
bool AskEnableLogging(int &mode, IUserPrompts &prompts);
// Deletes the current log (or the default log when it is missing) after "Delete log file "%s"?";
// LastLog then names the default log when it exists, else nothing. False when nothing was
// deleted ("No log available!" when there was none).
bool DeleteTaskLog(QString &lastLog, const QString &defaultLog, IUserPrompts &prompts);

}  // namespace arcavel
