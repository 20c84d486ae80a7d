#pragma once
// Path texts. The delimiter is "/" only. A path is absolute when it begins with "/" or with ":"
// (the volume form ":label:/rest"); ":" elsewhere is an ordinary name character. The "drive"
// of a path, as far as the text tells, is "/" for an absolute path and ":label:" for the
// volume form (which mount point holds a path is the volume code's business). Paths compare
// exactly (file identity); extensions and masks compare without regard to case. Only
// GetExistingDir and ExpandPath consult the system.

#include <QString>

namespace arcavel {

inline constexpr QChar kPathDelim = u'/';

// Delimiters and joining.
QString AddPathDelimiter(const QString &path);  // "" stays ""
// Without trailing delimiters; "/" stays "/".
QString RemovePathDelimiters(QString path);
QString AddPath(const QString &path, const QString &subPath);
// Name gets "." + DefaultExt when it holds no "."; the result is Name alone when it is
// absolute or Dir is empty, else Dir + "/" + Name.
QString MakeFileName(const QString &dir, const QString &name, const QString &defaultExt);

// Extensions: the text behind the last "." of the last component.
QString ExtractExt(const QString &fileName);
QString RemoveFileExt(const QString &fileName);
QString ReplaceFileExt(const QString &fileName, const QString &ext);
// Mode 0: appended unless the name already has that extension; 1: replaced; else appended.
QString AddFileExt(const QString &fileName, const QString &ext, int mode);
QString ChangeExtWithSuffix(const QString &fileName, const QString &suffix, const QString &ext);
QString AddNameSuffix(const QString &fileName, const QString &suffix);
// Wildcard match of a file name (base/FileMask.h); false for an empty mask.
bool FileMatchesMask(const QString &mask, const QString &fileName);

// Comparison and containment (exact, with a trailing delimiter on both sides).
bool SamePath(const QString &path1, const QString &path2);
bool SameDirName(const QString &path1, const QString &path2);  // false when path1 is empty
bool IsSubPath(const QString &basePath, const QString &path);  // a path lies in itself
bool IsRootPath(const QString &path);                          // "/", ":label:", ""
bool IsAbsolutePath(const QString &path);
// No control character and none of " * / : < > ? \ | : names that stay valid on every system
// a backup may be taken to.
bool IsValidFileName(const QString &name);
bool IsNormalDirName(const QString &name);  // neither "." nor ".."

// The drive part as the text tells: "/" for "/...", ":label:" for ":label:/...", else "".
QString ExtractPathDrive(const QString &path);

// Transformations.
QString ParentDir(const QString &path);  // "/a/b/" -> "/a", "/a" -> "/", "a" -> "a"
QString ExtractLastDir(const QString &path);
QString MakeRelativePath(const QString &basePath, const QString &path);
QString MakeAbsolutePath(const QString &basePath, const QString &path);
// Path when absolute, else BasePath + "/" + Path with "." and ".." resolved (a relative
// BasePath is taken from the current folder).
QString ExpandPath(const QString &basePath, const QString &path);
QString PathWithoutDrive(const QString &path);
// Path with its drive part replaced by Drive (both not empty; a path without drive is kept).
QString SetDriveLetter(const QString &path, const QString &drive);
QString ReplaceIllegalChars(const QString &name, QChar ch);
// The leading folders two paths share, written as in Path1, with a trailing "/"; "/" for two
// absolute paths with nothing else in common, "" when not even the first component matches.
QString CommonPath(const QString &path1, const QString &path2);
// Path when that folder exists, else its nearest existing parent; Default when Path is empty,
// not absolute, or nothing up to its drive exists.
QString GetExistingDir(const QString &path, const QString &defaultDir);
// A display form of at most MaxLen characters that keeps the last component: whole folders
// before it become "...". Unchanged when it fits or MaxLen is 3 or less.
QString ShortenPath(const QString &path, int maxLen);

}  // namespace arcavel
