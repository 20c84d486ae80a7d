#pragma once
// Whether a folder counts as emptied. A run that deletes at one side what the other side lacks
// (synchronisation, the clearing before a full or differential backup, a synchronising
// restore) first asks it of both sides: an emptied or unmounted source with a destination that
// holds files deletes nothing (docs/decisions/0225-files-dated-ahead-and-emptied-sources.md).

#include <QString>

namespace arcavel {

// A file at any depth below folder (a link counts as a file and is never followed) that is
// none of the program's own files (time-stamp file, run lock, a run's temporaries, a log the
// program writes) and is not hidden: a name with a leading dot, or inside a folder so named,
// is what desktops and tools leave behind (".directory", a trash folder) and what "select all"
// in a file manager leaves when a user empties a folder. False for a folder that cannot be
// read: callers tell that case apart before.
bool HoldsVisibleFiles(const QString &folder);

// Name is a log file the program wrote: a ".log" name whose first line that is not empty
// begins as every run's log does ("  ==> "). Path: where it can be read.
bool IsOwnLogFile(const QString &name, const QString &path);

}  // namespace arcavel
