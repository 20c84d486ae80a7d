#pragma once
// The names that source files and folders get at a local destination: the task may change
// their case (ChangeNames) and replace characters that names at other systems may not hold
// (ReplMode, ReplChar). Everything that compares a destination with its source (the backup
// walker, the synchronisation) uses these, so that a renamed copy is still found as the copy of
// its source.

#include "model/BuConsts.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// The destination name of a source file: case changed by FnMode (0 none, 1 lower, 2 upper);
// with cpSimple every control character and each of " * / : < > ? \ | becomes ReplChar.
QString DestinationFileName(const QString &name, int32_t fnMode, TCharRepl replMode, QChar replChar);
// The destination name of a source folder: only the case changes, as folders are created.
QString DestinationDirName(const QString &name, int32_t fnMode);

}  // namespace arcavel
