#pragma once
// File names as people read them in logs and messages.

#include <QString>

namespace arcavel {

// A name (or a whole line holding names) with each byte that is not valid UTF-8 shown as "\xNN"
// (the form of "ls -b" and of shell quoting), so that the file can be found; everything else as
// it is.
QString FileNameForDisplay(const QString &name);
// A line of a log, a mail or a list as FileNameForDisplay shows it, and with each control
// character of a name shown as "\n", "\r" or "\xNN" (a tab stays), so that a name with a line
// break keeps its line one line and can still be found.
QString LineForDisplay(const QString &line);

}  // namespace arcavel
