#include "platform/OwnTemporaries.h"

#include <QRandomGenerator>

#include <atomic>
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

bool MarkOwnTemp(int fd) {
  return ::fsetxattr(fd, kOwnTempAttribute, ProcessId().constData(), size_t(ProcessId().size()), 0) == 0;
}

bool RemoveOwnLeftover(int dirFd, const char *name) {
  if (!IsOwnTempName(name)) return false;
  const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  char mark[64];
  const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fgetxattr(fd, kOwnTempAttribute, mark, sizeof mark) : -1;
  ::close(fd);
  // Files of this process are still being written.
  if (n <= 0 || QByteArray(mark, int(n)) == ProcessId()) return false;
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
