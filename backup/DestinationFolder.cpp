#include "backup/DestinationFolder.h"

#include "base/PathUtils.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/OwnTemporaries.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

uint32_t DestinationEntry(const QString &path, TFindData &data, int dirFd) {
  data = TFindData();
  const QByteArray bytes = FileNameToBytes(path);
  const qsizetype slash = bytes.lastIndexOf('/');
  if (uint32_t rc = dirFd >= 0 ? StatAt(dirFd, bytes.constData() + slash + 1, false, data.Stat)
                               : StatPath(bytes, false, data.Stat))
    return rc;
  data.FileName = path.mid(path.lastIndexOf(u'/') + 1);
  data.Attr = AttributesWithoutArchive(bytes.constData() + slash + 1, bytes.size() - slash - 1, data.Stat);
  data.Size = data.Stat.IsRegular() ? data.Stat.size : 0;
  data.LastWriteTime = TimeSpecToFileTime(data.Stat.mtime);
  data.LastAccessTime = TimeSpecToFileTime(data.Stat.atime);
  return 0;
}

uint32_t ListFolder(const QString &dir, std::vector<TFindData> &out) {
  out.clear();
  TSearchRec rec;
  uint32_t rc = FindFirst(AddPathDelimiter(dir) + u'*', faAnyFile, rec);
  while (rc == 0) {
    if (rec.Name != QLatin1String(".") && rec.Name != QLatin1String("..")) out.push_back(rec.FindData);
    rc = FindNext(rec);
  }
  FindClose(rec);
  return (rc == ERROR_NO_MORE_FILES || rc == ERROR_FILE_NOT_FOUND) ? 0 : rc;
}

QByteArray BaseName(const QString &path) { return FileNameToBytes(path.mid(path.lastIndexOf(u'/') + 1)); }

uint32_t TFolderNames::Load(const QString &root, const QString &dir, bool removeLeftovers) {
  Close();
  dir_ = dir;
  names_.clear();
  known_ = false;
  const uint32_t rc = folder_.OpenInside(root, dir);
  if (rc != 0) {
    known_ = rc == ERROR_PATH_NOT_FOUND;  // a folder that is not there holds nothing
    return known_ ? 0 : rc;
  }
  // Read from the open folder itself: no second descriptor and no directory stream.
  const uint32_t readRc = ReadFolderNames(folder_.Fd(), [&](const char *name, size_t len) {
    if (removeLeftovers && IsOwnTempName(name) && RemoveOwnLeftover(folder_.Fd(), name)) return;
    names_.insert(FileNameFromBytes(name, qsizetype(len)));
  });
  known_ = readRc == 0;
  return 0;
}

uint32_t TFolderNames::Entry(const QString &path, TFindData &data) const {
  const qsizetype slash = path.lastIndexOf(u'/');
  const bool here = folder_.IsOpen() && slash >= 0 && QStringView(path).left(slash) == dir_;
  return DestinationEntry(path, data, here ? folder_.Fd() : -1);
}

bool TFolderNames::MayExist(const QString &path) const {
  if (!known_) return true;
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0 || QStringView(path).left(slash) != dir_) return true;
  return names_.contains(path.mid(slash + 1));
}

void TFolderNames::Close() { folder_.Close(); }

}  // namespace arcavel
