/*
 * Gives temporary work files a private folder of the running user and removes the files again.
 * StagingFolder picks the folder, below the set base, TMPDIR or /tmp, else below the user's cache.
 * TStagingFile::Create calls it, clears leftovers there and makes one file with a random name,
 * which Remove or the destructor unlinks. OpenAnonymousFileIn stands apart: it takes the folder
 * from its caller and returns a bare descriptor, so no path has to be tracked.
 */
#include "platform/StagingFolder.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"
#include "platform/FileCalls.h"
#include "platform/PathCalls.h"

#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

namespace {

std::mutex &BaseMutex() {
  static std::mutex m;
  return m;
}
// Touch it only while holding BaseMutex, as the setter and the getter below do; the getter returns
// a copy made under the lock.
QString &BaseSlot() {
  static QString base;
  return base;
}

// Makes or checks <parent>/<name> as this user's private folder. 0 or an error code.
uint32_t EnsurePrivateFolder(const QByteArray &path) {
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return LastError();
  // Never follow a link planted in a shared folder.
  const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? ERROR_ACCESS_DENIED : LastError();
  struct stat st;
  uint32_t code = 0;
  // The owner is tested before the mode is changed, and both on the open descriptor, so the name
  // cannot come to mean another folder in between.
  if (::fstat(fd, &st) != 0)
    code = LastError();
  else if (st.st_uid != ::geteuid())
    code = ERROR_ACCESS_DENIED;
  else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
    code = LastError();
  ::close(fd);
  return code;
}

}  // namespace

void SetStagingBase(const QString &base) {
  std::lock_guard lock(BaseMutex());
  BaseSlot() = base;
}

QString StagingBase() {
  {
    std::lock_guard lock(BaseMutex());
    if (!BaseSlot().isEmpty()) return BaseSlot();
  }
  QString tmp = qEnvironmentVariable("TMPDIR");
  if (tmp.isEmpty() || !tmp.startsWith(u'/')) tmp = QStringLiteral("/tmp");
  while (tmp.size() > 1 && tmp.endsWith(u'/')) tmp.chop(1);
  return tmp;
}

QString StagingFolder(uint32_t *error) {
  const QString leaf = QStringLiteral("arcavel-%1").arg(::geteuid());
  const QString base = StagingBase();
  const QString primary = (base == u"/" ? QString() : base) + u'/' + leaf;
  uint32_t code = EnsurePrivateFolder(FileNameToBytes(primary));
  if (code == 0) {
    if (error) *error = 0;
    return primary;
  }
  QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  if (cache.isEmpty() || !cache.startsWith(u'/')) cache = qEnvironmentVariable("HOME") + QStringLiteral("/.cache");
  const QString fallback = cache + QStringLiteral("/arcavel/staging");
  // EnsurePrivateFolder makes one level only, so the parents must exist first; a failure here
  // shows up in its mkdir.
  QDir().mkpath(cache + QStringLiteral("/arcavel"));
  if (EnsurePrivateFolder(FileNameToBytes(fallback)) == 0) {
    if (error) *error = 0;
    return fallback;
  }
  if (error) *error = code;
  return QString();
}

TStagingFile::~TStagingFile() { Remove(); }

// Accepts a stem, a hyphen, six letters or digits, a dot and an alphanumeric ending. In
// "job-a1B2c3.zip" the last dot is at 10, so dot[-7] is the hyphen at 3. The minimum of 8 keeps
// that index inside the text and asks for a stem of at least one character.
bool IsStagingName(const char *name) {
  const char *dot = std::strrchr(name, '.');
  if (!dot || dot[1] == 0 || dot - name < 8 || dot[-7] != '-') return false;
  const auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (const char *c = dot - 6; c < dot; ++c)
    if (!alnum(*c)) return false;
  for (const char *c = dot + 1; *c; ++c)
    if (!alnum(*c)) return false;
  return true;
}

int RemoveStagingLeftovers(int dirFd) {
  return RemoveMarkedLeftovers(dirFd, [](const char *name) { return IsStagingName(name) || IsOwnTempName(name); });
}

uint32_t TStagingFile::Create(const QString &stem, const QString &suffix) {
  Remove();
  uint32_t code = 0;
  const QString folder = StagingFolder(&code);
  if (folder.isEmpty()) return code ? code : ERROR_PATH_NOT_FOUND;
  const int dir = ::open(FileNameToBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return LastError();
  // What killed runs left goes first: the folder would otherwise grow with every kill.
  RemoveStagingLeftovers(dir);
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const QByteArray head = FileNameToBytes(stem) + '-', tail = FileNameToBytes(suffix);
  code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    QByteArray name = head;
    // sizeof counts the terminating zero, so one is taken off: bounded then yields 0 to 61, an
    // index for each of the 62 characters.
    for (int i = 0; i < 6; ++i) name += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
    name += tail;
    // Marked before it has its name: a run killed at any moment leaves nothing unmarked.
    const int fd = CreateOwnTemp(dir, name.constData(), O_RDWR, 0600);
    if (fd >= 0) {
      ::close(fd);
      path_ = folder + u'/' + FileNameFromBytes(name);
      code = 0;
      break;
    }
    code = LastError();
    // Only a name already taken is worth another random one; other errors end the loop with their
    // own code.
    if (errno != EEXIST) break;
  }
  ::close(dir);
  return code;
}

void TStagingFile::Remove() {
  if (!path_.isEmpty()) ::unlink(FileNameToBytes(path_).constData());
  path_.clear();
}

int OpenAnonymousFileIn(const QString &dir) {
  const QByteArray d = FileNameToBytes(dir);
  int fd = sys::Open(d.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    QByteArray templ = d + (d.endsWith('/') ? "" : "/") + "staging-XXXXXX.tmp";
    // MkOSTemps replaces the X characters in place, so templ holds the real name for the unlink
    // that follows; the 4 is the length of ".tmp".
    fd = sys::MkOSTemps(templ.data(), 4, O_CLOEXEC);
    if (fd >= 0) {
      const int saved = errno;
      // The file lives on through its open descriptor, and its space is freed at the last close.
      sys::Unlink(templ.constData());
      errno = saved;
    }
  }
  return fd;
}

}  // namespace arcavel
