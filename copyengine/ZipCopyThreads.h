#pragma once
// The worker that restores a file from a single-file zip copy.

#include "copyengine/CopyThread.h"

namespace arcavel {

class TEncryption;

class TUnZipThread : public TCopyThread {
 public:
  ~TUnZipThread() override { StopWorker(); }
  TUnZipThread(const QString &sourceName, const QString &destName, TEncryption *encryption, uint32_t bufSize);

 protected:
  int32_t Execute() override;
  int32_t UnZipFile();
};

}  // namespace arcavel
