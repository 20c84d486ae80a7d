/*
 * Takes path texts apart, joins, compares and shortens them, mostly without asking whether the
 * paths exist. The extension functions rest on ExtDot, which finds the dot that counts; comparison
 * and containment rest on AddPathDelimiter, which makes a plain text comparison respect component
 * borders. ExtractPathDrive tells the two absolute forms apart for the functions that strip,
 * replace or keep the start of a path. Apart from ExpandPath, which resolves "." and ".." in
 * relative input, the functions take components as written.
 */
#include "base/PathUtils.h"

#include "base/FileMask.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"

#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>
#include <climits>

namespace arcavel {

namespace {

// Position of the "." that starts the extension, -1 when there is none.
qsizetype ExtDot(const QString &fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0) return -1;
  // A dot in a folder name does not count: "/a.b/c" has no extension. A leading dot does:
  // ".profile" has the extension "profile" and an empty base.
  const qsizetype delim = fileName.lastIndexOf(kPathDelim);
  return dot > delim ? dot : -1;
}

QString WithoutLeadingDot(const QString &ext) { return ext.startsWith(u'.') ? ext.mid(1) : ext; }

QString CurrentDir() {
  char buf[PATH_MAX];
  // The fallback is absolute too, so ExpandPath has a root to build on even when the current
  // folder cannot be read.
  if (!::getcwd(buf, sizeof buf)) return QStringLiteral("/");
  return FileNameFromBytes(buf, qsizetype(strlen(buf)));
}

// Drops one lone low surrogate at the start of a cut-off tail.
QString TailChars(const QString &s, qsizetype count) {
  QString tail = s.right(count);
  if (!tail.isEmpty() && tail.at(0).isLowSurrogate()) tail.remove(0, 1);
  return tail;
}

}  // namespace

QString AddPathDelimiter(const QString &path) {
  // A delimiter added to an empty text would turn "no path" into the root.
  if (path.isEmpty() || path.endsWith(kPathDelim)) return path;
  return path + kPathDelim;
}

QString RemovePathDelimiters(QString path) {
  while (path.size() > 1 && path.endsWith(kPathDelim)) path.chop(1);
  return path;
}

// The delimiter is checked on the left side only, so subPath should not begin with one: "/a" and
// "/b" give "/a//b".
QString AddPath(const QString &path, const QString &subPath) {
  if (subPath.isEmpty()) return path;
  if (path.isEmpty()) return subPath;
  // One allocation: walks build a path for every file.
  const bool delim = path.endsWith(kPathDelim);
  QString out;
  out.reserve(path.size() + subPath.size() + (delim ? 0 : 1));
  out.append(path);
  if (!delim) out.append(kPathDelim);
  out.append(subPath);
  return out;
}

QString MakeFileName(const QString &dir, const QString &name, const QString &defaultExt) {
  const QString ext = WithoutLeadingDot(defaultExt);
  QString n = name;
  // The whole text is searched, folders included: with "txt", "c" becomes "c.txt" but "a.b/c"
  // stays as it is.
  if (!n.contains(u'.') && !ext.isEmpty()) n += u'.' + ext;
  if (IsAbsolutePath(n) || dir.isEmpty()) return n;
  return AddPathDelimiter(dir) + n;
}

QString ExtractExt(const QString &fileName) {
  const qsizetype dot = ExtDot(fileName);
  return dot < 0 ? QString() : fileName.mid(dot + 1);
}

QString RemoveFileExt(const QString &fileName) {
  const qsizetype dot = ExtDot(fileName);
  return dot < 0 ? fileName : fileName.left(dot);
}

QString ReplaceFileExt(const QString &fileName, const QString &ext) {
  if (fileName.isEmpty()) return fileName;
  const QString e = WithoutLeadingDot(ext);
  const QString base = RemoveFileExt(fileName);
  return e.isEmpty() ? base : base + u'.' + e;
}

QString AddFileExt(const QString &fileName, const QString &ext, int mode) {
  // An empty extension changes nothing in any mode, whereas ReplaceFileExt called directly would
  // strip the old one.
  if (fileName.isEmpty() || ext.isEmpty()) return fileName;
  if (mode == 1) return ReplaceFileExt(fileName, ext);
  if (mode == 0 && ExtDot(fileName) >= 0 &&
      ExtractExt(fileName).compare(WithoutLeadingDot(ext), Qt::CaseInsensitive) == 0)
    return fileName;
  QString n = fileName;
  // Without this, "a." and "txt" would give "a..txt".
  if (n.endsWith(u'.')) n.chop(1);
  return ext.startsWith(u'.') ? n + ext : n + u'.' + ext;
}

QString ChangeExtWithSuffix(const QString &fileName, const QString &suffix, const QString &ext) {
  QString r = RemoveFileExt(fileName) + suffix;
  if (!ext.isEmpty()) r += ext.startsWith(u'.') ? ext : u'.' + ext;
  return r;
}

QString AddNameSuffix(const QString &fileName, const QString &suffix) {
  // ExtractExt returns the extension without its dot and ChangeExtWithSuffix puts it back:
  // "/a/b.txt" with "_1" becomes "/a/b_1.txt".
  return ChangeExtWithSuffix(fileName, suffix, ExtractExt(fileName));
}

// MatchesMask takes its arguments in the opposite order.
bool FileMatchesMask(const QString &mask, const QString &fileName) { return MatchesMask(fileName, mask); }

// One missing trailing delimiter is forgiven, nothing more: "/a" equals "/a/" but not "/a//", and
// "" differs from "/".
bool SamePath(const QString &path1, const QString &path2) {
  return AddPathDelimiter(path1) == AddPathDelimiter(path2);
}

bool SameDirName(const QString &path1, const QString &path2) {
  return !path1.isEmpty() && SamePath(path1, path2);
}

bool IsSubPath(const QString &basePath, const QString &path) {
  // The delimiter on basePath keeps "/a/bc" out of "/a/b"; the one on path lets "/a/b" lie in
  // "/a/b/".
  return !basePath.isEmpty() && AddPathDelimiter(path).startsWith(AddPathDelimiter(basePath));
}

QString ExtractPathDrive(const QString &path) {
  if (path.startsWith(kPathDelim)) return QString(kPathDelim);
  if (path.startsWith(u':')) {
    const qsizetype second = path.indexOf(u':', 1);
    const qsizetype delim = path.indexOf(kPathDelim);
    // The closing colon must come before the first delimiter: ":vol:/x" gives ":vol:", but ":a/b:"
    // has no drive.
    if (second > 0 && (delim < 0 || second < delim)) return path.left(second + 1);
  }
  return QString();
}

bool IsRootPath(const QString &path) {
  if (path.isEmpty()) return true;
  bool onlyDelims = true;
  for (QChar c : path)
    if (c != kPathDelim) onlyDelims = false;
  if (onlyDelims) return true;
  const QString drive = ExtractPathDrive(path);
  return drive.startsWith(u':') && (path == drive || path == drive + kPathDelim);
}

bool IsAbsolutePath(const QString &path) { return path.startsWith(kPathDelim) || path.startsWith(u':'); }

// Judges characters only; an empty name, "." and ".." pass.
bool IsValidFileName(const QString &name) {
  for (QChar c : name) {
    const char16_t u = c.unicode();
    if (u < 32) return false;
    switch (u) {
      case u'"':
      case u'*':
      case u'/':
      case u':':
      case u'<':
      case u'>':
      case u'?':
      case u'\\':
      case u'|':
        return false;
      default:
        break;
    }
  }
  return true;
}

bool IsNormalDirName(const QString &name) { return name != u"." && name != u".."; }

// A path with nothing above it, such as "/", "a" or ":vol:", comes back unchanged; GetExistingDir
// relies on that to end its climb.
QString ParentDir(const QString &path) {
  QString p = path;
  if (p.size() > 1 && p.endsWith(kPathDelim)) p.chop(1);
  const qsizetype i = p.lastIndexOf(kPathDelim);
  if (i < 0) return p;
  if (i == 0) return QString(kPathDelim);
  return p.left(i);
}

QString ExtractLastDir(const QString &path) {
  QString p = path;
  if (p.endsWith(kPathDelim)) p.chop(1);
  return p.mid(p.lastIndexOf(kPathDelim) + 1);
}

QString MakeRelativePath(const QString &basePath, const QString &path) {
  if (SamePath(basePath, path)) return QString();
  if (IsSubPath(basePath, path)) return path.mid(AddPathDelimiter(basePath).size());
  // A path outside basePath comes back whole, so the result is not necessarily relative.
  return path;
}

QString MakeAbsolutePath(const QString &basePath, const QString &path) {
  if (IsAbsolutePath(path)) return path;
  // Joined as text: "." and ".." stay, and the result is only as absolute as basePath.
  return AddPathDelimiter(basePath) + path;
}

QString ExpandPath(const QString &basePath, const QString &path) {
  if (IsAbsolutePath(path)) return path;
  QString full = IsAbsolutePath(basePath) ? basePath : AddPath(CurrentDir(), basePath);
  full = AddPath(full, path);
  const QString drive = ExtractPathDrive(full);
  const QString root = drive == u"/" ? drive : drive + kPathDelim;
  QStringList parts;
  for (const QString &c : full.mid(drive.size()).split(kPathDelim, Qt::SkipEmptyParts)) {
    if (c == u".") continue;
    if (c == u"..") {
      // At the root ".." has nothing to remove and is dropped: "../../b" from "/a" gives "/b".
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts << c;
  }
  QString r = root + parts.join(kPathDelim);
  // Keeps the trailing delimiter the caller wrote; with no parts left, root already ends in one
  // and a second would give "//".
  if (path.endsWith(kPathDelim) && !parts.isEmpty()) r += kPathDelim;
  return r;
}

QString PathWithoutDrive(const QString &path) {
  const QString drive = ExtractPathDrive(path);
  return drive.isEmpty() ? path : MakeRelativePath(drive, path);
}

QString SetDriveLetter(const QString &path, const QString &drive) {
  if (path.isEmpty() || drive.isEmpty() || ExtractPathDrive(path).isEmpty()) return path;
  // The old drive part goes and the rest is hung below the new one: "/a/b" with "/mnt" becomes
  // "/mnt/a/b".
  return AddPath(drive, PathWithoutDrive(path));
}

QString ReplaceIllegalChars(const QString &name, QChar ch) {
  QString r = name;
  // Each character is tested as a name of its own and replaced one for one, so the length stays;
  // ch itself is not checked.
  for (QChar &c : r)
    if (!IsValidFileName(QString(c))) c = ch;
  return r;
}

QString CommonPath(const QString &path1, const QString &path2) {
  const QString a = AddPathDelimiter(path1);
  const QString b = AddPathDelimiter(path2);
  qsizetype pos = 0, end = 0;
  for (;;) {
    const qsizetype ia = a.indexOf(kPathDelim, pos);
    const qsizetype ib = b.indexOf(kPathDelim, pos);
    // Unequal positions mean components of different length. For "/a/b" and "/a/bc/d" the ends are
    // 0 and 2 in both, then 4 against 5, so the result is "/a/".
    if (ia < 0 || ia != ib) break;
    if (QStringView(a).mid(pos, ia - pos) != QStringView(b).mid(pos, ia - pos)) break;
    end = pos = ia + 1;
  }
  return a.left(end);
}

QString GetExistingDir(const QString &path, const QString &defaultDir) {
  if (path.isEmpty() || !IsAbsolutePath(path)) return defaultDir;
  QString p = path;
  for (;;) {
    if (PathIsFolder(p)) return p;
    const QString parent = ParentDir(p);
    if (parent == p) return defaultDir;
    p = parent;
  }
}

QString ShortenPath(const QString &path, int maxLen) {
  const qsizetype len = path.size();
  if (maxLen <= 3 || len <= maxLen) return path;
  const QString dots = QStringLiteral("...");
  // Steps over a trailing delimiter, so that b lands before the last component rather than behind
  // it.
  const qsizetype last = path.endsWith(kPathDelim) ? len - 2 : len - 1;
  const qsizetype b = last >= 0 ? path.lastIndexOf(kPathDelim, last) : -1;
  if (b >= 0) {
    qsizetype a = b;
    // Moves the cut left until the text fits, keeping as many leading folders as possible.
    // "/usr/share/doc/readme.txt" at 20 needs 25 with the cut at 10 and 19 at 4, giving
    // "/usr/.../readme.txt". The loop must end at 0, because lastIndexOf takes a start of -1 as
    // the last character.
    while (a > 0) {
      a = path.lastIndexOf(kPathDelim, a - 1);
      if (a < 0) break;
      const qsizetype size = a + 1 + dots.size() + (len - b);
      if (size <= maxLen) return path.left(a + 1) + dots + path.mid(b);
    }
  }
  // Reached when no leading folder can be kept; the end of the text is then shown, even if that
  // cuts into the last component.
  return dots + TailChars(path, maxLen - dots.size());
}

}  // namespace arcavel
