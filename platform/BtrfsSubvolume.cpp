/*
 * Wraps btrfs ioctls and finds the subvolume that holds a path by walking up its parent folders.
 * The result of that search is what a caller opens to make a snapshot. The functions keep no
 * state, and those that return an int give 0 or an errno value.
 */
#include "platform/BtrfsSubvolume.h"

#include "platform/FileName.h"
#include "platform/MountTable.h"

#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/capability.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace arcavel {

namespace {

// Repeats a call interrupted by a signal and turns the -1 and errno convention into a plain return
// value.
int Ioctl(int fd, unsigned long request, void *arg) {
  int rc;
  do rc = ::ioctl(fd, request, arg);
  while (rc < 0 && errno == EINTR);
  return rc < 0 ? errno : 0;
}

bool IsBtrfsPath(const QByteArray &path) {
  struct statfs fs;
  return ::statfs(path.constData(), &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC;
}

// "/a/b" gives "/a"; both "/a" and "/" give "/", so the walk ends at the root.
QByteArray ParentOf(const QByteArray &path) {
  qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}

}  // namespace

bool BtrfsIsFileSystem(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC;
}

QString FileSystemTypeOf(const QString &path) {
  TMountTable table;
  const TMountEntry *mount = table.MountOf(path);
  return mount ? mount->FsType : QString();
}

// For a file /vol/x/f in a subvolume rooted at /vol, the walk tests /vol/x, then /vol.
// resolvedPath still names the file itself, and it is already set when a later step fails.
int BtrfsFindSubvolumeRoot(const QString &path, QString &resolvedPath, QString &root) {
  char buf[PATH_MAX];
  if (!::realpath(FileNameToBytes(path).constData(), buf)) return errno;
  QByteArray dir(buf);
  resolvedPath = FileNameFromBytes(dir);
  struct stat st;
  if (::stat(dir.constData(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) {
    dir = ParentOf(dir);
    if (::stat(dir.constData(), &st) != 0) return errno;
  }
  // The inode test in the loop means something only on btrfs, as other file systems use the same
  // number for ordinary folders.
  if (!IsBtrfsPath(dir)) return ENOTSUP;
  for (;;) {
    if (BtrfsIsSubvolumeRoot(st)) {
      root = FileNameFromBytes(dir);
      return 0;
    }
    if (dir == "/") return EXDEV;
    QByteArray parent = ParentOf(dir);
    struct stat pst;
    if (::stat(parent.constData(), &pst) != 0) return errno;
    // A folder of a subvolume shares the subvolume's device number; a different one above a
    // folder that is no subvolume root means the mount shows only part of a subvolume.
    if (pst.st_dev != st.st_dev) return EXDEV;
    dir = parent;
    st = pst;
  }
}

int BtrfsCreateReadOnlySnapshot(int subvolumeFd, int destDirFd, const QByteArray &name) {
  if (name.isEmpty() || name.size() > BTRFS_SUBVOL_NAME_MAX || name.contains('/')) return EINVAL;
  btrfs_ioctl_vol_args_v2 args;
  // Clears the unused fields and, with the length limit above, leaves a zero byte after the copied
  // name.
  std::memset(&args, 0, sizeof args);
  args.fd = subvolumeFd;
  args.flags = BTRFS_SUBVOL_RDONLY;
  std::memcpy(args.name, name.constData(), size_t(name.size()));
  return Ioctl(destDirFd, BTRFS_IOC_SNAP_CREATE_V2, &args);
}

int BtrfsDeleteSubvolume(int parentFd, const QByteArray &name) {
  // The name must be a single component, so the call can only reach an entry directly inside
  // parentFd.
  if (name.isEmpty() || name.size() > BTRFS_PATH_NAME_MAX || name.contains('/') || name == "." ||
      name == "..")
    return EINVAL;
  btrfs_ioctl_vol_args args;
  std::memset(&args, 0, sizeof args);
  std::memcpy(args.name, name.constData(), size_t(name.size()));
  return Ioctl(parentFd, BTRFS_IOC_SNAP_DESTROY, &args);
}

int BtrfsIsReadOnly(int fd, bool &readOnly) {
  __u64 flags = 0;
  int rc = Ioctl(fd, BTRFS_IOC_SUBVOL_GETFLAGS, &flags);
  // readOnly is left untouched on failure, so check the return value first.
  if (rc == 0) readOnly = (flags & BTRFS_SUBVOL_RDONLY) != 0;
  return rc;
}

bool HaveSysAdminCapability() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
  std::memset(data, 0, sizeof data);
  // If the capabilities cannot be read, being root stands in for the answer.
  if (::syscall(SYS_capget, &header, data) != 0) return ::geteuid() == 0;
  // The sets are split into 32-bit words: CAP_SYS_ADMIN is 21, so this tests bit 21 of word 0.
  return (data[CAP_SYS_ADMIN / 32].effective & (1u << (CAP_SYS_ADMIN % 32))) != 0;
}

}  // namespace arcavel
