#pragma once
// Reading and writing of whole buffers for the copy engine, with the system's error code kept:
// a failed read raises EInOutError with it, a failed write EWriteFileStreamError (112 when the
// device took fewer bytes than given, i.e. the disk is full), so that callers can tell a full
// disk from other failures and nothing fails silently.

#include "platform/Exception.h"
#include "platform/Streams.h"

#include <QString>

#include <cstdint>

namespace arcavel {

// A write to a file failed; ErrorCode is the system's code (112 = disk full). The one
// exception type of the copy engine's write streams and of the compression streams.
class EWriteFileStreamError : public EInOutError {
 public:
  using EInOutError::EInOutError;
  // With the standard text of the code: "System error: <text> (0x%.8x)".
  static EWriteFileStreamError FromCode(uint32_t code);
};

// Reads until count bytes arrived or the data ended; the number read. Raises EInOutError.
int64_t ReadFull(TStream &stream, void *buffer, int64_t count);
// Exactly count bytes, else EInOutError (ERROR_HANDLE_EOF when the data ends first).
void ReadExact(TStream &stream, void *buffer, int64_t count);
// Writes all bytes; raises EWriteFileStreamError.
void WriteAll(TStream &stream, const void *buffer, int64_t count);
// Moves the position; raises EInOutError when the stream cannot.
int64_t SeekOrThrow(TStream &stream, int64_t offset, TSeekOrigin origin);

// The file descriptor behind a stream, -1 when it is not a file.
int StreamHandle(TStream &stream);

}  // namespace arcavel
