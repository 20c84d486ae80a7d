#include "backup/DestinationFolder.h"

#include "base/PathUtils.h"
#include "platform/ErrorCodes.h"
#include "platform/FileAttributes.h"
#include "platform/FileName.h"
#include "platform/FileStat.h"
#include "platform/OwnTemporaries.h"

#include <algorithm>
#include <atomic>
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

namespace {
std::atomic<int> readersSet{-1};
}

int TFolderPrefetch::Readers() {
  if (const int set = readersSet.load(); set >= 0) return set;
  // Listings of cached folders scale with the cores; past a few, the walk's own thread is the limit.
  return int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

void TFolderPrefetch::SetReaders(int readers) { readersSet = readers; }

TFolderPrefetch::TFolderPrefetch(QString root, bool removeLeftovers, int readers)
    : root_(std::move(root)), removeLeftovers_(removeLeftovers) {
  for (int i = 0; i < std::max(readers, 1); ++i) threads_.emplace_back([this] { Work(); });
}

TFolderPrefetch::~TFolderPrefetch() {
  {
    std::lock_guard lock(m_);
    stop_ = true;
  }
  cv_.notify_all();
  for (std::thread &t : threads_) t.join();
}

int TFolderPrefetch::OutstandingLocked(bool source) const {
  const auto queued = std::count_if(queue_.begin(), queue_.end(), [&](const TJob &j) { return j.Source == source; });
  return int(queued) + int(source ? busySource_.size() + doneSource_.size() : busy_.size() + done_.size());
}

std::deque<TFolderPrefetch::TJob>::iterator TFolderPrefetch::FindQueuedLocked(const QString &dir, bool source) {
  return std::find_if(queue_.begin(), queue_.end(), [&](const TJob &j) { return j.Source == source && j.Dir == dir; });
}

// Removes dir from the queue; true when it was there.
bool TFolderPrefetch::UnqueueLocked(const QString &dir, bool source) {
  const auto it = FindQueuedLocked(dir, source);
  if (it == queue_.end()) return false;
  queue_.erase(it);
  return true;
}

void TFolderPrefetch::Request(const QString &dir) {
  {
    std::lock_guard lock(m_);
    if (busy_.contains(dir) || FindQueuedLocked(dir, false) != queue_.end()) return;
    if (const auto it = done_.constFind(dir); it != done_.cend()) {
      if ((*it)->Folder.IsOpen() || !(*it)->Known) return;
      done_.erase(it);
    }
    if (OutstandingLocked(false) >= kMaxOutstanding) return;
    queue_.push_back({dir, false});
  }
  cv_.notify_one();
}

void TFolderPrefetch::RequestSource(const QString &dir) {
  {
    std::lock_guard lock(m_);
    if (busySource_.contains(dir) || doneSource_.contains(dir) || FindQueuedLocked(dir, true) != queue_.end()) return;
    if (OutstandingLocked(true) >= kMaxOutstanding) return;
    queue_.push_back({dir, true});
  }
  cv_.notify_one();
}

std::unique_ptr<TFolderListing> TFolderPrefetch::Take(const QString &dir) {
  std::unique_lock lock(m_);
  if (UnqueueLocked(dir, false)) {
    // Not begun: read here rather than wait behind the others.
    lock.unlock();
    auto listing = std::make_unique<TFolderListing>();
    ReadFolderListing(root_, dir, removeLeftovers_, true, *listing);
    return listing;
  }
  cv_.wait(lock, [&] { return !busy_.contains(dir); });
  const std::shared_ptr<TFolderListing> listing = done_.take(dir);
  lock.unlock();
  if (!listing || std::chrono::steady_clock::now() - listing->ReadAt > kMaxAge) return nullptr;
  return std::make_unique<TFolderListing>(std::move(*listing));
}

std::unique_ptr<TSourceListing> TFolderPrefetch::TakeSource(const QString &dir) {
  std::unique_lock lock(m_);
  if (UnqueueLocked(dir, true)) return nullptr;  // the walk reads it itself
  cv_.wait(lock, [&] { return !busySource_.contains(dir); });
  const std::shared_ptr<TSourceListing> listing = doneSource_.take(dir);
  lock.unlock();
  if (!listing || std::chrono::steady_clock::now() - listing->ReadAt > kMaxAge) return nullptr;
  return std::make_unique<TSourceListing>(std::move(*listing));
}

void TFolderPrefetch::Drop(const QString &dir, bool source) {
  std::unique_lock lock(m_);
  if (UnqueueLocked(dir, source)) return;
  cv_.wait(lock, [&] { return !(source ? busySource_ : busy_).contains(dir); });
  if (source)
    doneSource_.remove(dir);
  else
    done_.remove(dir);
}

void TFolderPrefetch::Work() {
  std::unique_lock lock(m_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    const TJob job = queue_.front();
    queue_.pop_front();
    (job.Source ? busySource_ : busy_).insert(job.Dir);
    lock.unlock();
    if (job.Source) {
      auto listing = std::make_shared<TSourceListing>();
      listing->ReadAt = std::chrono::steady_clock::now();
      listing->Rc = ListFolder(job.Dir, listing->Entries);
      lock.lock();
      busySource_.remove(job.Dir);
      doneSource_.insert(job.Dir, std::move(listing));
    } else {
      auto listing = std::make_shared<TFolderListing>();
      ReadFolderListing(root_, job.Dir, removeLeftovers_, true, *listing);
      lock.lock();
      busy_.remove(job.Dir);
      done_.insert(job.Dir, std::move(listing));
    }
    cv_.notify_all();
  }
}

}  // namespace arcavel
