#include "backup/DestinationFolder.h"

#include "base/PathUtils.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/OwnTemporaries.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

namespace {

void FillEntry(const QString &path, const QByteArray &bytes, qsizetype slash, TFindData &data) {
  data.FileName = path.mid(path.lastIndexOf(u'/') + 1);
  data.Attr = AttributesWithoutArchive(bytes.constData() + slash + 1, bytes.size() - slash - 1, data.Stat);
  data.Size = data.Stat.IsRegular() ? data.Stat.size : 0;
  data.LastWriteTime = TimeSpecToFileTime(data.Stat.mtime);
  data.LastAccessTime = TimeSpecToFileTime(data.Stat.atime);
}

}  // namespace

uint32_t DestinationEntry(const QString &path, TFindData &data, int dirFd) {
  data = TFindData();
  const QByteArray bytes = FileNameToBytes(path);
  const qsizetype slash = bytes.lastIndexOf('/');
  if (uint32_t rc = dirFd >= 0 ? StatAt(dirFd, bytes.constData() + slash + 1, false, data.Stat)
                               : StatPath(bytes, false, data.Stat))
    return rc;
  FillEntry(path, bytes, slash, data);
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

void ReadFolderListing(const QString &root, const QString &dir, bool removeLeftovers, bool withStats,
                       TFolderListing &out) {
  out.Dir = dir;
  out.ReadAt = std::chrono::steady_clock::now();
  const uint32_t rc = out.Folder.OpenInside(root, dir);
  if (rc != 0) {
    out.Known = rc == ERROR_PATH_NOT_FOUND;  // a folder that is not there holds nothing
    out.Rc = out.Known ? 0 : rc;
    return;
  }
  // Read from the open folder itself: no second descriptor and no directory stream.
  const int fd = out.Folder.Fd();
  const uint32_t readRc = ReadFolderNames(fd, [&](const char *name, size_t len) {
    if (removeLeftovers && IsOwnTempName(name) && RemoveOwnLeftover(fd, name)) return;
    const QString n = FileNameFromBytes(name, qsizetype(len));
    if (TFileStat st; withStats && StatAt(fd, name, false, st) == 0) out.Stats.insert(n, st);
    out.Names.insert(n);
  });
  out.Known = readRc == 0;
}

uint32_t TFolderNames::Load(const QString &root, const QString &dir, bool removeLeftovers) {
  Close();
  TFolderListing listing;
  ReadFolderListing(root, dir, removeLeftovers, false, listing);
  return Take(std::move(listing));
}

uint32_t TFolderNames::Adopt(TFolderListing &&listing) {
  Close();
  return Take(std::move(listing));
}

uint32_t TFolderNames::Take(TFolderListing &&listing) {
  dir_ = std::move(listing.Dir);
  folder_ = std::move(listing.Folder);
  names_ = std::move(listing.Names);
  stats_ = std::move(listing.Stats);
  known_ = listing.Known;
  return listing.Rc;
}

uint32_t TFolderNames::Entry(const QString &path, TFindData &data) const {
  const qsizetype slash = path.lastIndexOf(u'/');
  const bool here = folder_.IsOpen() && slash >= 0 && QStringView(path).left(slash) == dir_;
  if (here && !stats_.isEmpty()) {
    const auto it = stats_.constFind(path.mid(slash + 1));
    if (it != stats_.cend()) {
      data = TFindData();
      data.Stat = *it;
      const QByteArray bytes = FileNameToBytes(path);
      FillEntry(path, bytes, bytes.lastIndexOf('/'), data);
      return 0;
    }
  }
  return DestinationEntry(path, data, here ? folder_.Fd() : -1);
}

bool TFolderNames::MayExist(const QString &path) const {
  if (!known_) return true;
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0 || QStringView(path).left(slash) != dir_) return true;
  return names_.contains(path.mid(slash + 1));
}

void TFolderNames::Close() {
  folder_.Close();
  stats_.clear();
}

TDestinationPrefetch::TDestinationPrefetch(QString root, bool removeLeftovers)
    : root_(std::move(root)), removeLeftovers_(removeLeftovers), thread_([this] { Work(); }) {}

TDestinationPrefetch::~TDestinationPrefetch() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void TDestinationPrefetch::Request(const QString &dir) {
  {
    std::lock_guard lock(m_);
    if (queue_.size() + size_t(done_.size()) >= kMaxOutstanding) return;
    queue_.push_back(dir);
  }
  cv_.notify_all();
}

std::unique_ptr<TFolderListing> TDestinationPrefetch::Take(const QString &dir) {
  std::unique_lock lock(m_);
  // Requests are read in the walk's order and a folder is taken after its subtree: the folder
  // is next in line or already read.
  cv_.wait(lock, [&] { return busy_ != dir && std::find(queue_.begin(), queue_.end(), dir) == queue_.end(); });
  const std::shared_ptr<TFolderListing> listing = done_.take(dir);
  lock.unlock();
  if (!listing || std::chrono::steady_clock::now() - listing->ReadAt > kMaxAge) return nullptr;
  return std::make_unique<TFolderListing>(std::move(*listing));
}

void TDestinationPrefetch::Work() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    busy_ = queue_.front();
    queue_.pop_front();
    lock.unlock();
    auto listing = std::make_shared<TFolderListing>();
    ReadFolderListing(root_, busy_, removeLeftovers_, true, *listing);
    lock.lock();
    done_.insert(busy_, std::move(listing));
    busy_.clear();
    cv_.notify_all();
  }
}

}  // namespace arcavel
