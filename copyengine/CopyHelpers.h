#pragma once
// Helpers of the copy formats: the write-only file stream of the copy workers, the record the
// information readers of the copy formats fill, and the CRC-32 of the system (zlib's).

#include "copyengine/StreamIo.h"
#include "platform/Streams.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// Creation flags of a destination (the worker's NoWriteCache): sequential writing, and
// write-through, which on Linux means the data is synced and dropped from the page cache before
// the copy is re-read for verification, so the check reads what reached the device.
enum : uint32_t { fwSequentialScan = 0x08000000, fwWriteThrough = 0x80000000 };

// A file opened for writing only. Creating it and every write raise EWriteFileStreamError with
// the system's code (112 for a full disk); nothing fails silently.
class TWriteFileStream : public TFileStream {
 public:
  // overwrite: replace an existing file, else fail when the name exists. writeMode: fw* flags.
  // shareMode is kept for the callers' sake: Linux has no mandatory sharing modes.
  TWriteFileStream(const QString &fileName, bool overwrite, uint32_t writeMode = fwSequentialScan,
                   uint16_t shareMode = 0);
  uint32_t WriteMode() const { return writeMode_; }
  // One write; raises EWriteFileStreamError on failure (a short count is left to the caller).
  int64_t Write(const void *buffer, int64_t count) override;
  // Closes the file and reports what the system reports then (EWriteFileStreamError).
  void Close();

 private:
  TWriteFileStream(int fd, const QString &fileName, uint32_t writeMode);
  static int OpenForWrite(const QString &fileName, bool overwrite);
  uint32_t writeMode_;
};

// What the information readers of the copy formats return (gzip variant, encrypted single
// file, single-file zip copy).
struct TGzFileInfo {
  QString Filename;
  uint32_t UnixTime = 0;
  uint16_t Attr = 0;
  int64_t Count = 0;
  int64_t CSize = 0;
  int64_t USize = 0;
  bool Encrypted = false;
  int32_t EncMode = -1;
};

// zlib's CRC-32 continued over length bytes.
uint32_t UpdateCrc32(uint32_t crc, const void *data, int64_t length);

}  // namespace arcavel
