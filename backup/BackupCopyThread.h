#pragma once
// The copy worker of the backup walker: the copy engine's TFileCopyThread (plain, gzip variant,
// encrypted single file, single-file zip, optionally verified) writing straight into the
// walker's temporary name. That name is itself never a final name: the walker renames it once
// the copy is complete, after the old version got its security copy. A run killed midway
// leaves only this temporary name, marked, which the next run removes.

#include "base/FileData.h"
#include "copyengine/CopyThreads.h"
#include "platform/NoFollowFolder.h"

#include <QString>

#include <atomic>
#include <memory>
#include <cstdint>
#include <utility>
#include <vector>

namespace arcavel {

struct TAbandonFlag;

class TBackupCopyThread : public TFileCopyThread {
 public:
  // mode: permission bits of the copy, or -1 to leave the default ones. deferSync: the data is
  // not synced here; the walker syncs the file system once for a batch of copies (TSyncSet)
  // before it renames any of them. dirFd: the destination folder, opened by the walker without
  // following links (the worker keeps its own duplicate); the temporary file is created there,
  // never through a link, and marked as the program's own. -1: by its path.
  TBackupCopyThread(const QString &sourceName, const QString &tempName, TEncryption *encryption,
                    TCopyOptions options, uint32_t bufSize, int32_t mode, bool deferSync = false, int dirFd = -1);
  // The same in a folder shared with other copies (no duplicate of its own).
  TBackupCopyThread(const QString &sourceName, const QString &tempName, TEncryption *encryption,
                    TCopyOptions options, uint32_t bufSize, int32_t mode, bool deferSync,
                    TSharedFolder folder);
  ~TBackupCopyThread() override;

  int64_t BytesDone() const { return done_.load(std::memory_order_relaxed); }
  int64_t TotalBytes() const { return total_.load(std::memory_order_relaxed); }
  // Moment of the last progress (steady clock, ms) for the stall watchdog.
  int64_t LastProgressMs() const { return lastProgress_.load(std::memory_order_relaxed); }
  // The run gives up on this worker and leaves it to finish on its own: from now on it removes
  // nothing by name (its run may have ended and the name may be somebody else's file by then).
  void Abandon();
  // The complete copy takes these times before its file is closed (on the worker's thread,
  // before the batch's sync): nothing reads it afterwards that would move its access time.
  void SetTimesOnCommit(const TFileTimestamps &times) { commitTimes_ = times; }
  // Whether the times were set, and the error of setting them.
  bool TimesSet() const { return timesSet_; }
  uint32_t TimesRc() const { return timesRc_; }

 protected:
  std::unique_ptr<TCopyDest> CreateDest(const QString &finalName) override;
  // The walker's temporary names are new (created exclusively).
  bool DestMayExist() const override { return false; }

 private:
  int32_t mode_;
  bool deferSync_;
  TSharedFolder folder_;
  int dirFd_ = -1;
  std::shared_ptr<TAbandonFlag> abandoned_;
  std::atomic<int64_t> done_{0}, total_{0}, lastProgress_{0};
  TFileTimestamps commitTimes_;
  bool timesSet_ = false;
  uint32_t timesRc_ = 0;
};

int64_t SteadyMs();

// The file systems that hold copies written without a sync of their own: each is synced once
// (syncfs) when the batch ends. A folder is opened when its file system first appears, so that
// write-back errors from then on are reported by the sync.
class TSyncSet {
 public:
  TSyncSet() = default;
  TSyncSet(const TSyncSet &) = delete;
  TSyncSet &operator=(const TSyncSet &) = delete;
  ~TSyncSet();
  // Notes the file system of folder dir (cheap when dir is the last one noted).
  void Add(const QString &dir);
  // Syncs every noted file system and forgets them: 0 or the first error code.
  uint32_t SyncAll();
  bool Empty() const { return fds_.empty() && error_ == 0; }

 private:
  std::vector<std::pair<uint64_t, int>> fds_;  // device, open folder
  QString lastDir_;
  uint32_t error_ = 0;  // a folder that could not be opened
};

}  // namespace arcavel
