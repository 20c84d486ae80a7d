#pragma once
// A backup destination that is a folder of this machine (a local disk or a mounted share): the
// copies go through the walk's own copy engine (the copy pool, the sync batches), which reads
// the destination's folders ahead and dates them.

#include "backup/BackupDestination.h"

namespace arcavel {

class TLocalDestination final : public IBackupDestination {
 public:
  explicit TLocalDestination(TBackupDestinationHost host) : h_(std::move(host)) {}

  bool LocalFolders() const override { return true; }
  bool BeginSource(const QString &sourcePath, const QString &destPath) override;
  void Clear(const QString &destPath, int expected) override;
  TSyncOutcome Synchronise(const TSyncRequest &r, TSyncHost &h) override;
  void EndSource(const QString &destPath, TBuStatus status, bool stopped) override;
  void EndSources(TBuStatus &, QString &) override {}
  bool EnterFolder(const QString &srcPath, const QString &subDir, const QString &destDir, bool &createFailed) override;
  void WriteLinkInfo(const QString &destDir, const QString &target, TReparseType type) override;
  bool BeginFiles(const TFolderFiles &f) override { return h_.OpenLocalFolder(f); }
  void File(const TFolderFiles &f, const TFindData &e, TCopyProps &pending, bool &endFolder) override;
  void EndFiles(const TFolderFiles &f, TCopyProps &pending) override { h_.EndLocalFolder(f, pending); }
  void WriteTimeStamp(const QDateTime &start) override;

 private:
  TBackupDestinationHost h_;
};

}  // namespace arcavel
