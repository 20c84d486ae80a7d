#pragma once
// File names as people read them in logs and messages.

#include <QString>

namespace arcavel {

// A name (or a whole line holding names) with each byte that is not valid UTF-8 shown as "\xNN"
// (the form of "ls -b" and of shell quoting), so that the file can be found; everything else as
// it is.
QString FileNameForDisplay(const QString &name);

}  // namespace arcavel
