#pragma once
// The names that source files and folders get at a local destination: the task may change
// their case (ChangeNames) and replace characters that names at other systems may not hold
// (ReplMode, ReplChar). Everything that compares a destination with its source (the backup
// walker, the synchronisation) uses these, so that a renamed copy is still found as the copy of
// its source.

#include "model/BuConsts.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace arcavel {

// The destination name of a source file: case changed by FnMode (0 none, 1 lower, 2 upper);
// with cpSimple every control character and each of " * / : < > ? \ | becomes ReplChar.
QString DestinationFileName(const QString &name, int32_t fnMode, TCharRepl replMode, QChar replChar);
// The destination name of a source folder: only the case changes, as folders are created.
QString DestinationDirName(const QString &name, int32_t fnMode);

// The names of one folder that meet at the destination: stored gives each name as the
// destination holds it (case changed, characters replaced, a server's form). Where several names
// are stored as one, the name that keeps it is the one stored as it is (the user's own name
// wins over one the processing turns into it), else the lowest of them in code-unit order,
// whatever order the folder lists them in, so that every run and every reader gives the name to
// the same entry. The result maps each of the others to the name that keeps it. A name stored
// as empty is one the destination cannot hold at all; it takes no name from another.
QHash<QString, QString> NamesThatMeet(const QStringList &names, const std::function<QString(const QString &)> &stored);
// Of names stored as one, the one that keeps the stored name, by the rule above.
QString NameThatKeeps(const QStringList &names, const std::function<QString(const QString &)> &stored);

}  // namespace arcavel
