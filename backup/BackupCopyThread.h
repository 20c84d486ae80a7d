#pragma once
// The copy worker of the backup walker: the copy engine's TWinCopyThread (plain, gzip variant,
// encrypted single file, single-file zip, optionally verified) writing straight into the
// walker's temporary name. That name is itself never a final name: the walker renames it once
// the copy is complete, after the old version went to its security copy. A run killed midway
// leaves only this temporary name, which the next run replaces.

#include "copyengine/CopyThreads.h"

#include <QString>

#include <atomic>
#include <cstdint>

namespace arcavel {

class TBackupCopyThread : public TWinCopyThread {
 public:
  // mode: permission bits of the copy, or -1 to leave the default ones.
  TBackupCopyThread(const QString &sourceName, const QString &tempName, TEncryption *encryption,
                    TCopyOptions options, uint32_t bufSize, int32_t mode);

  int64_t BytesDone() const { return done_.load(std::memory_order_relaxed); }
  int64_t TotalBytes() const { return total_.load(std::memory_order_relaxed); }
  // Moment of the last progress (steady clock, ms) for the stall watchdog.
  int64_t LastProgressMs() const { return lastProgress_.load(std::memory_order_relaxed); }

 protected:
  std::unique_ptr<TCopyDest> CreateDest(const QString &finalName) override;

 private:
  int32_t mode_;
  std::atomic<int64_t> done_{0}, total_{0}, lastProgress_{0};
};

int64_t SteadyMs();

}  // namespace arcavel
