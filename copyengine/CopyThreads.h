#pragma once
// The concrete copy workers, one file each:
//   TFileCopyThread  the copy of one file of a backup: plain, as gzip variant, as encrypted
//                   single file or as single-file zip, each optionally verified;
//   TGZipThread     writes a gzip variant copy;
//   TGUnZipThread   restores a file from a gzip variant copy;
//   TDecryptThread  restores a file from an encrypted single file (a plain copy without key);
//   TCompareThread  compares a backup copy with the file it was made from.
// The encryption object stays the caller's; it must outlive the worker.

#include "copyengine/CopyThread.h"
#include "copyengine/GzipVariant.h"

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

class TGZipThread : public TCopyThread {
 public:
  TGZipThread(const QString &sourceName, const QString &destName, TEncryption *encryption, uint32_t bufSize);
  // A stream source; the header names Source.FileName.
  TGZipThread(const TFileData &source, const QString &destName, TEncryption *encryption);
  // The name stored in the header (the source's file name unless changed).
  const QString &Filename() const { return FName; }
  void SetFilename(const QString &name) { FName = name; }

 protected:
  int32_t Execute() override;
  // Header up to the name; keyMode -1 = not encrypted.
  int32_t WriteGzipHeader(TStream &dest, const QString &name, uint32_t unixTime, int32_t keyMode);
  // CRC32 and ISIZE, then the two 64-bit sizes at their place in the header.
  int32_t WriteGzipTrailer(TStream &dest, uint32_t crc);
  int32_t GZipFile();
  int32_t VerifyGzip();

  QString FName;
  int64_t FHeaderStart = 0;
};

class TFileCopyThread : public TGZipThread {
 public:
  TFileCopyThread(const QString &sourceName, const QString &destName, TEncryption *encryption, TCopyOptions options,
                 uint32_t bufSize);
  // A stream source: options as above, except that attributes, storage, alternate streams,
  // permissions, verification and archive reset have no effect (a device has none of them).
  TFileCopyThread(const TFileData &source, const QString &destName, TEncryption *encryption, TCopyOptions options);

 protected:
  int32_t Execute() override;
  void ApplyOptions(TCopyOptions options, bool encrypted);
  bool FZipCompress = false;
};

class TGUnZipThread : public TCopyThread {
 public:
  TGUnZipThread(const QString &sourceName, const QString &destName, TEncryption *encryption, uint32_t bufSize);

 protected:
  int32_t Execute() override;
  int32_t GUnZipFile();
  int32_t CheckGzipTrailer(TStream &source, const TGzipHeader &header);
};

class TDecryptThread : public TCopyThread {
 public:
  TDecryptThread(const QString &sourceName, const QString &destName, TEncryption *encryption, uint32_t bufSize);

 protected:
  int32_t Execute() override;
};

class TCompareThread : public TGUnZipThread {
 public:
  // verifyName: the backup copy; refName: the file it was made from.
  TCompareThread(const QString &verifyName, const QString &refName, TEncryption *encryption, bool compress,
                 bool zipCompress, uint32_t bufSize);

 protected:
  int32_t Execute() override;
  int32_t CompareGzip(TStream &reference, TStream &copy);
  int32_t CompareEncrypted(TStream &reference, TStream &copy);
  int32_t CompareZip(TStream &reference, TStream &copy);
  bool FZipCompress;
};

}  // namespace arcavel
