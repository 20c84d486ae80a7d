#pragma once
// The copy worker of a device run: the copy engine's TFileCopyThread with a device stream as
// source (plain, gzip or single-file zip), writing into a destination folder that the run
// opened without following links. The copy is a marked temporary file in that folder, synced
// and renamed onto its name once complete, so a copy that fails or stops early leaves the
// previous copy as it was.

#include "copyengine/CopyThreads.h"

#include <QDateTime>

namespace arcavel {

class TDeviceCopyThread : public TFileCopyThread {
 public:
  // dirFd: the destination folder (duplicated; the worker keeps its own); destName: the full
  // path of the copy, whose last part is created in dirFd.
  TDeviceCopyThread(const TFileData &source, const QString &destName, TCopyOptions options, int dirFd);
  ~TDeviceCopyThread() override;

 protected:
  std::unique_ptr<TCopyDest> CreateDest(const QString &finalName) override;

 private:
  int dirFd_;
};

// Gives name in the open folder dirFd the last-write time utc and the last-access time
// accessUtc (utc when not given), the link itself when it is one. 0 or an error code.
uint32_t SetFileWriteTime(int dirFd, const QString &name, const QDateTime &utc, const QDateTime &accessUtc = {});

}  // namespace arcavel
