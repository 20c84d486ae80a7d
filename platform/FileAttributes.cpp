#include "platform/FileAttributes.h"

#include "platform/PathCalls.h"

#include "platform/ArchiveState.h"
#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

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

uint32_t FileSetAttributes(const QString &path, uint32_t attr, bool followLink) {
  if (path.isEmpty()) return ERROR_FILE_NOT_FOUND;
  attr &= faSettable;
  const QByteArray abs = AbsolutePathBytes(FileNameToBytes(path));
  TFileStat st;
  if (const uint32_t code = StatPath(abs, followLink, st)) return code;
  if (!st.IsLink()) {
    const bool wantReadOnly = (attr & faReadOnly) != 0;
    const bool isReadOnly = (st.mode & S_IWUSR) == 0;
    if (wantReadOnly != isReadOnly) {
      const mode_t mode = wantReadOnly ? (st.mode & 07777 & ~0222) : ((st.mode & 07777) | S_IWUSR);
      // A followed link changes its target (chmod follows); the link itself was excluded above.
      if (sys::ChMod(abs.constData(), mode) != 0) return LastError();
    }
  }
  TArchiveStateStore &store = TArchiveStateStore::Default();
  return (attr & faArchive) ? store.Set(abs) : store.Clear(abs, st);
}

}  // namespace arcavel
