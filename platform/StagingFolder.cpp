#include "platform/StagingFolder.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

#include <QDir>

#include <cerrno>
#include <cstdlib>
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
  QDir().mkpath(cache + QStringLiteral("/arcavel"));
  if (EnsurePrivateFolder(FileNameToBytes(fallback)) == 0) {
    if (error) *error = 0;
    return fallback;
  }
  if (error) *error = code;
  return QString();
}

TStagingFile::~TStagingFile() { Remove(); }

uint32_t TStagingFile::Create(const QString &stem, const QString &suffix) {
  Remove();
  uint32_t code = 0;
  const QString folder = StagingFolder(&code);
  if (folder.isEmpty()) return code ? code : ERROR_PATH_NOT_FOUND;
  const QByteArray suffixBytes = FileNameToBytes(suffix);
  QByteArray templ = FileNameToBytes(folder + u'/' + stem) + "-XXXXXX" + suffixBytes;
  const int fd = ::mkostemps(templ.data(), static_cast<int>(suffixBytes.size()), O_CLOEXEC);
  if (fd < 0) return LastError();
  ::close(fd);
  path_ = FileNameFromBytes(templ);
  return 0;
}

void TStagingFile::Remove() {
  if (!path_.isEmpty()) ::unlink(FileNameToBytes(path_).constData());
  path_.clear();
}

}  // namespace arcavel
