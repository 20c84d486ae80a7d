#pragma once
// What is at a path of the user's (a source, a destination, a task file), asked through the
// lossless conversion of names: a name that is not UTF-8 is found like any other. These take
// the place of QFileInfo's isFile/isDir/exists on user paths, which lose such names.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace arcavel {

// The program's one set of questions what is at a path; each goes through the long-path layer
// (a path over 4,096 bytes is answered like any other), an empty path is nothing, and the
// link, folder and non-folder questions drop a trailing "/". Where followLink is asked for, true: a link
// counts as what it leads to (a dangling link is nothing); false: a link counts as itself.
//
// Something is there: a file of any kind, a folder, a link.
bool EntryExists(const QString &path, bool followLink = true);
// A regular file, links followed: no folder, pipe, socket or device.
bool PathIsFile(const QString &path);
// A symbolic link (not followed), dangling or not.
bool PathIsLink(const QString &path);
// A folder. followLink false: the folder itself, a link to one is no folder (what may be
// cleared or written into without going through a link).
bool PathIsFolder(const QString &path, bool followLink = true);
// Something that is not a folder: a regular file, a pipe, a socket or a device (followLink
// false: a link counts as the file it is, unless it leads to a folder; true: a dangling link
// is nothing).
bool PathIsNonFolder(const QString &path, bool followLink);
// A folder the running user may list.
bool PathIsReadableFolder(const QString &path);
// The last-write time as local time; invalid when the file cannot be described.
QDateTime LastWriteTime(const QString &path);
// The whole content of a regular file of at most limit bytes (links followed). 0 or the error
// (ERROR_FILE_TOO_LARGE beyond the limit).
uint32_t ReadWholeFile(const QString &path, QByteArray &data, qint64 limit = qint64(64) << 20);

// The names in a folder without "." and "..", sorted (filesOnly: no folders and no links to
// folders). error: 0 or the error of listing it.
QStringList FolderEntryNames(const QString &folder, bool filesOnly = false, uint32_t *error = nullptr);

// The last component of a path ("" for a path ending in "/"), text only.
QString FileNameOfPath(const QString &path);
// The folder part of a path as QFileInfo::path gives it: "." for a bare name, "/" for a name
// in the root, else the text before the last "/"; text only.
QString FolderOfPath(const QString &path);
// The last component without its last extension ("a.tar.gz" -> "a.tar"), text only.
QString BaseNameOfPath(const QString &path);

}  // namespace arcavel
