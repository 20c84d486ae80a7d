#include "backup/EngineFs.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel::enginefs {

namespace {
QByteArray B(const QString &p) { return FileNameToBytes(p); }

void Fill(const struct stat &st, TEntry &e) {
  e.IsDir = S_ISDIR(st.st_mode);
  e.IsLink = S_ISLNK(st.st_mode);
  e.IsRegular = S_ISREG(st.st_mode);
  e.Mode = st.st_mode;
  e.Size = e.IsRegular ? int64_t(st.st_size) : 0;
  e.MtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  e.AtimeNs = int64_t(st.st_atim.tv_sec) * 1000000000LL + st.st_atim.tv_nsec;
  e.Dev = st.st_dev;
  e.Ino = st.st_ino;
}
}  // namespace

uint32_t ListDir(const QString &dir, std::vector<TEntry> &out) {
  out.clear();
  int dfd = ::open(B(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return LastError();
  DIR *d = ::fdopendir(dfd);
  if (!d) {
    uint32_t e = LastError();
    ::close(dfd);
    return e;
  }
  uint32_t rc = 0;
  for (;;) {
    errno = 0;
    struct dirent *de = ::readdir(d);
    if (!de) {
      if (errno) rc = LastError();
      break;
    }
    const size_t len = std::strlen(de->d_name);
    if ((len == 1 && de->d_name[0] == '.') || (len == 2 && de->d_name[0] == '.' && de->d_name[1] == '.'))
      continue;
    struct stat st;
    if (::fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TEntry e;
    e.Name = FileNameFromBytes(de->d_name, qsizetype(len));
    Fill(st, e);
    out.push_back(std::move(e));
  }
  ::closedir(d);
  return rc;
}

uint32_t StatPath(const QString &path, TEntry &out, bool followLink) {
  struct stat st;
  const int r = followLink ? ::stat(B(path).constData(), &st) : ::lstat(B(path).constData(), &st);
  if (r != 0) return LastError();
  Fill(st, out);
  const qsizetype slash = path.lastIndexOf(u'/');
  out.Name = path.mid(slash + 1);
  return 0;
}

bool Exists(const QString &path) {
  struct stat st;
  return ::lstat(B(path).constData(), &st) == 0;
}

bool DirExists(const QString &path) {
  struct stat st;
  return ::stat(B(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const QString &dir) {
  if (DirExists(dir)) return true;
  const QByteArray b = B(dir);
  for (qsizetype i = 1; i <= b.size(); ++i) {
    if (i == b.size() || b[i] == '/') {
      const QByteArray part = b.left(i);
      if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST) return false;
    }
  }
  return DirExists(dir);
}

uint32_t RenamePath(const QString &from, const QString &to) {
  return ::rename(B(from).constData(), B(to).constData()) == 0 ? 0 : LastError();
}

uint32_t DeleteFile(const QString &path) {
  return ::unlink(B(path).constData()) == 0 ? 0 : LastError();
}

uint32_t RemoveDir(const QString &path) {
  return ::rmdir(B(path).constData()) == 0 ? 0 : LastError();
}

uint32_t SetTimes(const QString &path, int64_t atimeNs, int64_t mtimeNs, bool followLink) {
  struct timespec ts[2];
  ts[0].tv_sec = atimeNs / 1000000000LL;
  ts[0].tv_nsec = atimeNs % 1000000000LL;
  ts[1].tv_sec = mtimeNs / 1000000000LL;
  ts[1].tv_nsec = mtimeNs % 1000000000LL;
  return ::utimensat(AT_FDCWD, B(path).constData(), ts, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0
             ? 0
             : LastError();
}

uint32_t SetMode(const QString &path, uint32_t mode) {
  return ::chmod(B(path).constData(), mode & 07777) == 0 ? 0 : LastError();
}

bool IsDirEmpty(const QString &dir) {
  std::vector<TEntry> e;
  return ListDir(dir, e) == 0 && e.empty();
}

QString LinkTarget(const QString &path) {
  char buf[4096];
  const ssize_t n = ::readlink(B(path).constData(), buf, sizeof buf);
  if (n <= 0) return QString();
  return FileNameFromBytes(buf, qsizetype(n));
}

}  // namespace arcavel::enginefs
