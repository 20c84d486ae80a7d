#pragma once
// Security descriptors on Linux: permission bits and POSIX ACLs (libacl). What the system
// copies is the access list, as it copies a file's discretionary access list: the owner and
// group are left as they are.

#include <QString>

#include <cstdint>

namespace arcavel {

// Copies the permission bits and the access ACL of source to dest, and for folders the
// default ACL; links are followed. 0 or an error code; ERROR_NOT_SUPPORTED (50) when source
// has an extended ACL that dest's file system cannot hold (the bits are still copied).
uint32_t CopyFileSecurity(const QString &source, const QString &dest);

}  // namespace arcavel
