#pragma once
// A backup destination that is a folder on an FTP server: each file is compared by the remote
// listing and uploaded under a temporary name, then renamed into place; small ones go over a
// few connections of their own, their ends taken in the walk's order.

#include "backup/BackupDestination.h"
#include "backup/FtpDest.h"

#include <memory>

namespace arcavel {

class TFtpBackupDestination final : public IBackupDestination {
 public:
  // ftp: the server, connected and locked for the run.
  TFtpBackupDestination(TBackupDestinationHost host, std::unique_ptr<TFtpDestination> ftp)
      : IBackupDestination(host.Task->DestMode), h_(std::move(host)), ftp_(std::move(ftp)) {}

  // The server maps the names of the copies itself.
  bool NamesCopiesByTask() const override { return false; }
  QString StoredName(const QString &name) const override { return ftp_->ServerName(name); }

  bool BeginSource(const QString &, const QString &) override { return true; }
  void Clear(const QString &destPath, int expected) override;
  bool HoldsFiles(const QString &destPath) override;
  TSyncOutcome Synchronise(const TSyncRequest &r, TSyncHost &h) override;
  void EndSource(const QString &destPath, TBuStatus status, bool stopped) override;
  void EndSources(TBuStatus &status, QString &failText) override;
  bool EnterFolder(const QString &, const QString &, const QString &, bool &) override { return true; }
  void WriteLinkInfo(const QString &destDir, const QString &target, TReparseType type) override;
  bool BeginFiles(const TFolderFiles &f) override;
  void File(const TFolderFiles &f, const TFindData &e, TCopyProps &pending, bool &endFolder) override;
  void EndFiles(const TFolderFiles &, TCopyProps &) override {}
  int Settle() override;
  uint32_t EndRun(const TFolderRunEnd &end) override {
    if (end.WriteStamp) ftp_->WriteTimeStamp(end.Start);
    return 0;
  }

 private:
  bool Stopped() const { return h_.Stopped(); }
  void Upload(TCopyProps p, bool compress, bool &endFolder);
  int EndUpload(TCopyEnd end, const TFtpUpload &u, TCopyProps &p, const QString &error,
                const TFtpPooledUpload *job = nullptr);
  int TakePooledUpload();

  TBackupDestinationHost h_;
  std::unique_ptr<TFtpDestination> ftp_;
};

}  // namespace arcavel
