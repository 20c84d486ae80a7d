#pragma once
// A backup destination that is a folder of this machine (a local disk or a mounted share): the
// copies go through its local copy engine (the copy pool, the run's sync batches), whose
// destination folders the walk reads ahead; the engine dates them.

#include "backup/BackupDestination.h"
#include "backup/LocalCopyEngine.h"

namespace arcavel {

class TLocalDestination final : public IBackupDestination {
 public:
  explicit TLocalDestination(TBackupDestinationHost host)
      : IBackupDestination(host.Task->DestMode), h_(std::move(host)), engine_(h_) {}

  // Its folders are folders of this machine: the walk reads them ahead, the run dates and
  // prunes them, and a copy there is checked before its source is deleted.
  bool WalkReadsAhead() const override { return true; }
  bool RunPrunesOldVersions() const override { return true; }
  bool CopiesWaitForBatch() const override { return true; }
  bool CopiesTellTheirFailures() const override { return true; }
  // A file system that folds case stores names that differ only in case as one.
  QString StoredName(const QString &name) const override { return foldsCase_ ? name.toCaseFolded() : name; }
  void NoteCopiedSource(TCopiedSources &sources, const TCopyProps &p, bool plainCopy) override;
  bool BeginSource(const QString &sourcePath, const QString &destPath) override;
  void Clear(const QString &destPath, int expected) override;
  bool HoldsFiles(const QString &destPath) override;
  TSyncOutcome Synchronise(const TSyncRequest &r, TSyncHost &h) override;
  void EndSource(const QString &destPath, TBuStatus status, bool stopped) override;
  void EndSources(TBuStatus &, QString &) override {}
  bool EnterFolder(const QString &srcPath, const QString &subDir, const QString &destDir, bool &createFailed) override;
  void WriteLinkInfo(const QString &destDir, const QString &target, TReparseType type) override;
  bool BeginFiles(const TFolderFiles &f) override { return engine_.OpenFolder(f); }
  void File(const TFolderFiles &f, const TFindData &e, TCopyProps &pending, bool &endFolder) override;
  void EndFiles(const TFolderFiles &f, TCopyProps &pending) override { engine_.EndFolder(f, pending); }
  int Settle() override { return engine_.SettleCopies(); }
  uint32_t EndRun(const TFolderRunEnd &end) override;

 private:
  void RemoveEmptySourceFolder(const QString &destPath);
  TBackupDestinationHost h_;
  TLocalCopyEngine engine_;  // after the host it reads
  bool foldsCase_ = false;   // the current source's destination folder folds case
};

}  // namespace arcavel
