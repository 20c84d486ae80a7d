#include "platform/RuntimeFolder.h"

#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"

#include <QDir>
#include <QSysInfo>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace arcavel {

namespace {

// The longest folder whose socket names ("arcavel-watchdog", 16 bytes, and a slash) still fit a
// local socket address (108 bytes with the closing zero).
constexpr qsizetype kMaxFolderBytes = 90;

QString UserText(uid_t uid) {
  QString user = QString::number(uid);
  char buf[1024];
  struct passwd pw {
  }, *found = nullptr;
  if (::getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
    user = QString::fromLocal8Bit(found->pw_name) + QStringLiteral(" (") + QString::number(uid) + u')';
  return user;
}

// Other users can rename or remove entries of the folder holding Path: it is another user's
// (root aside), or anybody may write in it without the sticky bit.
bool ParentOpen(const QByteArray &path, QString *why, const QString &shown) {
  const qsizetype slash = path.lastIndexOf('/');
  const QByteArray parent = slash <= 0 ? QByteArray("/") : path.left(slash);
  struct stat st {};
  if (sys::Stat(parent.constData(), &st) != 0) return false;  // the look at the folder itself tells
  const bool foreign = st.st_uid != 0 && st.st_uid != ::geteuid();
  const bool open = (st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX);
  if (!foreign && !open) return false;
  *why = _("other users can replace \"%1\" in its folder").arg(shown);
  return true;
}

enum TVerdict { vOwn, vMissing, vRefused };

// Looks at Path without following a link in its place. vOwn: a folder of this user's with mode
// 0700 (with MakePrivate, another mode of an own folder is set to 0700 through its handle, never
// by path). Why: the reason of vRefused, for the user.
TVerdict LookAt(const QByteArray &path, bool makePrivate, QString *why) {
  const QString shown = FileNameFromBytes(path);
  const int fd = sys::Open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (sys::LStat(path.constData(), &st) != 0) {
      if (errno == ENOENT) return vMissing;
      *why = _("\"%1\" cannot be used: %2").arg(shown, SystemErrorMessage(ErrnoToError(errno)));
      return vRefused;
    }
    if (S_ISLNK(st.st_mode))
      *why = _("\"%1\" is a symbolic link of user %2").arg(shown, UserText(st.st_uid));
    else if (st.st_uid != ::geteuid())
      *why = _("\"%1\" belongs to user %2").arg(shown, UserText(st.st_uid));
    else
      *why = _("\"%1\" cannot be used: %2").arg(shown, SystemErrorMessage(ErrnoToError(err)));
    return vRefused;
  }
  struct stat st {};
  TVerdict verdict = vOwn;
  if (sys::FStat(fd, &st) != 0) {
    *why = _("\"%1\" cannot be used: %2").arg(shown, SystemErrorMessage(LastError()));
    verdict = vRefused;
  } else if (st.st_uid != ::geteuid()) {
    *why = _("\"%1\" belongs to user %2").arg(shown, UserText(st.st_uid));
    verdict = vRefused;
  } else if ((st.st_mode & 07777) != 0700 && !(makePrivate && sys::FChMod(fd, 0700) == 0)) {
    *why = _("\"%1\" is open to other users (mode %2)")
               .arg(shown, QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    verdict = vRefused;
  }
  sys::Close(fd);
  return verdict;
}

// Path as this user's private folder: made (mode 0700) when missing, checked either way.
// The session's folder is taken as the session names it; in the shared temporary folder the
// folder around it is checked too.
bool PrivateFolder(const QByteArray &path, bool mayMake, bool makePrivate, bool checkParent, QString *why) {
  if (path.size() > kMaxFolderBytes) {
    *why = _("\"%1\" is too long for a local socket").arg(FileNameFromBytes(path));
    return false;
  }
  if (checkParent && ParentOpen(path, why, FileNameFromBytes(path))) return false;
  TVerdict v = LookAt(path, makePrivate, why);
  if (v == vMissing) {
    if (!mayMake) return false;
    if (sys::MkDir(path.constData(), 0700) != 0 && errno != EEXIST) {
      *why = _("\"%1\" cannot be used: %2").arg(FileNameFromBytes(path), SystemErrorMessage(LastError()));
      return false;
    }
    // Whatever stands there now, made by us or put there meanwhile, is looked at again.
    v = LookAt(path, makePrivate, why);
  }
  return v == vOwn;
}

}  // namespace

TRuntimeFolder UserRuntimeFolder() {
  TRuntimeFolder out;
  QStringList reasons;
  QString why;
  // The session's folder, as the session made it: it is not ours to change.
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/')) {
    if (PrivateFolder(runtime, false, false, false, &why)) {
      out.Path = FileNameFromBytes(runtime);
      return out;
    }
    if (!why.isEmpty()) reasons << why;
  }
  QByteArray tmp = qgetenv("TMPDIR");
  if (!tmp.startsWith('/')) tmp = "/tmp";
  while (tmp.size() > 1 && tmp.endsWith('/')) tmp.chop(1);
  const QByteArray temp = (tmp == "/" ? QByteArray() : tmp) + "/arcavel-" + QByteArray::number(::geteuid());
  why.clear();
  if (PrivateFolder(temp, true, true, true, &why)) {
    out.Path = FileNameFromBytes(temp);
    return out;
  }
  if (!why.isEmpty()) reasons << why;
  // The temporary folder's name is taken: a folder in the user's home, which no other user can
  // take.
  QByteArray cache = qgetenv("XDG_CACHE_HOME");
  if (!cache.startsWith('/')) cache = qgetenv("HOME") + "/.cache";
  QString host = QSysInfo::machineHostName();
  host.replace(u'/', u'_');
  if (host.isEmpty()) host = QStringLiteral("localhost");
  const QByteArray home = cache + "/arcavel/run-" + FileNameToBytes(host);
  why.clear();
  if (cache.startsWith('/') && QDir().mkpath(FileNameFromBytes(cache + "/arcavel")) &&
      PrivateFolder(home, true, true, false, &why)) {
    out.Path = FileNameFromBytes(home);
    return out;
  }
  if (why.isEmpty())
    why =
        _("\"%1\" cannot be used: %2").arg(FileNameFromBytes(home), SystemErrorMessage(ERROR_PATH_NOT_FOUND));
  reasons << why;
  out.Problem = _("No folder of this user's own for the instance files: %1. Set XDG_RUNTIME_DIR to a "
                  "folder of your own with mode 0700.")
                    .arg(reasons.join(QStringLiteral("; ")));
  return out;
}

}  // namespace arcavel
