#pragma once
// The few btrfs operations the shadow copies of a backup need: is a folder on btrfs, which
// subvolume holds a path, make a read-only snapshot of a subvolume, delete one. Thin wrappers
// of the kernel's ioctls; each returns 0 or an errno value and never raises.

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace arcavel {

// Inode number of every subvolume root on btrfs.
inline constexpr ino_t kBtrfsSubvolumeRootInode = 256;

// True when the open file or folder lies on btrfs.
bool BtrfsIsFileSystem(int fd);

// True when the stat data is that of a subvolume root (of a btrfs folder).
inline bool BtrfsIsSubvolumeRoot(const struct stat &st) {
  return S_ISDIR(st.st_mode) && st.st_ino == kBtrfsSubvolumeRootInode;
}

// The kernel's name of the file-system type of a path ("btrfs", "tmpfs", "ext4", ...), empty
// when the path cannot be reached.
QString FileSystemTypeOf(const QString &path);

// The root folder of the subvolume that holds an existing absolute path, found by walking up
// from the path (resolved, symbolic links followed) to the first folder with the subvolume root
// inode. Returns 0, or ENOTSUP when the path is not on btrfs, ENOTDIR-like errno values of the
// path itself, or EXDEV when the walk leaves the mount before it reaches a subvolume root (a
// bind mount of a folder inside a subvolume). resolvedPath receives the resolved path.
int BtrfsFindSubvolumeRoot(const QString &path, QString &resolvedPath, QString &root);

// Creates a read-only snapshot of the subvolume whose root is open as subvolumeFd, named name
// inside the folder open as destDirFd (same file system). Returns 0 or an errno value.
int BtrfsCreateReadOnlySnapshot(int subvolumeFd, int destDirFd, const QByteArray &name);

// Deletes the subvolume named name inside the folder open as parentFd. Returns 0 or an errno.
int BtrfsDeleteSubvolume(int parentFd, const QByteArray &name);

// Whether the subvolume whose root is open as fd is read-only. Returns 0 or an errno value.
int BtrfsIsReadOnly(int fd, bool &readOnly);

// True when the calling thread holds CAP_SYS_ADMIN, which creating and deleting snapshots
// needs on an ordinary mount.
bool HaveSysAdminCapability();

}  // namespace arcavel
