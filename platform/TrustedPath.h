#pragma once
// The folder a run works in, opened from "/" one level at a time without letting the kernel
// follow links: a symbolic link on the way is followed only where both the link and the folder
// holding it belong to root or to the user the program runs as. Another user who owns a folder
// on the way (or the run's folder itself) cannot make the run work in a folder of someone else's
// by putting a link in its place; a link the runner made on purpose keeps working.

#include <QString>

#include <cstdint>

namespace arcavel {

// A link that was not followed, and whose it is.
struct TRefusedLink {
  QString Link;           // the link's path as it was met
  uint32_t Owner = 0;     // the link's owner
  uint32_t FolderOwner = 0;  // the owner of the folder holding it
  bool IsSet() const { return !Link.isEmpty(); }
};

// Opens the folder path (absolute; a relative one is taken from the current folder) as a
// descriptor for the *at calls (O_RDONLY | O_DIRECTORY, close-on-exec). -1 with error set to
// ERROR_PATH_NOT_FOUND, ERROR_DIRECTORY (a level is no folder), ERROR_CANT_RESOLVE_FILENAME (a
// link that is not followed, described in refused; or too many links) or the failing call's
// error; failed (when given) then names the level that failed.
int OpenTrustedFolder(const QString &path, uint32_t &error, TRefusedLink *refused = nullptr, QString *failed = nullptr);

// The error line for a refused link: its path and its owner.
QString RefusedLinkText(const TRefusedLink &link);

// Whether the folder path can be worked in: 0, or the error with message set to the line to
// show (a refused link named with its owner). A missing folder is ERROR_PATH_NOT_FOUND with no
// message: whether that is an error is the caller's matter.
uint32_t CheckTrustedFolder(const QString &path, QString &message);

// The nearest existing folder at or above path is checked (for a folder a run is about to
// create): a link on the way that is not followed is refused as above.
uint32_t CheckTrustedFolderToBe(const QString &path, QString &message);

}  // namespace arcavel
