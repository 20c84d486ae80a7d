#pragma once
// Security descriptors on Linux: owner, group, permission bits and POSIX ACLs (libacl). A copy
// never carries more rights than its source's owner had: as root it is given the source's owner
// and group; a set-user-ID bit stays only on a copy that belongs to the source's owner, a
// set-group-ID bit only on one of the source's group. Everything is changed through open
// descriptors: a name another user controls is never followed.

#include <QString>

#include <cstdint>
#include <sys/stat.h>

namespace arcavel {

// Gives the open copy destFd the permission bits mode of a copy of source (source: the stat of
// the source as read through its open descriptor): as root a file gets the owner and group of
// source first (a folder keeps its own), then mode without the set-ID bits that the copy's
// owner or group would not carry rightly. 0 or an error code.
uint32_t GiveCopyMode(int destFd, const struct stat &source, mode_t mode);

// Narrows the permission bits of the open copy destFd to those of source (never wider than the
// source's own bits; no set-ID bit stays). 0 or an error code.
uint32_t NarrowCopyMode(int destFd, const struct stat &source);

// Whether a user other than root and the one this process runs as may change the names in the
// folder whose values are folder: it is theirs, every user may write it, or (as root) a group
// other than root's may.
bool OthersMayWriteFolder(const struct stat &folder);
// Whether such a user can take an entry of owner's out of that folder or put another in its
// place: they may write the folder, and no sticky bit keeps them from an entry of root's or of
// this process's user.
bool OthersCanReplaceIn(const struct stat &folder, uid_t owner);

// Owner, group (as root), permission bits and access ACL of the open sourceFd onto the open
// destFd, and for folders the default ACL. 0 or an error code; ERROR_NOT_SUPPORTED (50) when
// the source has an extended ACL that dest's file system cannot hold (the bits are still
// copied).
uint32_t CopyFileSecurityFd(int sourceFd, int destFd);

// CopyFileSecurityFd between two names: the last part of either is never followed when it is
// a link (dest may be a folder's handle path, /proc/self/fd/N). 0 or an error code.
uint32_t CopyFileSecurity(const QString &source, const QString &dest);

}  // namespace arcavel
