#pragma once
// The copy workers of a restore of separate copies, writing under a temporary name of the
// program's own form in the destination folder without a sync of their own: the run syncs the
// file systems of a batch once (TSyncSet) and only then renames the batch onto the final names.
// A failed or cancelled copy removes its temporary name; the final name is never touched by a
// worker. Workers create and remove their temporary relative to the folder's handle, which the
// run opened without following links (platform/RootedTree.h). Internal to jobs/.

#include "backup/BackupCopyThread.h"
#include "copyengine/CopyThreads.h"
#include "copyengine/ZipCopyThreads.h"
#include "platform/NoFollowFolder.h"

#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

namespace arcavel {

// The destination of a restore worker: the temporary name (its last level) in folder, created
// exclusively, marked as the program's own before it has the name; closed on commit (the run
// syncs and renames).
std::unique_ptr<TCopyDest> CreateRestoreTempDest(const TSharedFolder &folder, const QString &tempName);

template <class Base>
class TRestoreWorker : public Base {
 public:
  TRestoreWorker(const QString &sourceName, const QString &tempName, TEncryption *encryption, uint32_t bufSize,
                 TSharedFolder folder)
      : Base(sourceName, tempName, encryption, bufSize), folder_(std::move(folder)) {}

 protected:
  std::unique_ptr<TCopyDest> CreateDest(const QString &finalName) override {
    return CreateRestoreTempDest(folder_, finalName);
  }
  bool DestMayExist() const override { return false; }

 private:
  TSharedFolder folder_;
};

// The file systems of the restored files of one batch, synced on a thread of their own while
// the workers write the next batch: the copies go on instead of waiting for the disk, and a
// batch still takes its final names only after its sync has ended.
class TRestoreSyncs {
 public:
  TRestoreSyncs() = default;
  TRestoreSyncs(const TRestoreSyncs &) = delete;
  TRestoreSyncs &operator=(const TRestoreSyncs &) = delete;
  // Waits for a sync under way.
  ~TRestoreSyncs();
  // Notes the file system of a folder that received a file of the batch being written.
  void Add(const QString &folder) { next_->Add(folder); }
  // Starts the sync of everything noted since the last start (the sync before must be taken);
  // once it succeeded, synced runs on the sync's thread (the caller's data it touches waits
  // for Take).
  void Start(std::function<void()> synced = {});
  // A sync is under way (or ended and not yet taken).
  bool Busy() const { return result_.valid(); }
  // A sync has ended and is not yet taken.
  bool Ended() const {
    return result_.valid() && result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // Waits for the sync under way: 0, or the first error code (none under way: 0).
  uint32_t Take();
  // Syncs what was noted since the last start here, and forgets it: 0 or the first error code.
  uint32_t SyncNow() { return next_->SyncAll(); }

 private:
  std::unique_ptr<TSyncSet> next_ = std::make_unique<TSyncSet>();
  std::future<uint32_t> result_;
};

// Renames the synced file temp onto final, both in one folder below root, opened again from root
// without following links (dir, for the folder key, is kept open for the next file of that
// folder). True when it took its name; otherwise nothing changed, and the run renames it
// itself (and reports what fails).
bool RenameSynced(TNoFollowFolder &dir, QString &key, const QString &root, const QString &temp, const QString &final);

// The target root (of roots) whose tree holds folder: the longest that does, empty when none.
QString RootOfFolder(const QStringList &roots, const QString &folder);

}  // namespace arcavel
