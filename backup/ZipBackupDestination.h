#pragma once
// A backup destination that is the task's zip archives (one for the run, one per source folder,
// or one per folder of the walk), in a local folder or uploaded to an FTP server: the walk hands
// each selected file to the archive, which replaces the previous one whole once it is complete.

#include "backup/BackupDestination.h"
#include "backup/FtpDest.h"
#include "backup/ZipDest.h"

#include <memory>

namespace arcavel {

class TZipBackupDestination final : public IBackupDestination {
 public:
  // zip: the archives; ftp: the server they are uploaded to (null: a local folder), connected
  // and locked for the run.
  TZipBackupDestination(TBackupDestinationHost host, std::unique_ptr<TZipDestination> zip,
                        std::unique_ptr<TFtpDestination> ftp)
      : IBackupDestination(host.Task->DestMode), h_(std::move(host)), ftp_(std::move(ftp)), zip_(std::move(zip)) {}
  // The archives' side of the walk's hooks: an added file counted, the stop, a server that
  // refuses an archive, a lost connection (the rest of TZipDestHost is the set-up's).
  static TZipDestHost ArchiveHooks(const TBackupDestinationHost &walk);

  // An archive resets and deletes its sources itself once it is in place; it is neither
  // emptied before a source nor synchronised.
  bool ClearedOnFreshStart() const override { return false; }
  bool Synchronised() const override { return false; }
  bool FinishesSourcesItself() const override { return true; }
  bool BeginSource(const QString &sourcePath, const QString &destPath) override;
  // An archive replaces itself whole: it is neither emptied nor synchronised.
  void Clear(const QString &, int) override {}
  bool HoldsFiles(const QString &) override { return true; }
  TSyncOutcome Synchronise(const TSyncRequest &, TSyncHost &) override { return {}; }
  void EndSource(const QString &destPath, TBuStatus status, bool stopped) override;
  void EndSources(TBuStatus &status, QString &failText) override;
  bool EnterFolder(const QString &srcPath, const QString &subDir, const QString &, bool &) override {
    return zip_->FolderEntry(srcPath, subDir);
  }
  // An archive records no folder links.
  void WriteLinkInfo(const QString &, const QString &, TReparseType) override {}
  bool BeginFiles(const TFolderFiles &f) override;
  void File(const TFolderFiles &f, const TFindData &e, TCopyProps &pending, bool &endFolder) override;
  void EndFiles(const TFolderFiles &f, TCopyProps &pending) override;
  uint32_t EndRun(const TFolderRunEnd &end) override;

 private:
  int Add(const TFolderFiles &f, const TFindData &e);

  TBackupDestinationHost h_;
  std::unique_ptr<TFtpDestination> ftp_;  // declared first: the archives upload over it
  std::unique_ptr<TZipDestination> zip_;  // until the end of the sources
  bool folderOpen_ = false;    // the files of the folder being walked go into an archive
  bool archivesHere_ = false;  // the folder receives this run's archives
};

}  // namespace arcavel
