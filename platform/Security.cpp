#include "platform/Security.h"

#include "platform/ErrorCodes.h"
#include "platform/FileCalls.h"
#include "platform/FileName.h"
#include "platform/PathCalls.h"

#include <acl/libacl.h>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/acl.h>
#include <unistd.h>

namespace arcavel {

namespace {

struct AclHolder {
  acl_t acl = nullptr;
  ~AclHolder() {
    if (acl) acl_free(acl);
  }
};

struct FdHolder {
  int fd = -1;
  ~FdHolder() {
    if (fd >= 0) sys::Close(fd);
  }
};

bool Unsupported(int err) { return err == ENOTSUP || err == ENOSYS; }

// The name through which an open descriptor's own file is reached (default ACLs have no
// call by descriptor): bound to the file, not to a name anybody can change.
std::string HandleName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Opens a name for its values without following a link in its last part; a folder's handle
// path (/proc/self/fd/N) is the handle's own file.
int OpenForValues(const QByteArray &path) {
  const bool handle = path.startsWith("/proc/self/fd/");
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (handle ? 0 : O_NOFOLLOW);
  return sys::Open(path.constData(), flags);
}

}  // namespace

uint32_t GiveCopyMode(int destFd, const struct stat &source, mode_t mode) {
  struct stat d;
  if (sys::FStat(destFd, &d) != 0) return LastError();
  // Root's copy of another user's file is that user's, as the source was; where the file
  // system refuses, the copy stays root's and loses the set-ID bits below. A folder keeps its
  // owner: a restore into a user's folder never takes it from the user.
  if (::geteuid() == 0 && S_ISREG(d.st_mode) && (d.st_uid != source.st_uid || d.st_gid != source.st_gid) &&
      sys::FChOwn(destFd, source.st_uid, source.st_gid) == 0 && sys::FStat(destFd, &d) != 0)
    return LastError();
  mode &= 07777;
  if (d.st_uid != source.st_uid) mode &= ~mode_t(S_ISUID);
  if (d.st_gid != source.st_gid) mode &= ~mode_t(S_ISGID);
  if ((d.st_mode & 07777) != mode && sys::FChMod(destFd, mode) != 0) return LastError();
  return 0;
}

bool OthersMayWriteFolder(const struct stat &folder) {
  const uid_t me = ::geteuid();
  if (folder.st_uid != 0 && folder.st_uid != me) return true;
  if (folder.st_mode & S_IWOTH) return true;
  // As root a group's members are other users; a user's own group is the user's business.
  return me == 0 && (folder.st_mode & S_IWGRP) && folder.st_gid != 0;
}

bool OthersCanReplaceIn(const struct stat &folder, uid_t owner) {
  if (!OthersMayWriteFolder(folder)) return false;
  const uid_t me = ::geteuid();
  const auto trusted = [me](uid_t u) { return u == 0 || u == me; };
  // The sticky bit leaves an entry to its owner and the folder's.
  return !((folder.st_mode & S_ISVTX) && trusted(folder.st_uid) && trusted(owner));
}

uint32_t NarrowCopyMode(int destFd, const struct stat &source) {
  struct stat d;
  if (sys::FStat(destFd, &d) != 0) return LastError();
  const mode_t mode = d.st_mode & source.st_mode & 0777;
  if ((d.st_mode & 07777) != mode && sys::FChMod(destFd, mode) != 0) return LastError();
  return 0;
}

uint32_t CopyFileSecurityFd(int sourceFd, int destFd) {
  struct stat st;
  if (sys::FStat(sourceFd, &st) != 0) return LastError();
  if (const uint32_t rc = GiveCopyMode(destFd, st, st.st_mode)) return rc;

  uint32_t result = 0;
  AclHolder access;
  access.acl = acl_get_fd(sourceFd);
  if (!access.acl) {
    // No ACLs on the source's file system: the bits are all there is.
    return Unsupported(errno) ? 0 : LastError();
  }
  const bool extended = acl_equiv_mode(access.acl, nullptr) > 0;
  if (acl_set_fd(destFd, access.acl) != 0) {
    if (!Unsupported(errno)) return LastError();
    if (extended) result = ERROR_NOT_SUPPORTED;
  }
  struct stat dst;
  if (S_ISDIR(st.st_mode) && sys::FStat(destFd, &dst) == 0 && S_ISDIR(dst.st_mode)) {
    AclHolder def;
    def.acl = acl_get_file(HandleName(sourceFd).c_str(), ACL_TYPE_DEFAULT);
    if (def.acl) {
      const std::string dest = HandleName(destFd);
      const int rc = acl_entries(def.acl) > 0 ? acl_set_file(dest.c_str(), ACL_TYPE_DEFAULT, def.acl)
                                              : acl_delete_def_file(dest.c_str());
      if (rc != 0 && !Unsupported(errno)) return LastError();
      if (rc != 0 && acl_entries(def.acl) > 0 && result == 0) result = ERROR_NOT_SUPPORTED;
    }
  }
  return result;
}

uint32_t CopyFileSecurity(const QString &source, const QString &dest) {
  FdHolder src, dst;
  src.fd = OpenForValues(FileNameToBytes(source));
  if (src.fd < 0) return LastError();
  dst.fd = OpenForValues(FileNameToBytes(dest));
  if (dst.fd < 0) return LastError();
  return CopyFileSecurityFd(src.fd, dst.fd);
}

}  // namespace arcavel
