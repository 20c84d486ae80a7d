/*
 * A file stream that owns its descriptor: the constructor opens it or raises, and the destructor
 * closes it. After that, failures are reported as return values, with the byte count passed back
 * separately.
 */
#include "base/FileStreams.h"

#include "base/SafeFormat.h"
#include "platform/ArchiveState.h"
#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include <cerrno>
#include <unistd.h>

namespace arcavel {

EExtFileStreamError EExtFileStreamError::CreateResFmt(const char *ResText,
                                                      std::initializer_list<FormatArg> Args,
                                                      uint32_t FError) {
  return EExtFileStreamError(SafeFormat(Translate(ResText), Args), FError);
}

TExtFileStream::TExtFileStream(const QString &AFileName, uint16_t Mode, uint32_t Rights)
    : THandleStream(-1), FFileName(AFileName) {
  // The base starts with -1 because the open happens here. If it fails, the exception leaves the
  // constructor and the destructor does not run, which is fine as no descriptor is held.
  fd_ = OpenFileWithMode(FileNameToBytes(AFileName), Mode, Rights);
  if (fd_ < 0) {
    // Creating, a missing entry can only be the folder.
    const uint32_t code = Mode >= fmCreate && errno == ENOENT ? ERROR_PATH_NOT_FOUND : LastError();
    const QString name = FileNameFromBytes(AbsolutePathBytes(FileNameToBytes(AFileName)));
    const QString message = SystemErrorMessage(code);
    throw EExtFileStreamError::CreateResFmt(
        Mode >= fmCreate ? N_("Cannot create file \"%s\". %s") : N_("Cannot open file \"%s\". %s"),
        {name, message}, code);
  }
}

TExtFileStream::~TExtFileStream() {
  if (fd_ >= 0) sys::Close(fd_);
}

uint32_t TExtFileStream::Read(void *Buffer, int64_t Count, int64_t &ReadCount) {
  // A negative count from the base turns into an error code and a count of 0. A short count is no
  // error, so callers must look at ReadCount too.
  ReadCount = THandleStream::Read(Buffer, Count);
  if (ReadCount < 0) {
    ReadCount = 0;
    return LastError();
  }
  return 0;
}

uint32_t TExtFileStream::Write(const void *Buffer, int64_t Count, int64_t &WriteCount) {
  WriteCount = THandleStream::Write(Buffer, Count);
  if (WriteCount < 0) {
    WriteCount = 0;
    return LastError();
  }
  return 0;
}

}  // namespace arcavel
