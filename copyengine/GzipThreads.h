#pragma once
// The workers of the gzip variant (GzipVariant.h):
//   TGZipThread    writes a gzip variant copy (encrypted with a key);
//   TGUnZipThread  restores a file from a gzip variant copy or a gzip file of another program.
// The encryption object stays the caller's; it must outlive the worker.

#include "copyengine/CopyThread.h"
#include "copyengine/GzipVariant.h"

#include <QString>

#include <cstdint>

namespace arcavel {

class TEncryption;

class TGZipThread : public TCopyThread {
 public:
  ~TGZipThread() override { StopWorker(); }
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

class TGUnZipThread : public TCopyThread {
 public:
  ~TGUnZipThread() override { StopWorker(); }
  TGUnZipThread(const QString &sourceName, const QString &destName, TEncryption *encryption, uint32_t bufSize);

 protected:
  int32_t Execute() override;
  int32_t GUnZipFile();
  // The trailer of a member whose data gave memberSize bytes (FSteps.Crc their CRC).
  int32_t CheckGzipTrailer(TStream &source, const TGzipHeader &header, int64_t memberSize);
  // Inflates the body that starts at source's position and every member after it, each to its
  // trailer, into dest (nullptr: only read); FSteps.Crc ends as the CRC of all the data.
  int32_t InflateGzipMembers(TStream &source, TStream *dest, const TGzipHeader &first);
};

}  // namespace arcavel
