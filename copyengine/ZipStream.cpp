/*
 * Makes and opens the files an archive is written to and read from, and turns failed system calls
 * into exceptions that carry the system's error code. The making functions get a descriptor first
 * and hand it to the private constructor. CreateBeside opens the folder and leaves the rest to
 * CreateIn; OpenIn opens existing files in a held folder, and CreateStaging makes files without a
 * lasting name.
 */
#include "copyengine/ZipStream.h"

#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathCalls.h"
#include "platform/PathQueries.h"
#include "platform/Streams.h"

#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace arcavel {

int64_t TZipStream::Write(const void *buffer, int64_t count) {
  // Cleared so that the code read below belongs to this write; a failure that sets no errno is
  // raised as ERROR_WRITE_FAULT. A short count is returned as it is, not raised.
  errno = 0;
  const int64_t n = TFileStream::Write(buffer, count);
  if (n < 0) {
    const uint32_t code = LastError();
    throw EWriteFileStreamError::FromCode(code ? code : ERROR_WRITE_FAULT);
  }
  return n;
}

void TZipStream::Flush() {
  if (sys::FDataSync(Handle()) != 0) throw EWriteFileStreamError::FromCode(LastError());
}

std::unique_ptr<TZipStream> TZipStream::CreateBeside(const QString &finalName, unsigned permissions) {
  const QString folder = FolderOfPath(finalName);
  const int dir = sys::Open(FileNameToBytes(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    const uint32_t code = LastError();
    throw EInOutError(SystemErrorMessage(code), code);
  }
  // The folder's descriptor is needed only while the file is made: it is closed on both ways out,
  // and the new stream keeps its own.
  try {
    auto stream = CreateIn(dir, folder, permissions);
    sys::Close(dir);
    return stream;
  } catch (...) {
    sys::Close(dir);
    throw;
  }
}

std::unique_ptr<TZipStream> TZipStream::CreateIn(int dirFd, const QString &folder, unsigned permissions) {
  uint32_t code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name of fixed length (the final name may already be as long as a name can be), marked
    // as the program's own before it has the name, so that the next run removes it when this
    // one is killed.
    const QByteArray temp = NewOwnTempName();
    const int fd = CreateOwnTemp(dirFd, temp.constData(), O_RDWR, permissions);
    if (fd >= 0) return std::unique_ptr<TZipStream>(new TZipStream(fd, folder + u'/' + QString::fromLatin1(temp)));
    code = LastError();
    // Only a name that is taken is worth another try; for other errors a new name would change
    // nothing.
    if (errno != EEXIST) break;
  }
  throw EInOutError(SystemErrorMessage(code), code);
}

std::unique_ptr<TZipStream> TZipStream::OpenIn(int dirFd, const QString &folder, const QByteArray &name, uint16_t mode) {
  const int access = (mode & 3) == fmOpenRead ? O_RDONLY : O_RDWR;
  const int fd = OpenRegularFile(name, access | O_NOFOLLOW, 0, dirFd);
  if (fd < 0) {
    const uint32_t code = LastError();
    throw EInOutError(SystemErrorMessage(code), code);
  }
  return std::unique_ptr<TZipStream>(new TZipStream(fd, folder + u'/' + FileNameFromBytes(name)));
}

std::unique_ptr<TZipStream> TZipStream::CreateStaging(const QString &dir) {
  const QByteArray d = FileNameToBytes(dir);
  int fd = sys::Open(d.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    // File systems without anonymous files: a unique name, removed at once.
    const QByteArray name =
        d + "/.staging-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".tmp";
    fd = sys::Open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) sys::Unlink(name.constData());
    else if (errno != EEXIST) break;
  }
  if (fd < 0) {
    const uint32_t code = LastError();
    throw EInOutError(SystemErrorMessage(code), code);
  }
  // The file has no name of its own, so the stream carries the path of its folder.
  return std::unique_ptr<TZipStream>(new TZipStream(fd, dir));
}

uint32_t ErrorCodeOf(const Exception &e) {
  const auto *io = dynamic_cast<const EInOutError *>(&e);
  return io ? io->ErrorCode() : 0;
}

}  // namespace arcavel
