/*
 * Answers questions about a path by converting it to bytes and taking one stat, from which the
 * yes-or-no functions derive their result. A failed stat of whatever cause reads as "no" or an
 * invalid time, so only the file reader and the folder listing can report an error code. Nothing
 * is kept between calls, and an answer may be outdated by the time the caller acts on it. The last
 * three functions split text and never touch the disk.
 */
#include "platform/PathQueries.h"

#include "platform/DirectorySearch.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/FileCalls.h"
#include "platform/PathCalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace arcavel {

bool EntryExists(const QString &path, bool followLink) {
  TFileStat st;
  return !path.isEmpty() && StatPath(FileNameToBytes(path), followLink, st) == 0;
}

bool PathIsFile(const QString &path) {
  TFileStat st;
  return !path.isEmpty() && StatPath(FileNameToBytes(path), true, st) == 0 && st.IsRegular();
}

// With a trailing "/" the system would resolve the link even when asked not to, hence the stripped
// form.
bool PathIsLink(const QString &path) {
  TFileStat st;
  return !path.isEmpty() && StatPath(PathToBytesNoTrailingSlash(path), false, st) == 0 && st.IsLink();
}

bool PathIsFolder(const QString &path, bool followLink) {
  TFileStat st;
  return !path.isEmpty() && StatPath(PathToBytesNoTrailingSlash(path), followLink, st) == 0 && st.IsDir();
}

bool PathIsNonFolder(const QString &path, bool followLink) {
  TFileStat st;
  const QByteArray p = PathToBytesNoTrailingSlash(path);
  if (p.isEmpty() || StatPath(p, followLink, st) != 0) return false;
  // Reached only with followLink false; a dangling link fails the second stat and so counts as a
  // non-folder.
  if (st.IsLink()) {
    TFileStat target;
    return !(StatPath(p, true, target) == 0 && target.IsDir());
  }
  return !st.IsDir();
}

bool PathIsReadableFolder(const QString &path) {
  return PathIsFolder(path) && sys::Access(PathToBytesNoTrailingSlash(path).constData(), R_OK) == 0;
}

QDateTime LastWriteTime(const QString &path) {
  TFileStat st;
  if (path.isEmpty() || StatPath(FileNameToBytes(path), true, st) != 0) return QDateTime();
  return QDateTime::fromMSecsSinceEpoch(st.mtime.sec * 1000 + st.mtime.nsec / 1000000);
}

uint32_t ReadWholeFile(const QString &path, QByteArray &data, qint64 limit) {
  data.clear();
  if (path.isEmpty()) return ERROR_FILE_NOT_FOUND;
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer; the type is then checked on
  // the descriptor, so it concerns the very file that is read.
  const int fd = sys::Open(FileNameToBytes(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return LastError();
  TFileStat st;
  uint32_t rc = StatFd(fd, st);
  if (rc == 0 && !st.IsRegular()) rc = ERROR_ACCESS_DENIED;
  if (rc == 0 && st.size > limit) rc = ERROR_FILE_TOO_LARGE;
  char buf[65536];
  while (rc == 0) {
    const ssize_t n = sys::Read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) rc = LastError();
    if (n <= 0) break;
    // Checked again per block, since a file may grow after the stat or report size 0, as those in
    // /proc do.
    if (data.size() + n > limit) rc = ERROR_FILE_TOO_LARGE;
    else data.append(buf, n);
  }
  sys::Close(fd);
  if (rc != 0) data.clear();
  return rc;
}

QStringList FolderEntryNames(const QString &folder, bool filesOnly, uint32_t *error) {
  QStringList names;
  TSearchRec rec;
  rec.KindOnly = true;
  rec.WithoutArchiveBit = true;
  const QString mask = folder.endsWith(u'/') ? folder + u'*' : folder + QStringLiteral("/*");
  uint32_t rc = FindFirst(mask, faHidden | faSysFile | (filesOnly ? 0u : uint32_t(faDirectory)), rec);
  // Names gathered before a failure are still returned, so only error tells a partial list from a
  // full one.
  for (; rc == 0; rc = FindNext(rec))
    if (rec.Name != QStringLiteral(".") && rec.Name != QStringLiteral("..")) names << rec.Name;
  FindClose(rec);
  // An empty folder (or one whose names are all excluded) is no failure.
  if (error) *error = rc == ERROR_NO_MORE_FILES || rc == ERROR_FILE_NOT_FOUND ? 0 : rc;
  std::sort(names.begin(), names.end());
  return names;
}

QString FileNameOfPath(const QString &path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString FolderOfPath(const QString &path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0) return QStringLiteral(".");
  return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// A name whose only dot comes first gives an empty result: ".profile" has dot 0.
QString BaseNameOfPath(const QString &path) {
  const QString name = FileNameOfPath(path);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? name : name.left(dot);
}

}  // namespace arcavel
