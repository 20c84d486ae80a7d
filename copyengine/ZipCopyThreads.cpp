#include "copyengine/ZipCopyThreads.h"

#include "copyengine/ZipSingleCopy.h"

namespace arcavel {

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
  if (r == 0) r = UnzipStream(FSteps, *sSource, *sDest, FCrypting);
  if (r != 0) {
    ReleaseStreams();
    return r;
  }
  // The restored file gets the time stamps and attributes of the ZIP file, which the copying
  // worker had set from the source.
  return FinalizeDest(false, false, FCopyAcl, SourceFileData.TimeStamps, SourceFileData.FileAttr);
}

}  // namespace arcavel
