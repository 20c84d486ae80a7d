#include "platform/OwnTemporaries.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <algorithm>

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <pthread.h>
#include <unistd.h>

namespace arcavel {

namespace {

constexpr char kPrefix[] = ".arcavel-";
constexpr char kSuffix[] = ".tmp";
constexpr size_t kDigits = 16;

// This process: the first 8 digits of its names and the value of its marks.
// Made again in a child of fork(): the child is another run, and its files are not the parent's.
std::mutex g_idMutex;
pid_t g_idOwner = 0;
QByteArray g_id, g_mark;

QByteArray StartTimeOf(const QByteArray &pid);
QByteArray BootId();

void RenewIdentity() {
  // Made again in a child of fork(): a handler forgets the owner there, so that the names of
  // this process need no process-id call each.
  static const bool handler = ::pthread_atfork(nullptr, nullptr, [] { g_idOwner = 0; }) == 0;
  if (g_idOwner != 0 && handler) return;
  const pid_t self = ::getpid();
  if (g_idOwner == self) return;
  g_idOwner = self;
  g_id = QByteArray::number(QRandomGenerator::system()->generate() | 0x10000000u, 16);
  const QByteArray pid = QByteArray::number(qint64(self));
  g_mark = g_id + ' ' + pid + ' ' + StartTimeOf(pid) + ' ' + BootId();
}

QByteArray ProcessId() {
  const std::lock_guard<std::mutex> lock(g_idMutex);
  RenewIdentity();
  return g_id;
}

// The start time of a process (clock ticks after boot, field 22 of /proc/<pid>/stat); empty
// when the process does not exist or cannot be seen.
QByteArray StartTimeOf(const QByteArray &pid) {
  QFile f(QByteArrayLiteral("/proc/") + pid + QByteArrayLiteral("/stat"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray stat = f.readAll();
  // The command name (field 2) may hold blanks and parentheses: fields are counted after its end.
  const qsizetype close = stat.lastIndexOf(')');
  if (close < 0) return {};
  const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
  return fields.size() > 19 ? fields[19] : QByteArray();
}

QByteArray BootId() {
  QFile f(QStringLiteral("/proc/sys/kernel/random/boot_id"));
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
}

// The value of this process's marks: its name id, and what tells whether the run is still alive
// (process id, its start time, the boot), so that a later run removes a temporary only once the
// run that wrote it is gone. A process id alone could meanwhile belong to another process.
QByteArray Mark() {
  const std::lock_guard<std::mutex> lock(g_idMutex);
  RenewIdentity();
  return g_mark;
}

// The run that wrote a temporary with this mark has ended: a mark of an older form, of another
// boot, of a process that no longer exists or that started at another time.
bool OwnerGone(const QByteArray &mark) {
  const QList<QByteArray> parts = mark.split(' ');
  if (parts.size() != 4) return true;
  if (parts[0] == ProcessId()) return false;  // files of this process are still being written
  if (parts[3] != BootId()) return true;
  bool ok = false;
  const qint64 pid = parts[1].toLongLong(&ok);
  if (!ok || pid <= 0) return true;
  const QByteArray started = StartTimeOf(parts[1]);
  if (!started.isEmpty()) return started != parts[2];
  // Not visible (another user's process where /proc hides them) is not gone.
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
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

QByteArray OwnTempMark(const QByteArray &runId, pid_t pid) {
  const QByteArray id = QByteArray::number(qint64(pid));
  return runId + ' ' + id + ' ' + StartTimeOf(id) + ' ' + BootId();
}

bool MarkOwnTemp(int fd) {
  const QByteArray mark = Mark();
  return ::fsetxattr(fd, kOwnTempAttribute, mark.constData(), size_t(mark.size()), 0) == 0;
}

bool UnmarkOwnTemp(const QByteArray &path) {
  const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool done = UnmarkOwnTempFd(fd);
  ::close(fd);
  return done;
}

bool UnmarkOwnTempFd(int fd) {
  return ::fremovexattr(fd, kOwnTempAttribute) == 0 || errno == ENODATA || errno == ENOTSUP;
}

namespace {
// FS_IOC_GETVERSION, without <linux/fs.h> and the mount names it clashes with.
constexpr unsigned long kGetVersion = _IOR('v', 1, long);
}  // namespace

TFileIdentity IdentityOfFd(int fd) {
  TFileIdentity id;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return id;
  id.Dev = uint64_t(st.st_dev);
  id.Ino = uint64_t(st.st_ino);
  // The kernel writes an int through a pointer the request calls long.
  long gen = 0;
  if (S_ISREG(st.st_mode) && ::ioctl(fd, kGetVersion, &gen) == 0) {
    id.Gen = uint32_t(gen);
    id.HasGen = true;
  }
  return id;
}

bool NameHolds(int dirFd, const char *name, const TFileIdentity &id) {
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  if (uint64_t(st.st_dev) != id.Dev || uint64_t(st.st_ino) != id.Ino) return false;
  if (!id.HasGen) return true;
  // The generation is read through a descriptor; a FIFO swapped in meanwhile does not block.
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A user's own copy without read rights: nobody but root makes a file of theirs.
    return errno == EACCES && ::geteuid() != 0 && st.st_uid == ::geteuid();
  }
  const TFileIdentity now = IdentityOfFd(fd);
  ::close(fd);
  return now.Dev == id.Dev && now.Ino == id.Ino && now.HasGen && now.Gen == id.Gen;
}

namespace {

// The files under the temporary names this process made, until each takes its final name.
std::mutex g_createdMutex;
std::unordered_map<std::string, TFileIdentity> g_created;

int Created(int fd, const char *name) {
  if (const TFileIdentity id = IdentityOfFd(fd); id.Known()) {
    const std::lock_guard<std::mutex> lock(g_createdMutex);
    g_created[name] = id;
  }
  return fd;
}

}  // namespace

bool OwnTempStillNamed(int dirFd, const char *name) {
  TFileIdentity id;
  {
    const std::lock_guard<std::mutex> lock(g_createdMutex);
    const auto it = g_created.find(name);
    if (it == g_created.end()) return true;
    id = it->second;
  }
  if (!NameHolds(dirFd, name, id)) return false;
  const std::lock_guard<std::mutex> lock(g_createdMutex);
  g_created.erase(name);
  return true;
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
      return Created(fd, name);
    const int err = errno;
    ::close(fd);
    errno = err;
    if (err != ENOENT && err != EPERM && err != EOPNOTSUPP) return -1;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return -1;
  }
  fd = ::openat(dirFd, name, O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | access, mode);
  if (fd >= 0) MarkOwnTemp(fd);
  return Created(fd, name);
}

bool RemoveOwnLeftover(int dirFd, const char *name) { return IsOwnTempName(name) && RemoveMarkedLeftover(dirFd, name); }

bool RemoveMarkedLeftover(int dirFd, const char *name) {
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char mark[160];
  const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fgetxattr(fd, kOwnTempAttribute, mark, sizeof mark) : -1;
  ::close(fd);
  // A run still writing (this one, or another that holds this folder) keeps its files.
  if (n <= 0 || !OwnerGone(QByteArray(mark, int(n)))) return false;
  return ::unlinkat(dirFd, name, 0) == 0;
}

int RemoveMarkedLeftovers(int dirFd, bool (*named)(const char *name)) {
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
    if (named(e->d_name) && RemoveMarkedLeftover(dirFd, e->d_name)) ++removed;
  ::closedir(d);
  return removed;
}

int RemoveOwnLeftovers(int dirFd) { return RemoveMarkedLeftovers(dirFd, IsOwnTempName); }

}  // namespace arcavel
