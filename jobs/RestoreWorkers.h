#pragma once
// The copy workers of a restore of separate copies, writing under a temporary name of the
// program's own form in the destination folder without a sync of their own: the run syncs the
// file systems of a batch once (TSyncSet) and only then renames the batch onto the final names.
// A failed or cancelled copy removes its temporary name; the final name is never touched by a
// worker. Workers create and remove their temporary relative to the folder's handle, which the
// run opened without following links (platform/RootedTree.h). Internal to jobs/.

#include "copyengine/CopyThreads.h"
#include "copyengine/ZipCopyThreads.h"
#include "platform/NoFollowFolder.h"

#include <QString>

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

}  // namespace arcavel
