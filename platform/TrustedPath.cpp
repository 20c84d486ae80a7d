/*
 * Opens a folder by walking its path from "/" one component at a time, following a symbolic link
 * only when root or the effective user owns both the link and the folder holding it. A path
 * without links opens in a single openat2 call; when that fails, the walk decides and finds the
 * error and its level. The check functions open a folder this way, close it again and turn a
 * refused link into text.
 */
#include "platform/TrustedPath.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include <QDir>

#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace arcavel {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows on one path

// ERROR_PATH_NOT_FOUND for a missing level is what makes CheckTrustedFolderToBe go on to the
// parent.
uint32_t LevelError(int err) {
  if (err == ENOENT) return ERROR_PATH_NOT_FOUND;
  if (err == ENOTDIR) return ERROR_DIRECTORY;
  errno = err;
  return LastError();
}

// No link anywhere on the path: one call, and nothing to decide.
int OpenWithoutAnyLink(const QByteArray &path) {
#ifdef SYS_openat2
  open_how how{};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  // A link on the path fails the call with ELOOP, a kernel without openat2 with ENOSYS; both lead
  // to the walk.
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd;
  do {
    fd = int(::syscall(SYS_openat2, AT_FDCWD, path.constData(), &how, sizeof how));
  } while (fd < 0 && errno == EINTR);
  return fd;
#else
  (void)path;
  return -1;
#endif
}

// Goes backwards so that the parts keep their order: "a//b" put before "c" gives a, b, c.
void PushFront(std::deque<QByteArray> &todo, const QByteArray &path) {
  const QList<QByteArray> parts = path.split('/');
  for (auto it = parts.crbegin(); it != parts.crend(); ++it)
    if (!it->isEmpty()) todo.push_front(*it);
}

QByteArray Join(const QByteArray &dir, const QByteArray &name) {
  return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

}  // namespace

int OpenTrustedFolder(const QString &path, uint32_t &error, TRefusedLink *refused, QString *failed) {
  error = 0;
  if (refused) *refused = TRefusedLink();
  if (failed) failed->clear();
  QString abs = path.isEmpty() ? QString() : QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path);
  if (abs.isEmpty()) {
    error = ERROR_PATH_NOT_FOUND;
    return -1;
  }
  const QByteArray bytes = FileNameToBytes(abs);
  if (const int fd = OpenWithoutAnyLink(bytes); fd >= 0) return fd;

  // The code comes in as an argument, so LastError() has read errno before these closes can change
  // it.
  auto fail = [&](uint32_t code, const QByteArray &where, int fd1, int fd2) {
    if (fd1 >= 0) ::close(fd1);
    if (fd2 >= 0) ::close(fd2);
    error = code;
    if (failed) *failed = FileNameFromBytes(where);
    return -1;
  };
  std::deque<QByteArray> todo;
  PushFront(todo, bytes);
  // O_PATH needs no read permission on the folders passed through.
  int cur = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (cur < 0) return fail(LastError(), "/", -1, -1);
  QByteArray walked = "/";
  const uid_t me = ::geteuid();
  const auto trusted = [me](uid_t u) { return u == 0 || u == me; };
  int links = 0;
  while (!todo.empty()) {
    const QByteArray name = todo.front();
    todo.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      const int up = ::openat(cur, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (up < 0) return fail(LastError(), walked, cur, -1);
      ::close(cur);
      cur = up;
      // walked holds no links, so cutting its last part names the real parent: "/a/b" becomes
      // "/a", "/a" becomes "/".
      const qsizetype slash = walked.lastIndexOf('/');
      walked = slash <= 0 ? QByteArray("/") : walked.left(slash);
      continue;
    }
    const QByteArray here = Join(walked, name);
    // The handle is of a link itself, so the owner checked and the target read belong to one
    // object, even if the name is swapped meanwhile.
    const int next = ::openat(cur, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return fail(LevelError(errno), here, cur, -1);
    struct stat st {};
    if (::fstat(next, &st) != 0) return fail(LastError(), here, cur, next);
    if (S_ISLNK(st.st_mode)) {
      struct stat holder {};
      if (::fstat(cur, &holder) != 0) return fail(LastError(), here, cur, next);
      // A folder's owner can replace the links in it, so both owners count: for user 1000, a link
      // of user 1001 in root's /tmp is refused.
      if (!trusted(st.st_uid) || !trusted(holder.st_uid)) {
        if (refused) *refused = {FileNameFromBytes(here), uint32_t(st.st_uid), uint32_t(holder.st_uid)};
        return fail(ERROR_CANT_RESOLVE_FILENAME, here, cur, next);
      }
      if (++links > kMaxLinks) return fail(ERROR_CANT_RESOLVE_FILENAME, here, cur, next);
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(next, "", target, sizeof target);
      // readlinkat cuts a long target silently, so a full buffer counts as too long.
      if (n < 0 || size_t(n) >= sizeof target) return fail(n < 0 ? LastError() : uint32_t(ERROR_FILENAME_EXCED_RANGE), here, cur, next);
      ::close(next);
      const QByteArray t(target, n);
      // The target is walked before the rest, from the link's own folder if relative: /a/l/x with
      // l to "../b" leaves "..", "b", "x" and ends at /b/x.
      PushFront(todo, t);
      if (t.startsWith('/')) {
        ::close(cur);
        cur = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (cur < 0) return fail(LastError(), "/", -1, -1);
        walked = "/";
      }
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY, here, cur, next);
    ::close(cur);
    cur = next;
    walked = here;
  }
  // Reopens the folder held by the handle for reading, without resolving its path again.
  const int fd = ::openat(cur, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(LastError(), walked, cur, -1);
  ::close(cur);
  return fd;
}

QString RefusedLinkText(const TRefusedLink &link) {
  const uid_t me = ::geteuid();
  // The owner that made the link untrusted: the link's own, else its folder's.
  const uint32_t uid = (link.Owner == 0 || link.Owner == me) ? link.FolderOwner : link.Owner;
  QString user = QString::number(uid);
  char buf[1024];
  struct passwd pw {}, *found = nullptr;
  if (::getpwuid_r(uid_t(uid), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
    user = QString::fromLocal8Bit(found->pw_name) + QStringLiteral(" (") + QString::number(uid) + u')';
  // Both values go in with one arg() call, so a "%2" within the link's name stays as it is.
  return _("Symbolic link \"%1\" of user %2 is not followed").arg(link.Link, user);
}

uint32_t CheckTrustedFolder(const QString &path, QString &message) {
  message.clear();
  uint32_t error = 0;
  TRefusedLink refused;
  const int fd = OpenTrustedFolder(path, error, &refused);
  if (fd >= 0) {
    ::close(fd);
    return 0;
  }
  if (refused.IsSet()) message = RefusedLinkText(refused);
  return error;
}

// Climbs to the nearest level that exists: with only /srv there, "/srv/a/b" is tried, then
// "/srv/a", then "/srv", whose result counts.
uint32_t CheckTrustedFolderToBe(const QString &path, QString &message) {
  QString p = path;
  while (p.size() > 1 && p.endsWith(u'/')) p.chop(1);
  for (;;) {
    const uint32_t rc = CheckTrustedFolder(p, message);
    if (rc != ERROR_PATH_NOT_FOUND) return rc;
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash <= 0) return rc;
    p = p.left(slash);
  }
}

}  // namespace arcavel
