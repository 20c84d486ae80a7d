#pragma once
// A read-only point-in-time copy of the file system that holds a backup's source, so that files
// are read in one consistent state while programs go on changing them. On Linux it is a btrfs
// snapshot of the subvolume that holds the source path; other file systems have none.
//
// Snapshots live in the folder ".arcavel-snapshots" (mode 0700) at the root of the subvolume
// they copy, named "<boot>-<pid>-<start>-<n>": the boot id, process id and process start time
// of the owner. Every creation first removes the snapshots there whose owner is gone (a run that
// was killed), so none outlives the next start on the same subvolume.

#include "platform/Exception.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>

#include <sys/types.h>

namespace arcavel {

// Why a snapshot could not be made or removed. The message says it for the user.
class ESnapshotError : public Exception {
 public:
  ESnapshotError(QString message, uint32_t errorCode, bool notAvailable)
      : Exception(std::move(message)), errorCode_(errorCode), notAvailable_(notAvailable) {}
  // The system error code (ErrorCodes.h); 0 when the failure is no system error.
  uint32_t ErrorCode() const { return errorCode_; }
  // True when snapshots cannot be had here at all (file system, privileges), as opposed to a
  // failure of this one attempt.
  bool NotAvailable() const { return notAvailable_; }

 private:
  uint32_t errorCode_;
  bool notAvailable_;
};

// Where a path of the live tree is to be read while a snapshot is in use.
enum TSnapshotPathKind : int {
  spkSnapshot = 0,  // in the snapshot: read Path, the same file in its snapshot state
  spkLive = 1,      // outside the snapshotted subvolume (another drive): read the live path
  spkNested = 2,    // below it, but in a nested subvolume or another mount, which the snapshot
                    // shows as an empty folder: read the live path and warn (Boundary)
  spkStore = 3,     // inside the snapshot folder itself: not the user's data, skip it
};

struct TSnapshotPath {
  QString Path;  // the path to read (the live path unless Kind is spkSnapshot)
  TSnapshotPathKind Kind = spkLive;
  QString Boundary;  // spkNested: the live root of the nested subvolume or mount
};

// The subvolume that holds a path, as found before a snapshot is made.
struct TSnapshotSource {
  QString Path;           // the path as given
  QString ResolvedPath;   // the same with symbolic links resolved
  QString SubvolumeRoot;  // root folder of the subvolume holding it
  QString MountPoint;     // mount point of that file system
};

class TVolumeSnapshot {
 public:
  // Name of the snapshot folder at the root of a subvolume.
  static const QString &StoreName();

  // Finds the subvolume of an existing path and checks that a snapshot of it can be made here.
  // Throws ESnapshotError (NotAvailable) when the file system has no snapshots or the process
  // lacks the privilege to create and remove them.
  static TSnapshotSource Locate(const QString &path);

  // Removes the snapshots of the source's subvolume whose owning process is gone. Returns the
  // paths removed; failures (path and reason) go to failed when given. Never throws.
  static QStringList RemoveStaleSnapshots(const TSnapshotSource &source, QStringList *failed = nullptr);

  // A new snapshot name owned by this process (unique in it).
  static QString NewId();

  // Makes a read-only snapshot of the source's subvolume, named id (NewId() when empty).
  // Throws ESnapshotError.
  static std::unique_ptr<TVolumeSnapshot> Create(const TSnapshotSource &source,
                                                 const QString &id = QString());

  // True when the folder is a snapshot folder at the root of a btrfs subvolume: a walker skips
  // it, since it holds copies of the whole subvolume (also those of other runs).
  static bool IsSnapshotStore(const QString &folder);

  // Releases the snapshot (errors ignored; see Release).
  ~TVolumeSnapshot();
  TVolumeSnapshot(const TVolumeSnapshot &) = delete;
  TVolumeSnapshot &operator=(const TVolumeSnapshot &) = delete;

  // Deletes the snapshot (and the snapshot folder when nothing else is left in it). Returns
  // false with the reason when the snapshot could not be deleted; it is then tried again by
  // the destructor, and at worst removed as stale at the next start. Calling it again after
  // success does nothing.
  bool Release(QString *error = nullptr);
  bool Released() const { return released_; }

  const QString &Id() const { return id_; }                      // the snapshot's name
  const QString &SnapshotRoot() const { return snapshotRoot_; }  // where the subvolume's copy is
  const TSnapshotSource &Source() const { return source_; }
  const QDateTime &CreationTime() const { return created_; }

  // Where a path is read while the snapshot is in use. The path may be given as the source was
  // given (before symbolic links were resolved) or resolved. isFolder says the path names a
  // folder (then the folder itself may be the root of a nested subvolume). Thread-safe.
  TSnapshotPath MapPath(const QString &path, bool isFolder = false) const;

 private:
  TVolumeSnapshot() = default;
  QString Resolve(const QString &path) const;
  QString Unresolve(const QString &path) const;
  // The live root of the nested subvolume or mount that holds a folder below the subvolume
  // root (relative path, "" for the root), or "" when the folder is part of the subvolume.
  QString NestedBoundary(const QString &relFolder) const;

  TSnapshotSource source_;
  QString id_;
  QString snapshotRoot_;
  QDateTime created_;
  int rootFd_ = -1;
  int storeFd_ = -1;
  dev_t rootDev_ = 0;
  bool released_ = false;
  QSet<QString> mountsBelow_;  // mount points strictly below the subvolume root
  mutable std::mutex mutex_;
  mutable QHash<QString, QString> boundaries_;  // relative folder -> boundary ("" none)
};

}  // namespace arcavel
