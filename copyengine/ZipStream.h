#pragma once
// The stream of one archive part (a segment file, the final file, or a staging file of entry
// data). Writes raise EWriteFileStreamError with the system's code (112: disk full), so that a
// full disk is told from other failures.

#include "copyengine/StreamIo.h"
#include "platform/Exception.h"
#include "platform/Streams.h"

#include <QString>

#include <memory>

namespace arcavel {

class TZipStream : public TFileStream {
 public:
  // Opens an existing file (fmOpenRead or fmOpenReadWrite); raises EFileStreamError.
  TZipStream(const QString &fileName, uint16_t mode) : TFileStream(fileName, mode) {}
  int64_t Write(const void *buffer, int64_t count) override;
  // Data to the device (fdatasync); raises EWriteFileStreamError.
  void Flush();

  // A new file with a unique hidden name beside finalName (the program's marked temporary
  // name, see platform/OwnTemporaries.h), read and write. Raises EInOutError when none can be made.
  static std::unique_ptr<TZipStream> CreateBeside(const QString &finalName, unsigned permissions = 0644);
  // The same in the open folder dirFd (whose path, folder, only names the file in messages):
  // the folder is not looked up again by its path, which another user may point elsewhere.
  static std::unique_ptr<TZipStream> CreateIn(int dirFd, const QString &folder, unsigned permissions = 0644);
  // Opens the regular file name in the open folder dirFd, never through a link and never
  // waiting for a FIFO (fmOpenRead or fmOpenReadWrite). Raises EInOutError.
  static std::unique_ptr<TZipStream> OpenIn(int dirFd, const QString &folder, const QByteArray &name, uint16_t mode);
  // An anonymous file in dir that disappears when closed. Raises EInOutError.
  static std::unique_ptr<TZipStream> CreateStaging(const QString &dir);

 private:
  TZipStream(int fd, const QString &fileName) : TFileStream(fileName, fd) {}
};

// The system error code an exception carries (0 when it has none).
uint32_t ErrorCodeOf(const Exception &e);

}  // namespace arcavel
