#pragma once
// The byte streams every format and copy routine works on: an abstract stream, one over an
// open file descriptor, one that opens a file by name, and one in memory.

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <sys/types.h>

namespace arcavel {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream &) = delete;
  TStream &operator=(const TStream &) = delete;

  // Up to count bytes; the number read, 0 at the end, -1 on an error (LastError() tells it).
  virtual int64_t Read(void *buffer, int64_t count) = 0;
  // The number written, -1 on an error.
  virtual int64_t Write(const void *buffer, int64_t count) = 0;
  // The new position, -1 on an error.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  virtual int64_t Size();
  // Truncates or extends; raises EStreamError on failure.
  virtual void SetSize(int64_t size);

  // Exactly count bytes or EStreamReadError / EStreamWriteError.
  void ReadBuffer(void *buffer, int64_t count);
  void WriteBuffer(const void *buffer, int64_t count);
  // Copies count bytes from source (0 = all of it from its start); the number copied.
  int64_t CopyFrom(TStream &source, int64_t count);
};

// A stream over an open file descriptor. It does not close the descriptor; subclasses that
// open one close it.
class THandleStream : public TStream {
 public:
  explicit THandleStream(int fd) : fd_(fd) {}
  int Handle() const { return fd_; }
  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;

 protected:
  int fd_;
};

// Open modes: access in the low bits, sharing in bits 4-6, fmCreate to create or truncate.
// Sharing modes are accepted and not enforced: Linux has no mandatory sharing locks, and
// advisory ones would stop nobody but ourselves.
enum : uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFF00,
};

// Opens (or with fmCreate creates) a file and closes it when destroyed.
class EFileStreamError : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

class TFileStream : public THandleStream {
 public:
  // Raises EFileStreamError ("Cannot create file ..." / "Cannot open file ...").
  TFileStream(const QString &fileName, uint16_t mode, uint32_t rights = 0666);
  ~TFileStream() override;
  const QString &FileName() const { return fileName_; }

 protected:
  // For subclasses that open the descriptor themselves.
  TFileStream(const QString &fileName, int fd) : THandleStream(fd), fileName_(fileName) {}

  QString fileName_;
};

// Opens a file with the stream modes above: the descriptor, or -1 with errno set. Only a
// regular file opens (EISDIR for a folder, ENOTSUP for a FIFO, socket or device, never waiting
// for a FIFO's other end); a file opened for writing is never reached through a link in its
// last component (ELOOP).
int OpenFileWithMode(const QByteArray &path, uint16_t mode, uint32_t rights);
// openat(2) with flags (O_CLOEXEC added) that gives a descriptor only for a regular file, as
// OpenFileWithMode does; the descriptor is blocking. dirFd: AT_FDCWD (-100) or a folder's.
int OpenRegularFile(const QByteArray &path, int flags, mode_t mode = 0666, int dirFd = -100);

class TMemoryStream : public TStream {
 public:
  int64_t Read(void *buffer, int64_t count) override;
  int64_t Write(const void *buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return data_.size(); }
  void SetSize(int64_t size) override;
  void Clear() { data_.clear(), pos_ = 0; }
  const QByteArray &Data() const { return data_; }
  char *Memory() { return data_.data(); }

 private:
  QByteArray data_;
  int64_t pos_ = 0;
};

}  // namespace arcavel
