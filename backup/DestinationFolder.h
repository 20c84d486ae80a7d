#pragma once
// The destination folder listing of a backup run: the names in one destination folder, read
// once when the walk enters it, and the entries of a destination file as the comparison needs
// them.

#include "platform/DirectorySearch.h"
#include "platform/NoFollowFolder.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace arcavel {

// A destination file as the comparison needs it: one statx, no archive-state look-up (the
// destination's archive bit plays no part). 0 or the error code.
// dirFd: an open folder that holds path (its name is then looked up there), or -1.
uint32_t DestinationEntry(const QString &path, TFindData &data, int dirFd = -1);

// The entries of a folder without "." and "..", links described themselves. 0 or the error
// code; an empty folder is no error.
uint32_t ListFolder(const QString &dir, std::vector<TFindData> &out);

// The last level of a path as the file system's bytes.
QByteArray BaseName(const QString &path);

// One destination folder as it was read: opened below the destination root without following
// links, its names (a killed run's temporaries removed on the way), and, when read ahead of the
// walk, the values of every entry.
struct TFolderListing {
  QString Dir;
  uint32_t Rc = 0;     // of opening the folder; a folder that is not there is no error
  bool Known = false;  // Names is complete
  TNoFollowFolder Folder;
  QSet<QString> Names;
  QHash<QString, TFileStat> Stats;
  std::chrono::steady_clock::time_point ReadAt;
};
void ReadFolderListing(const QString &root, const QString &dir, bool removeLeftovers, bool withStats,
                       TFolderListing &out);

// The names in one destination folder, read once when the walk enters it, so that a name that
// is not there costs no system call (most names of a first backup are new). The folder is
// opened level by level from the destination root without following links; the copies of its
// files are written and renamed relative to it. Temporary files that a killed run left there
// are removed while the names are read.
class TFolderNames {
 public:
  TFolderNames() = default;
  TFolderNames(const TFolderNames &) = delete;
  TFolderNames &operator=(const TFolderNames &) = delete;
  ~TFolderNames() { Close(); }
  // 0, or the error of opening dir below root (ERROR_CANT_RESOLVE_FILENAME: a link stands in
  // its place; Folder().FailedPath() names it). A folder that is not there holds nothing.
  // removeLeftovers: false in a simulation, which changes nothing.
  uint32_t Load(const QString &root, const QString &dir, bool removeLeftovers = true);
  // The same from a listing read ahead (TFolderPrefetch); the entries' values it holds
  // answer Entry() until the run changes something in the folder.
  // The folder's former contents are left in listing.
  uint32_t Adopt(TFolderListing &listing);
  // The run is about to write, rename or delete in this folder: values read before no longer hold.
  void NoteChange() { stats_.clear(); }
  bool IsOpen(const QString &dir) const { return folder_.IsOpen() && dir == dir_; }
  const TNoFollowFolder &Folder() const { return folder_; }
  // The destination entry of path; looked up in the open folder when it lies there.
  uint32_t Entry(const QString &path, TFindData &data) const;
  // False only when the name is certainly not in the folder.
  bool MayExist(const QString &path) const;
  // Entry() of a path that MayExist(); ERROR_FILE_NOT_FOUND for one certainly not there.
  uint32_t Find(const QString &path, TFindData &data) const;
  // Find() of name in folder dir, without building the path when dir is the open folder.
  uint32_t FindName(const QString &dir, const QString &name, TFindData &data) const;

 private:
  void Close();
  uint32_t Take(TFolderListing &&listing);
  uint32_t Lookup(const QString &path, TFindData &data, bool namesFirst) const;
  uint32_t LookupName(QString name, bool inDir, const QString &path, TFindData &data, bool namesFirst) const;
  QString dir_;
  QSet<QString> names_;
  QHash<QString, TFileStat> stats_;
  TNoFollowFolder folder_;
  bool known_ = false;
};

// A source folder's entries as ListFolder gives them, read ahead of the walk.
struct TSourceListing {
  uint32_t Rc = 0;
  std::vector<TFindData> Entries;
  std::chrono::steady_clock::time_point ReadAt;
};

// A folder's place in the walk's order: the indexes of the plain subfolders that lead to it
// from the walked root. Listings are read in this order, so the one the walk needs next comes
// first. kWalkEnd after a folder's key stands for its destination folder, which the walk needs
// once the folder's subtree is done.
using TWalkKey = std::vector<uint32_t>;
inline constexpr uint32_t kWalkEnd = UINT32_MAX;

// Reads folders ahead of the walk on a few threads of its own: the destination folder of the
// folder being walked, so that its look-ups overlap with the source listing, the next sibling
// folders of the source with their destination folders, and, below a folder read ahead, its
// subfolders the walk will enter, so that a walk over unchanged files is not one thread's
// system calls one after the other and the walk does not wait each time it goes one level
// down. The walk still decides and reports in its own order on its own thread; only the
// reading moves. A listing is taken once, and one older than kMaxAge is read again on the
// walk's thread (values of a large subtree's walk ago would be stale).
class TFolderPrefetch {
 public:
  static constexpr std::chrono::seconds kMaxAge{2};
  // What the walk does with a source subfolder (its path with a trailing "/", and its entry):
  // leaves it, searches it for selected subfolders, or walks it and writes in its destination
  // folder. Called on the reading threads, so it must use nothing the walk changes.
  enum class TDescent { Skip, Search, Walk };
  using TDescend = std::function<TDescent(const QString &srcPath, const TFindData &entry)>;
  // root: the destination root, below which destination folders are opened without following
  // links. readers: threads (at least one).
  TFolderPrefetch(QString root, bool removeLeftovers, int readers);
  ~TFolderPrefetch();
  TFolderPrefetch(const TFolderPrefetch &) = delete;
  TFolderPrefetch &operator=(const TFolderPrefetch &) = delete;
  const QString &Root() const { return root_; }
  // Source listings read ahead also queue the subfolders the walk goes into, and the
  // destination folders (destRoot with the path below srcRoot) of those it walks; an empty
  // descend stops that. The walk of one source folder sets it for its tree.
  void SetDescent(TDescend descend, const QString &srcRoot, const QString &destRoot, int32_t destCase = 0);
  // Queues a destination folder; ignored when too many listings are outstanding (each holds an
  // open folder) or when it is queued or read already. A listing of a folder that was not there
  // is read again (the walk makes folders as it enters them).
  void Request(const QString &dir, const TWalkKey &key = {});
  // The listing of dir: waits while it is being read, reads it here when it is still queued;
  // null when it was not requested or is older than kMaxAge.
  std::unique_ptr<TFolderListing> Take(const QString &dir);
  // The same for a source folder, read as ListFolder reads it (dir as the walk names it); null
  // also while it is still queued (the walk reads it itself).
  void RequestSource(const QString &dir, const TWalkKey &key = {});
  std::unique_ptr<TSourceListing> TakeSource(const QString &dir);
  // The listing of dir, read and not yet taken, shows a folder (no link) called name.
  bool HasFolder(const QString &dir, const QString &name);
  // Forgets what was requested of dir and not taken.
  void Drop(const QString &dir, bool source);
  // Forgets every source listing below dir (a path with a trailing "/") that was read or queued
  // and not taken: the walk is done with dir's subtree. With destDir, the destination listings
  // below it as well.
  void DropBelow(const QString &dir, const QString &destDir = QString());
  // Listings the walk is done with, freed on the reading threads.
  void Discard(std::unique_ptr<TFolderListing> listing);
  void Discard(std::vector<TFindData> &&entries);

  // Threads a walk reads ahead with: 0 reads nothing ahead (the walk reads every folder itself).
  static int Readers();
  // For tests that compare a walk with and without reading ahead; negative: the default.
  static void SetReaders(int readers);

 private:
  static constexpr int kMaxOutstanding = 64;         // destination folders (each holds one open)
  static constexpr int kMaxSourceOutstanding = 256;  // source listings, the walk's own requests
  static constexpr int kMaxDescent = 192;            // source listings queued by a reader
  static constexpr size_t kMaxTrash = 32;            // discarded listings freed even with work queued
  struct TJob {
    QString Dir;
    bool Source = false;
  };
  using TQueue = std::map<std::pair<TWalkKey, uint64_t>, TJob>;
  void Work();
  int OutstandingLocked(bool source) const;
  bool QueuedLocked(const QString &dir, bool source) const;
  void EnqueueLocked(const QString &dir, bool source, const TWalkKey &key);
  bool UnqueueLocked(const QString &dir, bool source);
  template <typename Pred>
  void WaitLocked(std::unique_lock<std::mutex> &lock, Pred done);
  void DescendLocked(const QString &dir, const TWalkKey &key, const std::vector<TFindData> &entries);
  const QString root_;
  const bool removeLeftovers_;
  std::mutex m_;
  std::condition_variable work_, doneCv_;
  TQueue queue_;  // in the walk's order
  uint64_t seq_ = 0;
  QHash<QString, TQueue::iterator> queued_, queuedSource_;
  QSet<QString> busy_, busySource_, dropped_;
  QHash<QString, std::shared_ptr<TFolderListing>> done_;
  QHash<QString, std::shared_ptr<TSourceListing>> doneSource_;
  TDescend descend_;
  int32_t descentCase_ = 0;  // the task's case of destination folder names (as the walk names them)
  QString descentSource_, descentDest_;  // the roots of the descent: source with "/", destination
  int waiting_ = 0;  // walk calls waiting for a listing being read
  std::atomic<bool> stop_{false};  // also read without the lock by an idle reader
  // Queued jobs, readable without the lock: an idle reader looks at it for a moment before it
  // sleeps, so that the walk's next request seldom has to wake one.
  std::atomic<size_t> jobCount_{0};
  bool spin_ = false;  // spare cores for the short waits (SpinFor)
  std::vector<std::unique_ptr<TFolderListing>> trash_;
  std::vector<std::vector<TFindData>> trashSource_;
  std::vector<std::thread> threads_;
};

}  // namespace arcavel
