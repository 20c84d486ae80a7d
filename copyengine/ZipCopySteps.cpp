// The single-file zip copy steps of the copy workers (write, verify, extract one entry) and the
// worker that restores such a copy. The byte work is that of ZipSingleCopy.h, run with the
// worker's buffer settings, pause gate, cancel flag, progress and counters.

#include "copyengine/CopyThread.h"
#include "copyengine/ZipCopyThreads.h"
#include "copyengine/ZipSingleCopy.h"
#include "platform/PathQueries.h"


namespace arcavel {

namespace {

// A work object tied to a copy worker; its results go back into the worker's counters.
class TWorkerBridge {
 public:
  TWorkerBridge(TZipEntryWork &work, uint32_t &crc, int64_t &uTotal, int64_t &cTotal, QString &msg)
      : work_(work), crc_(crc), uTotal_(uTotal), cTotal_(cTotal), msg_(msg) {}
  ~TWorkerBridge() {
    crc_ = work_.Crc;
    uTotal_ = work_.UTotal;
    cTotal_ = work_.CTotal;
    if (!work_.SysErrMsg.isEmpty()) msg_ = work_.SysErrMsg;
  }

 private:
  TZipEntryWork &work_;
  uint32_t &crc_;
  int64_t &uTotal_;
  int64_t &cTotal_;
  QString &msg_;
};

}  // namespace

#define ARCAVEL_ZIP_WORK(work)                                                                    \
  TZipEntryWork work{int(FBufSize)};                                                              \
  work.OnProgress = [this](TFileAction a, int64_t c, bool s) { DoProgress(a, c, s); };            \
  work.Gate = &FEvent;                                                                            \
  work.UserBreak = &FUserBreak;                                                                   \
  work.Level = FCompLevel;                                                                        \
  work.TempDir = fTmpDir

int32_t TCopyThread::WriteSingleZip(bool deflate) {
  ARCAVEL_ZIP_WORK(work);
  const TWorkerBridge bridge(work, FCrc, UTotal, CTotal, FSysErrMsg);
  TSingleZipSource info;
  info.FileName = FIStreamSource ? SourceFileData.FileName : FileNameOfPath(SourceName);
  info.Size = SourceFileData.FileSize;
  info.LastWrite = SourceFileData.TimeStamps.LastWriteTime;
  info.Attr = SourceFileData.FileAttr;
  return arcavel::WriteSingleZip(work, *sSource, info, *sDest, deflate, FResetArchive, FCrypting);
}

int32_t TCopyThread::VerifySingleZip() {
  const uint32_t expected = FCrc;
  int32_t r = OpenDestForVerify(DestNameXL);
  if (r != 0) return r;
  {
    ARCAVEL_ZIP_WORK(work);
    QString msg;
    uint32_t crc = 0;
    int64_t u = 0, c = 0;
    const TWorkerBridge bridge(work, crc, u, c, msg);
    r = arcavel::VerifySingleZip(work, *sDest, expected, FCrypting);
    if (!msg.isEmpty()) FSysErrMsg = msg;
  }
  sVerify.reset();
  sDest = nullptr;
  return r;
}

int32_t TCopyThread::UnzipStream(TStream &source, TStream &dest) {
  ARCAVEL_ZIP_WORK(work);
  const TWorkerBridge bridge(work, FCrc, UTotal, CTotal, FSysErrMsg);
  return arcavel::UnzipStream(work, source, dest, FCrypting);
}

#undef ARCAVEL_ZIP_WORK

// ---- TUnZipThread

TUnZipThread::TUnZipThread(const QString &sourceName, const QString &destName, TEncryption *encryption,
                           uint32_t bufSize)
    : TCopyThread(sourceName, destName, bufSize) {
  AttachEncryption(encryption);
  FErrFlag = eaGunzip;
}

int32_t TUnZipThread::Execute() { return UnZipFile(); }

int32_t TUnZipThread::UnZipFile() {
  if (const int32_t r = OpenSourceFile()) return r;
  // The destination is a temporary file until the entry checked out (CRC or authentication
  // code): a wrong password or damaged data leaves an existing file as it was.
  int32_t r = CreateDestination();
  if (r == 0) r = UnzipStream(*sSource, *sDest);
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  // The restored file gets the time stamps and attributes of the ZIP file, which the copying
  // worker had set from the source.
  return FinalizeDest(false, false, FCopyAcl, SourceFileData.TimeStamps, SourceFileData.FileAttr);
}

}  // namespace arcavel
