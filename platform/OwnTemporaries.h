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
#include <sys/types.h>

namespace arcavel {

inline constexpr char kOwnTempAttribute[] = "user.arcavel.temp";

// A new temporary name (no folder): unique in this process, and across processes by a random
// process id.
QByteArray NewOwnTempName();
// The name has the form of the program's temporary names.
bool IsOwnTempName(const char *name);
// The mark of a run: "<id> <process id> <start time of the process> <boot id>".
QByteArray OwnTempMark(const QByteArray &runId, pid_t pid);
// Marks an open file as the program's temporary file; false where the file system has no
// user attributes.
bool MarkOwnTemp(int fd);
// Takes the mark off a file that is kept under a name of its own (no link followed), so that no
// later sweep takes it for a leftover; true when it carries no mark now.
bool UnmarkOwnTemp(const QByteArray &path);
// The same through the open file.
bool UnmarkOwnTempFd(int fd);
// Creates the new temporary file name (a name of NewOwnTempName) in the open folder dirFd so
// that it carries the mark before it has a name (an anonymous file, marked, then linked), and a
// run killed at any moment leaves no temporary that a later run cannot tell apart. Where the
// file system has no anonymous files it is created under its name and marked at once. access:
// O_WRONLY or O_RDWR. The descriptor, or -1 with errno set (EEXIST: the name is taken).
int CreateOwnTemp(int dirFd, const char *name, int access, mode_t mode);
// What tells a file written here from one that somebody put under its name since: device and
// inode, and the generation with which the file system tells a reused inode number apart (ext4
// and XFS hand a freed number to the next new file at once; 0 and HasGen false where none is
// kept).
struct TFileIdentity {
  uint64_t Dev = 0, Ino = 0;
  uint32_t Gen = 0;
  bool HasGen = false;
  bool Known() const { return Ino != 0; }
};
// The identity of the open file fd (not Known() when fstat fails).
TFileIdentity IdentityOfFd(int fd);
// Whether name in the open folder dirFd (not followed) is the regular file id.
bool NameHolds(int dirFd, const char *name, const TFileIdentity &id);
// Whether the temporary name (of NewOwnTempName, made by CreateOwnTemp in this process) in the
// open folder dirFd still holds the file it was created as, looked up without following a link:
// whoever can write the folder may have put a link or a file of theirs there since. A name found
// holding its file is forgotten (it is about to take its final name); one found holding another
// stays known, so every later look finds it another file too; a name this process did not
// create counts as its own.
bool OwnTempStillNamed(int dirFd, const char *name);

// Removes name from the open folder dirFd when it is a leftover: a regular file with the fixed
// name form and the mark of a process that has ended. True when it was removed.
bool RemoveOwnLeftover(int dirFd, const char *name);
// The same for a file of any name: a regular file with the mark of a process that has ended
// (for folders whose own files have names of other forms, such as the staging folder).
bool RemoveMarkedLeftover(int dirFd, const char *name);
// Removes every leftover from the folder (opened without following a link); the count removed.
int RemoveOwnLeftovers(int dirFd);
// The same for the marked leftovers whose names `named` takes; the count removed.
int RemoveMarkedLeftovers(int dirFd, bool (*named)(const char *name));

}  // namespace arcavel
