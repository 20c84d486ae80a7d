/*
 * Answers what a destination folder holds with as few system calls as possible, and reads folders
 * ahead of the walk on separate threads. ReadFolderListing fills a listing, which TFolderNames
 * loads or adopts and then consults: values first, then names, then the file system. In
 * TFolderPrefetch a folder moves from queued to busy to done under one mutex, and Take or
 * TakeSource hands it to the walk; the reading itself runs unlocked. Methods ending in Locked
 * expect that mutex to be held. Finished listings come back through Discard, so that readers free
 * them.
 */
#include "backup/DestinationFolder.h"

#include "base/PathUtils.h"
#include "base/SpinWait.h"
#include "model/DestNames.h"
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

// name: the entry's name, nameBytes: its byte form.
void FillEntry(QString name, const char *nameBytes, qsizetype len, TFindData &data) {
  // data.Stat has to be filled before this call, as the other fields are derived from it. Anything
  // but a regular file gets size 0.
  data.FileName = std::move(name);
  data.Attr = AttributesWithoutArchive(nameBytes, len, data.Stat);
  data.Size = data.Stat.IsRegular() ? data.Stat.size : 0;
  data.LastWriteTime = TimeSpecToFileTime(data.Stat.mtime);
  data.LastAccessTime = TimeSpecToFileTime(data.Stat.atime);
}

}  // namespace

uint32_t DestinationEntry(const QString &path, TFindData &data, int dirFd) {
  data = TFindData();
  const QByteArray bytes = FileNameToBytes(path);
  const qsizetype slash = bytes.lastIndexOf('/');
  // With an open folder just the last level of path is looked up, so the caller must make sure
  // dirFd is that folder. For "/b/x/f.txt" the slash is at 4, and the name starts at 5 with length
  // 10 - 4 - 1 = 5. Without a slash the index is -1 and the whole path is the name.
  if (uint32_t rc = dirFd >= 0 ? StatAt(dirFd, bytes.constData() + slash + 1, false, data.Stat)
                               : StatPath(bytes, false, data.Stat))
    return rc;
  FillEntry(path.mid(path.lastIndexOf(u'/') + 1), bytes.constData() + slash + 1, bytes.size() - slash - 1, data);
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
  // Both codes mean that the entries ran out or that there were none. After another error, out
  // keeps what was read up to then, so the result has to be checked first.
  return (rc == ERROR_NO_MORE_FILES || rc == ERROR_FILE_NOT_FOUND) ? 0 : rc;
}

QByteArray BaseName(const QString &path) { return FileNameToBytes(path.mid(path.lastIndexOf(u'/') + 1)); }

void ReadFolderListing(const QString &root, const QString &dir, bool removeLeftovers, bool withStats,
                       TFolderListing &out) {
  out.Dir = dir;
  // Taken before reading, so the age that is later compared with kMaxAge covers the oldest value
  // in the listing.
  out.ReadAt = std::chrono::steady_clock::now();
  const uint32_t rc = out.Folder.OpenInside(root, dir);
  if (rc != 0) {
    // A missing folder ends as Known with no names and Rc 0, but with Folder closed; Request
    // recognises it by that combination.
    out.Known = rc == ERROR_PATH_NOT_FOUND;  // a folder that is not there holds nothing
    out.Rc = out.Known ? 0 : rc;
    return;
  }
  // Read from the open folder itself: no second descriptor and no directory stream.
  const int fd = out.Folder.Fd();
  const uint32_t readRc = ReadFolderNames(fd, [&](const char *name, size_t len) {
    // A leftover that was removed stays out of the listing; one that could not be removed is
    // listed like other names.
    if (removeLeftovers && IsOwnTempName(name) && RemoveOwnLeftover(fd, name)) return;
    const QString n = FileNameFromBytes(name, qsizetype(len));
    // If the values cannot be read, the name is still recorded, and a later look-up asks the file
    // system for it.
    if (TFileStat st; withStats && StatAt(fd, name, false, st) == 0) out.Stats.insert(n, st);
    out.Names.insert(n);
  });
  // After a failed read the names may be incomplete, and a name missing from them then proves
  // nothing.
  out.Known = readRc == 0;
}

uint32_t TFolderNames::Load(const QString &root, const QString &dir, bool removeLeftovers) {
  Close();
  TFolderListing listing;
  ReadFolderListing(root, dir, removeLeftovers, false, listing);
  return Take(std::move(listing));
}

// Only the current folder's data is exchanged; the listing keeps its own Known and Rc beside the
// former names. Afterwards it is fit for freeing, not for another look-up.
uint32_t TFolderNames::Adopt(TFolderListing &listing) {
  // The folder's former names and values change places with the listing's, whose holder frees
  // them (TFolderPrefetch::Discard): freeing a folder's names costs as much as looking them up.
  std::swap(dir_, listing.Dir);
  std::swap(folder_, listing.Folder);
  names_.swap(listing.Names);
  stats_.swap(listing.Stats);
  known_ = listing.Known;
  return listing.Rc;
}

uint32_t TFolderNames::Take(TFolderListing &&listing) {
  dir_ = std::move(listing.Dir);
  folder_ = std::move(listing.Folder);
  names_ = std::move(listing.Names);
  stats_ = std::move(listing.Stats);
  known_ = listing.Known;
  return listing.Rc;
}

uint32_t TFolderNames::Entry(const QString &path, TFindData &data) const { return Lookup(path, data, false); }

uint32_t TFolderNames::Find(const QString &path, TFindData &data) const { return Lookup(path, data, true); }

// Splits path at its last slash and checks whether the parent is the loaded folder. Entry passes
// namesFirst as false, so it does not conclude from the names that a file is missing; Find does.
uint32_t TFolderNames::Lookup(const QString &path, TFindData &data, bool namesFirst) const {
  const qsizetype slash = path.lastIndexOf(u'/');
  const bool inDir = slash >= 0 && QStringView(path).left(slash) == dir_;
  return LookupName(inDir ? path.mid(slash + 1) : QString(), inDir, path, data, namesFirst);
}

uint32_t TFolderNames::FindName(const QString &dir, const QString &name, TFindData &data) const {
  if (dir != dir_) return Find(AddPath(dir, name), data);
  // The empty path tells LookupName to build it from dir_ and name, which happens only if the file
  // system must be asked.
  return LookupName(name, true, QString(), data, true);
}

// path: the entry's path, or empty for name in the open folder (built only when it is needed).
uint32_t TFolderNames::LookupName(QString name, bool inDir, const QString &path, TFindData &data,
                                  bool namesFirst) const {
  // A folder that did not exist is loaded but not open. Its names are still known to be none, so
  // the test further down can answer without a descriptor.
  const bool here = folder_.IsOpen() && inDir;
  // Values read with the listing answer first: a name they hold is in the folder.
  if (here && !stats_.isEmpty()) {
    const auto it = stats_.constFind(name);
    if (it != stats_.cend()) {
      data = TFindData();
      data.Stat = *it;
      // Only a name that begins with a dot can be hidden; others need not be converted.
      const QByteArray bytes = name.startsWith(u'.') ? FileNameToBytes(name) : QByteArray();
      FillEntry(std::move(name), bytes.constData(), bytes.size(), data);
      return 0;
    }
  }
  // All conditions are needed: an incomplete list or another folder says nothing about the name.
  if (namesFirst && known_ && inDir && !names_.contains(name)) {
    data = TFindData();
    return ERROR_FILE_NOT_FOUND;
  }
  return DestinationEntry(path.isEmpty() ? AddPath(dir_, name) : path, data, here ? folder_.Fd() : -1);
}

// Answers true whenever the names cannot decide, so callers may skip work on false but must still
// look on true.
bool TFolderNames::MayExist(const QString &path) const {
  if (!known_) return true;
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0 || QStringView(path).left(slash) != dir_) return true;
  return names_.contains(path.mid(slash + 1));
}

// dir_, names_ and known_ are left as they are; Load replaces them through Take right after
// closing.
void TFolderNames::Close() {
  folder_.Close();
  stats_.clear();
}

namespace {
std::atomic<int> readersSet{-1};
}

int TFolderPrefetch::Readers() {
  if (const int set = readersSet.load(); set >= 0) return set;
  // Listings of cached folders scale with the cores; past a few, the walk's own thread is the
  // limit. Asked once: the walk asks for every folder, and each answer reads a system file.
  static const int cores = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  return cores;
}

void TFolderPrefetch::SetReaders(int readers) { readersSet = readers; }

TFolderPrefetch::TFolderPrefetch(QString root, bool removeLeftovers, int readers)
    : root_(std::move(root)), removeLeftovers_(removeLeftovers) {
  // Set before the first thread starts, because Work reads it without further synchronisation.
  spin_ = SpareCores(readers);
  for (int i = 0; i < std::max(readers, 1); ++i) threads_.emplace_back([this] { Work(); });
}

void TFolderPrefetch::Discard(std::unique_ptr<TFolderListing> listing) {
  std::lock_guard lock(m_);
  trash_.push_back(std::move(listing));
}

void TFolderPrefetch::Discard(std::vector<TFindData> &&entries) {
  std::lock_guard lock(m_);
  trashSource_.push_back(std::move(entries));
}

TFolderPrefetch::~TFolderPrefetch() {
  {
    std::lock_guard lock(m_);
    // Set under the lock so that a reader between testing its condition and falling asleep cannot
    // miss the wake-up. The lock must be released before the joins, as readers need it to finish.
    // Jobs still queued are not read.
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread &t : threads_) t.join();
}

void TFolderPrefetch::SetDescent(TDescend descend, const QString &srcRoot, const QString &destRoot, int32_t destCase) {
  std::lock_guard lock(m_);
  descentCase_ = destCase;
  descend_ = std::move(descend);
  // The trailing "/" keeps "/src2/" from passing as part of "/src" in the prefix test.
  descentSource_ = AddPathDelimiter(srcRoot);
  descentDest_ = destRoot;
}

int TFolderPrefetch::OutstandingLocked(bool source) const {
  return source ? int(queuedSource_.size() + busySource_.size() + doneSource_.size())
                : int(queued_.size() + busy_.size() + done_.size());
}

bool TFolderPrefetch::QueuedLocked(const QString &dir, bool source) const {
  return (source ? queuedSource_ : queued_).contains(dir);
}

void TFolderPrefetch::EnqueueLocked(const QString &dir, bool source, const TWalkKey &key) {
  // The sequence number makes each map key unique and keeps equal walk keys in order of request.
  // Keys compare element by element: {0}, {0,1}, {0,kWalkEnd}, {1}. The index can store map
  // iterators because they stay valid while other entries come and go. The caller must have
  // checked that dir is not queued yet.
  const auto it = queue_.emplace(std::pair(key, seq_++), TJob{dir, source}).first;
  (source ? queuedSource_ : queued_).insert(dir, it);
  jobCount_ = queue_.size();
  work_.notify_one();
}

// Removes dir from the queue; true when it was there.
bool TFolderPrefetch::UnqueueLocked(const QString &dir, bool source) {
  QHash<QString, TQueue::iterator> &index = source ? queuedSource_ : queued_;
  const auto it = index.find(dir);
  if (it == index.end()) return false;
  // The map entry goes first, since the index entry holds the iterator that leads to it.
  queue_.erase(*it);
  index.erase(it);
  jobCount_ = queue_.size();
  return true;
}

void TFolderPrefetch::Request(const QString &dir, const TWalkKey &key) {
  std::lock_guard lock(m_);
  if (busy_.contains(dir) || QueuedLocked(dir, false)) return;
  if (const auto it = done_.constFind(dir); it != done_.cend()) {
    // A listing with an open folder, or one that failed, is kept. The rest are folders that were
    // missing, which the walk may have made since.
    if ((*it)->Folder.IsOpen() || !(*it)->Known) return;
    done_.erase(it);
  }
  if (OutstandingLocked(false) >= kMaxOutstanding) return;
  EnqueueLocked(dir, false, key);
}

void TFolderPrefetch::RequestSource(const QString &dir, const TWalkKey &key) {
  std::lock_guard lock(m_);
  // A new request cancels an earlier DropBelow, so a reading still under way keeps its result.
  dropped_.remove(dir);
  if (busySource_.contains(dir) || doneSource_.contains(dir) || QueuedLocked(dir, true)) return;
  if (OutstandingLocked(true) >= kMaxSourceOutstanding) return;
  EnqueueLocked(dir, true, key);
}

// Queues the subfolders of a source folder read ahead that the walk will enter, so that the
// readers are ahead of the walk also where it goes down.
void TFolderPrefetch::DescendLocked(const QString &dir, const TWalkKey &key, const std::vector<TFindData> &entries) {
  // Runs with the mutex held, descend_ included; that callback must not call back into this
  // object, or it would block on the same mutex.
  if (!descend_ || !dir.startsWith(descentSource_)) return;
  uint32_t index = 0;
  for (const TFindData &e : entries) {
    if (!e.Stat.IsDir() || e.Stat.IsLink()) continue;  // the walk's plain subfolders
    TWalkKey childKey = key;
    // Counted before descend_ can skip the folder, so that numbering covers each plain subfolder.
    // With a skipped first folder, the second still gets index 1.
    childKey.push_back(index++);
    // Stopping at 192 leaves 64 of the 256 source places for the walk's own requests.
    if (OutstandingLocked(true) >= kMaxDescent) return;
    const QString child = AddPathDelimiter(AddPath(dir, e.FileName));
    if (busySource_.contains(child) || doneSource_.contains(child) || QueuedLocked(child, true)) continue;
    const TDescent d = descend_(child, e);
    if (d == TDescent::Skip) continue;
    EnqueueLocked(child, true, childKey);
    if (d != TDescent::Walk || OutstandingLocked(false) >= kMaxOutstanding) continue;
    // Named as the walk names it: the destination root with the folder's path below the source.
    const QString dest = RemovePathDelimiters(
        AddPath(descentDest_, DestinationDirName(RemovePathDelimiters(child.mid(descentSource_.size())), descentCase_)));
    if (busy_.contains(dest) || done_.contains(dest) || QueuedLocked(dest, false)) continue;
    // Sorts the destination behind the child's whole subtree: {2}, {2,0}, {2,kWalkEnd}, then {3}.
    childKey.push_back(kWalkEnd);
    EnqueueLocked(dest, false, childKey);
  }
}

// Waits on doneCv_, counted so that the readers wake the walk only when it waits.
template <typename Pred>
void TFolderPrefetch::WaitLocked(std::unique_lock<std::mutex> &lock, Pred done) {
  if (done()) return;
  // The lock is released between tests so that a reader can store its result, and is held again
  // when the test returns.
  if (spin_ && SpinFor([&] {
        lock.unlock();
        CpuRelax();
        lock.lock();
        return done();
      }))
    return;
  // Changed and read under the mutex, so a reader that finishes after this point sees the waiter
  // and notifies it.
  ++waiting_;
  doneCv_.wait(lock, done);
  --waiting_;
}

std::unique_ptr<TFolderListing> TFolderPrefetch::Take(const QString &dir) {
  std::unique_lock lock(m_);
  // Taking the job off the queue first keeps a reader from starting the same folder.
  if (UnqueueLocked(dir, false)) {
    // Not begun: read here rather than wait behind the others.
    lock.unlock();
    auto listing = std::make_unique<TFolderListing>();
    ReadFolderListing(root_, dir, removeLeftovers_, true, *listing);
    return listing;
  }
  WaitLocked(lock, [&] { return !busy_.contains(dir); });
  const std::shared_ptr<TFolderListing> listing = done_.take(dir);
  lock.unlock();
  // An outdated listing has already left done_, so it is freed here, outside the lock, and no
  // longer counts as outstanding.
  if (!listing || std::chrono::steady_clock::now() - listing->ReadAt > kMaxAge) return nullptr;
  return std::make_unique<TFolderListing>(std::move(*listing));
}

std::unique_ptr<TSourceListing> TFolderPrefetch::TakeSource(const QString &dir) {
  std::unique_lock lock(m_);
  if (UnqueueLocked(dir, true)) return nullptr;  // the walk reads it itself
  WaitLocked(lock, [&] { return !busySource_.contains(dir); });
  const std::shared_ptr<TSourceListing> listing = doneSource_.take(dir);
  lock.unlock();
  if (!listing || std::chrono::steady_clock::now() - listing->ReadAt > kMaxAge) return nullptr;
  return std::make_unique<TSourceListing>(std::move(*listing));
}

// False also covers a listing that is missing, not finished or too old, so it does not prove that
// the folder is absent.
bool TFolderPrefetch::HasFolder(const QString &dir, const QString &name) {
  std::lock_guard lock(m_);
  const auto it = done_.constFind(dir);
  if (it == done_.cend() || !(*it)->Folder.IsOpen()) return false;
  if (std::chrono::steady_clock::now() - (*it)->ReadAt > kMaxAge) return false;
  const auto st = (*it)->Stats.constFind(name);
  return st != (*it)->Stats.cend() && st->IsDir() && !st->IsLink();
}

void TFolderPrefetch::Drop(const QString &dir, bool source) {
  std::unique_lock lock(m_);
  if (UnqueueLocked(dir, source)) return;
  // A reading under way would still store its result afterwards, so it has to end before the
  // removal.
  WaitLocked(lock, [&] { return !(source ? busySource_ : busy_).contains(dir); });
  if (source)
    doneSource_.remove(dir);
  else
    done_.remove(dir);
}

void TFolderPrefetch::DropBelow(const QString &dir, const QString &destDir) {
  std::unique_lock lock(m_);
  // The length test leaves out dir itself; only what lies deeper is dropped.
  const auto below = [&](const QString &path) { return path.size() > dir.size() && path.startsWith(dir); };
  const QString destPrefix = AddPathDelimiter(destDir);
  const auto destBelow = [&](const QString &path) { return !destDir.isEmpty() && path.startsWith(destPrefix); };
  const auto unqueue = [&](QHash<QString, TQueue::iterator> &index, const auto &test) {
    for (auto it = index.begin(); it != index.end();) {
      if (test(it.key())) {
        queue_.erase(*it);
        it = index.erase(it);
      } else {
        ++it;
      }
    }
  };
  unqueue(queuedSource_, below);
  unqueue(queued_, destBelow);
  jobCount_ = queue_.size();
  doneSource_.removeIf([&](const auto &it) { return below(it.key()); });
  // Being read: dropped when done, without reading further down.
  for (const QString &path : std::as_const(busySource_))
    if (below(path)) dropped_.insert(path);
  // A destination listing holds its folder open: the readers finish what they began.
  if (!destDir.isEmpty()) {
    // The wait gives up the lock for a time, so finished listings are removed after it, including
    // those the readers have just stored.
    WaitLocked(lock, [&] { return std::none_of(busy_.cbegin(), busy_.cend(), destBelow); });
    done_.removeIf([&](const auto &it) { return destBelow(it.key()); });
  }
}

void TFolderPrefetch::Work() {
  std::unique_lock lock(m_);
  for (;;) {
    // What the walk is done with is freed between readings, or at once when much has gathered
    // while every reader was busy. The walk does not wake a reader for it.
    if (!stop_ && (queue_.empty() || trash_.size() + trashSource_.size() >= kMaxTrash) &&
        !(trash_.empty() && trashSource_.empty())) {
      // Moved out under the lock and destroyed without it, so that freeing many names does not
      // hold up the walk.
      auto trash = std::move(trash_);
      auto trashSource = std::move(trashSource_);
      trash_.clear();
      trashSource_.clear();
      lock.unlock();
      trash.clear();
      trashSource.clear();
      lock.lock();
      continue;
    }
    if (spin_ && queue_.empty() && !stop_) {
      lock.unlock();
      // Reads just the two atomics. Another reader may take the job before the lock is back, hence
      // the full test in the wait below.
      SpinFor([&] { return jobCount_ != 0 || stop_; });
      lock.lock();
    }
    work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    const auto first = queue_.begin();
    // Job and key are copied because the map entry is erased before the reading starts.
    const TJob job = first->second;
    const TWalkKey key = first->first.first;
    (job.Source ? queuedSource_ : queued_).remove(job.Dir);
    queue_.erase(first);
    jobCount_ = queue_.size();
    (job.Source ? busySource_ : busy_).insert(job.Dir);
    lock.unlock();
    if (job.Source) {
      auto listing = std::make_shared<TSourceListing>();
      listing->ReadAt = std::chrono::steady_clock::now();
      listing->Rc = ListFolder(job.Dir, listing->Entries);
      lock.lock();
      busySource_.remove(job.Dir);
      // Removing the mark also tells whether it was set; if so, the result is thrown away and no
      // subfolders are queued.
      if (!dropped_.remove(job.Dir)) {
        // Comes before the insert, which moves the listing away. A failed listing is stored as
        // well, so its Rc reaches the walk.
        if (listing->Rc == 0) DescendLocked(job.Dir, key, listing->Entries);
        doneSource_.insert(job.Dir, std::move(listing));
      }
    } else {
      auto listing = std::make_shared<TFolderListing>();
      ReadFolderListing(root_, job.Dir, removeLeftovers_, true, *listing);
      lock.lock();
      busy_.remove(job.Dir);
      done_.insert(job.Dir, std::move(listing));
    }
    if (waiting_ > 0) doneCv_.notify_all();
  }
}

}  // namespace arcavel
