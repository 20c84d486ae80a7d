#pragma once
// The file stream of the copy engine and the task runs: reads and writes that return the
// system's error code instead of raising, and the exceptions of the file copies.

#include "platform/Exception.h"
#include "platform/Streams.h"

#include <QString>

#include <cstdint>
#include <initializer_list>

namespace arcavel {

class FormatArg;

class EExtFileStreamError : public EInOutError {
 public:
  EExtFileStreamError(const QString &Msg, uint32_t FError) : EInOutError(Msg, FError) {}
  // The translated text formatted with Args (safe formatter).
  static EExtFileStreamError CreateResFmt(const char *ResText, std::initializer_list<FormatArg> Args,
                                          uint32_t FError);
};

class ECopyError : public EExtFileStreamError {
 public:
  ECopyError(const QString &Msg, uint32_t FError) : EExtFileStreamError(Msg, FError) {}
};

class TExtFileStream : public THandleStream {
 public:
  // Mode below fmCreate opens an existing file; fmCreate and above creates or truncates it.
  // Raises EExtFileStreamError ("Cannot create file ..." / "Cannot open file ...").
  TExtFileStream(const QString &AFileName, uint16_t Mode, uint32_t Rights = 0666);
  ~TExtFileStream() override;
  const QString &FileName() const { return FFileName; }

  using THandleStream::Read;
  using THandleStream::Write;
  // 0 or the error code; ReadCount / WriteCount receive the bytes moved.
  uint32_t Read(void *Buffer, int64_t Count, int64_t &ReadCount);
  uint32_t Write(const void *Buffer, int64_t Count, int64_t &WriteCount);

 private:
  QString FFileName;
};

}  // namespace arcavel
