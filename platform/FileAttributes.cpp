#include "platform/FileAttributes.h"

#include "platform/FileCalls.h"
#include "platform/PathCalls.h"

#include "platform/ArchiveState.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace arcavel {

bool IsHiddenName(const char *name, qsizetype len) {
  if (len <= 0 || name[0] != '.') return false;
  return !(len == 1 || (len == 2 && name[1] == '.'));
}

uint32_t AttributesWithoutArchive(const char *name, qsizetype len, const TFileStat &st) {
  uint32_t attr = 0;
  if (st.IsLink()) {
    attr |= faReparsePoint;
  } else if ((st.mode & S_IWUSR) == 0) {
    attr |= faReadOnly;
  }
  if (st.IsDir()) attr |= faDirectory;
  if (IsHiddenName(name, len)) attr |= faHidden;
  return attr;
}

namespace {

// The last name of an absolute path without trailing "/".
void LastName(const QByteArray &abs, const char *&name, qsizetype &len) {
  const qsizetype slash = abs.lastIndexOf('/');
  name = abs.constData() + slash + 1;
  len = abs.size() - slash - 1;
}

}  // namespace

uint32_t FileGetAttributes(const QString &path, bool followLink, uint32_t *error, TFileStat *stOut) {
  TFileStat st;
  const QByteArray abs = AbsolutePathBytes(FileNameToBytes(path));
  const uint32_t code = path.isEmpty() ? ERROR_FILE_NOT_FOUND : StatPath(abs, followLink, st);
  if (error) *error = code;
  if (code != 0) return INVALID_FILE_ATTRIBUTES;
  const char *name;
  qsizetype len;
  LastName(abs, name, len);
  uint32_t attr = AttributesWithoutArchive(name, len, st);
  if (st.IsLink()) {
    // A link to a folder is a linked folder (see DirectorySearch.h).
    TFileStat target;
    if (StatPath(abs, true, target) == 0 && target.IsDir()) attr |= faDirectory;
  }
  if (TArchiveStateStore::Default().IsArchiveSet(abs, st)) attr |= faArchive;
  if (attr == 0) attr = faNormal;
  if (stOut) *stOut = st;
  return attr;
}

namespace {

// The permission bits that attr's read-only bit asks of a file with the bits mode.
mode_t ModeForAttributes(mode_t mode, uint32_t attr) {
  const bool wantReadOnly = (attr & faReadOnly) != 0;
  const bool isReadOnly = (mode & S_IWUSR) == 0;
  if (wantReadOnly == isReadOnly) return mode & 07777;
  return wantReadOnly ? (mode & 07777 & ~0222) : ((mode & 07777) | S_IWUSR);
}

}  // namespace

uint32_t FileSetAttributes(const QString &path, uint32_t attr, bool followLink) {
  if (path.isEmpty()) return ERROR_FILE_NOT_FOUND;
  attr &= faSettable;
  const QByteArray abs = AbsolutePathBytes(FileNameToBytes(path));
  TFileStat st;
  if (const uint32_t code = StatPath(abs, followLink, st)) return code;
  if (!st.IsLink()) {
    const mode_t mode = ModeForAttributes(mode_t(st.mode), attr);
    if (mode != (st.mode & 07777)) {
      // Through the file found, never through a link put in its place since: a followed link
      // changes its target, the link itself was excluded above.
      const int fd = sys::Open(abs.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
      // A file its user may not read: the call that leaves a link in the last place alone.
      if (fd < 0 && errno == EACCES)
        return ::fchmodat(AT_FDCWD, abs.constData(), mode, followLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : LastError();
      if (fd < 0) return LastError();
      TFileStat now;
      uint32_t rc = StatFd(fd, now);
      if (rc == 0 && (now.dev != st.dev || now.ino != st.ino)) rc = ERROR_CANT_RESOLVE_FILENAME;
      if (rc == 0 && sys::FChMod(fd, mode) != 0) rc = LastError();
      sys::Close(fd);
      if (rc != 0) return rc;
    }
  }
  TArchiveStateStore &store = TArchiveStateStore::Default();
  return (attr & faArchive) ? store.Set(abs) : store.Clear(abs, st);
}

uint32_t FileSetAttributesFd(int fd, const QString &path, uint32_t attr) {
  attr &= faSettable;
  TFileStat st;
  if (const uint32_t code = StatFd(fd, st)) return code;
  const mode_t mode = ModeForAttributes(mode_t(st.mode), attr);
  if (mode != (st.mode & 07777) && sys::FChMod(fd, mode) != 0) return LastError();
  if (path.isEmpty()) return 0;
  const QByteArray abs = AbsolutePathBytes(FileNameToBytes(path));
  TArchiveStateStore &store = TArchiveStateStore::Default();
  return (attr & faArchive) ? store.Set(abs) : store.Clear(abs, st);
}

}  // namespace arcavel
