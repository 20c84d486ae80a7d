#pragma once
// "Delete source files after backup" of the separate-files methods: a copy in place is noted,
// its source deleted once the copy is on the disk; a stopped run deletes none of them. Owned
// by the run (backup/BackupRun.h); used on its thread.

#include "backup/CopyPipeline.h"
#include "backup/SourceDeletion.h"
#include "model/BackupTask.h"
#include "platform/FileStat.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace arcavel {

class TTaskLog;

class TCopiedSources {
 public:
  struct THost {
    const TBackupTask *Task = nullptr;
    TTaskLog *Log = nullptr;
    int *ErrorTotal = nullptr;            // the run's error count
    const bool *ResetArchive = nullptr;   // the run resets archive states (a deleted source's record goes)
    std::function<bool()> MayDelete;      // the run is neither stopped, cancelled nor failed
    std::function<bool()> Stopped;
    // Called with a source folder's path just before a source is deleted from it (a seam for tests).
    std::function<void(const QString &dir)> SourceFolderOpen;
  };
  explicit TCopiedSources(THost host) : h_(std::move(host)) {}

  // A copy in place. localCopy: it lies in a folder of this machine, where it is checked before
  // its source goes; plainCopy: it holds the source's bytes as they are (its size is theirs).
  void Note(const TCopyProps &p, bool localCopy, bool plainCopy);
  // Deletes the sources noted so far (in groups during the run, the rest at its end).
  void DeleteAll();

 private:
  struct TCopiedSource {
    QString Path, Rel;      // the source file; its path below the source folder
    TFileStat Stat;         // as the walk listed (and copied) it
    QString DDir, Copy;     // the copy's local folder and name (empty for a server)
    bool PlainCopy = false;
  };
  // Where one source folder lies in another, a file copied for both goes once (device, inode).
  bool Nested();

  THost h_;
  std::vector<TCopiedSource> sources_;
  std::unique_ptr<TSourceDeletion> deletion_;  // made at the first source deleted
  std::optional<bool> nested_;
  std::set<std::pair<uint64_t, uint64_t>> trashed_;
};

}  // namespace arcavel
