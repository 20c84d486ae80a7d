#include "platform/Streams.h"

#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/Translate.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError(_("Stream size cannot be changed")); }

void TStream::ReadBuffer(void *buffer, int64_t count) {
  auto *p = static_cast<char *>(buffer);
  while (count > 0) {
    const int64_t n = Read(p, count);
    if (n <= 0) throw EStreamReadError(_("Stream read error"));
    p += n, count -= n;
  }
}

void TStream::WriteBuffer(const void *buffer, int64_t count) {
  auto *p = static_cast<const char *>(buffer);
  while (count > 0) {
    const int64_t n = Write(p, count);
    if (n <= 0) throw EStreamWriteError(_("Stream write error"));
    p += n, count -= n;
  }
}

int64_t TStream::CopyFrom(TStream &source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = 256 * 1024;
  QByteArray buf(static_cast<qsizetype>(std::min(count, kChunk)), Qt::Uninitialized);
  int64_t done = 0;
  while (done < count) {
    const int64_t n = std::min<int64_t>(count - done, buf.size());
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.constData(), n);
    done += n;
  }
  return done;
}

int64_t THandleStream::Read(void *buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, static_cast<size_t>(count));
    if (n >= 0 || errno != EINTR) return n;
  }
}

int64_t THandleStream::Write(const void *buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t n = ::write(fd_, buffer, static_cast<size_t>(count));
    if (n >= 0 || errno != EINTR) return n;
  }
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(fd_, offset, whence);
}

int64_t THandleStream::Size() {
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
  return TStream::Size();
}

void THandleStream::SetSize(int64_t size) {
  if (::ftruncate(fd_, size) != 0)
    throw EStreamError(SystemErrorMessage(LastError()));
  if (Position() > size) Seek(size, soBeginning);
}

int OpenRegularFile(const QByteArray &path, int flags, mode_t mode, int dirFd) {
  // Without O_NONBLOCK the open of a FIFO waits for its other end, which may never come.
  int fd;
  do {
    fd = sys::OpenAt(dirFd, path.constData(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  // A regular file another process holds a lease on: the open has asked the holder to give it
  // up, so the file opens once it has (the system breaks the lease after at most its
  // lease-break time, 45 s by default). Asked again without blocking, so that no FIFO put in
  // the file's place can ever hold the run.
  for (int waited = 0; fd < 0 && (errno == EWOULDBLOCK || errno == EAGAIN) && waited < 50000; waited += 20) {
    ::usleep(20000);
    do {
      fd = sys::OpenAt(dirFd, path.constData(), flags | O_NONBLOCK | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : ENOTSUP;
    ::close(fd);
    errno = err;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int OpenFileWithMode(const QByteArray &path, uint16_t mode, uint32_t rights) {
  int flags = 0;
  if (mode >= fmCreate) {
    // A file written is never reached through a link in its last component.
    flags |= O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW;
  } else {
    switch (mode & 3) {
      case fmOpenWrite: flags |= O_WRONLY | O_NOFOLLOW; break;
      case fmOpenReadWrite: flags |= O_RDWR | O_NOFOLLOW; break;
      default: flags |= O_RDONLY; break;
    }
  }
  // Only regular files: a folder opens for reading on Linux, a FIFO or a device would be read
  // (or waited for) as if it were a file's data.
  return OpenRegularFile(path, flags, static_cast<mode_t>(rights ? rights : 0666));
}

namespace {
// The two "%s" of a translated pattern (the platform layer sits below the formatter).
QString FillPattern(QString pattern, const QString &a, const QString &b) {
  const qsizetype i = pattern.indexOf(u"%s");
  if (i >= 0) pattern.replace(i, 2, a);
  const qsizetype j = i >= 0 ? pattern.indexOf(u"%s", i + a.size()) : -1;
  if (j >= 0) pattern.replace(j, 2, b);
  return pattern;
}

QString AbsoluteName(const QString &name) {
  if (name.startsWith(u'/')) return name;
  char buf[4096];
  if (!::getcwd(buf, sizeof buf)) return name;
  return FileNameFromBytes(buf, static_cast<qsizetype>(std::strlen(buf))) + u'/' + name;
}
}  // namespace

TFileStream::TFileStream(const QString &fileName, uint16_t mode, uint32_t rights)
    : THandleStream(-1), fileName_(fileName) {
  fd_ = OpenFileWithMode(FileNameToBytes(fileName), mode, rights);
  if (fd_ < 0) {
    const uint32_t code = LastError();
    const QString pattern = mode >= fmCreate ? _("Cannot create file \"%s\". %s")
                                             : _("Cannot open file \"%s\". %s");
    const QString name = AbsoluteName(fileName);
    const QString message = SystemErrorMessage(code);
    throw EFileStreamError(FillPattern(pattern, name, message), code);
  }
}

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TMemoryStream::Read(void *buffer, int64_t count) {
  const int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, data_.size() - pos_));
  if (n > 0) std::memcpy(buffer, data_.constData() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void *buffer, int64_t count) {
  if (count <= 0) return 0;
  if (pos_ + count > data_.size()) data_.resize(static_cast<qsizetype>(pos_ + count));
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : data_.size();
  if (base + offset < 0) return -1;
  pos_ = base + offset;
  return pos_;
}

void TMemoryStream::SetSize(int64_t size) {
  data_.resize(static_cast<qsizetype>(size), '\0');
  if (pos_ > size) pos_ = size;
}

}  // namespace arcavel
