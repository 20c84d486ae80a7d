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

#include <chrono>
#include <condition_variable>
#include <deque>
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
  uint32_t Adopt(TFolderListing &&listing);
  // The run is about to write, rename or delete in this folder: values read before no longer hold.
  void NoteChange() { stats_.clear(); }
  bool IsOpen(const QString &dir) const { return folder_.IsOpen() && dir == dir_; }
  const TNoFollowFolder &Folder() const { return folder_; }
  // The destination entry of path; looked up in the open folder when it lies there.
  uint32_t Entry(const QString &path, TFindData &data) const;
  // False only when the name is certainly not in the folder.
  bool MayExist(const QString &path) const;

 private:
  void Close();
  uint32_t Take(TFolderListing &&listing);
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

// Reads folders ahead of the walk on a few threads of its own: the destination folder of the
// folder being walked, so that its look-ups overlap with the source listing, and the next
// sibling folders of the source with their destination folders, so that a walk over unchanged
// files is not one thread's system calls one after the other. The walk still decides and
// reports in its own order on its own thread; only the reading moves. A listing is taken once,
// and one older than kMaxAge is read again on the walk's thread (values of a large subtree's
// walk ago would be stale).
class TFolderPrefetch {
 public:
  static constexpr std::chrono::seconds kMaxAge{2};
  // root: the destination root, below which destination folders are opened without following
  // links. readers: threads (at least one).
  TFolderPrefetch(QString root, bool removeLeftovers, int readers);
  ~TFolderPrefetch();
  TFolderPrefetch(const TFolderPrefetch &) = delete;
  TFolderPrefetch &operator=(const TFolderPrefetch &) = delete;
  const QString &Root() const { return root_; }
  // Queues a destination folder; ignored when too many listings are outstanding (each holds an
  // open folder) or when it is queued or read already. A listing of a folder that was not there
  // is read again (the walk makes folders as it enters them).
  void Request(const QString &dir);
  // The listing of dir: waits while it is being read, reads it here when it is still queued;
  // null when it was not requested or is older than kMaxAge.
  std::unique_ptr<TFolderListing> Take(const QString &dir);
  // The same for a source folder, read as ListFolder reads it (dir as the walk names it); null
  // also while it is still queued (the walk reads it itself).
  void RequestSource(const QString &dir);
  std::unique_ptr<TSourceListing> TakeSource(const QString &dir);
  // Forgets what was requested of dir and not taken.
  void Drop(const QString &dir, bool source);

  // Threads a walk reads ahead with: 0 reads nothing ahead (the walk reads every folder itself).
  static int Readers();
  // For tests that compare a walk with and without reading ahead; negative: the default.
  static void SetReaders(int readers);

 private:
  static constexpr int kMaxOutstanding = 64;  // of each kind
  struct TJob {
    QString Dir;
    bool Source = false;
  };
  void Work();
  int OutstandingLocked(bool source) const;
  std::deque<TJob>::iterator FindQueuedLocked(const QString &dir, bool source);
  bool UnqueueLocked(const QString &dir, bool source);
  const QString root_;
  const bool removeLeftovers_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<TJob> queue_;
  QSet<QString> busy_, busySource_;
  QHash<QString, std::shared_ptr<TFolderListing>> done_;
  QHash<QString, std::shared_ptr<TSourceListing>> doneSource_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace arcavel
