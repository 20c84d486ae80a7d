/*
 * Maps errno values to Windows-numbered codes and those codes to translated texts. The two
 * switches are independent: several errno values share one code, so the errno cannot be recovered
 * from it, and the texts also cover codes that no errno produces. LastError joins the first switch
 * to the calling thread's errno. A new code needs a case in the second switch, or its message
 * shows only the number.
 */
#include "platform/ErrorCodes.h"

#include "platform/Translate.h"

#include <cerrno>
#include <cstdio>

namespace arcavel {

uint32_t ErrnoToError(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    // The kernel gives ENOENT for a missing parent folder as well, so code 2 does not prove that
    // the folder exists. A caller that wants 3 for a missing folder decides that itself, as
    // FindFirst does.
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // Missing permission, a forbidden operation and a folder used as a file all become 5; code
    // that must tell them apart has to look at errno first.
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENODEV: return ERROR_INVALID_DRIVE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case ENXIO:
    case ENOMEDIUM: return ERROR_NOT_READY;
    // A busy device and a running program's file both become 32; ERROR_BUSY (170) is never the
    // result here, though its text is the same.
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    // On Linux EWOULDBLOCK has the same value, as EOPNOTSUPP has that of ENOTSUP below; a case of
    // its own for either would be a duplicate and not compile.
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    // Gives 80, not ERROR_ALREADY_EXISTS (183). Both show the same text, so a comparison must name
    // the right one.
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    // An exhausted quota reads as a full disk, even where the device itself has room left.
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EILSEQ: return ERROR_INVALID_NAME;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_IO_DEVICE;
    // An interrupted call looks like a cancelled one after this, so a loop that wants to retry
    // must test errno for EINTR before converting, as ReadFolderNames does.
    case ECANCELED:
    case EINTR: return ERROR_CANCELLED;
    case ECONNREFUSED: return ERROR_CONNECTION_REFUSED;
    case ENETUNREACH: return ERROR_NETWORK_UNREACHABLE;
    case EHOSTUNREACH: return ERROR_HOST_UNREACHABLE;
    case ECONNABORTED:
    case ECONNRESET: return ERROR_NETNAME_DELETED;
    case ENOTCONN: return ERROR_NOT_CONNECTED;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case ESTALE:
    case EHOSTDOWN: return ERROR_BAD_NETPATH;
    // Linux file systems report damaged metadata with this errno.
    case EUCLEAN: return ERROR_FILE_CORRUPT;
    default: return ERROR_GEN_FAILURE;
  }
}

// Call it straight after the failing call: any library call in between may change errno. An errno
// of 0 comes back as ERROR_SUCCESS.
uint32_t LastError() { return ErrnoToError(errno); }

QString SystemErrorMessage(uint32_t code) {
  const char *text = nullptr;
  // The mask lets an HRESULT find its text as well: 0x80070005 becomes 5 and gives "Permission
  // denied".
  switch (code & 0xFFFF) {
    case ERROR_SUCCESS: text = N_("Success"); break;
    case ERROR_INVALID_FUNCTION: text = N_("Function not implemented"); break;
    case ERROR_FILE_NOT_FOUND: text = N_("No such file or folder"); break;
    case ERROR_PATH_NOT_FOUND: text = N_("No such folder"); break;
    case ERROR_TOO_MANY_OPEN_FILES: text = N_("Too many open files"); break;
    case ERROR_ACCESS_DENIED: text = N_("Permission denied"); break;
    case ERROR_INVALID_HANDLE: text = N_("Bad file descriptor"); break;
    // Of these two codes ErrnoToError yields only the first; the same holds for ERROR_DISK_FULL,
    // which shares its text with ERROR_HANDLE_DISK_FULL below.
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: text = N_("Cannot allocate memory"); break;
    case ERROR_INVALID_DATA: text = N_("Invalid data"); break;
    case ERROR_INVALID_DRIVE: text = N_("No such device"); break;
    case ERROR_NOT_SAME_DEVICE: text = N_("The file system has no trash"); break;
    case ERROR_NO_MORE_FILES: text = N_("No more files"); break;
    case ERROR_WRITE_PROTECT: text = N_("Read-only file system"); break;
    case ERROR_NOT_READY: text = N_("No medium found"); break;
    case ERROR_CRC: text = N_("Data error (checksum mismatch)"); break;
    case ERROR_WRITE_FAULT: text = N_("Cannot write to the device"); break;
    case ERROR_READ_FAULT: text = N_("Cannot read from the device"); break;
    case ERROR_GEN_FAILURE: text = N_("Operation failed"); break;
    case ERROR_SHARING_VIOLATION: text = N_("Device or resource busy"); break;
    case ERROR_LOCK_VIOLATION: text = N_("Resource temporarily unavailable"); break;
    case ERROR_HANDLE_EOF: text = N_("End of file reached"); break;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: text = N_("No space left on device"); break;
    case ERROR_NOT_SUPPORTED: text = N_("Operation not supported"); break;
    case ERROR_BAD_NETPATH: text = N_("Stale network file handle or host is down"); break;
    case ERROR_NETWORK_BUSY: text = N_("The network is busy"); break;
    case ERROR_UNEXP_NET_ERR: text = N_("Unexpected network error"); break;
    case ERROR_NETNAME_DELETED: text = N_("Connection reset by peer"); break;
    case ERROR_NETWORK_ACCESS_DENIED: text = N_("Network access denied"); break;
    case ERROR_BAD_NET_NAME: text = N_("Network share not found"); break;
    case ERROR_FILE_EXISTS: text = N_("File exists"); break;
    case ERROR_CANNOT_MAKE: text = N_("The file or folder cannot be created"); break;
    case ERROR_INVALID_PASSWORD: text = N_("Wrong password"); break;
    case ERROR_INVALID_PARAMETER: text = N_("Invalid argument"); break;
    case ERROR_BROKEN_PIPE: text = N_("Broken pipe"); break;
    case ERROR_OPEN_FAILED: text = N_("Cannot open the file or device"); break;
    case ERROR_BUFFER_OVERFLOW: text = N_("File name too long"); break;
    case ERROR_INSUFFICIENT_BUFFER: text = N_("Buffer too small"); break;
    case ERROR_INVALID_NAME: text = N_("Invalid or incomplete multibyte or wide character"); break;
    case ERROR_DIR_NOT_EMPTY: text = N_("Folder not empty"); break;
    case ERROR_BAD_PATHNAME: text = N_("Invalid path"); break;
    case ERROR_BUSY: text = N_("Device or resource busy"); break;
    case ERROR_ALREADY_EXISTS: text = N_("File exists"); break;
    case ERROR_BAD_EXE_FORMAT: text = N_("Exec format error"); break;
    case ERROR_FILENAME_EXCED_RANGE: text = N_("File name too long"); break;
    case ERROR_FILE_TOO_LARGE: text = N_("File too large"); break;
    case ERROR_DIRECTORY: text = N_("Not a folder"); break;
    case ERROR_NOT_A_REPARSE_POINT: text = N_("Not a symbolic link"); break;
    // No errno maps to this code or to ERROR_INVALID_OWNER below, so both come from code that
    // raises them by name.
    case ERROR_FILE_INVALID: text = N_("Another file took the name of the file being written"); break;
    case ERROR_INVALID_OWNER: text = N_("The file belongs to another user, and other users can change its folder"); break;
    case ERROR_IO_DEVICE: text = N_("Input/output error"); break;
    case ERROR_BAD_DEVICE: text = N_("No such device"); break;
    case ERROR_CONNECTION_UNAVAIL: text = N_("The network share is not mounted"); break;
    case ERROR_NO_NET_OR_BAD_PATH: text = N_("The network path does not exist or the network is not available"); break;
    case ERROR_SESSION_CREDENTIAL_CONFLICT: text = N_("The server is already connected under another user name"); break;
    case ERROR_NO_NETWORK: text = N_("Network is down"); break;
    case ERROR_CANCELLED: text = N_("Operation canceled"); break;
    case ERROR_CONNECTION_REFUSED: text = N_("Connection refused"); break;
    case ERROR_NETWORK_UNREACHABLE: text = N_("Network is unreachable"); break;
    case ERROR_HOST_UNREACHABLE: text = N_("No route to host"); break;
    case ERROR_CONNECTION_ABORTED: text = N_("Software caused connection abort"); break;
    case ERROR_CONTINUE: text = N_("The operation should be continued"); break;
    case ERROR_NOT_ALL_ASSIGNED: text = N_("Not all privileges could be granted"); break;
    case ERROR_PRIVILEGE_NOT_HELD: text = N_("Operation not permitted"); break;
    case ERROR_LOGON_FAILURE: text = N_("Wrong user name or password"); break;
    case ERROR_FILE_CORRUPT: text = N_("Structure needs cleaning"); break;
    case ERROR_TIMEOUT: text = N_("Connection timed out"); break;
    case ERROR_CANT_RESOLVE_FILENAME: text = N_("Too many levels of symbolic links"); break;
    case ERROR_NOT_CONNECTED: text = N_("Transport endpoint is not connected"); break;
    default: break;
  }
  // The cases hold untranslated texts; only the chosen one is looked up, at the time of the call.
  if (text) return Translate(text);
  // "0x", eight digits and the closing zero take 11 bytes, so 16 are enough for any 32-bit code.
  char buf[16];
  // Prints the whole code, not the masked one, so facility and severity stay visible: 1337 gives
  // 0x00000539, and its HRESULT form 0x80070539.
  std::snprintf(buf, sizeof buf, "0x%.8x", code);
  return Translate("Error code") + QStringLiteral(" = ") + QString::fromLatin1(buf);
}

}  // namespace arcavel
