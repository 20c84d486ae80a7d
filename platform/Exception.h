#pragma once
// The root of the system's exception classes. Library code raises these; engines and threads
// catch them and turn them into codes, so none ever crosses a thread or a Qt slot.
//
// Errors in platform/: file-system and system calls return the system's error code as
// uint32_t (0 = success, the numbering of platform/ErrorCodes.h, mapped from errno by
// ErrnoToError), optionally with a `QString *errorText`. Only what has no code to return raises
// a subclass of Exception: stream constructors and ReadBuffer/WriteBuffer (EFileStreamError,
// EStreamError), the safe writer's commit and the snapshot setup (ESnapshotError).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>

namespace arcavel {

class Exception : public std::exception {
 public:
  explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
  const QString &Message() const { return message_; }
  const char *what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QByteArray utf8_;
};

// An input/output failure that carries the system's error code.
class EInOutError : public Exception {
 public:
  EInOutError(QString message, uint32_t errorCode)
      : Exception(std::move(message)), errorCode_(errorCode) {}
  uint32_t ErrorCode() const { return errorCode_; }

 private:
  uint32_t errorCode_;
};

// Failures of the generic stream operations (short reads and writes, bad seeks).
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EStreamReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
class EStreamWriteError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

}  // namespace arcavel
