// The read side of a ZIP archive as a storage.

#include "copyengine/ZipStorage.h"

#include "base/FileTimes.h"
#include "copyengine/ZipRead.h"
#include "platform/ErrorCodes.h"

namespace arcavel {

namespace {

// Entries above this size are staged in a file, not in memory.
constexpr int64_t kInMemory = 16 << 20;

}  // namespace

TZipStorage::TZipStorage(TZipRead &zip, QString shown) : zip_(zip), shown_(std::move(shown)) {}

QString TZipStorage::Shown(const QString &path) const {
  return path.isEmpty() ? shown_ : shown_ + u':' + path;
}

// Built once, at the first List or OpenRead; a later change of the archive's directory is not
// seen. The entry "a/b/c.txt" gives the root the folder a, a the folder b, and "a/b" the file
// c.txt.
void TZipStorage::Index() {
  if (indexed_) return;
  indexed_ = true;
  // The root exists from the start, so an archive without entries lists as an empty folder and not
  // as a missing path.
  folders_[QString()];
  const auto &dir = zip_.Directory();
  for (int i = 0; i < int(dir.size()); ++i) {
    const TPkHeader &h = dir[size_t(i)];
    QString name = h.Name;
    while (name.endsWith(u'/')) name.chop(1);
    if (name.isEmpty()) continue;
    // Every level of the name is a folder of the listing, also where the archive holds no entry
    // for it.
    const QStringList parts = name.split(u'/', Qt::SkipEmptyParts);
    QString folder;
    for (qsizetype p = 0; p + 1 < parts.size(); ++p) {
      auto &level = folders_[folder];
      // An entry already there stays: the archive may hold a record of its own for this folder,
      // with a time that the implied one lacks.
      if (!level.count(parts[p])) {
        TStorageEntry e;
        e.Name = parts[p];
        e.Kind = TStorageKind::Folder;
        level[parts[p]] = {-1, e};
      }
      folder = StoragePath(folder, parts[p]);
      folders_[folder];
    }
    TStorageEntry e;
    e.Name = parts.last();
    e.Kind = h.Folder ? TStorageKind::Folder : TStorageKind::File;
    e.Size = h.Folder ? 0 : h.USize;
    e.Time = int64_t(FileDateToUnixTime(h.TimeStamp));
    e.TimeKnown = true;
    // Assigned, not inserted: a folder record that comes after its files replaces the entry they
    // implied, and of two records with one name the later wins.
    folders_[folder][e.Name] = {h.Folder ? -1 : i, e};
    if (h.Folder) folders_[StoragePath(folder, e.Name)];
  }
}

uint32_t TZipStorage::List(const QString &folder, std::vector<TStorageEntry> &out) {
  out.clear();
  Index();
  const auto it = folders_.find(folder);
  if (it == folders_.end()) return Fail(ERROR_PATH_NOT_FOUND, Shown(folder));
  for (const auto &[name, entry] : it->second) out.push_back(entry.second);
  return Ok();
}

uint32_t TZipStorage::OpenRead(const QString &path, std::unique_ptr<TStream> &out) {
  out.reset();
  zipError_ = 0;
  Index();
  // Without a slash cut is -1: the folder is the root and mid(0) gives the whole path.
  const qsizetype cut = path.lastIndexOf(u'/');
  const auto folder = folders_.find(cut < 0 ? QString() : path.left(cut));
  if (folder == folders_.end()) return Fail(ERROR_PATH_NOT_FOUND, Shown(path));
  const auto entry = folder->second.find(path.mid(cut + 1));
  if (entry == folder->second.end() || entry->second.first < 0)
    return Fail(ERROR_FILE_NOT_FOUND, Shown(path));
  // The entry is unpacked completely before out is set, so damage found near its end gives an
  // error and no stream.
  std::unique_ptr<TStream> staged;
  if (const uint32_t c = StagingStream(entry->second.second.Size, kInMemory, staged); c != 0)
    return Fail(c, Shown(path));
  try {
    if (!zip_.ExtractToStream(entry->second.first, *staged)) return Fail(ERROR_FILE_NOT_FOUND, Shown(path));
  } catch (const EZipError &e) {
    zipError_ = e.ZipError();
    return Fail(ERROR_FILE_CORRUPT,
                e.Message() + (e.SysErrorMsg().isEmpty() ? QString() : u' ' + e.SysErrorMsg()));
  } catch (const std::exception &e) {
    return Fail(ERROR_READ_FAULT, QString::fromLocal8Bit(e.what()));
  }
  staged->Seek(0, soBeginning);
  out = std::move(staged);
  return Ok();
}

}  // namespace arcavel
