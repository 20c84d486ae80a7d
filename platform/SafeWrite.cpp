#include "platform/SafeWrite.h"

#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/OwnTemporaries.h"
#include "platform/PathCalls.h"
#include "platform/Translate.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace arcavel {

mode_t ProcessUmask() {
  // umask can only be read by setting it; done once, before threads write files.
  static const mode_t mask = [] {
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

TSafeFileWriter::~TSafeFileWriter() { Abort(); }

QString TSafeFileWriter::TempPath() const { return FileNameFromBytes(tempBytes_); }

uint32_t TSafeFileWriter::Open(const QString &finalPath, uint32_t mode) {
  Abort();
  finalPath_ = finalPath;
  finalBytes_ = FileNameToBytes(finalPath);
  if (finalBytes_.isEmpty() || finalBytes_.endsWith('/')) return ERROR_INVALID_NAME;
  const qsizetype slash = finalBytes_.lastIndexOf('/');
  const QByteArray dir = finalBytes_.left(slash + 1);
  QByteArray name = finalBytes_.mid(slash + 1);
  // Hidden, recognisable, and short enough for any name length (NAME_MAX 255).
  if (name.size() > 200) name.truncate(200);
  QByteArray templ = dir + '.' + name + ".arcavel-XXXXXX";
  const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : LastError();  // the folder is missing
  // mkostemp creates 0600; the final file gets the usual permissions.
  ::fchmod(fd, static_cast<mode_t>(mode) & ~ProcessUmask());
  fd_ = fd;
  tempBytes_ = templ;
  return 0;
}

uint32_t TSafeFileWriter::Write(const void *data, int64_t count) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  auto *p = static_cast<const char *>(data);
  while (count > 0) {
    const ssize_t n = ::write(fd_, p, static_cast<size_t>(std::min<int64_t>(count, INT_MAX)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastError();
    }
    if (n == 0) return ERROR_DISK_FULL;
    p += n, count -= n;
  }
  return 0;
}

uint32_t RenameNoReplaceAt(int fromDir, const QByteArray &from, int toDir, const QByteArray &to) {
  // Through the calls that take a path longer than one call a piece at a time (old versions
  // deep below a destination are renamed here).
  if (sys::RenameAt2(fromDir, from.constData(), toDir, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno == EEXIST ? ERROR_FILE_EXISTS : LastError();
  // File systems without the flag: a hard link fails on an existing name just as well.
  if (sys::LinkAt(fromDir, from.constData(), toDir, to.constData(), 0) == 0) {
    sys::UnlinkAt(fromDir, from.constData(), 0);
    return 0;
  }
  if (errno == EEXIST) return ERROR_FILE_EXISTS;
  if (errno != EPERM && errno != ENOTSUP) return LastError();
  // No hard links either (FAT): test, then rename. Not atomic, the best such a file system offers.
  struct stat st;
  if (sys::FStatAt(toDir, to.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) return ERROR_FILE_EXISTS;
  return sys::RenameAt2(fromDir, from.constData(), toDir, to.constData(), 0) == 0 ? 0 : LastError();
}

uint32_t RenameNoReplace(const QByteArray &from, const QByteArray &to) {
  return RenameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

uint32_t TSafeFileWriter::Flush() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  return ::fdatasync(fd_) == 0 || errno == EINVAL ? 0 : LastError();
}

uint32_t TSafeFileWriter::Commit(TReplaceMode replace) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  uint32_t code = 0;
  if (::fdatasync(fd_) != 0 && errno != EINVAL) code = LastError();
  const TFileIdentity own = IdentityOfFd(fd_);
  if (code == 0 && !own.Known()) code = LastError();
  if (::close(fd_) != 0 && code == 0) code = LastError();
  fd_ = -1;
  // The temporary's name is taken in its folder's handle: only while it still names the file
  // written here does it take the final name. Whoever can write the folder could have put
  // something else (a link, a file of theirs) under it since; that is left where it is.
  const qsizetype slash = finalBytes_.lastIndexOf('/');
  const QByteArray dir = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : finalBytes_.left(slash);
  const QByteArray tempName = tempBytes_.mid(slash + 1), finalName = finalBytes_.mid(slash + 1);
  int dirFd = -1;
  bool ours = false;
  if (code == 0) {
    dirFd = sys::Open(dir.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
      code = LastError();
    else if (!NameHolds(dirFd, tempName.constData(), own))
      code = ERROR_FILE_INVALID;
    else
      ours = true;
  }
  if (code == 0) {
    if (replace == rmNoReplace)
      code = RenameNoReplaceAt(dirFd, tempName, dirFd, finalName);
    else if (sys::RenameAt(dirFd, tempName.constData(), dirFd, finalName.constData()) != 0)
      code = LastError();
  }
  if (code != 0) {
    if (ours)
      sys::UnlinkAt(dirFd, tempName.constData(), 0);
    else if (code != ERROR_FILE_INVALID)
      ::unlink(tempBytes_.constData());
  }
  if (dirFd >= 0) ::close(dirFd);
  tempBytes_.clear();
  return code;
}

void TSafeFileWriter::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempBytes_.isEmpty()) ::unlink(tempBytes_.constData());
  tempBytes_.clear();
}

TSafeFileStream::TSafeFileStream(const QString &finalPath, uint32_t mode) : THandleStream(-1) {
  const uint32_t code = writer_.Open(finalPath, mode);
  if (code != 0) {
    QString text = _("Cannot create file \"%s\". %s");
    const qsizetype i = text.indexOf(u"%s");
    if (i >= 0) text.replace(i, 2, finalPath);
    const qsizetype j = i >= 0 ? text.indexOf(u"%s", i + finalPath.size()) : -1;
    if (j >= 0) text.replace(j, 2, SystemErrorMessage(code));
    throw EFileStreamError(text, code);
  }
  fd_ = writer_.Handle();
}

TSafeFileStream::~TSafeFileStream() = default;

uint32_t TSafeFileStream::Commit(TReplaceMode replace) {
  fd_ = -1;
  return writer_.Commit(replace);
}

}  // namespace arcavel
