#pragma once
// The concrete copy workers, one file each:
//   TFileCopyThread  the copy of one file of a backup: plain, as gzip variant, as encrypted
//                   single file or as single-file zip, each optionally verified;
//   TGZipThread     writes a gzip variant copy (GzipThreads.h);
//   TGUnZipThread   restores a file from a gzip variant copy (GzipThreads.h);
//   TDecryptThread  restores a file from an encrypted single file (a plain copy without key);
//   TCompareThread  compares a backup copy with the file it was made from.
// The encryption object stays the caller's; it must outlive the worker.

#include "copyengine/CopyThread.h"
#include "copyengine/GzipThreads.h"

#include <QString>

#include <cstdint>

namespace arcavel {

class TEncryption;

// What a copy of one file includes (a 16-bit set, bit n = element n).
enum TCopyOption {
  coCompress,
  coZipCompress,
  coVerify,
  coOverwrite,
  coStorage,
  coAltStreams,
  coPermissions,
  coAttributes,
  coTimeStamp,
  coCreationTime,
  coCheckTime,
  coNoCache,
  coResetArchive
};
using TCopyOptions = uint16_t;
constexpr TCopyOptions CopyOption(TCopyOption o) { return TCopyOptions(1u << o); }
constexpr bool HasCopyOption(TCopyOptions set, TCopyOption o) { return (set & CopyOption(o)) != 0; }

class TFileCopyThread : public TGZipThread {
 public:
  ~TFileCopyThread() override { StopWorker(); }
  TFileCopyThread(const QString &sourceName, const QString &destName, TEncryption *encryption, TCopyOptions options,
                 uint32_t bufSize);
  // A stream source: options as above, except that attributes, storage, alternate streams,
  // permissions, verification and archive reset have no effect (a device has none of them).
  TFileCopyThread(const TFileData &source, const QString &destName, TEncryption *encryption, TCopyOptions options);

 protected:
  int32_t Execute() override;
  void ApplyOptions(TCopyOptions options, bool encrypted);
  // The single-file zip copy (ZipSingleCopy.h) of the open source into the destination, and
  // its verification after the destination was finished.
  int32_t WriteSingleZip(bool deflate);
  int32_t VerifySingleZip();
  bool FZipCompress = false;
};

class TDecryptThread : public TCopyThread {
 public:
  ~TDecryptThread() override { StopWorker(); }
  TDecryptThread(const QString &sourceName, const QString &destName, TEncryption *encryption, uint32_t bufSize);

 protected:
  int32_t Execute() override;
};

class TCompareThread : public TGUnZipThread {
 public:
  ~TCompareThread() override { StopWorker(); }
  // verifyName: the backup copy; refName: the file it was made from.
  TCompareThread(const QString &verifyName, const QString &refName, TEncryption *encryption, bool compress,
                 bool zipCompress, uint32_t bufSize);
  // The copy is read from this stream (a storage's, open at its start) instead of the file
  // verifyName, which then only names it.
  void SetCopyStream(std::unique_ptr<TStream> copy) { copyStream_ = std::move(copy); }

 protected:
  int32_t Execute() override;
  int32_t CompareGzip(TStream &reference, TStream &copy);
  int32_t CompareEncrypted(TStream &reference, TStream &copy);
  int32_t CompareZip(TStream &reference, TStream &copy);
  bool FZipCompress;
  std::unique_ptr<TStream> copyStream_;
};

}  // namespace arcavel
