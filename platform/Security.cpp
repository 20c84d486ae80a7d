#include "platform/Security.h"

#include "platform/ErrorCodes.h"
#include "platform/FileName.h"

#include <acl/libacl.h>
#include <cerrno>
#include <sys/acl.h>
#include <sys/stat.h>

namespace arcavel {

namespace {

struct AclHolder {
  acl_t acl = nullptr;
  ~AclHolder() {
    if (acl) acl_free(acl);
  }
};

bool Unsupported(int err) { return err == ENOTSUP || err == ENOSYS; }

}  // namespace

uint32_t CopyFileSecurity(const QString &source, const QString &dest) {
  const QByteArray src = FileNameToBytes(source);
  const QByteArray dst = FileNameToBytes(dest);
  struct stat st;
  if (::stat(src.constData(), &st) != 0) return LastError();
  if (::chmod(dst.constData(), st.st_mode & 07777) != 0) return LastError();

  uint32_t result = 0;
  AclHolder access;
  access.acl = acl_get_file(src.constData(), ACL_TYPE_ACCESS);
  if (!access.acl) {
    // No ACLs on the source's file system: the bits are all there is.
    return Unsupported(errno) ? 0 : LastError();
  }
  const bool extended = acl_equiv_mode(access.acl, nullptr) > 0;
  if (acl_set_file(dst.constData(), ACL_TYPE_ACCESS, access.acl) != 0) {
    if (!Unsupported(errno)) return LastError();
    if (extended) result = ERROR_NOT_SUPPORTED;
  }
  if (S_ISDIR(st.st_mode)) {
    AclHolder def;
    def.acl = acl_get_file(src.constData(), ACL_TYPE_DEFAULT);
    struct stat dst_st;
    if (def.acl && ::stat(dst.constData(), &dst_st) == 0 && S_ISDIR(dst_st.st_mode)) {
      const int rc = acl_entries(def.acl) > 0
                         ? acl_set_file(dst.constData(), ACL_TYPE_DEFAULT, def.acl)
                         : acl_delete_def_file(dst.constData());
      if (rc != 0 && !Unsupported(errno)) return LastError();
      if (rc != 0 && acl_entries(def.acl) > 0 && result == 0) result = ERROR_NOT_SUPPORTED;
    }
  }
  return result;
}

}  // namespace arcavel
