#pragma once
// The mark an old version carries: the extended attribute "user.arcavel.version", whose value is
// the name of the file it was an old version of. A backup sets it on each old version it keeps
// beside or below its file, on each part of a kept archive, and on each file and folder its
// synchronisation renames to keep it (the value: the name it had). A cleanup that does not compare with the source tells an old version
// from a user's file of the same shape ("a.bak.txt" beside "a.txt") by it alone: the folder's
// names cannot. The mark is never copied with a file's attributes (CopyAlternateStreamData), so
// a copy of an old version found in a source is the user's file. Where the file system keeps no
// user attributes nothing is marked, and such a cleanup keeps every name of that shape.

#include <QByteArray>
#include <QString>

namespace arcavel {

inline constexpr char kOldVersionAttribute[] = "user.arcavel.version";

// Marks the regular file Name of the folder DirFd (never through a link) as an old version of
// OfFile; false where it cannot be marked.
bool MarkOldVersion(int dirFd, const QByteArray &name, const QString &ofFile);
// The same by path (its last part is never followed).
bool MarkOldVersionAt(const QString &path, const QString &ofFile);
// The file an old version was kept for; empty when the file at Path carries no mark (or is no
// regular file).
QString OldVersionMarkOf(const QString &path);
// The same for a folder the synchronisation renamed to keep it (never through a link); OfFolder
// is the name it had.
bool MarkKeptFolderAt(const QString &path, const QString &ofFolder);
QString KeptFolderMarkOf(const QString &path);

}  // namespace arcavel
