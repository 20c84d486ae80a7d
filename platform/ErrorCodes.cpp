#include "platform/ErrorCodes.h"

#include "platform/Translate.h"

#include <cerrno>
#include <cstdio>

namespace arcavel {

uint32_t ErrnoToError(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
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
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EAGAIN: return ERROR_LOCK_VIOLATION;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EILSEQ: return ERROR_INVALID_NAME;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_IO_DEVICE;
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
    case EUCLEAN: return ERROR_FILE_CORRUPT;
    default: return ERROR_GEN_FAILURE;
  }
}

uint32_t LastError() { return ErrnoToError(errno); }

QString SystemErrorMessage(uint32_t code) {
  const char *text = nullptr;
  switch (code & 0xFFFF) {
    case ERROR_SUCCESS: text = N_("The operation completed successfully."); break;
    case ERROR_INVALID_FUNCTION: text = N_("Incorrect function."); break;
    case ERROR_FILE_NOT_FOUND: text = N_("The system cannot find the file specified."); break;
    case ERROR_PATH_NOT_FOUND: text = N_("The system cannot find the path specified."); break;
    case ERROR_TOO_MANY_OPEN_FILES: text = N_("The system cannot open the file."); break;
    case ERROR_ACCESS_DENIED: text = N_("Access is denied."); break;
    case ERROR_INVALID_HANDLE: text = N_("The handle is invalid."); break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: text = N_("Not enough memory resources are available to complete this operation."); break;
    case ERROR_INVALID_DATA: text = N_("The data is invalid."); break;
    case ERROR_INVALID_DRIVE: text = N_("The volume cannot be found."); break;
    case ERROR_NOT_SAME_DEVICE: text = N_("The system cannot move the file to a different disk drive."); break;
    case ERROR_NO_MORE_FILES: text = N_("There are no more files."); break;
    case ERROR_WRITE_PROTECT: text = N_("The media is write protected."); break;
    case ERROR_NOT_READY: text = N_("The medium is not mounted or not ready."); break;
    case ERROR_CRC: text = N_("Data error (cyclic redundancy check)."); break;
    case ERROR_WRITE_FAULT: text = N_("The system cannot write to the specified device."); break;
    case ERROR_READ_FAULT: text = N_("The system cannot read from the specified device."); break;
    case ERROR_GEN_FAILURE: text = N_("A device attached to the system is not functioning."); break;
    case ERROR_SHARING_VIOLATION: text = N_("The process cannot access the file because it is being used by another process."); break;
    case ERROR_LOCK_VIOLATION: text = N_("The process cannot access the file because another process has locked a portion of the file."); break;
    case ERROR_HANDLE_EOF: text = N_("Reached the end of the file."); break;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL: text = N_("There is not enough space on the disk."); break;
    case ERROR_NOT_SUPPORTED: text = N_("The request is not supported."); break;
    case ERROR_BAD_NETPATH: text = N_("The network path was not found."); break;
    case ERROR_NETWORK_BUSY: text = N_("The network is busy."); break;
    case ERROR_UNEXP_NET_ERR: text = N_("An unexpected network error occurred."); break;
    case ERROR_NETNAME_DELETED: text = N_("The specified network name is no longer available."); break;
    case ERROR_NETWORK_ACCESS_DENIED: text = N_("Network access is denied."); break;
    case ERROR_BAD_NET_NAME: text = N_("The network name cannot be found."); break;
    case ERROR_FILE_EXISTS: text = N_("The file exists."); break;
    case ERROR_CANNOT_MAKE: text = N_("The directory or file cannot be created."); break;
    case ERROR_INVALID_PASSWORD: text = N_("The specified network password is not correct."); break;
    case ERROR_INVALID_PARAMETER: text = N_("The parameter is incorrect."); break;
    case ERROR_BROKEN_PIPE: text = N_("The pipe has been ended."); break;
    case ERROR_OPEN_FAILED: text = N_("The system cannot open the device or file specified."); break;
    case ERROR_BUFFER_OVERFLOW: text = N_("The file name is too long."); break;
    case ERROR_INSUFFICIENT_BUFFER: text = N_("The data area passed to a system call is too small."); break;
    case ERROR_INVALID_NAME: text = N_("The filename, directory name, or volume label syntax is incorrect."); break;
    case ERROR_DIR_NOT_EMPTY: text = N_("The directory is not empty."); break;
    case ERROR_BAD_PATHNAME: text = N_("The specified path is invalid."); break;
    case ERROR_BUSY: text = N_("The requested resource is in use."); break;
    case ERROR_ALREADY_EXISTS: text = N_("Cannot create a file when that file already exists."); break;
    case ERROR_BAD_EXE_FORMAT: text = N_("The file is not a valid program."); break;
    case ERROR_FILENAME_EXCED_RANGE: text = N_("The filename or extension is too long."); break;
    case ERROR_FILE_TOO_LARGE: text = N_("The file size exceeds the limit allowed and cannot be saved."); break;
    case ERROR_DIRECTORY: text = N_("The directory name is invalid."); break;
    case ERROR_NOT_A_REPARSE_POINT: text = N_("The file or directory is not a reparse point."); break;
    case ERROR_IO_DEVICE: text = N_("The request could not be performed because of an I/O device error."); break;
    case ERROR_BAD_DEVICE: text = N_("The specified device name is invalid."); break;
    case ERROR_CONNECTION_UNAVAIL: text = N_("The device is not currently connected but it is a remembered connection."); break;
    case ERROR_NO_NET_OR_BAD_PATH: text = N_("The network path was either typed incorrectly, does not exist, or the network provider is not currently available."); break;
    case ERROR_SESSION_CREDENTIAL_CONFLICT: text = N_("Multiple connections to a server by the same user, using more than one user name, are not allowed."); break;
    case ERROR_NO_NETWORK: text = N_("The network is not present or not started."); break;
    case ERROR_CANCELLED: text = N_("The operation was canceled by the user."); break;
    case ERROR_CONNECTION_REFUSED: text = N_("The remote computer refused the network connection."); break;
    case ERROR_NETWORK_UNREACHABLE: text = N_("The network location cannot be reached."); break;
    case ERROR_HOST_UNREACHABLE: text = N_("The remote system is not reachable."); break;
    case ERROR_CONNECTION_ABORTED: text = N_("The network connection was aborted by the local system."); break;
    case ERROR_CONTINUE: text = N_("The operation should be continued."); break;
    case ERROR_NOT_ALL_ASSIGNED: text = N_("Not all privileges or groups referenced are assigned to the caller."); break;
    case ERROR_PRIVILEGE_NOT_HELD: text = N_("A required privilege is not held by the client."); break;
    case ERROR_LOGON_FAILURE: text = N_("The user name or password is incorrect."); break;
    case ERROR_FILE_CORRUPT: text = N_("The file or directory is corrupted and unreadable."); break;
    case ERROR_TIMEOUT: text = N_("This operation returned because the timeout period expired."); break;
    case ERROR_CANT_RESOLVE_FILENAME: text = N_("The name of the file cannot be resolved by the system."); break;
    case ERROR_NOT_CONNECTED: text = N_("This network connection does not exist."); break;
    default: break;
  }
  if (text) return Translate(text);
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%.8x", code);
  return Translate("Error code") + QStringLiteral(" = ") + QString::fromLatin1(buf);
}

}  // namespace arcavel
