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
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <vector>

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
      : Base(sourceName, tempName, encryption, bufSize), folder_(std::move(folder)) {
    // Without "File permissions" a restored file is still never wider than its copy.
    this->SetNarrowMode(true);
  }

 protected:
  std::unique_ptr<TCopyDest> CreateDest(const QString &finalName) override {
    return CreateRestoreTempDest(folder_, finalName);
  }
  bool DestMayExist() const override { return false; }

 private:
  TSharedFolder folder_;
};

// A restored file written under its temporary name, on its way to its final name.
struct TRestoredFile {
  QString Temp, Final, Source;
  int32_t Warning = 0;  // a warning of the copy (time or attributes not set): the file stays
  QString WarningMsg;
  QString Root;         // the target root below which the sync's thread may rename it (empty: it may not)
  bool Placed = false;  // the sync's thread renamed it onto Final
};

// The restored files between their copy and their final names, in batches: the data of a whole
// batch reaches the disk with one sync of its file systems, and only then does any of its files
// take its final name. A batch may be synced on a thread of its own while the next is written
// (the copies go on instead of waiting for the disk); from its start to the end of that thread
// the batch belongs to the thread, which renames its files once the sync succeeded, every one
// of them (a cancel never cuts a batch in two: what reached the disk is kept). The run takes a
// batch back only after that, and places it: the files the thread left are renamed or, when
// the sync failed, their temporaries removed. Every file handed in ends in one of those ways
// by Commit, also after a cancel.
class TRestoreBatches {
 public:
  // Places a batch whose sync ended with rc (0: renames what the sync's thread left and reports
  // each file; else removes the temporaries and reports the error). Called on the run's thread.
  using TPlace = std::function<void(std::vector<TRestoredFile> &batch, uint32_t rc)>;
  explicit TRestoreBatches(TPlace place) : place_(std::move(place)) {}
  TRestoreBatches(const TRestoreBatches &) = delete;
  TRestoreBatches &operator=(const TRestoreBatches &) = delete;
  // Waits for a sync under way.
  ~TRestoreBatches();
  // Hands in a written file (its folder synced with its batch, size its bytes). background: the
  // batch is synced on a thread of its own when due, while the next is written; false: here.
  // A batch synced in the background before is placed as soon as its sync has ended.
  void Add(TRestoredFile file, const QString &folder, int64_t size, bool background);
  // Syncs and places everything handed in: the batch in the background first, then the rest.
  void Commit();
  // For a run left by an exception: waits for the sync's thread and removes the temporary of
  // every file not yet placed; nothing is reported.
  void Discard(const std::function<void(const QString &temp)> &remove);
  // Called on the sync's thread before each of its renames (a seam for tests).
  void SetOnRename(std::function<void(const QString &final)> hook) { onRename_ = std::move(hook); }

 private:
  // Waits for the batch in the background, if any, and places it.
  void TakeBackground();
  void StartBackground();

  TPlace place_;
  std::function<void(const QString &final)> onRename_;
  std::vector<TRestoredFile> written_;  // the batch being written
  int64_t writtenBytes_ = 0;
  std::unique_ptr<TSyncSet> writtenSyncs_ = std::make_unique<TSyncSet>();  // its file systems
  // The batch of the sync's thread: touched by the run only before the start and after the end.
  std::vector<TRestoredFile> background_;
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
