/*
 * Creates a temporary file in the folder and compares its device and inode with whatever the
 * upper-cased name finds there. An answer set for tests skips all file work.
 */
#include "platform/CaseFolding.h"

#include "platform/OwnTemporaries.h"

#include <QByteArray>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

// 0 probe; else the answer + 1.
std::atomic<int> forced{0};

}  // namespace

void SetCaseFoldingForTests(std::optional<TCaseFolding> answer) {
  forced.store(answer ? int(*answer) + 1 : 0);
}

TCaseFolding ProbeCaseFolding(int dirFd) {
  if (const int f = forced.load(); f != 0) return TCaseFolding(f - 1);
  const QByteArray name = NewOwnTempName();
  const int fd = CreateOwnTemp(dirFd, name.constData(), O_RDWR, 0600);
  if (fd < 0) return TCaseFolding::Unknown;
  struct stat made {}, other {};
  TCaseFolding answer = TCaseFolding::Unknown;
  if (::fstat(fd, &made) == 0) {
    // Only ENOENT shows that the upper-case name is absent; another lookup error leaves Unknown. A
    // different file under that name also means Kept.
    if (::fstatat(dirFd, name.toUpper().constData(), &other, AT_SYMLINK_NOFOLLOW) == 0)
      answer = other.st_dev == made.st_dev && other.st_ino == made.st_ino ? TCaseFolding::Folded : TCaseFolding::Kept;
    else if (errno == ENOENT)
      answer = TCaseFolding::Kept;
  }
  // Removed only while the name is still the file made here.
  struct stat now {};
  // The descriptor is still open here, so the inode number cannot have passed to another file.
  if (::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == made.st_dev &&
      now.st_ino == made.st_ino)
    ::unlinkat(dirFd, name.constData(), 0);
  ::close(fd);
  return answer;
}

}  // namespace arcavel
