#pragma once
// Where a backup run reads its sources: live, or in the shadow copy of the first source
// folder's file system. Log lines, destination names and archive-state records keep the live
// paths; only the reads go to the snapshot.

#include "backup/BackupEngine.h"
#include "backup/ShadowCopyStep.h"
#include "platform/DirectorySearch.h"

#include <QString>

#include <memory>
#include <vector>

namespace arcavel {

class TSourceReader {
 public:
  // warnings: the run's warning counter (a folder read live beside the snapshot, a link whose
  // target is gone).
  TSourceReader(const TBackupTask &task, TBackupHost &host, TTaskLog &log, int &warnings)
      : t_(task), host_(host), log_(log), warnings_(warnings) {}
  TSourceReader(const TSourceReader &) = delete;
  TSourceReader &operator=(const TSourceReader &) = delete;
  // Ends the shadow copy on every way out of the run, with its log line.
  ~TSourceReader();
  // Makes the shadow copy when the task asks for one; when it cannot be made, the step's lines
  // say why and the run reads the live files.
  void BeginShadowCopy();
  void EndShadowCopy();
  // Folders are read in a shadow copy: only the walk's own thread maps paths into it.
  bool ReadsSnapshot() const { return vss_ != nullptr; }
  // Where a source path is read.
  TSnapshotPath ReadPath(const QString &livePath, bool isFolder);
  // The entries of a source folder, as the live files' archive states see them.
  uint32_t List(const QString &dir, std::vector<TFindData> &out);
  // The entry of a source link's target under the link's name, when the target is a file.
  bool LinkedFileEntry(const QString &srcRoot, const QString &srcPath, const QString &subDir, const TFindData &link,
                       TFindData &target);

 private:
  const TBackupTask &t_;
  TBackupHost &host_;
  TTaskLog &log_;
  int &warnings_;
  std::unique_ptr<TShadowCopyStep> vss_;
  uint64_t vssLiveDev_ = 0;  // device of the live subvolume the snapshot copies
};

}  // namespace arcavel
