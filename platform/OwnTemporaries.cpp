#include "platform/OwnTemporaries.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace arcavel {

namespace {

constexpr char kPrefix[] = ".arcavel-";
constexpr char kSuffix[] = ".tmp";
constexpr size_t kDigits = 16;

// This process: the first 8 digits of its names and the value of its marks.
const QByteArray &ProcessId() {
  static const QByteArray id = QByteArray::number(QRandomGenerator::system()->generate() | 0x10000000u, 16);
  return id;
}

}  // namespace

QByteArray NewOwnTempName() {
  static std::atomic<uint32_t> counter{0};
  const QByteArray n = QByteArray::number(counter.fetch_add(1) & 0xFFFFFFFFu, 16).rightJustified(8, '0');
  return QByteArray(kPrefix) + ProcessId() + n + kSuffix;
}

bool IsOwnTempName(const char *name) {
  const size_t len = std::strlen(name);
  const size_t pre = sizeof(kPrefix) - 1, suf = sizeof(kSuffix) - 1;
  if (len != pre + kDigits + suf || std::strncmp(name, kPrefix, pre) != 0 ||
      std::strcmp(name + pre + kDigits, kSuffix) != 0)
    return false;
  for (size_t i = pre; i < pre + kDigits; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

namespace {

// The start time of a process (clock ticks since boot, field 22 of its stat line); empty when
// there is no such process.
QByteArray ProcessStart(pid_t pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray line = f.readAll();
  // The command name in parentheses may hold spaces: the fields after its last ")" count.
  const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 19 ? fields[19] : QByteArray();
}

bool OwnerAlive(const QByteArray &mark) {
  const QList<QByteArray> parts = mark.split(':');
  if (parts.size() != 3) return false;
  bool ok = false;
  const pid_t pid = pid_t(parts[1].toInt(&ok));
  return ok && pid > 0 && !parts[2].isEmpty() && ProcessStart(pid) == parts[2];
}

}  // namespace

QByteArray OwnTempMark(const QByteArray &runId, pid_t pid) {
  return runId + ':' + QByteArray::number(pid) + ':' + ProcessStart(pid);
}

bool MarkOwnTemp(int fd) {
  static const QByteArray mark = OwnTempMark(ProcessId(), ::getpid());
  return ::fsetxattr(fd, kOwnTempAttribute, mark.constData(), size_t(mark.size()), 0) == 0;
}

int CreateOwnTemp(int dirFd, const char *name, int access, mode_t mode) {
  access &= O_ACCMODE;
  int fd = ::openat(dirFd, ".", O_TMPFILE | access | O_CLOEXEC, mode);
  if (fd >= 0) {
    MarkOwnTemp(fd);
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    // Through /proc no capability is needed; AT_EMPTY_PATH where /proc is not mounted.
    if (::linkat(AT_FDCWD, proc, dirFd, name, AT_SYMLINK_FOLLOW) == 0 ||
        (errno != EEXIST && ::linkat(fd, "", dirFd, name, AT_EMPTY_PATH) == 0))
      return fd;
    const int err = errno;
    ::close(fd);
    errno = err;
    if (err != ENOENT && err != EPERM && err != EOPNOTSUPP) return -1;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return -1;
  }
  fd = ::openat(dirFd, name, O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | access, mode);
  if (fd >= 0) MarkOwnTemp(fd);
  return fd;
}

bool RemoveOwnLeftover(int dirFd, const char *name) {
  if (!IsOwnTempName(name)) return false;
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char mark[64];
  const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fgetxattr(fd, kOwnTempAttribute, mark, sizeof mark) : -1;
  ::close(fd);
  // Files of this process, or of a run still going, are still being written.
  const QByteArray value(mark, int(std::max<ssize_t>(n, 0)));
  if (n <= 0 || value.split(':').front() == ProcessId() || OwnerAlive(value)) return false;
  return ::unlinkat(dirFd, name, 0) == 0;
}

int RemoveOwnLeftovers(int dirFd) {
  const int fd = ::dup(dirFd);
  if (fd < 0) return 0;
  DIR *d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return 0;
  }
  ::rewinddir(d);
  int removed = 0;
  while (const dirent *e = ::readdir(d))
    if (IsOwnTempName(e->d_name) && RemoveOwnLeftover(dirFd, e->d_name)) ++removed;
  ::closedir(d);
  return removed;
}

}  // namespace arcavel
