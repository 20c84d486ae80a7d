#pragma once
// Temporary files the program writes beside a final name (copies under way, archives being
// written). Their names have one fixed form and length, ".arcavel-<16 hex digits>.tmp", so that
// a final name of any length still has a temporary name, and each carries the extended
// attribute "user.arcavel.temp" ("<name id> <process id> <its start time> <boot id>"), so that a
// later run can tell a leftover of a killed run from a user's file that merely has such a name,
// and from a file another run is still writing. Where the file system keeps no user attributes,
// no file can be told apart and none is removed.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace arcavel {

inline constexpr char kOwnTempAttribute[] = "user.arcavel.temp";

// A new temporary name (no folder): unique in this process, and across processes by a random
// process id.
QByteArray NewOwnTempName();
// The name has the form of the program's temporary names.
bool IsOwnTempName(const char *name);
// Marks an open file as the program's temporary file; false where the file system has no
// user attributes.
bool MarkOwnTemp(int fd);
// Removes name from the open folder dirFd when it is a leftover: a regular file with the fixed
// name form and the mark of a process that has ended. True when it was removed.
bool RemoveOwnLeftover(int dirFd, const char *name);
// Removes every leftover from the folder (opened without following a link); the count removed.
int RemoveOwnLeftovers(int dirFd);

}  // namespace arcavel
